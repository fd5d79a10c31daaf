// How a windowed run starts: what it shows first and what waits for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/app.h"
#include "platform/core/audio.h"
#include "support/files.h"
#include "support/game_harness.h"
#include "support/window_only_media.h"

namespace {

// A window that counts its presented frames, and a sound device that notes how many
// had been shown when it was opened and keeps what it was asked to play.
class CountingWindow final : public testing_support::WindowOnlyMedia {
 public:
  GameWindow openWindow(const engine::RenderConfig&, std::string&) override {
    return {std::make_unique<Screen>(presented), std::make_unique<testing_support::SixtiethClock>(), true, {}, {}};
  }
  std::unique_ptr<engine::AudioOutput> openAudio(std::string&) override {
    presentedWhenSoundOpened = presented;
    auto audio = std::make_unique<engine::SilentAudio>(true);
    device = audio.get();
    return audio;
  }

  int presented = 0;
  int presentedWhenSoundOpened = -1;
  engine::SilentAudio* device = nullptr;  // the App's, alive as long as it is

 private:
  struct Screen final : engine::Presenter {
    explicit Screen(int& count) : count_(count) {}
    void pollInput(const engine::InputEvents& scripted, engine::InputEvents& out) override {
      out.insert(out.end(), scripted.begin(), scripted.end());
    }
    bool present(const engine::DrawFrame&) override {
      ++count_;
      return true;
    }
    bool screenshot(const engine::DrawFrame&, const std::string&, std::string& error) override {
      error = "none";
      return false;
    }
    int& count_;
  };
};

// Reaching a sound server, or trying every driver where there is none, takes long: the
// first frame goes up first, and the sounds of play still reach the device.
TEST(WindowedStart, TheFirstFrameIsShownBeforeTheSoundOpensAndPlayIsHeard) {
  const std::string dir = testing_support::scratchDir();
  {
    std::ofstream settings(dir + "/settings.json");
    settings << R"({"timerGuard": 1})";  // the tips seen: the ball is in play
  }
  CountingWindow window;
  Options options;
  options.scene = "SampleScene";
  options.level = 1;
  options.autoplay = true;
  options.seed = 1;
  options.maxFrames = 600;
  options.prefs = dir + "/settings.json";
  options.assetsDir = testing_support::gameAssetsDir();
  testing_support::resetProcessState();
  App app(options, &window);
  ASSERT_EQ(app.run(), 0);
  EXPECT_EQ(window.presentedWhenSoundOpened, 1);
  ASSERT_NE(window.device, nullptr);
  EXPECT_FALSE(window.device->played().empty()) << "ten seconds of play made no sound on the device";
}

// The page's start: the scenes besides the first are checked between its first and
// second frames. A broken one still stops the run with its file named, before any other
// scene can load; a sound run plays on exactly as when everything is checked at the start.
Options menuRun(const std::string& dir, const std::string& assets) {
  Options options;
  options.autoplay = true;
  options.seed = 1;
  options.maxFrames = 900;  // the bot plays from the menu into the first level
  options.prefs = dir + "/settings.json";
  options.trace = dir + "/trace.jsonl";
  options.assetsDir = assets;
  return options;
}

TEST(WindowedStart, ScenesCheckedAfterTheFirstFrameStopABrokenOneBeforeTheSecond) {
  const std::string dir = testing_support::scratchDir();
  const std::string assets = dir + "/assets";
  std::filesystem::copy(testing_support::gameAssetsDir(), assets, std::filesystem::copy_options::recursive);
  std::ofstream(assets + "/scenes/GameOver.json", std::ios::trunc) << R"({"objects": [{"name": "Title", )";

  for (const bool afterFirstFrame : {false, true}) {
    SCOPED_TRACE(afterFirstFrame ? "checked after the first frame" : "checked at the start");
    CountingWindow window;
    testing_support::resetProcessState();
    App app(menuRun(dir, assets), &window);
    if (afterFirstFrame) app.checkAssetsAfterFirstFrame();
    const std::optional<int> failedAtStart = app.begin();
    if (!afterFirstFrame) {
      EXPECT_EQ(failedAtStart, 1);
      EXPECT_EQ(window.presented, 0);
      continue;
    }
    ASSERT_FALSE(failedAtStart);
    app.runFrame({});
    EXPECT_EQ(window.presented, 1);
    EXPECT_FALSE(app.finished());
    app.runFrame({});
    EXPECT_TRUE(app.finished());
    EXPECT_EQ(window.presented, 1) << "a second frame ran with a broken scene unchecked";
    EXPECT_NE(app.failure().find("GameOver.json"), std::string::npos) << app.failure();
    EXPECT_EQ(app.end(), 1);
  }
}

TEST(WindowedStart, ARunCheckedAfterItsFirstFramePlaysAsOneCheckedAtTheStart) {
  std::string traces[2];
  for (const bool afterFirstFrame : {false, true}) {
    const std::string dir = testing_support::scratchDir();
    CountingWindow window;
    testing_support::resetProcessState();
    App app(menuRun(dir, testing_support::gameAssetsDir()), &window);
    if (afterFirstFrame) app.checkAssetsAfterFirstFrame();
    ASSERT_EQ(app.run(), 0);
    EXPECT_EQ(window.presented, 900);
    // A window's frames wait for no background work, so when the ad's picture has loaded
    // follows the machine's speed, not the run: that line alone is left out.
    std::istringstream lines(testing_support::readFile(dir + "/trace.jsonl"));
    for (std::string line; std::getline(lines, line);)
      if (line.find(R"("event":"ad","what":"loaded")") == std::string::npos) traces[afterFirstFrame] += line + "\n";
  }
  EXPECT_NE(traces[0].find("\"SampleScene\""), std::string::npos) << "the bot never left the menu";
  EXPECT_EQ(traces[0], traces[1]);
}

}  // namespace
