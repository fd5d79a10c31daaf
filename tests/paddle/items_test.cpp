// The falling power-ups as the paddle catches them: growth and shrinking, the ball
// modes, the extra life, the paddle breaker's delayed cost, and everything else an
// item may touch without effect.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/headless/trace.h"
#include "play/obstacle.h"
#include "state/data_holder.h"
#include "support/game_fixture.h"

using testing_support::GameFixture;

namespace {

using namespace powerup;

const char* templateFor(int item) {
  static const char* const names[] = {"",
                                      "item_ball",
                                      "item_paddle",
                                      "item_paddle_short",
                                      "item_through_ball",
                                      "item_fire_ball",
                                      "item_liveup",
                                      "item_reset_ball"};
  return names[item];
}

// The playing scene at level 1, with the item events it reports collected.
class Field {
 public:
  Field() {
    game.engine().onEvent = [this](const engine::GameEvent& event) {
      const auto e = engine::headless::toJson(event);
      if (e["event"] == "item") caught.push_back(e["item"].get<int>());
      if (e["event"] == "sound") sounds.push_back(e["name"]);
    };
    game.frame();
    startScaleX = game.paddle()->scale().x;
  }

  engine::GameObject& spawn(int item, engine::Vec3 at) {
    return *game.engine().spawn(*game.engine().findTemplate(templateFor(item)), at);
  }

  // Drops `item` just above the paddle and lets it fall until the paddle catches it:
  // it is gone, or it has turned invisible.
  engine::ObjectRef drop(int item) {
    const engine::Vec3 p = game.paddle()->position();
    const engine::ObjectRef ref = spawn(item, {p.x, p.y + 0.7f, 0.0f}).ref();
    for (int i = 0; i < 120 && ref.get() && visible(*ref.get()); ++i) game.frame();
    EXPECT_TRUE(!ref.get() || !visible(*ref.get())) << "item " << item << " never reached the paddle";
    return ref;
  }

  static bool visible(engine::GameObject& o) { return o.spriteRenderer()->enabled; }

  void touch(engine::GameObject& item, engine::GameObject& other) {
    for (const auto& b : item.behaviours()) {
      b->onContactBegin({&other});
      b->onContactEnd({&other});
    }
  }

  float widthFactor() { return game.paddle()->scale().x / startScaleX; }
  std::string ballSprite() { return game.ball().spriteRenderer()->sprite->name; }
  bool ballHitsBricks() { return game.engine().layersCollide(game.ball().layer(), game.engine().layerIndex("bricks")); }

  GameFixture game;
  DataHolder& data = DataHolder::getInstance();
  std::vector<int> caught;
  std::vector<std::string> sounds;
  float startScaleX = 1.0f;
};

// One field for the tests that need no fresh one per case.
class Items : public ::testing::Test, protected Field {};

}  // namespace

TEST(ItemsGrowth, PaddleWidthDoublesOnceAndHalvesWithoutLimit) {
  struct Step {
    int item;
    float width;  // times the width at the start of the scene
    int count;
    bool blocked;
  };
  const std::vector<std::vector<Step>> sequences = {
      {{kLongPaddle, 2.0f, 1, true}, {kLongPaddle, 2.0f, 1, true}},
      {{kLongPaddle, 2.0f, 1, true}, {kShortPaddle, 1.0f, 0, false}, {kLongPaddle, 2.0f, 1, true}},
      {{kShortPaddle, 0.5f, -1, false}, {kLongPaddle, 1.0f, 0, false}, {kLongPaddle, 2.0f, 1, true}},
      {{kShortPaddle, 0.5f, -1, false}, {kShortPaddle, 0.25f, -2, false}, {kShortPaddle, 0.125f, -3, false}},
  };
  for (const auto& sequence : sequences) {
    Field items;
    std::string done;
    for (const Step& step : sequence) {
      done += std::to_string(step.item) + " ";
      SCOPED_TRACE("after items " + done);
      EXPECT_FALSE(items.drop(step.item).get()) << "items 2 and 3 go once caught";
      items.game.frame();
      EXPECT_FLOAT_EQ(items.widthFactor(), step.width);
      EXPECT_EQ(items.data.itemPaddleCount, step.count);
      EXPECT_EQ(items.data.itemPaddleEvent, step.blocked);
    }
  }
}

TEST(ItemsModes, BallModeFollowsTheLastModeItemCaught) {
  struct Case {
    std::vector<int> items;
    bool throughBall;
    bool fireBall;
    const char* sprite;
    bool hitsBricks;
  };
  for (const Case& c : {Case{{kThroughBall, kFireBall}, false, true, "ball_fire", true},
                        Case{{kFireBall, kThroughBall}, true, false, "ball_through", false},
                        Case{{kThroughBall, kNormalBall}, false, false, "ball", true}}) {
    Field items;
    SCOPED_TRACE("items " + std::to_string(c.items[0]) + " then " + std::to_string(c.items[1]));
    for (int item : c.items) {
      const engine::ObjectRef caughtItem = items.drop(item);
      ASSERT_TRUE(caughtItem.get()) << "a mode item stays in the scene";
      EXPECT_FALSE(Field::visible(*caughtItem.get()));
    }
    EXPECT_EQ(items.data.itemThroughBall, c.throughBall);
    EXPECT_EQ(items.data.itemFireBall, c.fireBall);
    EXPECT_EQ(items.ballSprite(), c.sprite);
    EXPECT_EQ(items.ballHitsBricks(), c.hitsBricks);
  }
}

