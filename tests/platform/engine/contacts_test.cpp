// Contacts between bodies and the layer matrix that decides which pairs collide.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_engine.h"

namespace enginetest {
namespace {

using enginetest::PrintTo;

class ContactsTest : public EngineTest {
 protected:
  int count(const std::string& line) const {
    return static_cast<int>(std::count(events_.lines.begin(), events_.lines.end(), line));
  }
  // Runs frames until `line` is logged; false when it never comes within `limit` frames.
  bool runUntil(const std::string& line, int limit = 100) {
    for (int i = 0; i < limit; ++i) {
      if (count(line) > 0) return true;
      frames(1);
    }
    return count(line) > 0;
  }
};

TEST_F(ContactsTest, DroppedBallTouchesTheBoxTopAndBouncesOff) {
  engine_.startScene("Drop");
  ASSERT_TRUE(runUntil("Ball.begin:Box"));
  const engine::Contact& contact = probe("Ball").lastBegin;
  EXPECT_EQ(contact.other, &object("Box"));
  ASSERT_GE(contact.pointCount, 1);
  EXPECT_NEAR(contact.points[0].x, 0.0f, 0.05f);
  EXPECT_NEAR(contact.points[0].y, 0.5f, 0.05f) << "the box top";
  EXPECT_EQ(count("Box.begin:Ball"), 1) << "both sides hear of it";

  ASSERT_TRUE(runUntil("Ball.end:Box", 20)) << "restitution 1 throws the ball back up";
  EXPECT_GT(object("Ball").rigidBody()->velocity().y, 0.0f);
  EXPECT_EQ(count("Ball.begin:Box"), 1);
}

// The ball rests on the box, so its contact would go on for ever if nothing ended it.
TEST_F(ContactsTest, IgnoringALayerPairEndsItsContactsUntilItCollidesAgain) {
  engine_.startScene("Rest");
  const int ball = engine_.layerIndex("ball"), walls = engine_.layerIndex("walls");
  ASSERT_GE(ball, 0);
  ASSERT_GE(walls, 0);
  ASSERT_TRUE(runUntil("Ball.begin:Box"));
  frames(20);
  ASSERT_EQ(count("Ball.end:Box"), 0) << "the fixture expects the ball to lie still on the box";

  engine_.setLayersCollide(ball, walls, false);
  EXPECT_FALSE(engine_.layersCollide(walls, ball));
  frames(60);
  EXPECT_EQ(count("Ball.end:Box"), 1) << "ended once, when the pair was switched off";
  EXPECT_EQ(count("Box.end:Ball"), 1);
  EXPECT_EQ(count("Ball.begin:Box"), 1);
  EXPECT_LT(object("Ball").position().y, -1.0f) << "the ball fell through the box";

  engine_.setLayersCollide(walls, ball, true);
  engine::GameObject& b = object("Ball");
  b.setPosition({0.0f, 0.8f, 0.0f});
  b.rigidBody()->setVelocity({0.0f, 0.0f});
  events_.take();
  EXPECT_TRUE(runUntil("Ball.begin:Box"));
}

struct PartnerGoneCase {
  const char* name;
  bool destroy;  // else deactivate
};

class PartnerGoneTest : public ContactsTest, public ::testing::WithParamInterface<PartnerGoneCase> {};

TEST_P(PartnerGoneTest, RestingBallHearsTheContactEnd) {
  engine_.startScene("Rest");
  ASSERT_TRUE(runUntil("Ball.begin:Box"));
  frames(5);
  if (GetParam().destroy)
    engine_.destroy(object("Box"));
  else
    object("Box").setActive(false);
  frames(2);
  EXPECT_EQ(count("Ball.end:Box"), 1);
  EXPECT_EQ(count("Box.end:Ball"), 0) << "an object that is gone hears nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, PartnerGoneTest,
                         ::testing::Values(PartnerGoneCase{"destroyed", true}, PartnerGoneCase{"deactivated", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace enginetest
