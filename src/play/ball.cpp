// The ball's motion, its launch and paddle bounces, the stuck-ball nudge, the way out
// of a loop, the fall check and the tutorial tips.
#include "play/ball.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/engine/engine.h"
#include "play/obstacle.h"
#include "services/interstitial.h"
#include "state/data_holder.h"

namespace {

// How finely a side wall is searched for the lowest point a looping ball can see.
constexpr float kWallSightStep = 0.05f;

// Whether a ball of `radius` flies from `from` to `to` without meeting `box`: the segment
// against the box grown by the radius, one axis at a time.
bool passesBy(engine::Vec2 from, engine::Vec2 to, float radius, const engine::Rect& box) {
  float enter = 0.0f, leave = 1.0f;
  const float start[2] = {from.x, from.y}, delta[2] = {to.x - from.x, to.y - from.y};
  const float low[2] = {box.x - radius, box.y - radius}, high[2] = {box.x + box.w + radius, box.y + box.h + radius};
  for (int axis = 0; axis < 2; ++axis) {
    if (delta[axis] == 0.0f) {
      if (start[axis] < low[axis] || start[axis] > high[axis]) return true;
      continue;
    }
    float a = (low[axis] - start[axis]) / delta[axis], b = (high[axis] - start[axis]) / delta[axis];
    if (a > b) std::swap(a, b);
    enter = std::max(enter, a);
    leave = std::min(leave, b);
    if (enter > leave) return true;
  }
  return false;
}

// The world bounds of an object's first collider: a brick's box, the ball's circle.
std::optional<engine::Rect> boundsOf(const engine::GameObject& object) {
  if (object.colliders().empty()) return std::nullopt;
  return object.colliderBounds(*object.colliders().front());
}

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
      .add("lostBallSound", &Ball::lostBallSound)
      .add("loopSeconds", &Ball::loopSeconds, {engine::kPositive.min, 3600.0});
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
  leaveLoop();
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

void Ball::leaveLoop() {
  if (startingMove) return;
  timeWithoutHit += engine().tickSeconds();
  if (timeWithoutHit <= loopSeconds) return;
  timeWithoutHit = 0.0f;
  // Walls and unbreakable bricks can hold a ball for ever: shuttling almost level in the
  // gap between a side wall and a steel column, straight up and down between two
  // unbreakable rows, round a chamber over a steel floor. Sent at the speed it had
  // straight for the nearest brick it can break in sight, or else towards the paddle
  // (towardsPaddle), which zigzags it out of any channel by the open end it came in by. Only arithmetic
  // and square roots go into the aim, so a replay takes the same path on every platform.
  const engine::Vec2 from = object().position().xy();
  const auto ballBox = boundsOf(object());
  const float radius = ballBox ? ballBox->w * 0.5f : 0.0f;
  const DataHolder& data = DataHolder::getInstance();
  const bool breaksAll = data.itemThroughBall || data.itemFireBall;
  std::vector<engine::Rect> blockers;
  std::vector<engine::Vec2> targets;
  for (engine::GameObject* brick : engine().allTagged("obstacle")) {
    const Obstacle* record = brick->behaviour<Obstacle>();
    const auto box = record ? boundsOf(*brick) : std::nullopt;
    if (!box) continue;
    if (record->indestructible && !breaksAll)
      blockers.push_back(*box);
    else
      targets.push_back(box->center());
  }
  std::optional<engine::Vec2> aim;
  float nearest = 0.0f;
  for (const engine::Vec2 target : targets) {
    const engine::Vec2 way = target - from;
    const float distance = way.x * way.x + way.y * way.y;
    if (aim && distance >= nearest) continue;
    if (std::all_of(blockers.begin(), blockers.end(),
                    [&](const engine::Rect& box) { return passesBy(from, target, radius, box); })) {
      aim = way;
      nearest = distance;
    }
  }
  const engine::Vec2 v = rb->velocity();
  if (!aim) aim = towardsPaddle(from, radius, blockers, v.x);
  const float speed = v.length() > 0.0f ? v.length() : bounceForce / rb->mass();
  rb->setVelocity(aim->normalized() * speed);
}

engine::Vec2 Ball::towardsPaddle(engine::Vec2 from, float radius, const std::vector<engine::Rect>& blockers,
                                 float sideways) {
  // With nothing in sight, the ball is shut in among steel (a chamber over a steel floor
  // whose openings are where bricks broke above it): sent down at 45 degrees it crosses
  // the chamber from end to end, bouncing between floor and roof, and soon passes under
  // an opening, where a ball sent straight down would only shuttle on the spot.
  auto diagonal = [](float side) { return engine::Vec2{side < 0.0f ? -1.0f : 1.0f, -1.0f}; };
  const engine::GameObject* paddle = engine().findTagged("paddle");
  if (!paddle) return diagonal(sideways);
  const engine::Vec2 target = paddle->position().xy();
  auto clear = [&](engine::Vec2 a, engine::Vec2 b) {
    return std::all_of(blockers.begin(), blockers.end(),
                       [&](const engine::Rect& box) { return passesBy(a, b, radius, box); });
  };
  if (clear(from, target)) return target - from;
  // Out of a chamber over a steel floor by the gap beside it. Off a side wall's inner
  // face aimed at the paddle's mirror image behind it, if that way is clear; else at the
  // lowest point of a side wall in sight, from where it falls into the gap.
  std::optional<engine::Vec2> lowest;
  for (const engine::GameObject* wall : engine().allTagged("wall")) {
    const auto box = boundsOf(*wall);
    if (!box || box->h <= box->w) continue;  // the side walls stand upright
    const float face = box->center().x < from.x ? box->x + box->w + radius : box->x - radius;
    const engine::Vec2 mirror{2.0f * face - target.x, target.y};
    if (mirror.x != from.x) {
      const float share = (face - from.x) / (mirror.x - from.x);
      const engine::Vec2 bounce{face, from.y + (mirror.y - from.y) * share};
      if (share > 0.0f && share < 1.0f && clear(from, bounce) && clear(bounce, target)) return mirror - from;
    }
    for (int step = 0;; ++step) {
      const engine::Vec2 point{face, target.y + static_cast<float>(step) * kWallSightStep};
      if (point.y >= from.y || (lowest && point.y >= lowest->y)) break;
      if (clear(from, point)) {
        lowest = point;
        break;
      }
    }
  }
  if (lowest) return *lowest - from;
  return diagonal(target.x != from.x ? target.x - from.x : sideways);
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
