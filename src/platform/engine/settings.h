// The per-device settings store: a small JSON file in the user's data directory that
// holds whole numbers and texts. A save writes a temporary file of its own, syncs it, renames it over the
// file and syncs the folder, so a crash or a power cut leaves the old file or the new
// one, never part of one, and two games sharing the file never write into each
// other's temporary file. Nothing stored is ever lost:
// - only a missing file reads as empty;
// - a corrupt file reads as empty, is reported once, and is kept aside before the next
//   save under the first free name of NAME.corrupt, NAME.corrupt.1, NAME.corrupt.2...;
// - a file that cannot be read (no permission, a read error, a folder in its place) is
//   reported once and never written over: the settings live in memory for the run;
// - an entry asked for as the other kind (a text as a number, a fraction, a list...)
//   reads as absent, is reported the first time it is asked for, and is written back
//   as it was;
// - a link is followed: saves replace the file it leads to.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/core/log.h"

namespace engine {

// $XDG_DATA_HOME/brickfall, else ~/.local/share/brickfall, else the working directory.
std::string userDataDir();

// What an entry holds; `Other` is any value the store does not use (a fraction, a list...).
enum class SettingKind { Absent, Number, Text, Other };

class SettingsStore {
 public:
  SettingsStore(std::string path, Log& log);

  // Says nothing about an entry of another kind, unlike the getters.
  SettingKind kind(const std::string& key) const;
  std::optional<int> getInt(const std::string& key) const;
  int getInt(const std::string& key, int fallback) const { return getInt(key).value_or(fallback); }
  std::optional<std::string> getText(const std::string& key) const;
  void setInt(const std::string& key, int value);
  void setText(const std::string& key, const std::string& value);
  // Several numbers written in one save: the file holds all of them or none.
  void setInts(const std::map<std::string, int>& values);
  // Several entries removed in one save (none when none of them is there).
  void erase(std::initializer_list<std::string> keys);
  // Every entry that reads as a whole number (a recording starts from them).
  const std::map<std::string, int>& allInts() const;
  const std::string& path() const { return path_; }

 private:
  enum class FileState { NotRead, Missing, Read, Corrupt, Untouchable };

  void load();
  void loadOnce() const;
  void readEntries(const std::string& text);
  // The one warning for an entry asked for as a kind it is not.
  void otherKind(const std::string& key, const char* wanted) const;
  void forget(const std::string& key);
  void saveOrWarn();
  void cannotRead(const std::string& reason);
  // Empty, or why the file could not be written.
  std::string save();
  std::string keepCorruptFile() const;

  std::string path_;
  std::string file_;  // path_ with its links followed: the file that saves replace
  Log& log_;
  std::map<std::string, int> values_;
  std::map<std::string, std::string> texts_;
  std::map<std::string, std::string> otherEntries_;  // as JSON text, to write back unchanged
  mutable std::set<std::string> reported_;           // entries already warned about
  FileState state_ = FileState::NotRead;
  std::string lastSaveProblem_;  // of the last save: a failure's cause is reported when it changes
};

}  // namespace engine