TEST_F(Items, ResetItemInNormalModeOnlyRepaintsTheBall) {
  game.ball().spriteRenderer()->sprite = game.engine().sprite("ball_fire");
  drop(kNormalBall);
  EXPECT_EQ(ballSprite(), "ball");
  EXPECT_FALSE(data.itemThroughBall);
  EXPECT_FALSE(data.itemFireBall);
  EXPECT_TRUE(ballHitsBricks());
}

TEST_F(Items, ModeStaysWhileHiddenItemsLieOnTheStillPaddle) {
  drop(kThroughBall);
  drop(kFireBall);
  game.frames(150);
  EXPECT_TRUE(data.itemFireBall);
  EXPECT_FALSE(data.itemThroughBall);
  EXPECT_EQ(caught, (std::vector<int>{kThroughBall, kFireBall})) << "a resting item touched the paddle anew";
}

// A mode item stays in the scene, hidden, after its catch. Lifted and falling onto
// the paddle again, as one that slid off a moving paddle meets it anew, it takes no
// effect and makes no sound.
TEST(ItemsModes, AHiddenItemMeetingThePaddleAgainGivesNothing) {
  struct Case {
    int item;
    int then;  // the mode item caught after it, whose mode stays
    bool throughBall, fireBall;
    const char* sprite;
  };
  for (const Case& c :
       {Case{kThroughBall, kFireBall, false, true, "ball_fire"}, Case{kThroughBall, kNormalBall, false, false, "ball"},
        Case{kFireBall, kThroughBall, true, false, "ball_through"},
        Case{kNormalBall, kThroughBall, true, false, "ball_through"}}) {
    Field items;
    SCOPED_TRACE("item " + std::to_string(c.item) + " again after item " + std::to_string(c.then));
    const engine::ObjectRef hidden = items.drop(c.item);
    ASSERT_TRUE(hidden.get());
    items.drop(c.then);
    const engine::Vec3 p = items.game.paddle()->position();
    hidden.get()->setPosition({p.x, p.y + 0.7f, 0.0f});
    hidden.get()->rigidBody()->setVelocity({0.0f, 0.0f});
    items.game.frames(60);
    EXPECT_LT(hidden.get()->position().y, p.y + 0.5f) << "it fell back onto the paddle";
    EXPECT_EQ(items.data.itemThroughBall, c.throughBall);
    EXPECT_EQ(items.data.itemFireBall, c.fireBall);
    EXPECT_EQ(items.ballSprite(), c.sprite);
    EXPECT_EQ(items.ballHitsBricks(), !c.throughBall);
    EXPECT_EQ(items.caught, (std::vector<int>{c.item, c.then}));
    EXPECT_EQ(items.sounds, (std::vector<std::string>{"item_good", "item_good"}));
  }
}

TEST_F(Items, ExtraLifeAddsExactlyOneLifeAndIsGoneAtTheEndOfTheFrame) {
  for (const int lives : {1, 3, 8}) {
    SCOPED_TRACE("with " + std::to_string(lives) + " lives");
    data.lives = lives;
    engine::GameObject& item = spawn(6, {0.0f, 0.0f, 0.0f});
    const engine::ObjectRef ref = item.ref();
    // A second contact beginning in the same frame, as a second touching edge would.
    for (int i = 0; i < 2; ++i)
      for (const auto& b : item.behaviours()) b->onContactBegin({game.paddle()});
    EXPECT_EQ(data.lives, lives + 1);
    EXPECT_TRUE(ref.get()) << "still there until the frame ends";
    game.frame();
    EXPECT_FALSE(ref.get());
  }
  data.lives = 3;
  EXPECT_FALSE(drop(kExtraLife).get());
  EXPECT_EQ(data.lives, 4);
}

TEST(ItemsBreaker, PaddleBreakerCostsALifeOneSecondLater) {
  struct Case {
    int lives;
    bool DataHolder::*signal;
    const char* next;
  };
  for (const Case c : {Case{1, &DataHolder::isGameOver, "GameOver"}, Case{3, &DataHolder::continueLevel, "Continue"}}) {
    Field items;
    SCOPED_TRACE(std::to_string(c.lives) + " lives");
    DataHolder& data = items.data;
    data.lives = c.lives;
    items.drop(kLongPaddle);
    ASSERT_EQ(data.itemPaddleCount, 1);
    const engine::ObjectRef breaker = items.drop(kPaddleBreaker);
    EXPECT_FALSE(items.game.paddle());
    ASSERT_TRUE(breaker.get()) << "the breaker stays, hidden";
    EXPECT_EQ(data.itemPaddleCount, 0);
    EXPECT_FALSE(data.itemPaddleEvent);

    items.game.frames(49);
    EXPECT_EQ(data.lives, c.lives);
    EXPECT_FALSE(data.continueLevel || data.isGameOver);
    items.game.frame();  // one second after the catch
    EXPECT_EQ(data.lives, c.lives - 1);
    EXPECT_TRUE(data.*c.signal);
    items.game.frame();
    EXPECT_EQ(items.game.engine().currentScene(), c.next);
  }
}

