// The ball's motion, its launch and paddle bounces, the stuck-ball nudge, the loop
// turn, the fall check and the tutorial tips.
#include "play/ball.h"

#include <cmath>

#include "platform/engine/engine.h"
#include "play/obstacle.h"
#include "services/interstitial.h"
#include "state/data_holder.h"

namespace {

// A ball that has touched neither the paddle nor a brick it can break for this long is
// caught in a loop among walls and unbreakable bricks: straight up and down between two
// rows, say, which the stuck-ball nudge cannot see, since the ball's height keeps changing.
constexpr float kLoopSeconds = 10.0f;
// The turn that then takes it out, 5 degrees: enough to carry a ball shuttling straight
// up and down one brick sideways in about a second, too small to stand out. Written as
// its cosine and sine so the turn is plain arithmetic, the same to the last bit on every
// platform a replay may be played on.
constexpr float kLoopTurnCos = 0.99619469809f;
constexpr float kLoopTurnSin = 0.08715574275f;
// Room for rounding above the bounce speed before the ball is slowed to it.
constexpr float kBounceSpeedTolerance = 1.001f;
// The tutorial tips show this long, once.
constexpr float kTipsSeconds = 5.0f;
// `bounceForceAdd` counts in steps of this much force per paddle contact.
constexpr float kBounceForceStep = 0.005f;
// A paddle bounce always sends the ball at least this much upwards (of the force).
constexpr float kLeastUpwardShare = 0.2f;
// The stuck-ball nudge: a ball whose height moved less than this since the last check
// is pushed down by kNudgeSpeed; the height it is checked against is taken again after
// kNudgeWindowSeconds without a move.
constexpr float kStuckHeight = 0.001f;
constexpr float kNudgeSpeed = 0.1f;
constexpr float kNudgeWindowSeconds = 10.0f;

}  // namespace

void Ball::fields(engine::FieldList<Ball>& f) {
  f.add("bounceForce", &Ball::bounceForce, {engine::kPositive.min, 1000.0})
      .add("bounceForceAdd", &Ball::bounceForceAdd, {0.0, 1000.0})
      .add("_particleSystem", &Ball::_particleSystem)
      .add("_particleSystemFireBall", &Ball::_particleSystemFireBall)
      .add("obstacle", &Ball::obstacle)
      .add("obstacle2layers", &Ball::obstacle2layers)
      .add("obstacleNondestructible", &Ball::obstacleNondestructible)
      .add("item_paddle", &Ball::item_paddle)
      .add("item_paddle_short", &Ball::item_paddle_short)
      .add("item_ball", &Ball::item_ball)
      .add("item_through_ball", &Ball::item_through_ball)
      .add("item_fire_ball", &Ball::item_fire_ball)
      .add("item_liveup", &Ball::item_liveup)
      .add("item_reset_ball", &Ball::item_reset_ball)
      .add("spriteArray", &Ball::spriteArray)
      .add("paddleSound", &Ball::paddleSound)
      .add("wallSound", &Ball::wallSound)
      .add("lostBallSound", &Ball::lostBallSound);
}

void Ball::onFrame() {
  tipsTimer();
  launchCheck();
  throughBallSweep();
  keepToBounceSpeed();
}

void Ball::onStep() {
  keepToBounceSpeed();
  stuckBallNudge();
  loopTurn();
}

void Ball::onContactBegin(const engine::Contact& contact) {
  const std::string& tag = contact.other->tag();
  if (tag == "fallcheck") {
    fallCheck();
  } else if (tag == "paddle") {
    timeWithoutHit = 0.0f;
    engine().play(paddleSound);
    paddleBounce(contact);
  } else if (tag == "wall") {
    engine().play(wallSound);
  }
}

void Ball::onContactEnd(const engine::Contact& contact) {
  if (withPaddleCollided) reapplyPaddleBounce();
  if (contact.other->tag() == "obstacle") brickContactEnded(*contact.other);
}

void Ball::onDeactivate() { destroyInterstitial(); }

void Ball::onQuit() { destroyInterstitial(); }

void Ball::removeTips() {
  for (engine::GameObject* tip : engine().allTagged("textTip")) engine().destroy(*tip);
  for (engine::GameObject* tip : engine().allTagged("circleTip")) engine().destroy(*tip);
}

void Ball::tutorialTipsStep() {
  if (engine().settings().getInt("timerGuard", 0) == 1) {
    timerGuard = false;
    removeTips();
  } else {
    timerGuard = true;
  }
}

void Ball::tipsTimer() {
  if (!timerGuard) return;
  timer += engine().tickSeconds();
  if (timer > kTipsSeconds) {
    removeTips();
    engine().settings().setInt("timerGuard", 1);
    timerGuard = false;
    timer = 0.0f;
  }
}

void Ball::launchCheck() {
  if (startingMove && engine().input().anyDown) {
    StartBounce();
    startingMove = false;
  }
}

