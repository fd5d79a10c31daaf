// The frame loop: the order of the routines in a frame, the fixed physics steps,
// deferred destruction, scene loads, pause and delayed invocation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "test_engine.h"

namespace enginetest {
namespace {

using enginetest::PrintTo;

using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;
using Kind = engine::InputEvent::Kind;

int countOf(const Lines& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class FrameLoopTest : public EngineTest {};

TEST_F(FrameLoopTest, OneFrameRunsTheRoutinesInOrder) {
  engine_.startScene("Order");
  EXPECT_THAT(events_.take(), ElementsAre("Ball.create", "Doomed.create")) << "created inside the load";

  probe("Ball").frameCue = [](Probe& p) {
    p.engine().callLater(p, "ping", 0.0);
    p.engine().destroy(*p.engine().findByName("Doomed"));
    p.engine().loadScene("Other");
  };
  engine_.frame(0.02, {});
  EXPECT_THAT(events_.take(), ElementsAre("Ball.start", "Doomed.start",         // first-frame routines
                                          "Ball.fixed", "Doomed.fixed",         // one step: step routines,
                                          "Ball.begin:Floor",                   // then the contacts it made
                                          "Ball.update", "Doomed.update",       // frame routines
                                          "Ball.ping",                          // due invocations
                                          "Doomed.disable",                     // end of frame: destruction,
                                          "Ball.disable", "Newcomer.create"));  // then the scene load
  EXPECT_EQ(engine_.currentScene(), "Other");

  engine_.frame(0.02, {});
  EXPECT_THAT(events_.take(), ElementsAre("Newcomer.start", "Newcomer.fixed", "Newcomer.update"));
}

TEST_F(FrameLoopTest, StepRoutinesSeeBodiesBeforeTheStepMovesThem) {
  engine_.startScene("Drop");
  std::vector<float> stepHeights, frameHeights;
  probe("Ball").stepCue = [&](Probe& p) { stepHeights.push_back(p.object().position().y); };
  probe("Ball").frameCue = [&](Probe& p) { frameHeights.push_back(p.object().position().y); };
  frames(2);

  ASSERT_EQ(stepHeights.size(), 2u);
  ASSERT_EQ(frameHeights.size(), 2u);
  EXPECT_EQ(stepHeights[0], 2.0f) << "the first step routine runs before the ball has moved";
  EXPECT_LT(frameHeights[0], stepHeights[0]) << "the frame routine runs after the step";
  EXPECT_EQ(stepHeights[1], frameHeights[0]);
  EXPECT_LT(frameHeights[1], stepHeights[1]);
}

TEST_F(FrameLoopTest, TickSecondsAreTheStepInStepsAndTheFrameInFrameRoutines) {
  engine_.startScene("Other");
  std::vector<float> inSteps, inFrames;
  probe("Newcomer").stepCue = [&](Probe& p) { inSteps.push_back(p.engine().tickSeconds()); };
  probe("Newcomer").frameCue = [&](Probe& p) { inFrames.push_back(p.engine().tickSeconds()); };
  frames(1, 0.05);
  EXPECT_THAT(inSteps, ElementsAre(FloatEq(0.02f), FloatEq(0.02f)));
  EXPECT_THAT(inFrames, ElementsAre(FloatEq(0.05f)));
}

struct MidFrameCase {
  const char* name;
  bool fromStep;  // spawn in the step routine, else in the frame routine
  Lines expected;
};

class MidFrameCreationTest : public EngineTest, public ::testing::WithParamInterface<MidFrameCase> {};

// Two steps a frame, so an object made in the first step meets the second.
TEST_P(MidFrameCreationTest, StartsBeforeItsFirstRoutine) {
  engine_.startScene("Other");
  bool made = false;
  auto spawn = [&](Probe& p) {
    if (made) return;
    made = true;
    p.engine().spawn(*p.engine().findTemplate("probe_thing"), {});
  };
  if (GetParam().fromStep)
    probe("Newcomer").stepCue = spawn;
  else
    probe("Newcomer").frameCue = spawn;
  events_.take();
  frames(2, 0.04);
  EXPECT_EQ(events_.take(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MidFrameCreationTest,
    ::testing::Values(MidFrameCase{"in_a_step",
                                   true,
                                   {"Newcomer.start", "Newcomer.fixed", "probe_thing.create", "probe_thing.start",
                                    "Newcomer.fixed", "probe_thing.fixed", "Newcomer.update", "probe_thing.update",
                                    "Newcomer.fixed", "probe_thing.fixed", "Newcomer.fixed", "probe_thing.fixed",
                                    "Newcomer.update", "probe_thing.update"}},
                      MidFrameCase{"in_a_frame_routine",
                                   false,
                                   {"Newcomer.start", "Newcomer.fixed", "Newcomer.fixed", "Newcomer.update",
                                    "probe_thing.create", "probe_thing.start", "Newcomer.fixed", "probe_thing.fixed",
                                    "Newcomer.fixed", "probe_thing.fixed", "Newcomer.update", "probe_thing.update"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct StepCase {
  const char* name;
  std::vector<double> frameLengths;
  std::vector<int> stepsPerFrame;
};

std::vector<StepCase> stepCases() {
  auto repeat = [](auto pattern, int times) {
    decltype(pattern) out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), pattern.begin(), pattern.end());
    return out;
  };
  return {
      {"one_step_each", repeat(std::vector{0.02}, 4), {1, 1, 1, 1}},
      {"every_other_frame", repeat(std::vector{0.01}, 4), {0, 1, 0, 1}},
      {"sixtieth", repeat(std::vector{1.0 / 60.0}, 60), repeat(std::vector{0, 1, 1, 1, 1, 1}, 10)},
      {"two_and_a_half", repeat(std::vector{0.05}, 4), {2, 3, 2, 3}},
      // A frame as long as any backend gives (1 s) moves the world as far as the clock,
      // where it once ran 5 steps and let the clock run on without it.
      {"the_longest_frame_runs_all_its_steps", {1.0, 0.02}, {50, 1}},
      {"a_longer_frame_drops_the_backlog", {1.5, 0.02, 0.02}, {50, 1, 1}},
  };
}

class PhysicsStepTest : public EngineTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(PhysicsStepTest, StepsPerFrameFollowTheAccumulator) {
  engine_.startScene("Other");
  std::vector<int> steps;
  for (double dt : GetParam().frameLengths) {
    events_.take();
    engine_.frame(dt, {});
    steps.push_back(countOf(events_.lines, "Newcomer.fixed"));
  }
  EXPECT_EQ(steps, GetParam().stepsPerFrame);
}

INSTANTIATE_TEST_SUITE_P(Cases, PhysicsStepTest, ::testing::ValuesIn(stepCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the frame draws the Puck's sprite, in screen pixels.
engine::Vec2 drawnAt(const engine::Engine& e) {
  engine::DrawList list;
  e.draw(list);
  for (const auto& item : list.items)
    if (const auto* s = std::get_if<engine::DrawSprite>(&item)) return s->dest.center();
  throw std::runtime_error("nothing drawn");
}

class DisplayRateTest : public EngineTest, public ::testing::WithParamInterface<int> {};

// 50 physics steps a second shown at the display's rate: a gliding body moves on every
// frame, by steps that differ by at most a pixel.
TEST_P(DisplayRateTest, AGlidingBodyMovesEvenlyOnEveryFrame) {
  engine_.startScene("Glide");
  const double dt = 1.0 / GetParam();
  frames(GetParam() / 10, dt);  // past the first steps, before which nothing has moved
  std::vector<float> moves;
  float last = drawnAt(engine_).x;
  for (int i = 0; i < GetParam(); ++i) {
    engine_.frame(dt, {});
    const float x = drawnAt(engine_).x;
    moves.push_back(x - last);
    last = x;
  }
  const auto [least, most] = std::minmax_element(moves.begin(), moves.end());
  EXPECT_GT(*least, 0.0f) << "a frame showed the body where the frame before did";
  EXPECT_LE(*most - *least, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Rates, DisplayRateTest, ::testing::Values(60, 90, 120, 144),
                         [](const auto& info) { return std::to_string(info.param) + "Hz"; });

TEST_F(FrameLoopTest, ABodyTheGameMovesIsDrawnWhereItIsAndTheGameSeesOnlyWholeSteps) {
  engine_.startScene("Glide");
  frames(3, 1.0 / 60.0);
  engine::GameObject& puck = object("Puck");
  EXPECT_LT(drawnAt(engine_).x, engine_.camera().worldToScreen(puck.position().xy()).x - 1.0f)
      << "between steps the picture trails the step it blends towards";
  EXPECT_FLOAT_EQ(puck.position().x, -3.0f + 3.1f * 2 * 0.02f) << "the game sees where two whole steps left it";

  puck.setPosition({2.0f, 0.0f, 0.0f});
  const engine::Vec2 landed = engine_.camera().worldToScreen(engine::Vec2{2.0f, 0.0f});
  EXPECT_NEAR(drawnAt(engine_).x, landed.x, 0.01f) << "a teleport is drawn where it lands, not slid there";
}

TEST_F(FrameLoopTest, DestroyedObjectLivesUntilTheEndOfTheFrame) {
  engine_.startScene("Order");
  engine::GameObject& ball = object("Ball");
  const engine::ObjectRef ref = ball.ref();
  probe("Ball").stepCue = [](Probe& p) { p.engine().destroy(p.object()); };
  bool foundLater = false;
  probe("Doomed").frameCue = [&](Probe& p) { foundLater = ref && p.engine().findTagged("ball") == ref.get(); };
  events_.take();
  engine_.frame(0.02, {});

  const Lines lines = events_.take();
  EXPECT_EQ(countOf(lines, "Ball.begin:Floor"), 1) << "contacts of the step after the request still arrive";
  EXPECT_TRUE(foundLater) << "found by tag in a frame routine after the request";
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Ball.disable");
  EXPECT_FALSE(ref);
  EXPECT_EQ(engine_.findTagged("ball"), nullptr);

  engine_.frame(0.02, {});
  EXPECT_THAT(events_.take(), ElementsAre("Doomed.fixed", "Doomed.update"));
}

TEST_F(FrameLoopTest, LastSceneLoadWinsAndKeptObjectsSurvive) {
  engine_.startScene("Probes");
  engine::GameObject& a = object("A");
  engine::GameObject& c = object("C");
  probe("A").count = 7;
  engine_.keepAcrossLoads(a);
  engine_.keepAcrossLoads(c);
  c.setActive(false);
  const engine::ObjectRef aRef = a.ref(), cRef = c.ref(), dRef = object("D").ref();
  events_.take();

  engine_.loadScene("Order");
  engine_.loadScene("Other");
  engine_.frame(0.02, {});
  const Lines lines = events_.take();
  EXPECT_EQ(engine_.currentScene(), "Other");
  EXPECT_EQ(countOf(lines, "D.disable"), 1) << "the old scene's objects are disabled";
  EXPECT_EQ(countOf(lines, "A.disable"), 0);
  EXPECT_EQ(countOf(lines, "Newcomer.create"), 1);
  EXPECT_EQ(countOf(lines, "Ball.create"), 0) << "an earlier request of the same frame is dropped";
  EXPECT_FALSE(dRef);

  engine_.loadScene("Other");
  engine_.frame(0.02, {});
  ASSERT_TRUE(aRef);
  ASSERT_TRUE(cRef);
  EXPECT_EQ(aRef.get()->behaviour<Probe>()->count, 7) << "kept with its state over two loads";
  EXPECT_FALSE(cRef.get()->active());
  EXPECT_EQ(engine_.findByName("C"), nullptr);
  EXPECT_EQ(names(engine_.allTagged("probe")), Lines{"A"});

  cRef.get()->setActive(true);
  EXPECT_EQ(names(engine_.allTagged("probe")), (Lines{"A", "C"}));
  events_.take();
  engine_.frame(0.02, {});
  EXPECT_EQ(countOf(events_.lines, "C.update"), 1);
}

// A page cannot close itself: there quitting, from a button or the Escape key, goes back
// to the first scene and the run goes on.
TEST_F(FrameLoopTest, QuittingLoadsTheQuitSceneWhereTheRunCannotEnd) {
  engine_.startScene("Probes");
  engine_.quitLoadsScene("Other");
  engine_.quit();
  engine_.frame(0.02, {{Kind::QuitRequested, {}, {}}});
  EXPECT_FALSE(engine_.quitRequested());
  EXPECT_EQ(engine_.currentScene(), "Other");
}

// The player's pause and the platform's (the window went away) stop the same clock.
struct PauseCase {
  const char* name;
  bool byPlayer;
};

class PauseTest : public EngineTest, public ::testing::WithParamInterface<PauseCase> {
 protected:
  void stopFor(int count) {
    if (GetParam().byPlayer) {
      engine_.setPaused(true);
      frames(count);
    } else {
      frames(1, 0.02, {{Kind::FocusLost, {}, {}}});
      frames(count - 1);
    }
  }
  void resume(const engine::InputEvents& alsoThisFrame = {}) {
    engine::InputEvents events = alsoThisFrame;
    if (GetParam().byPlayer)
      engine_.setPaused(false);
    else
      events.insert(events.begin(), {Kind::FocusGained, {}, {}});
    frames(1, 0.02, events);
  }
};

TEST_P(PauseTest, TimeStandsStillUntilResumed) {
  engine_.startScene("Other");
  frames(1);
  const double before = engine_.time();
  events_.take();

  stopFor(4);
  EXPECT_TRUE(engine_.paused());
  EXPECT_DOUBLE_EQ(engine_.time(), before);
  EXPECT_THAT(events_.take(), IsEmpty());

  resume();
  EXPECT_FALSE(engine_.paused());
  EXPECT_DOUBLE_EQ(engine_.time(), before + 0.02);
  EXPECT_THAT(events_.take(), ElementsAre("Newcomer.fixed", "Newcomer.update"));
}

TEST_P(PauseTest, PointerReleasedWhilePausedIsNotHeldAfterwards) {
  engine_.startScene("Other");
  frames(1, 0.02, {{Kind::PointerDown, {100, 100}, {}}});
  stopFor(1);
  frames(1, 0.02, {{Kind::PointerUp, {}, {}}});
  resume();
  EXPECT_FALSE(engine_.input().pointerHeld);
}

INSTANTIATE_TEST_SUITE_P(Cases, PauseTest, ::testing::Values(PauseCase{"focus", false}, PauseCase{"player", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct InvokeCase {
  const char* name;
  double frameLength;
  int framesBeforeDue;  // before the resuming frame; the delay is 0.1 s
};

class InvokeTimingTest : public EngineTest, public ::testing::WithParamInterface<InvokeCase> {};

TEST_P(InvokeTimingTest, RunsOnceWhenTheDelayHasPassedInGameTime) {
  engine_.startScene("Other");
  Probe& newcomer = probe("Newcomer");
  engine_.callLater(newcomer, "ping", 0.1);
  frames(GetParam().framesBeforeDue, GetParam().frameLength);
  frames(1, 1.0, {{Kind::FocusLost, {}, {}}});  // a paused frame adds no game time
  frames(1, GetParam().frameLength, {{Kind::FocusGained, {}, {}}});
  EXPECT_EQ(newcomer.pings, 0);
  frames(1, GetParam().frameLength);
  EXPECT_EQ(newcomer.pings, 1);
  frames(10, GetParam().frameLength);
  EXPECT_EQ(newcomer.pings, 1);
  EXPECT_THAT(logLines_, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, InvokeTimingTest,
                         ::testing::Values(InvokeCase{"short_frames", 0.02, 3}, InvokeCase{"long_frames", 0.05, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameLoopTest, InvocationIsDroppedWhenItsObjectGoesFirst) {
  engine_.startScene("Probes");
  engine_.callLater(probe("A"), "ping", 0.3);
  engine_.callLater(probe("C"), "ping", 0.3);
  engine_.destroy(object("A"));
  frames(1);
  engine_.loadScene("Other");
  frames(1);
  // The new objects reuse the freed slots while the invocations wait; they must not
  // land on them.
  engine_.spawn(*engine_.findTemplate("probe_thing"), {});
  frames(20);
  EXPECT_EQ(countOf(events_.lines, "A.ping") + countOf(events_.lines, "C.ping"), 0);
  EXPECT_EQ(probe("Newcomer").pings + probe("probe_thing").pings, 0);
}

TEST_F(FrameLoopTest, InvokingAnUnknownMethodLogsOneErrorAndDoesNothing) {
  engine_.startScene("Other");
  engine_.callLater(probe("Newcomer"), "explode", 0.0);
  frames(3);
  ASSERT_EQ(logLines_.size(), 1u);
  EXPECT_THAT(logLines_[0], ::testing::StartsWith("error: "));
  EXPECT_THAT(logLines_[0], ::testing::HasSubstr("explode"));
  EXPECT_EQ(probe("Newcomer").pings, 0);
}

}  // namespace
}  // namespace enginetest