TEST_F(Items, PaddleBreakerThenALostBallCostsOneLifeNotTwo) {
  drop(kPaddleBreaker);
  game.frames(10);
  game.ballBehaviour().onContactBegin({game.engine().findTagged("fallcheck")});
  game.frame();
  ASSERT_EQ(game.engine().currentScene(), "Continue");
  EXPECT_EQ(data.lives, 2);
  game.frames(150);  // past the breaker's second and through the interlude
  EXPECT_EQ(game.engine().currentScene(), "SampleScene");
  EXPECT_EQ(data.lives, 2);
  EXPECT_FALSE(data.continueLevel || data.isGameOver);
}

// The breaker's cost can come due in the very frame the ball is lost: that loss is the
// one life it costs, and the level comes back with its bricks (or the game ends once).
TEST(ItemsBreaker, DueInTheFrameTheBallIsLostCostsOneLifeAndKeepsTheBricks) {
  for (const int lives : {3, 1}) {
    Field items;
    SCOPED_TRACE(std::to_string(lives) + " lives");
    items.data.lives = lives;
    const std::size_t standing = items.game.bricks().size();
    items.drop(kPaddleBreaker);
    items.game.frames(49);
    items.game.ballBehaviour().onContactBegin({items.game.engine().findTagged("fallcheck")});
    items.game.frame();  // one second after the catch
    const char* next = lives > 1 ? "Continue" : "GameOver";
    ASSERT_EQ(items.game.engine().currentScene(), next);
    EXPECT_EQ(items.data.lives, lives > 1 ? lives - 1 : 3);
    items.game.frames(150);
    if (lives == 1) {
      EXPECT_EQ(items.game.engine().currentScene(), "GameOver");
      continue;
    }
    ASSERT_EQ(items.game.engine().currentScene(), "SampleScene");
    EXPECT_EQ(items.data.lives, lives - 1);
    EXPECT_EQ(items.game.bricks().size(), standing);
  }
}

TEST_F(Items, ItemsIgnoreEverythingButThePaddle) {
  std::vector<engine::GameObject*> items;
  for (int item = kFirst; item <= kLast; ++item) items.push_back(&spawn(item, {-4.0f + float(item), 2.0f, 0.0f}));
  engine::GameObject* others[] = {game.engine().findByName("LeftWall"), game.bricks().at(0), &game.ball(),
                                  game.engine().findTagged("fallcheck"), nullptr};
  for (std::size_t i = 0; i < items.size(); ++i) {
    others[4] = items[(i + 1) % items.size()];
    for (engine::GameObject* other : others) touch(*items[i], *other);
  }
  game.frames(55);  // long enough for a delayed cost to come due

  EXPECT_EQ(data.lives, 3);
  EXPECT_FALSE(data.continueLevel || data.isGameOver);
  EXPECT_FALSE(data.itemThroughBall || data.itemFireBall || data.itemPaddleEvent);
  EXPECT_EQ(data.itemPaddleCount, 0);
  ASSERT_TRUE(game.paddle());
  EXPECT_FLOAT_EQ(widthFactor(), 1.0f);
  EXPECT_EQ(ballSprite(), "ball");
  EXPECT_TRUE(ballHitsBricks());
  EXPECT_TRUE(caught.empty());
  EXPECT_TRUE(sounds.empty());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_TRUE(items[i]->inWorld() && !items[i]->destroyRequested()) << "item " << i + 1;
    EXPECT_TRUE(visible(*items[i])) << "item " << i + 1;
  }
}

TEST_F(Items, EveryCatchIsReported) {
  // The breaker last: it takes the paddle away. Hidden items are cleared away so
  // that only the catches themselves count.
  for (int item : {kLongPaddle, kShortPaddle, kThroughBall, kFireBall, kExtraLife, kNormalBall, kPaddleBreaker}) {
    if (engine::GameObject* left = drop(item).get()) game.engine().destroy(*left);
    game.frame();
  }
  EXPECT_EQ(caught, (std::vector<int>{kLongPaddle, kShortPaddle, kThroughBall, kFireBall, kExtraLife, kNormalBall,
                                      kPaddleBreaker}));
  // One sound for the helpful ones, another for the halving and the breaker.
  EXPECT_EQ(sounds, (std::vector<std::string>{"item_good", "item_bad", "item_good", "item_good", "item_good",
                                              "item_good", "item_bad"}));
}

TEST_F(Items, ASpentLengtheningIsCaughtInSilence) {
  drop(kLongPaddle);
  game.frame();
  drop(kLongPaddle);
  game.frame();
  EXPECT_FLOAT_EQ(widthFactor(), 2.0f);
  EXPECT_EQ(caught, std::vector<int>{kLongPaddle});
  EXPECT_EQ(sounds, std::vector<std::string>{"item_good"});
}
