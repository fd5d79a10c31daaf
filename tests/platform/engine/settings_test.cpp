// The per-device settings file: round trips, atomic replacement, and what an
// unreadable or missing file does.
#include "platform/engine/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_engine.h"

namespace enginetest {
namespace {

using ::testing::IsEmpty;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    log_.setEchoToStderr(false);
    log_.setListener([this](engine::LogLevel level, const std::string& text) {
      lines_.push_back(std::string(engine::logLevelName(level)) + ": " + text);
    });
  }

  ScratchDir scratch_;
  const std::string path_ = scratch_.file("settings.json");
  engine::Log log_;
  std::vector<std::string> lines_;
};

TEST_F(SettingsTest, ValuesSurviveIntoAFreshStoreAndTheFileIsReplacedWhole) {
  {
    engine::SettingsStore store(path_, log_);
    store.setInt("highScore", 4200);
    store.setInt("sound", 0);
    store.setInt("highScore", 5100);
  }
  engine::SettingsStore reread(path_, log_);
  EXPECT_EQ(reread.getInt("highScore"), 5100);
  EXPECT_EQ(reread.getInt("sound"), 0);
  EXPECT_EQ(reread.getInt("lives"), std::nullopt);
  EXPECT_EQ(reread.getInt("lives", 3), 3);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp")) << "the temporary file was renamed over";
  EXPECT_THAT(lines_, IsEmpty());
}

TEST_F(SettingsTest, CorruptFileReadsEmptyWarnsOnceAndIsKeptAside) {
  const std::string garbage = "{\"highScore\": 12, oops";
  writeAll(path_, garbage);
  engine::SettingsStore store(path_, log_);
  EXPECT_EQ(store.getInt("highScore"), std::nullopt);
  EXPECT_EQ(store.getInt("sound"), std::nullopt);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_THAT(lines_[0], ::testing::StartsWith("warning: "));
  EXPECT_THAT(lines_[0], ::testing::HasSubstr(path_));

  store.setInt("sound", 1);
  EXPECT_EQ(readAll(path_ + ".corrupt"), garbage);
  EXPECT_EQ(engine::SettingsStore(path_, log_).getInt("sound"), 1);
  EXPECT_EQ(lines_.size(), 1u) << "reported once";
}

TEST_F(SettingsTest, MissingFileReadsEmptyWithoutALogLine) {
  engine::SettingsStore store(scratch_.file("not/there/settings.json"), log_);
  EXPECT_EQ(store.getInt("highScore"), std::nullopt);
  store.setInt("highScore", 1);
  EXPECT_EQ(engine::SettingsStore(scratch_.file("not/there/settings.json"), log_).getInt("highScore"), 1);
  EXPECT_THAT(lines_, IsEmpty());
}

}  // namespace
}  // namespace enginetest
