// One-shot sounds: every one goes through the engine, which reports it and respects
// the player's sound switch kept in the settings store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "test_engine.h"

namespace enginetest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = engine::InputEvent::Kind;

// The fixture's PlayButton covers x 100..300, y 200..300, calls Receiver's ping and
// clicks; Receiver carries an audio source and a clip.
constexpr engine::Vec2 kOnButton{200, 250};

class SoundTest : public EngineTest {
 protected:
  SoundTest() {
    engine_.setAudioOutput(&audio_);
    engine_.onEvent = [this](const engine::GameEvent& e) {
      if (e.name == "sound") reported_.push_back(std::get<std::string>(e.fields.at(0).second));
    };
  }

  void writeSettings(const std::string& json) { std::ofstream(scratch_.file("settings.json")) << json; }

  // The receiver plays its clip, then the button is clicked.
  void playBoth() {
    object("Receiver").audioSource()->play(probe("Receiver").clip);
    frames(1, 0.02, {{Kind::PointerDown, kOnButton, {}}});
    frames(1, 0.02, {{Kind::PointerUp, kOnButton, {}}});
  }

  engine::SilentAudio audio_{/*remembers=*/true};
  std::vector<std::string> reported_;
};

TEST_F(SoundTest, TheSwitchIsReadAtTheStartAndSilencesEveryOneShot) {
  struct Case {
    const char* settings;
    bool on;
  };
  const Case cases[] = {
      {"{}", true}, {R"({"sound": 1})", true}, {R"({"sound": 0})", false}, {R"({"sound": "off"})", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    audio_ = engine::SilentAudio(/*remembers=*/true);
    reported_.clear();
    writeSettings(c.settings);
    engine::Engine engine(fixtureConfig(scratch_), fixtureAssets(registry_));
    engine.log().setEchoToStderr(false);
    engine.setAudioOutput(&audio_);
    engine.onEvent = engine_.onEvent;
    engine.startScene("Sounds");
    EXPECT_EQ(engine.soundOn(), c.on);
    engine::GameObject* receiver = engine.findByName("Receiver");
    receiver->audioSource()->play(receiver->behaviour<Probe>()->clip);
    engine.frame(0.02, {{Kind::PointerDown, kOnButton, {}}});
    engine.frame(0.02, {{Kind::PointerUp, kOnButton, {}}});
    EXPECT_EQ(receiver->behaviour<Probe>()->pings, 1) << "a silent button still works";
    const std::vector<std::string> expected =
        c.on ? std::vector<std::string>{"click", "click"} : std::vector<std::string>{};
    EXPECT_EQ(audio_.played(), expected);
    EXPECT_EQ(reported_, expected) << "each one-shot that plays is reported, and only those";
  }
}

TEST_F(SoundTest, SwitchingWritesTheSettingAndTakesEffectAtOnce) {
  engine_.startScene("Sounds");
  engine_.setSoundOn(false);
  playBoth();
  EXPECT_THAT(audio_.played(), IsEmpty());
  EXPECT_THAT(reported_, IsEmpty());
  EXPECT_EQ(engine::SettingsStore(scratch_.file("settings.json"), engine_.log()).getInt("sound"), 0);

  engine_.setSoundOn(true);
  playBoth();
  EXPECT_THAT(audio_.played(), ElementsAre("click", "click"));
  EXPECT_THAT(reported_, ElementsAre("click", "click"));
  EXPECT_EQ(engine::SettingsStore(scratch_.file("settings.json"), engine_.log()).getInt("sound"), 1);
  EXPECT_THAT(logLines_, IsEmpty());
}

// The button that switches the sound on is heard; the one that switches it off is not.
TEST_F(SoundTest, AButtonSoundsAfterItsMethodHasRun) {
  engine_.startScene("Sounds");
  for (const bool turnOn : {false, true}) {
    SCOPED_TRACE(turnOn ? "switching on" : "switching off");
    engine_.setSoundOn(!turnOn);
    audio_ = engine::SilentAudio(/*remembers=*/true);
    probe("Receiver").pingCue = [this, turnOn](Probe&) { engine_.setSoundOn(turnOn); };
    frames(1, 0.02, {{Kind::PointerDown, kOnButton, {}}});
    frames(1, 0.02, {{Kind::PointerUp, kOnButton, {}}});
    EXPECT_EQ(audio_.played().size(), turnOn ? 1u : 0u);
  }
}

TEST_F(SoundTest, AClipThatCannotBeLoadedPlaysNothingWithOneWarning) {
  engine_.startScene("Sounds");
  EXPECT_FALSE(engine_.loadClip("nothing").valid());
  for (int i = 0; i < 3; ++i) engine_.play(engine::AudioClip{"nothing"});
  engine_.play(engine::AudioClip{});
  EXPECT_THAT(audio_.played(), IsEmpty());
  EXPECT_THAT(reported_, IsEmpty());
  ASSERT_EQ(logLines_.size(), 1u);
  EXPECT_THAT(logLines_[0], ::testing::HasSubstr("\"nothing\""));
}

}  // namespace
}  // namespace enginetest
