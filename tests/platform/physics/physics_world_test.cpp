/*
 * Drives the physics world through its public calls and checks where bodies end up and which
 * contacts are reported. Most tests build a Sandbox, which joins a layer matrix to a world, then
 * step it and collect contacts through run. Contacts wait in the world until takeContacts fetches
 * them, so a test that wants the effect of one action first takes what came before it. Bodies are
 * known by a BodyId inside the world and by an owner number in contacts. Many tests run 100 steps
 * first, because a body that has come to rest falls asleep and the calls under test must work on
 * sleeping bodies too.
 */
#include "platform/physics/physics_world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "support/bodies.h"

namespace engine {
namespace {

// Fifty steps make a second, so ten steps are 0.2 s and a speed of 5 covers 0.1 per step.
constexpr float kStep = 0.02f;
constexpr std::uint64_t kBallOwner = 7;
constexpr std::uint64_t kFloorOwner = 42;
constexpr float kBallRadius = 0.25f;
// Box2D keeps a thin skin around polygons, so their bounds and contacts sit this far out.
constexpr float kSkin = 0.015f;

using testing_support::boxCollider;
using testing_support::circleCollider;
using testing_support::dynamicAt;
using testing_support::staticAt;

// Accepts the owners either way round, so a test does not depend on which body the world puts
// first.
bool joins(const ContactEvent& event, std::uint64_t a, std::uint64_t b) {
  return (event.ownerA == a && event.ownerB == b) || (event.ownerA == b && event.ownerB == a);
}

// A world with a wide static floor whose top face is y = 0, and a ball or two.
struct Sandbox {
  // Declared ahead of the world that is built from it; the other way round, the world would be
  // given a matrix not yet constructed.
  LayerMatrix layers;
  PhysicsWorld world{layers};

  // The box is 1 high and centred at -0.5, which puts its top face at 0. The collider can be
  // replaced, for instance to change its bounce.
  BodyId addFloor(int layer = 0, ColliderDef collider = boxCollider({20.0f, 1.0f}, {0, -0.5f})) {
    return world.createBody(BodyDef{}, {collider}, layer, kFloorOwner);
  }
  BodyId addBall(Vec2 position, int layer = 0, std::uint64_t owner = kBallOwner) {
    return world.createBody(dynamicAt(position), {circleCollider(kBallRadius)}, layer, owner);
  }
  // Steps and returns every contact reported on the way.
  std::vector<ContactEvent> run(int steps) {
    // Contacts are taken after each step and joined in order. Events still waiting from before the
    // call come out with the first step, so a test that cares takes them beforehand.
    std::vector<ContactEvent> all;
    for (int i = 0; i < steps; ++i) {
      world.step(kStep);
      for (const ContactEvent& event : world.takeContacts()) all.push_back(event);
    }
    return all;
  }
};

// A single event over two seconds shows that a resting contact is not reported again on later
// steps.
TEST(PhysicsContacts, BallDroppedOnFloorBeginsOneContactOnTheTopFace) {
  Sandbox sandbox;
  sandbox.addFloor();
  const BodyId ball = sandbox.addBall({1.0f, 2.0f});

  const std::vector<ContactEvent> events = sandbox.run(100);

  ASSERT_EQ(events.size(), 1u);
  const ContactEvent& hit = events[0];
  EXPECT_TRUE(hit.begin);
  EXPECT_TRUE(joins(hit, kBallOwner, kFloorOwner));
  ASSERT_EQ(hit.pointCount, 1);
  EXPECT_NEAR(hit.points[0].x, 1.0f, 0.02f);
  // The contact lies on the floor's face within 3 cm, which leaves room for the skin around the
  // box.
  EXPECT_NEAR(hit.points[0].y, 0.0f, 0.03f);
  EXPECT_NEAR(sandbox.world.position(ball).y, kBallRadius, 0.03f);
}

// The zone covers y 0.75 to 1.25. The ball drops 0.1 a step from y 3, so it touches after about 15
// steps, at 1.5, and is clear after about 25, at 0.5. Fifty steps leave ample room on both sides.
TEST(PhysicsContacts, TriggerReportsBeginAndEndButStopsNothing) {
  Sandbox sandbox;
  ColliderDef trigger = boxCollider({4.0f, 0.5f});
  trigger.trigger = true;
  sandbox.world.createBody(staticAt({0, 1.0f}), {trigger}, 0, kFloorOwner);
  BodyDef fall = dynamicAt({0, 3.0f});
  // Without gravity the speed stays at -5 unless something touches the ball, so the velocity check
  // at the end shows that the trigger did not.
  fall.gravityScale = 0.0f;
  fall.velocity = {0, -5.0f};
  const BodyId ball = sandbox.world.createBody(fall, {circleCollider(kBallRadius)}, 0, kBallOwner);

  const std::vector<ContactEvent> events = sandbox.run(50);

  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].begin);
  EXPECT_FALSE(events[1].begin);
  EXPECT_TRUE(joins(events[0], kBallOwner, kFloorOwner));
  EXPECT_TRUE(joins(events[1], kBallOwner, kFloorOwner));
  EXPECT_NEAR(sandbox.world.velocity(ball).y, -5.0f, 1e-4f);
}

