/*
 * Keeps the game's settings in memory and in one JSON file. The file is read on first use, and its
 * entries are sorted into whole numbers, texts and everything else, the last kept as JSON text so
 * that a save writes them back. Each change updates the maps and then rewrites the whole file. The
 * state found while loading decides what a save may do: an untouchable file is left alone, and a
 * corrupt one is backed up before it is replaced.
 */
#include "platform/engine/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/engine/file_replace.h"
#include "platform/engine/json_text.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Ours holds a few short entries; anything this large is not a settings file.
constexpr std::size_t kLargestFile = 1 << 20;

// The file `path` leads to once its links are followed; empty for a loop of links.
std::string followLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    // A missing path is not a link either, so a link to a file that does not exist yet yields that
    // file's path.
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path link = fs::read_symlink(path, ec);
    if (ec) return path;
    // A relative target counts from the link's own folder: /a/s.json leading to ../b/t.json
    // becomes /a/../b/t.json.
    path = link.is_absolute() ? link.string() : (fs::path(path).parent_path() / link).string();
  }
  return {};
}

// Compares in the parsed type before narrowing, so 2147483648 gives none instead of wrapping.
// Unsigned comes first because the integer test accepts unsigned values as well.
std::optional<int> wholeNumber(const nlohmann::json& value) {
  constexpr auto kMax = std::numeric_limits<int>::max();
  constexpr auto kMin = std::numeric_limits<int>::min();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(kMax)) return static_cast<int>(u);
  } else if (value.is_number_integer()) {
    const auto i = value.get<std::int64_t>();
    if (i >= kMin && i <= kMax) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::string shortened(std::string text) {
  constexpr std::size_t kLongest = 40;
  if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
  return text;
}

}  // namespace

std::string userDataDir() {
  // A variable that is set but empty counts as unset; with neither usable, the current folder
  // serves.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return (fs::path(xdg) / "brickfall").string();
  if (const char* home = std::getenv("HOME"); home && *home)
    return (fs::path(home) / ".local" / "share" / "brickfall").string();
  return ".";
}

SettingsStore::SettingsStore(std::string path, Log& log) : path_(std::move(path)), log_(log) {}

void SettingsStore::cannotRead(const std::string& reason) {
  state_ = FileState::Untouchable;
  log_.warning("settings file " + path_ + " cannot be read (" + reason +
               "); settings are kept for this run only and the file is left as it is");
}

void SettingsStore::load() {
  // Set before anything can return early: leaving NotRead is what stops loadOnce() from loading
  // again.
  state_ = FileState::Missing;
  // Later saves work on the resolved path, so they replace the file behind a link and not the
  // link.
  file_ = followLinks(path_);
  if (file_.empty()) return cannotRead("a loop of links");
  const std::string fileName = fs::path(file_).filename().string();
  removeAbandonedTemporaries(fs::path(file_).parent_path().string(),
                             [&](std::string_view replaced) { return replaced == fileName; });
  // Non-blocking, so that a pipe in the file's place cannot hold the game up.
  const int fd = ::open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;  // no file yet: nothing stored
    return cannotRead(std::strerror(errno));
  }
  struct stat info {};
  // Asks about the opened descriptor, not the path, so the check and the reads concern the same
  // file. As info starts zeroed, a failed fstat counts as no folder.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const bool folder = S_ISDIR(info.st_mode);
    ::close(fd);
    if (!folder) return cannotRead("not a plain file");
    state_ = FileState::Untouchable;
    log_.error("settings path " + path_ + " is a folder, not a file; settings are kept for this run only");
    return;
  }
  std::string text;
  char buffer[4096];
  int readError = 0;
  // Reading goes on until the limit is passed, not just reached, so readEntries() can tell an
  // oversized file from one of exactly 1 MiB. At most one buffer is read beyond it.
  while (text.size() <= kLargestFile) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) readError = errno;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Part of a file must not reach readEntries(): cut-off JSON would pass for a corrupt file, which
  // a save replaces.
  if (readError != 0) return cannotRead(std::strerror(readError));
  readEntries(text);
}

void SettingsStore::readEntries(const std::string& text) {
  // Size and nesting are checked before the parser runs. A failed check and a failed parse both
  // give a discarded value, which is not an object, so one branch handles them, along with valid
  // JSON of another kind such as a list.
  const auto doc = text.size() > kLargestFile || findJsonTextFault(text)
                       ? nlohmann::json(nlohmann::json::value_t::discarded)
                       : nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) {
    state_ = FileState::Corrupt;
    log_.warning("settings file " + path_ + " is unreadable; starting from empty settings");
    return;
  }
  state_ = FileState::Read;
  for (auto& [key, value] : doc.items()) {
    if (const auto number = wholeNumber(value))
      values_[key] = *number;
    else if (value.is_string())
      texts_[key] = value.get<std::string>();
    else
      otherEntries_[key] = value.dump();
  }
}

void SettingsStore::loadOnce() const {
  if (state_ == FileState::NotRead) const_cast<SettingsStore*>(this)->load();
}

SettingKind SettingsStore::kind(const std::string& key) const {
  loadOnce();
  if (values_.contains(key)) return SettingKind::Number;
  if (texts_.contains(key)) return SettingKind::Text;
  if (otherEntries_.contains(key)) return SettingKind::Other;
  return SettingKind::Absent;
}

