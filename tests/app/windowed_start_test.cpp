// How a windowed run starts: what it shows first and what waits for it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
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

}  // namespace
