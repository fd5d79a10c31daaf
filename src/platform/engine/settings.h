// The per-device integer settings store: a small JSON file in the user's data
// directory. Writes are atomic (temporary file, flush, rename), so a crash never
// leaves a half-written file. A missing or unreadable file reads as empty; an
// unreadable one is reported once and kept aside as NAME.corrupt before the next write.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/core/log.h"

namespace engine {

// $XDG_DATA_HOME/brickfall, else ~/.local/share/brickfall, else the working directory.
std::string userDataDir();

class SettingsStore {
 public:
  SettingsStore(std::string path, Log& log);

  std::optional<int> getInt(const std::string& key) const;
  int getInt(const std::string& key, int fallback) const { return getInt(key).value_or(fallback); }
  void setInt(const std::string& key, int value);
  const std::string& path() const { return path_; }

 private:
  void load();
  bool save();

  std::string path_;
  Log& log_;
  std::map<std::string, int> values_;
  bool loaded_ = false;
  bool corrupt_ = false;
};

}  // namespace engine