void Ball::StartBounce() {
  rb->setVelocity({0.0f, 0.0f});
  rb->addImpulse(engine::Vec2{0.0f, 1.0f}.normalized() * bounceForce);
  DataHolder::getInstance().forceAddToBall = {0.0f, 1.0f};
}

void Ball::paddleBounce(const engine::Contact& contact) {
  const float force = bounceForce;
  withPaddleCollided = true;
  const DataHolder& data = DataHolder::getInstance();
  const float c = data.leftX + (data.rightX - data.leftX) * 0.5f;
  const float h = (data.rightX - data.leftX) * 0.5f;
  const float px = contact.pointCount > 0 ? contact.points[0].x : object().position().x;
  rb->setVelocity({0.0f, 0.0f});
  engine::Vec2 raw;
  // A paddle with no width (none has published its edges yet) sends the ball straight
  // up rather than dividing by zero.
  if (px > c) {
    const float t = h > 0.0f ? (px - c) / h : 0.0f;
    raw = {t * force, std::max(1.0f - t, kLeastUpwardShare) * force};
  } else {
    const float t = h > 0.0f ? (c - px) / h : 0.0f;
    raw = {-(t * force), std::max(1.0f - t, kLeastUpwardShare) * force};
  }
  const engine::Vec2 direction = raw.normalized();
  DataHolder::getInstance().forceAddToBall = direction;
  rb->addImpulse(direction * force);
  bounceForce += bounceForceAdd * kBounceForceStep;
}

void Ball::reapplyPaddleBounce() {
  withPaddleCollided = false;
  rb->setVelocity({0.0f, 0.0f});
  const engine::Vec2 f = DataHolder::getInstance().forceAddToBall;
  rb->addImpulse({bounceForce * f.x, bounceForce * f.y});
}

void Ball::stuckBallNudge() {
  if (engine().input().anyDown)
    initSamePositionProcedure = true;
  else if (!initSamePositionProcedure)
    return;
  const engine::Vec3 position = object().position();
  const float y = position.y;
  if (prevPositionGuard) {
    prevPosition = position.xy();
    prevPositionGuard = false;
  }
  if (std::fabs(y - prevPosition.y) < kStuckHeight) {
    const engine::Vec2 v = rb->velocity();
    rb->setVelocity({v.x, v.y - kNudgeSpeed});
  }
  if (std::fabs(y - prevPosition.y) > kStuckHeight) {
    time = 0.0f;
    prevPosition = position.xy();
  }
  time += engine().tickSeconds();
  if (time > kNudgeWindowSeconds) {
    prevPosition = position.xy();
    time = 0.0f;
  }
}

void Ball::keepToBounceSpeed() {
  if (startingMove) return;
  // Every bounce the game gives the ball is at most `bounceForce` over its mass, and walls
  // and bricks give back the speed they get. Only a squeeze can make it faster: the
  // paddle closing the gap between the ball and a wall throws it out of the physics step
  // two or three times as fast. It goes on at its bounce speed, in the same direction.
  const float most = bounceForce / rb->mass() * kBounceSpeedTolerance;
  const engine::Vec2 v = rb->velocity();
  const float speed = v.length();
  if (speed > most) rb->setVelocity(v * (most / speed));
}

void Ball::loopTurn() {
  if (startingMove) return;
  timeWithoutHit += engine().tickSeconds();
  if (timeWithoutHit <= kLoopSeconds) return;
  timeWithoutHit = 0.0f;
  // Turned away from the nearer axis, keeping its speed. Walls and bricks face along the
  // axes, so their bounces keep the ball's angle to them and cannot undo the turn; a
  // loop that outlasts one turn gets another.
  const engine::Vec2 v = rb->velocity();
  const float across = std::fabs(v.x), up = std::fabs(v.y);
  // A flat ball turns towards the vertical, a steep one towards the horizontal.
  const float turn = across > up ? kLoopTurnSin : -kLoopTurnSin;
  const engine::Vec2 turned{across * kLoopTurnCos - up * turn, across * turn + up * kLoopTurnCos};
  rb->setVelocity({std::copysign(turned.x, v.x), std::copysign(turned.y, v.y)});
}

void Ball::fallCheck() {
  engine().play(lostBallSound);
  DataHolder& data = DataHolder::getInstance();
  data.lives -= 1;
  if (data.lives <= 0)
    data.isGameOver = true;
  else
    data.continueLevel = true;
}

void setBallBrickCollisions(engine::Engine& engine, bool collide) {
  engine::GameObject* ball = engine.findTagged("ball");
  if (!ball) return;
  engine::GameObject* brick = engine.findTagged("obstacle");
  const int bricksLayer = brick ? brick->layer() : engine.layerIndex("bricks");
  if (bricksLayer >= 0) engine.setLayersCollide(ball->layer(), bricksLayer, collide);
}

void registerPlayBehaviours(engine::BehaviourRegistry& registry) {
  registry.add<Ball>("Ball");
  registry.add<Obstacle>("Obstacle");
}
