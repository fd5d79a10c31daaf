// Every hit on a brick: what each kind of brick does in each ball mode, the cleared
// level, two hits in one frame, the reach of the through-ball sweep and of the
// fire-ball blast, the break sound and what the trace records.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "bot/bot_skill.h"
#include "platform/headless/trace.h"
#include "state/data_holder.h"
#include "state/level_controller.h"
#include "support/game_fixture.h"
#include "support/game_harness.h"

using testing_support::GameFixture;

namespace {

enum class Mode { Normal, ThroughBall, FireBall };

// A playing scene emptied of its bricks, with the game's events collected. The
// completion list names a brick that never stands, so no break clears the level
// unless a test sets the list itself.
class Bricks : public ::testing::Test {
 protected:
  static constexpr std::int32_t kNeverPlaced = 999;

  void SetUp() override {
    game.frame();  // the sound behaviour takes its clip on its first frame
    game.clearBricks();
    ball().obstaclesIndexes = {kNeverPlaced};
    game.engine().onEvent = [this](const engine::GameEvent& e) { events.push_back(engine::headless::toJson(e)); };
  }

  Ball& ball() { return game.ballBehaviour(); }
  DataHolder& data() { return DataHolder::getInstance(); }

  void setMode(Mode mode) {
    data().itemThroughBall = mode == Mode::ThroughBall;
    data().itemFireBall = mode == Mode::FireBall;
  }

  engine::ObjectRef place(const char* templateName, float x, float y, int index, int item = powerup::kNone) {
    engine::GameObject& brick = game.placeBrick(templateName, x, y, index);
    brick.behaviour<Obstacle>()->itemIndex = item;
    return brick.ref();
  }
  static Obstacle& record(const engine::ObjectRef& brick) { return *brick.get()->behaviour<Obstacle>(); }
  static std::string spriteOf(const engine::ObjectRef& brick) { return brick.get()->spriteRenderer()->sprite->name; }
  // Broken: asked to go at the end of this frame, or already gone.
  static bool broken(const engine::ObjectRef& brick) { return !brick.get() || brick.get()->destroyRequested(); }

  void hit(const engine::ObjectRef& brick) { ball().destroyBricks(brick.get(), brick.get()->position(), nullptr); }
  // The ball's contact with a brick ends: a normal hit, or the blast in fire-ball mode.
  void contactEnds(const engine::ObjectRef& brick) {
    engine::Contact contact;
    contact.other = brick.get();
    ball().onContactEnd(contact);
  }

  std::vector<int> dropped() const {
    std::vector<int> items;
    for (const auto& e : events)
      if (e["event"] == "drop") items.push_back(e["item"].get<int>());
    return items;
  }
  int brickEvents() const {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [](auto& e) { return e["event"] == "brick"; }));
  }
  // Break sounds the mixer was asked for; each one is reported as a sound event too.
  int breakSounds() const {
    const auto& played = game.soundsPlayed();
    const auto mixed = std::count(played.begin(), played.end(), "break_sound");
    const auto reported = std::count_if(events.begin(), events.end(),
                                        [](auto& e) { return e["event"] == "sound" && e["name"] == "break_sound"; });
    EXPECT_EQ(mixed, reported);
    return static_cast<int>(mixed);
  }
  int items() { return static_cast<int>(game.engine().allTagged("item").size()); }

  GameFixture game;
  std::vector<nlohmann::ordered_json> events;
};

// Every drop comes straight after the break of its brick, in the same frame: one
// item per broken brick.
void expectEachDropRightAfterItsBreak(const testing_support::GameRun& run) {
  for (std::size_t i = 0; i < run.trace.size(); ++i) {
    if (run.trace[i]["event"] != "drop") continue;
    const int item = run.trace[i]["item"].get<int>();
    EXPECT_TRUE(item >= 1 && item <= 7) << item;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(run.trace[i - 1]["event"], std::string("brick")) << "a drop in frame " << run.trace[i]["frame"];
    EXPECT_EQ(run.trace[i - 1]["frame"], run.trace[i]["frame"]);
  }
}

}  // namespace

