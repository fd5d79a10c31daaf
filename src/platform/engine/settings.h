// The per-device integer settings store: a small JSON file in the user's data
// directory. A save writes a temporary file of its own, syncs it, renames it over the
// file and syncs the folder, so a crash or a power cut leaves the old file or the new
// one, never part of one, and two games sharing the file never write into each
// other's temporary file. Nothing stored is ever lost:
// - only a missing file reads as empty;
// - a corrupt file reads as empty, is reported once, and is kept aside before the next
//   save under the first free name of NAME.corrupt, NAME.corrupt.1, NAME.corrupt.2...;
// - a file that cannot be read (no permission, a read error, a folder in its place) is
//   reported once and never written over: the settings live in memory for the run;
// - an entry that is not a whole number in int's range reads as absent, is reported,
//   and is written back as it was;
// - a link is followed: saves replace the file it leads to.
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
  // Every entry that reads as a whole number (a recording starts from them).
  const std::map<std::string, int>& allInts() const;
  const std::string& path() const { return path_; }

 private:
  enum class FileState { NotRead, Missing, Read, Corrupt, Untouchable };

  void load();
  void readEntries(const std::string& text);
  void cannotRead(const std::string& reason);
  bool save();
  bool keepCorruptFile() const;

  std::string path_;
  std::string file_;  // path_ with its links followed: the file that saves replace
  Log& log_;
  std::map<std::string, int> values_;
  std::map<std::string, std::string> otherEntries_;  // as JSON text, to write back unchanged
  FileState state_ = FileState::NotRead;
};

}  // namespace engine
