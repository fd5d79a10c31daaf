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

#include "platform/engine/json_text.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Ours holds one short entry; anything this large is not a settings file.
constexpr std::size_t kLargestFile = 1 << 20;

// The file `path` leads to once its links are followed; empty for a loop of links.
std::string followLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path link = fs::read_symlink(path, ec);
    if (ec) return path;
    path = link.is_absolute() ? link.string() : (fs::path(path).parent_path() / link).string();
  }
  return {};
}

bool writeWhole(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes a rename inside `folder` durable.
void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // some file systems cannot sync a folder; the file itself is synced already
  ::close(fd);
}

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
  state_ = FileState::Missing;
  file_ = followLinks(path_);
  if (file_.empty()) return cannotRead("a loop of links");
  // Non-blocking, so that a pipe in the file's place cannot hold the game up.
  const int fd = ::open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;  // no file yet: nothing stored
    return cannotRead(std::strerror(errno));
  }
  struct stat info {};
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
  while (text.size() <= kLargestFile) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) readError = errno;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (readError != 0) return cannotRead(std::strerror(readError));
  readEntries(text);
}

void SettingsStore::readEntries(const std::string& text) {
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
    if (const auto number = wholeNumber(value)) {
      values_[key] = *number;
      continue;
    }
    otherEntries_[key] = value.dump();
    log_.warning("settings file " + path_ + ": '" + key + "' is " + shortened(value.dump()) +
                 ", not a whole number from -2147483648 to 2147483647; it reads as absent and is kept as it is");
  }
}

std::optional<int> SettingsStore::getInt(const std::string& key) const {
  if (state_ == FileState::NotRead) const_cast<SettingsStore*>(this)->load();
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

const std::map<std::string, int>& SettingsStore::allInts() const {
  if (state_ == FileState::NotRead) const_cast<SettingsStore*>(this)->load();
  return values_;
}

void SettingsStore::setInt(const std::string& key, int value) {
  if (state_ == FileState::NotRead) load();
  values_[key] = value;
  otherEntries_.erase(key);
  if (!save()) log_.warning("could not write settings file " + path_);
}

// Keeps the corrupt file under the first free backup name. A hard link keeps it whole
// without copying and never replaces a backup; where the file system has no links, the
// file is moved.
bool SettingsStore::keepCorruptFile() const {
  for (int n = 0; n < 1000; ++n) {
    std::string backup = file_ + ".corrupt";
    if (n > 0) backup.append(".").append(std::to_string(n));
    if (::link(file_.c_str(), backup.c_str()) == 0) return true;
    const int linkError = errno;
    if (linkError == ENOENT) return true;  // the corrupt file is gone already
    std::error_code ec;
    if (linkError == EEXIST || fs::exists(fs::symlink_status(backup, ec))) continue;
    return ::rename(file_.c_str(), backup.c_str()) == 0;
  }
  return false;
}

bool SettingsStore::save() {
  if (state_ == FileState::Untouchable) return true;  // reported when read: the run keeps its settings in memory
  const fs::path folder = fs::path(file_).parent_path();
  std::error_code ec;
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (state_ == FileState::Corrupt && !keepCorruptFile()) return false;

  nlohmann::json doc(values_);
  for (auto& [key, text] : otherEntries_) doc[key] = nlohmann::json::parse(text, nullptr, false);
  const std::string text = doc.dump(2) + "\n";

  // A name of its own for every save, so two games on one file never share one.
  static std::atomic<unsigned> saves{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = file_ + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(saves++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  const bool written = writeWhole(fd, text) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || ::rename(temp.c_str(), file_.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  syncFolder(folder);
  state_ = FileState::Read;
  return true;
}

}  // namespace engine
