// A fresh directory per test, removed afterwards, so tests may run in parallel.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class ScratchDirTest : public ::testing::Test {
 protected:
  ScratchDirTest() {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable std::string, and
    // the same string then holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "bf-scores-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make " << pattern;
    dir_ = pattern;
  }
  ~ScratchDirTest() override { std::filesystem::remove_all(dir_); }

  std::string pathOf(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

// A path that can't be opened gives an empty string and no error.
inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