// The ball's lower edge starts 0.75 above the floor and closes 0.1 a step, so it hits at about the
// eighth of thirty steps. Gravity is off, so the speed read at the end is the speed right after
// the impact.
TEST(PhysicsContacts, RestitutionAndItsThresholdDecideTheRebound) {
  struct Case {
    float restitution;
    float threshold;
    float reboundSpeed;
  };
  const Case cases[] = {
      {1.0f, 0.0f, 5.0f},   // elastic: the ball keeps its speed
      {1.0f, 10.0f, 0.0f},  // the impact is slower than the threshold: no bounce
      {0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "restitution " << c.restitution << ", threshold " << c.threshold);
    Sandbox sandbox;
    ColliderDef floor = boxCollider({20.0f, 1.0f}, {0, -0.5f});
    ColliderDef ball = circleCollider(kBallRadius);
    // Both sides get the same values, so the result does not depend on how the engine combines two
    // different materials.
    for (ColliderDef* collider : {&floor, &ball}) {
      collider->friction = 0.0f;
      collider->restitution = c.restitution;
      collider->restitutionThreshold = c.threshold;
    }
    sandbox.addFloor(0, floor);
    BodyDef fall = dynamicAt({0, 1.0f});
    fall.gravityScale = 0.0f;
    fall.velocity = {0, -5.0f};
    const BodyId id = sandbox.world.createBody(fall, {ball}, 0, kBallOwner);

    sandbox.run(30);

    EXPECT_NEAR(sandbox.world.velocity(id).y, c.reboundSpeed, 0.05f);
    // With no friction and a straight drop, nothing may push the ball sideways.
    EXPECT_NEAR(sandbox.world.velocity(id).x, 0.0f, 1e-4f);
  }
}

