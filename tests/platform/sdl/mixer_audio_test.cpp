#include "platform/sdl/mixer_audio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine::sdl {
namespace {

namespace fs = std::filesystem;

// A mono 16-bit silent WAV long enough to still be playing when the test looks.
void writeSilentWav(const std::string& path, int seconds) {
  constexpr std::uint32_t kRate = 8000;
  const std::uint32_t dataBytes = kRate * 2 * static_cast<std::uint32_t>(seconds);
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  const auto u16 = [&](std::uint16_t v) {
    out.put(static_cast<char>(v & 0xff));
    out.put(static_cast<char>(v >> 8));
  };
  out << "RIFF";
  u32(36 + dataBytes);
  out << "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  out << "data";
  u32(dataBytes);
  out << std::string(dataBytes, '\0');
}

// The dummy driver mixes without a sound card, so this runs on any machine.
class MixerAudioTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    clip_ = (fs::temp_directory_path() / ("bf_sdl_clip_" + std::to_string(getpid()) + ".wav")).string();
    writeSilentWav(clip_, 5);
    std::string error;
    audio_ = MixerAudio::create(error);
    if (!audio_) GTEST_SKIP() << "no audio even with the dummy driver: " << error;
    ASSERT_TRUE(audio_->loadClip("break", clip_));
  }
  void TearDown() override {
    audio_.reset();
    fs::remove(clip_);
  }

  // The volumes of the channels now playing, sorted.
  std::vector<int> playingVolumes() const {
    std::vector<int> volumes = audio_->playingVolumes();
    std::sort(volumes.begin(), volumes.end());
    return volumes;
  }

  std::string clip_;
  std::unique_ptr<MixerAudio> audio_;
};

TEST_F(MixerAudioTest, ADozenSoundsPlayTogetherAtTheirVolumes) {
  const float volumes[] = {0.0f, 0.25f, 0.5f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f, 2.0f, -1.0f, 0.1f, 0.9f};
  for (float v : volumes) audio_->play("break", v);
  EXPECT_EQ(playingVolumes(), (std::vector<int>{0, 0, 13, 32, 64, 64, 96, 115, 128, 128, 128, 128}));
}

TEST_F(MixerAudioTest, WithEveryChannelBusyTheNewestSoundIsStillHeard) {
  for (int i = 0; i < MixerAudio::kChannels; ++i) audio_->play("break", 1.0f);
  audio_->play("break", 0.5f);
  const std::vector<int> volumes = playingVolumes();
  EXPECT_EQ(volumes.size(), static_cast<std::size_t>(MixerAudio::kChannels));
  EXPECT_EQ(volumes.front(), 64);
}

TEST_F(MixerAudioTest, UnknownOrUnreadableClipsPlayNothing) {
  EXPECT_FALSE(audio_->loadClip("missing", clip_ + ".absent"));
  audio_->play("missing", 1.0f);
  audio_->play("never_loaded", 1.0f);
  EXPECT_TRUE(playingVolumes().empty());
}

// On the page the sounds stand empty until their download is in: a clip prepared
// before then plays nothing and is read at its first play after it has arrived.
TEST(MixerAudioArrivalTest, AClipWhoseFileIsStillOnItsWayPlaysOnceItIsIn) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  char folder[] = "/tmp/bf_sdl_arrival_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string clip = std::string(folder) + "/clip.wav";
  std::ofstream(clip).close();
  bool arrived = false;
  std::string error;
  auto audio = MixerAudio::create(error, MixerAudio::DeviceOpening::AtOnce,
                                  [&](const std::string& path) { return path != clip || arrived; });
  if (!audio) GTEST_SKIP() << "no audio even with the dummy driver: " << error;
  EXPECT_TRUE(audio->loadClip("break", clip));
  audio->play("break", 1.0f);
  EXPECT_TRUE(audio->playingVolumes().empty());

  writeSilentWav(clip, 5);
  arrived = true;
  audio->play("break", 0.5f);
  EXPECT_EQ(audio->playingVolumes(), std::vector<int>{64});
  audio.reset();
  fs::remove_all(folder);
}

TEST(MixerAudioDeviceTest, NoDeviceGivesNullWithTheReason) {
  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  std::string error;
  EXPECT_FALSE(MixerAudio::create(error));
  EXPECT_FALSE(error.empty());
  // What failed was undone: the next attempt starts cleanly.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  error.clear();
  EXPECT_TRUE(MixerAudio::create(error)) << error;
}

// A browser starts sound only from a gesture: until the first key press, click or lifted
// finger the device stays shut, and what is played meanwhile is dropped, not saved up.
class MixerAudioGestureTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    char folder[] = "/tmp/bf_sdl_gesture_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    writeSilentWav(folder_ + "/clip.wav", 5);
  }
  void TearDown() override {
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    fs::remove_all(folder_);
  }

  std::unique_ptr<MixerAudio> waitingAudio() const {
    std::string error;
    auto audio = MixerAudio::create(error, MixerAudio::DeviceOpening::AtFirstGesture);
    EXPECT_TRUE(audio) << error;
    if (audio) {
      EXPECT_TRUE(audio->loadClip("break", folder_ + "/clip.wav"));
    }
    return audio;
  }

  static void push(Uint32 type, Uint32 mouse = 0) {
    SDL_Event event{};
    event.type = type;
    if (type == SDL_MOUSEBUTTONDOWN) event.button.which = mouse;
    SDL_PushEvent(&event);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  std::string folder_;
};

TEST_F(MixerAudioGestureTest, OpensAtTheFirstGestureAndDropsTheSoundsBeforeIt) {
  const auto audio = waitingAudio();
  ASSERT_TRUE(audio);
  audio->play("break", 1.0f);
  // A finger put down, the mouse press SDL makes of it, a move or a key let go are no
  // gestures to a browser.
  push(SDL_FINGERDOWN);
  push(SDL_MOUSEBUTTONDOWN, SDL_TOUCH_MOUSEID);
  push(SDL_MOUSEMOTION);
  push(SDL_KEYUP);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the device opened before a gesture";
  audio->play("break", 1.0f);
  push(SDL_FINGERUP);
  EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "a lifted finger opens the device";
  EXPECT_TRUE(audio->playingVolumes().empty()) << "the sounds from before the gesture play late";
  audio->play("break", 0.5f);
  EXPECT_EQ(audio->playingVolumes(), std::vector<int>{64});
}

TEST_F(MixerAudioGestureTest, AKeyOrAClickOpensItToo) {
  for (const auto& [type, mouse] : {std::pair<Uint32, Uint32>{SDL_KEYDOWN, 0}, {SDL_MOUSEBUTTONDOWN, 0}}) {
    const auto audio = waitingAudio();
    ASSERT_TRUE(audio);
    push(type, mouse);
    audio->play("break", 1.0f);
    EXPECT_EQ(audio->playingVolumes(), std::vector<int>{128}) << "event " << type;
  }
}

}  // namespace
}  // namespace engine::sdl