void SettingsStore::otherKind(const std::string& key, const char* wanted) const {
  // Warns once per key; forget() clears the mark, so a key that is set or erased starts afresh.
  if (!reported_.insert(key).second) return;
  std::string value;
  if (auto number = values_.find(key); number != values_.end())
    value = std::to_string(number->second);
  else if (auto text = texts_.find(key); text != texts_.end())
    value = nlohmann::json(text->second).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  else
    value = otherEntries_.at(key);
  log_.warning("settings file " + path_ + ": '" + key + "' is " + shortened(value) + ", not " + wanted +
               "; it reads as absent and is kept as it is");
}

// An absent key gives none silently; a key of another kind gives none with a warning.
std::optional<int> SettingsStore::getInt(const std::string& key) const {
  const SettingKind found = kind(key);
  if (found == SettingKind::Number) return values_.at(key);
  if (found != SettingKind::Absent) otherKind(key, "a whole number from -2147483648 to 2147483647");
  return std::nullopt;
}

std::optional<std::string> SettingsStore::getText(const std::string& key) const {
  const SettingKind found = kind(key);
  if (found == SettingKind::Text) return texts_.at(key);
  if (found != SettingKind::Absent) otherKind(key, "a text");
  return std::nullopt;
}

void SettingsStore::setInt(const std::string& key, int value) { setInts({{key, value}}); }

void SettingsStore::setText(const std::string& key, const std::string& value) {
  // Loading must come before the change: the save writes out the maps alone, so entries not yet
  // read would be lost from the file.
  loadOnce();
  forget(key);
  texts_[key] = value;
  saveOrWarn();
}

// Stores the whole group with a single save. forget() first takes each key out of the other maps,
// so a key lives in one map only.
void SettingsStore::setInts(const std::map<std::string, int>& values) {
  loadOnce();
  for (auto& [key, value] : values) {
    forget(key);
    values_[key] = value;
  }
  saveOrWarn();
}

void SettingsStore::erase(std::initializer_list<std::string> keys) {
  bool held = false;
  for (const std::string& key : keys) held = held || kind(key) != SettingKind::Absent;
  // Erasing keys that are not there neither creates nor rewrites the file.
  if (!held) return;  // nothing to write
  for (const std::string& key : keys) forget(key);
  saveOrWarn();
}

const std::map<std::string, int>& SettingsStore::allInts() const {
  loadOnce();
  return values_;
}

void SettingsStore::forget(const std::string& key) {
  values_.erase(key);
  texts_.erase(key);
  otherEntries_.erase(key);
  reported_.erase(key);
}

void SettingsStore::saveOrWarn() {
  const std::string problem = save();
  // The cause once, and again only when it changes: a full disk would otherwise be
  // reported at every save.
  if (!problem.empty() && problem != lastSaveProblem_)
    log_.warning("could not write settings file " + path_ + ": " + problem);
  // Stored after a success too, as empty, so a problem that returns after a good save is reported
  // again.
  lastSaveProblem_ = problem;
}

// Keeps the corrupt file under the first free backup name. A hard link keeps it whole
// without copying and never replaces a backup; where the file system has no links, the
// file is moved.
std::string SettingsStore::keepCorruptFile() const {
  // Tries .corrupt, then .corrupt.1 up to .corrupt.999. An empty result means the save may go on.
  for (int n = 0; n < 1000; ++n) {
    std::string backup = file_ + ".corrupt";
    if (n > 0) backup.append(".").append(std::to_string(n));
    if (::link(file_.c_str(), backup.c_str()) == 0) return {};
    const int linkError = errno;
    if (linkError == ENOENT) return {};  // the corrupt file is gone already
    std::error_code ec;
    // rename() would overwrite an existing backup, so when linking fails for another reason the
    // name is checked before the file is moved.
    if (linkError == EEXIST || fs::exists(fs::symlink_status(backup, ec))) continue;
    if (::rename(file_.c_str(), backup.c_str()) == 0) return {};
    return std::string("cannot keep the corrupt file: ") + std::strerror(errno);
  }
  return "cannot keep the corrupt file: 1000 backups already";
}

std::string SettingsStore::save() {
  if (state_ == FileState::Untouchable) return {};  // reported when read: the run keeps its settings in memory
  const fs::path folder = fs::path(file_).parent_path();
  std::error_code ec;
  if (!folder.empty()) fs::create_directories(folder, ec);
  // Without a backup the save stops here, so the only copy of the corrupt file is not overwritten.
  if (state_ == FileState::Corrupt)
    if (std::string problem = keepCorruptFile(); !problem.empty()) return problem;

  nlohmann::json doc(values_);
  for (auto& [key, value] : texts_) doc[key] = value;
  // Parsed back so that a list returns as a list, not as a string holding its text.
  for (auto& [key, text] : otherEntries_) doc[key] = nlohmann::json::parse(text, nullptr, false);
  // A text that is not UTF-8 (a name typed in another encoding) is saved with its
  // faulty bytes replaced rather than stopping the save.
  const std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

  std::string problem = replaceFile(file_, text);
  // After a successful save the file is ours again, so the next save makes no further backup.
  if (problem.empty()) state_ = FileState::Read;
  return problem;
}

}  // namespace engine
