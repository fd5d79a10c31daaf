#include "platform/engine/settings.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace engine {

std::string userDataDir() {
  namespace fs = std::filesystem;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return (fs::path(xdg) / "brickfall").string();
  if (const char* home = std::getenv("HOME"); home && *home)
    return (fs::path(home) / ".local" / "share" / "brickfall").string();
  return ".";
}

SettingsStore::SettingsStore(std::string path, Log& log) : path_(std::move(path)), log_(log) {}

void SettingsStore::load() {
  loaded_ = true;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;  // no file yet: nothing stored
  std::stringstream text;
  text << in.rdbuf();
  const auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (doc.is_object()) {
    bool allIntegers = true;
    for (auto& [key, value] : doc.items()) {
      if (value.is_number_integer())
        values_[key] = value.get<int>();
      else
        allIntegers = false;
    }
    if (allIntegers) return;
  }
  values_.clear();
  corrupt_ = true;
  log_.warning("settings file " + path_ + " is unreadable; starting from empty settings");
}

std::optional<int> SettingsStore::getInt(const std::string& key) const {
  if (!loaded_) const_cast<SettingsStore*>(this)->load();
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void SettingsStore::setInt(const std::string& key, int value) {
  if (!loaded_) load();
  values_[key] = value;
  if (!save()) log_.warning("could not write settings file " + path_);
}

bool SettingsStore::save() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path_);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  if (corrupt_) {
    // Keep the unreadable file for inspection instead of silently overwriting it.
    fs::rename(target, fs::path(path_ + ".corrupt"), ec);
    corrupt_ = false;
  }
  const std::string temp = path_ + ".tmp";
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) return false;
  const std::string text = nlohmann::json(values_).dump(2) + "\n";
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0 &&
                       ::fsync(fileno(out)) == 0;
  if (std::fclose(out) != 0 || !written) {
    fs::remove(temp, ec);
    return false;
  }
  fs::rename(temp, target, ec);
  return !ec;
}

}  // namespace engine