TEST_F(Bricks, EachKindInEachModeTakesItsHits) {
  struct Case {
    const char* what;
    const char* templateName;
    int layers;  // kTemplate: the template's own count
    Mode mode;
    int hits;
    bool breaks;
    int layersLeft;           // when it stands
    const char* spriteAfter;  // when it stands
  };
  constexpr int kTemplate = std::numeric_limits<int>::min();
  const Case cases[] = {
      {"single hit", "obstacle", kTemplate, Mode::Normal, 1, true, 0, nullptr},
      {"two-hit, first hit", "obstacle2layers", kTemplate, Mode::Normal, 1, false, 1, "brick_double_cracked"},
      {"two-hit, second hit", "obstacle2layers", kTemplate, Mode::Normal, 2, true, 0, nullptr},
      {"three-hit, first hit", "obstacle2layers", 3, Mode::Normal, 1, false, 2, "brick_double"},
      {"three-hit, second hit", "obstacle2layers", 3, Mode::Normal, 2, false, 1, "brick_double_cracked"},
      {"three-hit, third hit", "obstacle2layers", 3, Mode::Normal, 3, true, 0, nullptr},
      {"indestructible, normal ball", "obstacleNondestructible", kTemplate, Mode::Normal, 3, false, 1, "brick_solid"},
      {"indestructible, through-ball", "obstacleNondestructible", kTemplate, Mode::ThroughBall, 1, true, 0, nullptr},
      {"indestructible, fire-ball", "obstacleNondestructible", kTemplate, Mode::FireBall, 1, true, 0, nullptr},
      {"two-hit, through-ball", "obstacle2layers", kTemplate, Mode::ThroughBall, 1, false, 1, "brick_double_cracked"},
      {"zero layers never break", "obstacle", 0, Mode::Normal, 3, false, -3, "brick_orange"},
      {"negative layers never break", "obstacle2layers", -1, Mode::FireBall, 2, false, -3, "brick_double"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setMode(c.mode);
    const std::int64_t scoreBefore = data().totalScore;
    const int soundsBefore = breakSounds();
    const std::size_t dropsBefore = dropped().size();
    // Bricks stand well away from the ball, out of the sweep's reach.
    const engine::ObjectRef brick =
        place(c.templateName, -3.0f + 0.5f * static_cast<float>(index % 12), 3.0f, index, 3);
    ++index;
    if (c.layers != kTemplate) record(brick).imageLayers = c.layers;
    for (int i = 0; i < c.hits; ++i) {
      hit(brick);
      game.frame({}, 0.0);
    }
    EXPECT_EQ(!brick.get(), c.breaks);
    EXPECT_EQ(data().totalScore - scoreBefore, c.breaks ? 150 : 0);
    EXPECT_EQ(breakSounds() - soundsBefore, c.breaks ? 1 : 0);
    EXPECT_EQ(dropped().size() - dropsBefore, c.breaks ? 1u : 0u);
    if (!c.breaks) {
      EXPECT_EQ(record(brick).imageLayers, c.layersLeft);
      EXPECT_EQ(spriteOf(brick), c.spriteAfter);
    }
  }
}

TEST_F(Bricks, LastListedBrickClearsTheLevelWithoutItsDropAndArmsTheAdOnEvenLevels) {
  struct Case {
    int level;
    bool armedBefore;  // left raised at an earlier level with no ad loaded
    bool armedAfter;
  };
  const Case cases[] = {{1, false, false}, {2, false, true},   {3, false, false},
                        {3, true, true},   {29, false, false}, {30, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + (c.armedBefore ? ", armed before" : ""));
    LevelController::numLevel = c.level;
    data().nextlevel = false;
    data().interstitialGuard2 = c.armedBefore;
    ball().destroyedIndexes.clear();
    ball().obstaclesIndexes = {0, 1};
    events.clear();
    const auto first = place("obstacle", -1.0f, 3.0f, 0, powerup::kFireBall);
    const auto last = place("obstacle2layers", 1.0f, 3.0f, 1, 6);
    const auto unlisted = place("obstacleNondestructible", 0.0f, 3.0f, 2);

    hit(first);
    hit(last);  // loses a layer only
    EXPECT_FALSE(data().nextlevel);
    EXPECT_EQ(dropped(), std::vector<int>{5});
    hit(last);
    EXPECT_TRUE(data().nextlevel);
    EXPECT_EQ(data().interstitialGuard2, c.armedAfter);
    EXPECT_EQ(dropped(), std::vector<int>{5}) << "the completing brick drops nothing";
    EXPECT_FALSE(broken(unlisted));
    data().nextlevel = false;  // keep the level controller from leaving the scene
    game.clearBricks();
  }
}

TEST_F(Bricks, EmptyCompletionListClearsTheLevelAtTheFirstBreak) {
  ball().obstaclesIndexes.clear();
  const auto brick = place("obstacle", 0.0f, 3.0f, 4, powerup::kLongPaddle);
  hit(brick);
  EXPECT_TRUE(broken(brick));
  EXPECT_TRUE(data().nextlevel);
  EXPECT_TRUE(dropped().empty());
}

// A broken brick stands until its frame ends; hits on it before then give nothing:
// no second break, score or sound, and no second copy of its power-up.
TEST_F(Bricks, ABrokenBrickHitAgainInItsFrameGivesNothingMore) {
  const auto brick = place("obstacle", 0.0f, 3.0f, 7, powerup::kThroughBall);
  hit(brick);
  hit(brick);
  EXPECT_EQ(data().totalScore, 150);
  EXPECT_EQ(ball().destroyedIndexes, std::vector<std::int32_t>{7});
  EXPECT_EQ(breakSounds(), 1);
  EXPECT_EQ(brickEvents(), 1);
  EXPECT_EQ(dropped(), std::vector<int>{powerup::kThroughBall});
  game.frame({}, 0.0);
  EXPECT_FALSE(brick.get());
  EXPECT_EQ(items(), 1);
}

// The centre of a blast is hit by both bars: it breaks once and drops its item once,
// or none when its break clears the level.
TEST_F(Bricks, BlastCentreDropsItsItemOnceAndNoneWhenItClearsTheLevel) {
  for (const bool clears : {false, true}) {
    SCOPED_TRACE(clears ? "its break clears the level" : "the level goes on");
    events.clear();
    ball().destroyedIndexes.clear();
    ball().obstaclesIndexes = clears ? std::vector<std::int32_t>{3} : std::vector<std::int32_t>{kNeverPlaced};
    setMode(Mode::FireBall);
    const auto centre = place("obstacle", 0.0f, 2.0f, 3, powerup::kExtraLife);
    contactEnds(centre);
    EXPECT_TRUE(broken(centre));
    EXPECT_EQ(brickEvents(), 1);
    EXPECT_EQ(dropped(), clears ? std::vector<int>{} : std::vector<int>{powerup::kExtraLife});
    EXPECT_EQ(data().nextlevel, clears);
    data().nextlevel = false;
    game.clearBricks();
  }
}

// Played through the frame loop: a fire ball launched into a heart brick above it.
TEST_F(Bricks, AFireBallLaunchedIntoAHeartBrickDropsOneHeart) {
  setMode(Mode::FireBall);
  const engine::Vec3 start = game.ball().position();
  const auto heart = place("obstacle", start.x, start.y + 3.0f, 0, powerup::kExtraLife);
  game.frame({{engine::InputEvent::Kind::KeyDown, {}, "Space"}}, 1.0 / 60.0);  // the launch
  for (int i = 0; i < 120 && heart.get(); ++i) game.frame({}, 1.0 / 60.0);
  ASSERT_FALSE(heart.get()) << "the ball never reached the brick";
  EXPECT_EQ(brickEvents(), 1);
  EXPECT_EQ(dropped(), std::vector<int>{powerup::kExtraLife});
  EXPECT_EQ(items(), 1);
}

TEST_F(Bricks, SweepReachesBricksCloserThanSevenTenthsOnBothAxes) {
  struct Spot {
    float x, y;
    bool reached;
  };
  const Spot spots[] = {
      {0.69f, 0.0f, true},  {-0.69f, 0.69f, true}, {0.0f, -0.69f, true}, {0.7f, 0.0f, false},
      {-0.7f, 0.0f, false}, {0.0f, 0.7f, false},   {0.0f, -0.7f, false}, {0.69f, 0.7f, false},
  };
  game.ball().setPosition({0.0f, 0.0f, 0.0f});
  std::vector<engine::ObjectRef> bricks;
  int index = 0;
  for (const Spot& s : spots) bricks.push_back(place("obstacle", s.x, s.y, index++));
  const auto twoHit = place("obstacle2layers", 0.3f, 0.0f, index++);
  setMode(Mode::ThroughBall);

  game.frame({}, 0.0);
  for (std::size_t i = 0; i < bricks.size(); ++i)
    EXPECT_EQ(!bricks[i].get(), spots[i].reached) << "brick at " << spots[i].x << ", " << spots[i].y;
  ASSERT_TRUE(twoHit.get());
  EXPECT_EQ(record(twoHit).imageLayers, 1) << "one hit per frame";
  game.frame({}, 0.0);
  EXPECT_FALSE(twoHit.get()) << "the next frame in reach breaks it";
}

TEST_F(Bricks, BlastIsACrossOfBarsReachingJustShortOfTheirEnds) {
  struct Spot {
    float x, y;
    bool reached;
  };
  // The touched brick sits at the origin; the horizontal bar reaches < 1.2 across and
  // < 0.05 up or down, the vertical one < 0.05 across and < 0.8 up or down.
  const Spot spots[] = {
      {1.19f, 0.0f, true},  {-1.19f, 0.0f, true}, {0.6f, 0.049f, true}, {0.0f, 0.79f, true},  {0.0f, -0.79f, true},
      {0.049f, 0.5f, true}, {1.2f, 0.0f, false},  {-1.2f, 0.0f, false}, {0.6f, 0.05f, false}, {-0.6f, -0.05f, false},
      {0.0f, 0.8f, false},  {0.0f, -0.8f, false}, {0.05f, 0.5f, false}, {0.7f, 0.7f, false},
  };
  setMode(Mode::FireBall);
  const auto touched = place("obstacle", 0.0f, 0.0f, 0);
  std::vector<engine::ObjectRef> bricks;
  int index = 1;
  for (const Spot& s : spots) bricks.push_back(place("obstacle", s.x, s.y, index++));
  contactEnds(touched);
  EXPECT_TRUE(broken(touched));
  int reached = 1;
  for (std::size_t i = 0; i < bricks.size(); ++i) {
    EXPECT_EQ(broken(bricks[i]), spots[i].reached) << "brick at " << spots[i].x << ", " << spots[i].y;
    reached += spots[i].reached ? 1 : 0;
  }
  EXPECT_EQ(data().totalScore, 150 * reached);
}

TEST_F(Bricks, BlastBreaksATwoHitCentreButTakesOneHitOffTheOthers) {
  setMode(Mode::FireBall);
  const auto centre = place("obstacle2layers", 0.0f, 0.0f, 0);
  const auto inRow = place("obstacle2layers", 1.0f, 0.0f, 1);
  const auto inColumn = place("obstacle2layers", 0.0f, -0.5f, 2);
  contactEnds(centre);
  EXPECT_TRUE(broken(centre));
  for (const auto& other : {inRow, inColumn}) {
    ASSERT_FALSE(broken(other));
    EXPECT_EQ(record(other).imageLayers, 1);
    EXPECT_EQ(spriteOf(other), "brick_double_cracked");
  }
  EXPECT_EQ(data().totalScore, 150);
}

TEST_F(Bricks, BlastWithNoBrickStandingDoesNothing) {
  setMode(Mode::FireBall);
  const auto touched = place("obstacle", 0.0f, 0.0f, 0, powerup::kPaddleBreaker);
  touched.get()->setActive(false);  // no longer listed among the bricks
  contactEnds(touched);
  EXPECT_FALSE(broken(touched));
  EXPECT_EQ(data().totalScore, 0);
  EXPECT_EQ(breakSounds(), 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(Bricks, EveryBrickBrokenInOneBlastPlaysItsOwnSoundAndOnlyOnce) {
  setMode(Mode::FireBall);
  const auto centre = place("obstacle", 0.0f, 0.0f, 0);
  int index = 1;
  for (const float x : {-1.0f, -0.5f, 0.5f, 1.0f}) place("obstacle", x, 0.0f, index++);
  contactEnds(centre);
  EXPECT_EQ(breakSounds(), 5);
  contactEnds(centre);  // a second contact end before the bricks are gone
  setMode(Mode::Normal);
  hit(centre);
  EXPECT_EQ(breakSounds(), 5);
  EXPECT_EQ(data().totalScore, 5 * 150);
}

TEST_F(Bricks, WithTheSoundSwitchedOffABlastBreaksItsBricksInSilence) {
  game.engine().setSoundOn(false);
  setMode(Mode::FireBall);
  const auto centre = place("obstacle", 0.0f, 0.0f, 0);
  place("obstacle", 0.5f, 0.0f, 1);
  contactEnds(centre);
  EXPECT_EQ(brickEvents(), 2);
  EXPECT_EQ(breakSounds(), 0);
  EXPECT_TRUE(game.soundsPlayed().empty());
}

// Played for real on the wedge: the launch goes straight up into the bottom brick of
// the middle column, the last one placed there (index 7).
TEST(BrickTrace, BreaksAndDropsAreRecordedAsTheyHappen) {
  const testing_support::FixtureLayout wedge(testing_support::kWedgeLayout);
  Options options = testing_support::headlessOptions();
  const auto run = testing_support::runGame("tap 0.5 0.5\nseconds 8\n", options);
  ASSERT_EQ(run.exitCode, 0);
  const auto breaks = run.events("brick");
  ASSERT_GE(breaks.size(), 2u);
  EXPECT_EQ(breaks[0]["index"], 7);
  std::vector<int> indexes;
  for (std::size_t i = 0; i < breaks.size(); ++i) {
    EXPECT_EQ(breaks[i]["score"], 150 * static_cast<int>(i + 1));
    indexes.push_back(breaks[i]["index"].get<int>());
  }
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(std::adjacent_find(indexes.begin(), indexes.end()), indexes.end()) << "a brick broke twice";
  expectEachDropRightAfterItsBreak(run);
}

// As reported: on level 10 the casual bot with seed 24 broke two heart bricks in one
// blast, one of them its centre, and caught three hearts (lives 3 to 6).
TEST(BrickTrace, EachBrokenBrickDropsItsItemOnceInPlay) {
  Options options = testing_support::headlessOptions("Menu");
  options.level = 10;
  options.autoplay = true;
  options.botSkill = BotSkill::Casual;
  options.seed = 24;
  const auto run = testing_support::runGame("seconds 70\n", options);
  ASSERT_EQ(run.exitCode, 0);
  expectEachDropRightAfterItsBreak(run);
}