// Everything that takes a body or its colliders away from a resting contact ends it at
// once, exactly once, and a ball that lost its support (even asleep) falls.
TEST(PhysicsContacts, RemovingEitherSideEndsTheRestingContactOnce) {
  // The flags tell what follows the end of the contact: whether the ball loses its support, and
  // whether the same pair touches again.
  struct Case {
    std::string label;
    std::function<void(PhysicsWorld&, BodyId ball, BodyId floor)> action;
    bool ballFalls;
    bool beginsAgain;
  };
  const Case cases[] = {
      {"destroy the ball", [](PhysicsWorld& w, BodyId b, BodyId) { w.destroyBody(b); }, false, false},
      {"destroy the floor", [](PhysicsWorld& w, BodyId, BodyId f) { w.destroyBody(f); }, true, false},
      {"disable the ball", [](PhysicsWorld& w, BodyId b, BodyId) { w.setEnabled(b, false); }, false, false},
      {"disable the floor", [](PhysicsWorld& w, BodyId, BodyId f) { w.setEnabled(f, false); }, true, false},
      {"move the floor's collider away",
       [](PhysicsWorld& w, BodyId, BodyId f) {
         w.setColliders(f, {boxCollider({20.0f, 1.0f}, {0, -5.0f})});
       },
       true, false},
      {"replace the floor's collider by the same",
       [](PhysicsWorld& w, BodyId, BodyId f) {
         // The shape is the same but the collider is new, so the old contact has to end and
         // another begin, while the ball stays where it is.
         w.setColliders(f, {boxCollider({20.0f, 1.0f}, {0, -0.5f})});
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox sandbox;
    const BodyId floor = sandbox.addFloor();
    const BodyId ball = sandbox.addBall({0, 1.0f});
    // Also takes the landing event, so that what takeContacts returns after the action comes from
    // the action alone.
    ASSERT_EQ(sandbox.run(100).size(), 1u);  // the landing, then long enough to fall asleep
    const float restY = sandbox.world.position(ball).y;

    c.action(sandbox.world, ball, floor);

    // Taken before another step, so the call itself has to report the end. The event carries owner
    // numbers, which still mean something when the body behind them is gone.
    const std::vector<ContactEvent> ended = sandbox.world.takeContacts();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_FALSE(ended[0].begin);
    EXPECT_TRUE(joins(ended[0], kBallOwner, kFloorOwner));

    const std::vector<ContactEvent> later = sandbox.run(10);
    // No second end may turn up in the following steps. The one event allowed is the new begin in
    // the row that puts back an equal collider.
    ASSERT_EQ(later.size(), c.beginsAgain ? 1u : 0u);
    if (c.beginsAgain) {
      EXPECT_TRUE(later[0].begin);
    }
    if (c.ballFalls) {
      EXPECT_LT(sandbox.world.position(ball).y, restY - 0.1f);
    }
  }
}

// Switches off one mixed pair and one layer against itself, then visits the full table. That
// catches a change that reaches just one direction or spills over into another pair.
TEST(PhysicsLayers, MatrixStartsFullAndSetsBothDirections) {
  LayerMatrix matrix;
  matrix.set(3, 7, false);
  matrix.set(5, 5, false);
  for (int a = 0; a < kLayerCount; ++a) {
    for (int b = 0; b < kLayerCount; ++b) {
      const bool ignored = (a == 3 && b == 7) || (a == 7 && b == 3) || (a == 5 && b == 5);
      EXPECT_EQ(matrix.collides(a, b), !ignored) << a << " with " << b;
    }
  }
  // Given in the opposite order to the call that switched it off, yet it has to restore both
  // directions.
  matrix.set(7, 3, true);
  EXPECT_TRUE(matrix.collides(3, 7));
  EXPECT_TRUE(matrix.collides(7, 3));
}

// The first world changes a matrix that it does not own, so the rule is still there once that
// world is gone, and a new world on the same matrix starts with it.
TEST(PhysicsLayers, MatrixOutlivesAWorldAndRulesTheNext) {
  LayerMatrix matrix;
  {
    PhysicsWorld first(matrix);
    first.setLayersCollide(1, 2, false);
  }
  PhysicsWorld second(matrix);
  EXPECT_FALSE(second.layers().collides(2, 1));
  second.createBody(BodyDef{}, {boxCollider({20.0f, 1.0f}, {0, -0.5f})}, 2, kFloorOwner);
  const BodyId ghost = second.createBody(dynamicAt({0, 1.0f}), {circleCollider(kBallRadius)}, 1, kBallOwner);
  // On layer 0, which still meets the floor's layer 2. It has its own owner number, so the one
  // contact can be told from one made by the ghost.
  const BodyId solid = second.createBody(dynamicAt({3, 1.0f}), {circleCollider(kBallRadius)}, 0, kBallOwner + 1);
  // Steps without taking contacts, so the check below also shows that events are kept across
  // steps.
  for (int i = 0; i < 50; ++i) second.step(kStep);

  EXPECT_LT(second.position(ghost).y, -1.0f);
  EXPECT_NEAR(second.position(solid).y, kBallRadius, 0.03f);
  const std::vector<ContactEvent> events = second.takeContacts();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(joins(events[0], kBallOwner + 1, kFloorOwner));
}

TEST(PhysicsLayers, IgnoringAPairEndsItsContactsOnceAndOnlyThose) {
  Sandbox sandbox;
  constexpr std::uint64_t kOtherOwner = 9;
  // A paddle-like floor: between two dynamic bodies only a fresh pair search lets the
  // contact begin again in the very next step.
  BodyDef floorDef = dynamicAt({0, -0.5f});
  // Keeps the dynamic floor from falling, while it still counts as dynamic for the pair search.
  floorDef.lockY = true;
  sandbox.world.createBody(floorDef, {boxCollider({20.0f, 1.0f})}, 2, kFloorOwner);
  const BodyId ghost = sandbox.addBall({-2.0f, 1.0f}, 1);
  const BodyId bystander = sandbox.addBall({2.0f, 1.0f}, 3, kOtherOwner);
  ASSERT_EQ(sandbox.run(100).size(), 2u);  // both land and fall asleep
  const float restY = sandbox.world.position(ghost).y;

  // The layers are named the other way round from the call that switches them on again below; the
  // order must not matter.
  sandbox.world.setLayersCollide(2, 1, false);

  const std::vector<ContactEvent> ended = sandbox.world.takeContacts();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_FALSE(ended[0].begin);
  EXPECT_TRUE(joins(ended[0], kBallOwner, kFloorOwner));

  EXPECT_TRUE(sandbox.run(10).empty());
  EXPECT_LT(sandbox.world.position(ghost).y, restY - 0.05f);  // sinking into the floor
  // Measured against the other ball's rest height, which holds because both have the same radius
  // and lie on the same flat box. It shows that the unrelated pair was left alone.
  EXPECT_NEAR(sandbox.world.position(bystander).y, restY, 1e-4f);

  sandbox.world.setLayersCollide(1, 2, true);
  // A single step: the contact has to be found at once, without waiting for the ball to move far
  // enough to trigger a new search.
  const std::vector<ContactEvent> again = sandbox.run(1);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(again[0].begin);
  EXPECT_TRUE(joins(again[0], kBallOwner, kFloorOwner));
}

// A trigger zone switched back on around a ball asleep on the floor still notices it.
TEST(PhysicsLayers, SwitchingAPairBackOnReachesSleepingBodies) {
  Sandbox sandbox;
  constexpr std::uint64_t kZoneOwner = 5;
  sandbox.world.setLayersCollide(1, 2, false);
  sandbox.addFloor();
  ColliderDef zone = boxCollider({2.0f, 2.0f});
  zone.trigger = true;
  sandbox.world.createBody(staticAt({0, 0.5f}), {zone}, 2, kZoneOwner);
  sandbox.addBall({0, 0.5f}, 1);
  ASSERT_EQ(sandbox.run(100).size(), 1u);  // only the floor; long enough to fall asleep

  sandbox.world.setLayersCollide(1, 2, true);

  const std::vector<ContactEvent> events = sandbox.run(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].begin);
  EXPECT_TRUE(joins(events[0], kBallOwner, kZoneOwner));
}

// A resting body falls asleep; every way the game moves it on purpose has to wake it.
TEST(PhysicsBodies, MovingASleepingBodyWakesIt) {
  // The limits bracket the ball's height after ten steps and catch both ways to fail. A ball
  // placed at 3 but still asleep would stay at 3, over the limit of 2.95, and one that never moved
  // would stay at 0.25, below the lower limit in each row. At a speed of 5, 0.2 s lifts it by at
  // most 1 from there, to 1.25, and gravity takes off some of that, hence 0.6 to 1.5.
  struct Case {
    std::string label;
    std::function<void(PhysicsWorld&, BodyId)> action;
    float minY;  // where the ball is ten steps later
    float maxY;
  };
  const Case cases[] = {
      {"set transform",
       [](PhysicsWorld& w, BodyId b) {
         w.setTransform(b, {0, 3.0f}, 0);
       },
       2.0f, 2.95f},
      {"set velocity",
       [](PhysicsWorld& w, BodyId b) {
         w.setVelocity(b, {0, 5.0f});
       },
       0.6f, 1.5f},
      {"apply impulse",
       [](PhysicsWorld& w, BodyId b) {
         w.applyImpulse(b, {0, 1.0f});
       },
       0.6f, 1.5f},
      {"turn gravity round", [](PhysicsWorld& w, BodyId b) { w.setGravityScale(b, -1.0f); }, 0.35f, 0.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox sandbox;
    sandbox.addFloor();
    const BodyId ball = sandbox.addBall({0, 1.0f});
    sandbox.run(100);

    c.action(sandbox.world, ball);
    sandbox.run(10);

    EXPECT_GT(sandbox.world.position(ball).y, c.minY);
    EXPECT_LT(sandbox.world.position(ball).y, c.maxY);
  }
}

// The ball comes down 0.8 to the side of the paddle's centre, near the end of its half width of 1.
// A paddle free to turn would tilt, and one free to fall would be driven down.
TEST(PhysicsBodies, LockedPaddleKeepsItsLineUnderAHitButSlidesSideways) {
  Sandbox sandbox;
  BodyDef paddleDef = dynamicAt({0, 1.0f});
  paddleDef.lockY = true;
  const BodyId paddle = sandbox.world.createBody(paddleDef, {boxCollider({2.0f, 0.4f})}, 0, kFloorOwner);
  BodyDef ballDef = dynamicAt({0.8f, 3.0f});
  ballDef.velocity = {0, -20.0f};
  // The paddle is 2 by 0.4 and so weighs 0.8 at a density of 1. The ball is over six times as
  // heavy, which makes the hit a hard test of the lock.
  ballDef.mass = 5.0f;
  sandbox.world.createBody(ballDef, {circleCollider(kBallRadius)}, 0, kBallOwner);

  const std::vector<ContactEvent> events = sandbox.run(50);

  // Without a contact the checks below would prove nothing.
  ASSERT_FALSE(events.empty());
  EXPECT_NEAR(sandbox.world.position(paddle).y, 1.0f, 1e-3f);
  EXPECT_NEAR(sandbox.world.angleRadians(paddle), 0.0f, 1e-3f);

  // On a mass of 0.8 an impulse of 3 adds a speed of 3.75, so ten steps are plenty to slide more
  // than 0.2.
  sandbox.world.applyImpulse(paddle, {3.0f, 0});
  sandbox.run(10);
  EXPECT_GT(sandbox.world.position(paddle).x, 0.2f);
  EXPECT_NEAR(sandbox.world.position(paddle).y, 1.0f, 1e-3f);

  // Placed on another line on purpose, it stays on the new one.
  sandbox.world.setTransform(paddle, {0, -2.0f}, 0);
  sandbox.run(20);
  EXPECT_NEAR(sandbox.world.position(paddle).y, -2.0f, 1e-3f);
}

// A mass of 0 in the definition means that density decides: a 2 by 1 box weighs 2. A mass above 0
// replaces that total whatever the colliders are.
TEST(PhysicsBodies, MassOverrideHoldsThroughColliderChanges) {
  ColliderDef heavyCircle = circleCollider(0.5f);
  heavyCircle.density = 3.0f;
  ColliderDef weightless = boxCollider({1.0f, 1.0f});
  // With a total of 0 there is nothing to scale up to the wanted mass, so this case has to be met
  // some other way.
  weightless.density = 0.0f;
  struct Case {
    std::string label;
    std::vector<ColliderDef> colliders;
    float mass;
    float expected;
  };
  const Case cases[] = {
      {"from density", {boxCollider({2.0f, 1.0f})}, 0.0f, 2.0f},
      {"box", {boxCollider({2.0f, 1.0f})}, 5.0f, 5.0f},
      {"dense circle", {heavyCircle}, 0.5f, 0.5f},
      {"two colliders", {boxCollider({2.0f, 1.0f}), heavyCircle}, 7.0f, 7.0f},
      {"no density to scale", {weightless}, 3.0f, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox sandbox;
    BodyDef def = dynamicAt({});
    def.mass = c.mass;
    const BodyId body = sandbox.world.createBody(def, c.colliders, 0, kBallOwner);
    EXPECT_NEAR(sandbox.world.mass(body), c.expected, 1e-4f);

    sandbox.world.setColliders(body, {boxCollider({4.0f, 4.0f})});
    // The new box is 4 by 4, so it weighs 16 where density decides. Where a mass was given, that
    // mass must come back unchanged after the swap.
    EXPECT_NEAR(sandbox.world.mass(body), c.mass > 0 ? c.mass : 16.0f, 1e-4f);
  }
}

// Between two dynamic bodies Box2D only sweeps for a bullet, so a ball covering 2 m per
// step would jump a brick 5 cm thick without it.
TEST(PhysicsBodies, FastContinuousBallDoesNotTunnelThroughAThinBrick) {
  // Being continuous can be set in the definition or by a later call, and both ways must have the
  // same effect.
  for (const bool setLater : {false, true}) {
    SCOPED_TRACE(setLater ? "made continuous later" : "created continuous");
    Sandbox sandbox;
    BodyDef brickDef = dynamicAt({0, 0});
    brickDef.gravityScale = 0.0f;
    // So heavy that the hit hardly moves it.
    brickDef.mass = 1000.0f;
    const BodyId brick = sandbox.world.createBody(brickDef, {boxCollider({0.05f, 4.0f})}, 0, kFloorOwner);
    BodyDef ballDef = dynamicAt({-1.0f, 0});
    ballDef.gravityScale = 0.0f;
    ballDef.velocity = {100.0f, 0};
    ballDef.continuous = !setLater;
    const BodyId ball = sandbox.world.createBody(ballDef, {circleCollider(0.1f)}, 0, kBallOwner);
    if (setLater) sandbox.world.setContinuous(ball, true);

    const std::vector<ContactEvent> events = sandbox.run(5);

    // Compared with where the brick is now, as the hit may have pushed it a little. Unstopped, the
    // ball would go from x -1 to x 1 in the first step.
    EXPECT_LT(sandbox.world.position(ball).x, sandbox.world.position(brick).x);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events[0].begin);
    EXPECT_TRUE(joins(events[0], kBallOwner, kFloorOwner));
  }
}

// A Rect here is the lower left corner, then width and height. The body stands at (2, 3), so a
// unit box starts at 1.5, 2.5. The circle of radius 2 shifted by 1 is centred at (3, 3) and starts
// at 1, 1. A quarter turn swaps the 2 by 1 box to 1 by 2, and the two boxes together reach from
// 0.5 to 3.5.
TEST(PhysicsBodies, BoundsFollowCollidersAndTurnsAtOnce) {
  struct Case {
    std::string label;
    std::vector<ColliderDef> colliders;
    float angle;
    Rect expected;
    float tolerance;
  };
  const float quarterTurn = std::numbers::pi_v<float> / 2;
  const Case cases[] = {
      {"unit box", {boxCollider({1.0f, 1.0f})}, 0, {1.5f, 2.5f, 1.0f, 1.0f}, kSkin},
      {"offset circle", {circleCollider(2.0f, {1.0f, 0})}, 0, {1.0f, 1.0f, 4.0f, 4.0f}, 1e-4f},
      {"turned box", {boxCollider({2.0f, 1.0f})}, quarterTurn, {1.5f, 2.0f, 1.0f, 2.0f}, kSkin},
      {"two boxes",
       {boxCollider({1.0f, 1.0f}, {-1.0f, 0}), boxCollider({1.0f, 1.0f}, {1.0f, 0})},
       0,
       {0.5f, 2.5f, 3.0f, 1.0f},
       kSkin},
  };
  Sandbox sandbox;
  const BodyId body = sandbox.world.createBody(staticAt({2.0f, 3.0f}), {circleCollider(0.1f)}, 0, kFloorOwner);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sandbox.world.setColliders(body, c.colliders);
    sandbox.world.setTransform(body, {2.0f, 3.0f}, c.angle);
    // Read without a step in between, so the bounds have to follow the two calls above directly.
    const std::optional<Rect> bounds = sandbox.world.bounds(body);
    ASSERT_TRUE(bounds.has_value());
    EXPECT_NEAR(bounds->x, c.expected.x, c.tolerance);
    EXPECT_NEAR(bounds->y, c.expected.y, c.tolerance);
    // The skin adds to both sides, so a width or height may be off by twice as much as a corner.
    EXPECT_NEAR(bounds->w, c.expected.w, 2 * c.tolerance);
    EXPECT_NEAR(bounds->h, c.expected.h, 2 * c.tolerance);
  }
}

TEST(PhysicsBodies, BoundsOfAMovingBodyAreWhereItIsNow) {
  Sandbox sandbox;
  BodyDef def = dynamicAt({0, 0});
  def.gravityScale = 0.0f;
  def.velocity = {10.0f, 0};
  const BodyId ball = sandbox.world.createBody(def, {circleCollider(kBallRadius)}, 0, kBallOwner);
  // The ball moves 0.2 in this step. Bounds that lag behind, or that cover the whole path, would
  // miss the tight tolerance below.
  sandbox.run(1);

  const std::optional<Rect> bounds = sandbox.world.bounds(ball);
  ASSERT_TRUE(bounds.has_value());
  EXPECT_NEAR(bounds->x, sandbox.world.position(ball).x - kBallRadius, 1e-4f);
  EXPECT_NEAR(bounds->w, 2 * kBallRadius, 1e-4f);
}

TEST(PhysicsBodies, UnknownIdsAreHarmlessAndIdsAreNeverReused) {
  Sandbox sandbox;
  sandbox.addFloor();
  const BodyId gone = sandbox.addBall({0, 1.0f});
  sandbox.world.destroyBody(gone);
  // Throws away what is waiting, so that the run after the loop shows just what the calls in it
  // caused.
  sandbox.world.takeContacts();

  // Three kinds of id without a body: the zero id, one whose body was destroyed, and a slot that
  // was never given out. Calls that change something are ignored, and those that read give zero or
  // no bounds.
  for (const BodyId id : {BodyId{0}, gone, BodyId{999}}) {
    SCOPED_TRACE(testing::Message() << "slot " << id.slot << " generation " << id.generation);
    PhysicsWorld& w = sandbox.world;
    w.destroyBody(id);
    w.setColliders(id, {boxCollider({1.0f, 1.0f})});
    w.setEnabled(id, false);
    w.setTransform(id, {1.0f, 1.0f}, 1.0f);
    w.setVelocity(id, {1.0f, 1.0f});
    w.applyImpulse(id, {1.0f, 1.0f});
    w.setContinuous(id, true);
    w.setGravityScale(id, 2.0f);
    EXPECT_EQ(w.position(id), Vec2{});
    EXPECT_EQ(w.velocity(id), Vec2{});
    EXPECT_EQ(w.angleRadians(id), 0.0f);
    EXPECT_EQ(w.mass(id), 0.0f);
    EXPECT_FALSE(w.bounds(id).has_value());
  }
  EXPECT_TRUE(sandbox.run(5).empty());

  const BodyId next = sandbox.addBall({0, 1.0f});
  EXPECT_NE(next, gone);
  // Layers run from 0 to kLayerCount - 1, so this is the first one out of range. No body is made,
  // and the zero id tells the caller.
  EXPECT_EQ(sandbox.world.createBody(BodyDef{}, {}, kLayerCount, kBallOwner), BodyId{0});
}

// A body's slot goes to the next body made after it, under a new generation: every
// call through the old id must leave the new body alone.
TEST(PhysicsBodies, AStaleIdNeverReachesTheBodyInItsSlot) {
  Sandbox sandbox;
  const BodyId stale = sandbox.addBall({0, 5.0f});
  sandbox.world.destroyBody(stale);
  const BodyId reused = sandbox.addBall({2.0f, 5.0f}, 0, kBallOwner + 1);
  // If the slot were not used again, the calls below would miss the new body for the wrong reason,
  // so the test stops here.
  ASSERT_EQ(reused.slot, stale.slot) << "the test needs the slot used again";
  ASSERT_NE(reused, stale);

  PhysicsWorld& w = sandbox.world;
  // Each of these calls would show on the new body: it would be moved, pushed, turned upward,
  // given a box 3 wide, switched off or destroyed. The checks below look for those traces.
  w.setTransform(stale, {-3.0f, 1.0f}, 1.0f);
  w.setVelocity(stale, {4.0f, 4.0f});
  w.applyImpulse(stale, {4.0f, 4.0f});
  w.setGravityScale(stale, -1.0f);
  w.setColliders(stale, {boxCollider({3.0f, 3.0f})});
  w.setEnabled(stale, false);
  w.destroyBody(stale);
  EXPECT_EQ(w.position(stale), Vec2{});
  EXPECT_FALSE(w.bounds(stale).has_value());

  EXPECT_EQ(w.position(reused), (Vec2{2.0f, 5.0f}));
  EXPECT_EQ(w.velocity(reused), Vec2{});
  const std::optional<Rect> bounds = w.bounds(reused);
  ASSERT_TRUE(bounds.has_value()) << "the new body is still there";
  EXPECT_NEAR(bounds->w, 2 * kBallRadius, 1e-4f) << "with its own collider";
  sandbox.run(10);
  EXPECT_LT(w.position(reused).y, 5.0f) << "still enabled, falling under normal gravity";
  // An unchanged x shows that neither the stale velocity nor the impulse got through, as both push
  // sideways.
  EXPECT_NEAR(w.position(reused).x, 2.0f, 1e-4f);
}

}  // namespace
}  // namespace engine
