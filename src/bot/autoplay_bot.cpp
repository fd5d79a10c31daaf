#include "bot/autoplay_bot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "paddle/items.h"
#include "platform/ads/house_ad_client.h"
#include "play/ball.h"
#include "play/obstacle.h"

namespace {

using engine::InputEvent;
using engine::Vec2;

constexpr double kButtonDelay = 0.6;  // seconds a person takes to find the button
constexpr double kAdWatchTime = 1.0;
// How far beyond a falling paddle-breaker the paddle stays.
constexpr float kBreakerMargin = 0.15f;

// Where a ball moving from x with horizontal travel dx ends up between two walls.
float reflectInto(float x, float lo, float hi) {
  const float span = hi - lo;
  if (span <= 0.0f) return lo;
  float u = std::fmod(x - lo, 2.0f * span);
  if (u < 0.0f) u += 2.0f * span;
  return u <= span ? lo + u : hi - (u - span);
}

// Where a ball moving from x with horizontal travel dx ends up, as a player who can
// follow `bounces` side-wall bounces (-1: every one) sees it: past those, at the wall
// it reaches next.
float foreseenLanding(float x, float dx, float lo, float hi, int bounces) {
  if (bounces < 0) return reflectInto(x + dx, lo, hi);
  for (int seen = 0;; ++seen) {
    const float end = x + dx;
    if (end >= lo && end <= hi) return end;
    const float wallX = end > hi ? hi : lo;
    if (seen == bounces) return wallX;
    dx = wallX - end;  // the rest of the travel, mirrored by the wall
    x = wallX;
  }
}

// A seed of the bot's own, from the run's: a seeded run repeats, and the bot draws
// nothing from the generators the game uses.
engine::Random botRandom(const std::optional<std::uint64_t>& runSeed) {
  constexpr std::uint64_t kBotStream = 0xB07B07B07B07B07Bull;
  return engine::RandomSource(runSeed ? std::optional(*runSeed ^ kBotStream) : std::nullopt).make();
}

}  // namespace

AutoplayBot::AutoplayBot(engine::Engine& engine, BotSkill skill)
    : engine_(engine), model_(skillModel(skill)), random_(botRandom(engine.config().seed)) {}

float AutoplayBot::uniform() { return static_cast<float>(random_.range(0, 1 << 24)) * 0x1.0p-24f; }

void AutoplayBot::addInput(engine::InputEvents& events) {
  if (!enabled_) {
    if (heldSide_ != 0 || buttonDown_) {
      events.push_back({InputEvent::Kind::PointerUp, {}, {}});
      heldSide_ = 0;
      buttonDown_ = false;
    }
    return;
  }
  if (engine_.currentScene() != scene_) {
    scene_ = engine_.currentScene();
    sceneSince_ = engine_.time();
    hold(events, 0);
  }
  if (buttonDown_) {  // finish the tap begun last frame
    events.push_back({InputEvent::Kind::PointerUp, {}, {}});
    buttonDown_ = false;
    return;
  }
  if (engine_.overlayVisible()) {
    heldSide_ = 0;
    // The ad stops the game's clock: the bot's patience runs on the frames.
    if (adShownAt_ < 0.0) adShownAt_ = engine_.uptime();
    if (engine_.uptime() - adShownAt_ >= kAdWatchTime) {
      events.push_back({InputEvent::Kind::PointerDown, ads::HouseAdClient::kCloseButton.center(), {}});
      buttonDown_ = true;
      adShownAt_ = -1.0;
    }
    return;
  }
  adShownAt_ = -1.0;
  if (engine_.time() - sceneSince_ < kButtonDelay) return;
  if (scene_ == "Menu")
    pressButton(events, "PlayButton");
  else if (scene_ == "GameOver" || scene_ == "GameFinished")
    pressButton(events, "ContinueButton");
  else if (scene_ == "SampleScene")
    playField(events);
}

void AutoplayBot::pressButton(engine::InputEvents& events, const char* objectName) {
  engine::GameObject* o = engine_.findByName(objectName);
  if (!o || !o->button()) return;
  events.push_back({InputEvent::Kind::PointerDown, o->button()->rect.center(), {}});
  buttonDown_ = true;
}

void AutoplayBot::hold(engine::InputEvents& events, int side) {
  if (side == heldSide_) return;
  if (heldSide_ != 0) events.push_back({InputEvent::Kind::PointerUp, {}, {}});
  if (side != 0) {
    const float x = side < 0 ? engine::kScreenWidth * 0.25f : engine::kScreenWidth * 0.75f;
    events.push_back({InputEvent::Kind::PointerDown, {x, engine::kScreenHeight * 0.6f}, {}});
  }
  heldSide_ = side;
}

void AutoplayBot::playField(engine::InputEvents& events) {
  engine::GameObject* ball = engine_.findTagged("ball");
  engine::GameObject* paddle = engine_.findTagged("paddle");
  if (!ball || !paddle || !ball->rigidBody() || !paddle->boxCollider()) return hold(events, 0);

  const Vec2 v = ball->rigidBody()->velocity();
  if (v.length() < 0.05f) {
    // Waiting for the launch (or the nudge has not caught it yet): tap, as a player would.
    hold(events, 0);
    events.push_back({InputEvent::Kind::KeyDown, {}, "space"});
    return;
  }
  const Sighting seen = see(*ball, v);

  readField(*ball);
  const auto paddleBounds = paddle->colliderBounds(*paddle->boxCollider());
  const float paddleX = paddle->position().x;
  const float paddleTop = paddleBounds->y + paddleBounds->h;
  const float halfWidth = paddleBounds->w * 0.5f;
  const float ballRadius = ball->drawnBounds() ? ball->drawnBounds()->w * 0.5f : 0.15f;
  const float wall = engine_.camera().halfWidth() - ballRadius;

  const Vec2 p = seen.position;
  float target = p.x;
  float ballArrives = std::numeric_limits<float>::max();
  if (seen.velocity.y < -0.05f) {
    ballArrives = std::max(0.0f, (p.y - ballRadius - paddleTop) / -seen.velocity.y);
    if (ballArrives <= model_.foresightSeconds) {
      if (!judged_) {  // the moment the player reads this fall: how it will go wrong
        judged_ = true;
        if (model_.aimSpread > 0.0f) aimError_ = model_.aimSpread * (uniform() - uniform());
        if (random_.chance(model_.lateChance)) moveFrom_ = engine_.time() + model_.lateSeconds;
      }
      if (engine_.time() < moveFrom_) return hold(events, 0);
      const float landing = foreseenLanding(p.x, seen.velocity.x * ballArrives, -wall, wall, model_.wallBounces);
      const float aim = (model_.aimsAtBricks ? aimOffset(landing, paddleTop) : 0.0f) + aimError_;
      target = landing - aim * halfWidth;
    }
  } else {
    judged_ = false;
  }
  // Step aside from a falling paddle-breaker while the ball is still far away.
  for (const Breaker& breaker : field_.breakers) {
    engine::GameObject* item = breaker.item.get();
    if (!breaker.noticed || !item || !item->active()) continue;
    const engine::SpriteRenderer* look = item->spriteRenderer();
    if (!look || !look->enabled || !item->rigidBody()) continue;
    const Vec2 q = item->position().xy();
    // Still a danger while level with the paddle, until it has fallen past it.
    if (q.y < paddleBounds->y - 0.3f) continue;
    const float fall = -item->rigidBody()->velocity().y;
    const float arrives = std::max(0.0f, q.y - paddleTop) / std::max(fall, 0.1f);
    if (arrives > 1.2f || ballArrives < arrives + 0.4f) continue;
    // Clear of the capsule's whole width, with room to spare.
    const auto capsule = item->drawnBounds();
    const float clearance = halfWidth + (capsule ? capsule->w / 2 : 0.0f) + kBreakerMargin;
    if (std::fabs(target - q.x) < clearance) {
      const float away = q.x + (q.x > 0.0f ? -clearance : clearance);
      target = std::clamp(away, -wall, wall);
    }
  }
  const float tolerance = model_.stopDistance;
  if (paddleX < target - tolerance)
    hold(events, +1);
  else if (paddleX > target + tolerance)
    hold(events, -1);
  else
    hold(events, 0);
}

AutoplayBot::Sighting AutoplayBot::see(const engine::GameObject& ball, Vec2 velocity) {
  if (ball.ref().id() != sightedBall_) {
    sightings_.clear();
    sightedBall_ = ball.ref().id();
  }
  const double now = engine_.time();
  sightings_.push_back({now, ball.position().xy(), velocity});
  while (sightings_.size() > 1 && sightings_[1].time <= now - model_.reactionSeconds) sightings_.pop_front();
  Sighting seen = sightings_.front();
  // The eye carries a ball on along its path; only a bounce since then goes unseen.
  if (seen.time < now) {
    seen.position = seen.position + seen.velocity * static_cast<float>(now - seen.time);
    seen.time = now;
  }
  return seen;
}

void AutoplayBot::readField(const engine::GameObject& ball) {
  const Ball* balls = ball.behaviour<Ball>();
  if (balls && ball.ref().id() == field_.ball && balls->destroyedIndexes.size() == field_.breaks) return;
  std::vector<Breaker> known = std::move(field_.breakers);
  field_ = Field{};
  field_.ball = ball.ref().id();
  if (balls) field_.breaks = balls->destroyedIndexes.size();  // without a Ball, read every frame
  field_.readAt = engine_.time();

  const auto bricks = engine_.allTagged("obstacle");
  field_.anyBrick = !bricks.empty();
  for (engine::GameObject* b : bricks)
    if (auto bounds = b->drawnBounds()) {
      field_.brickWidth = bounds->w;
      field_.brickHeight = bounds->h;
      break;
    }
  // Unbreakable bricks by column, to tell which breakable ones are in the open.
  std::vector<Vec2> unbreakable;
  for (engine::GameObject* b : bricks) {
    const Vec2 q = b->position().xy();
    field_.gridEdge = std::max(field_.gridEdge, std::fabs(q.x) + field_.brickWidth * 0.5f);
    field_.gridBottom = std::min(field_.gridBottom, q.y - field_.brickHeight * 0.5f);
    if (const Obstacle* r = b->behaviour<Obstacle>(); r && r->indestructible) unbreakable.push_back(q);
  }
  for (engine::GameObject* b : bricks) {
    const Obstacle* record = b->behaviour<Obstacle>();
    if (!record || record->indestructible) continue;
    const Vec2 q = b->position().xy();
    field_.breakableX.push_back(q.x);
    const bool blocked = std::any_of(unbreakable.begin(), unbreakable.end(), [&](Vec2 o) {
      return std::fabs(o.x - q.x) < field_.brickWidth * 0.5f && o.y < q.y;
    });
    if (!blocked) field_.open.push_back(q);
  }
  std::sort(field_.breakableX.begin(), field_.breakableX.end());

  for (engine::GameObject* item : engine_.allTagged("item")) {
    if (!item->behaviour<ItemBall>()) continue;
    const auto seenBefore =
        std::find_if(known.begin(), known.end(), [&](const Breaker& k) { return k.item == item->ref(); });
    const bool noticed = seenBefore != known.end() ? seenBefore->noticed : random_.chance(model_.breakerNoticeChance);
    field_.breakers.push_back({item->ref(), noticed});
  }
}

// Where on the paddle (as a fraction of its half width, + right of centre) the ball
// should land. Never dead centre: a ball sent straight up keeps drilling one column.
// It leans towards the lowest brick it can reach. When every breakable brick sits
// behind unbreakable ones, it aims exactly at the mouth of the gap by a side wall, so
// the ball climbs past the wall of unbreakable bricks and breaks the rest from above.
//
// A plan that has broken nothing for a while is changed, as a player tries another
// angle: the aim then shifts by turns to either side, further the longer nothing breaks.
// (The same returns can otherwise shuttle the ball between the paddle and a row of
// unbreakable bricks for many minutes.)
float AutoplayBot::aimOffset(float landingX, float paddleTop) const {
  constexpr double kPatienceSeconds = 30.0, kPlanSeconds = 15.0;
  constexpr std::array<float, 4> kPlanShifts{0.15f, -0.15f, 0.3f, -0.3f};
  const double unchanged = engine_.time() - field_.readAt;
  const float planned = plannedAim(landingX, paddleTop);
  if (unchanged < kPatienceSeconds) return planned;
  const auto plan = static_cast<std::size_t>((unchanged - kPatienceSeconds) / kPlanSeconds) % kPlanShifts.size();
  return std::clamp(planned + kPlanShifts[plan], -0.75f, 0.75f);
}

float AutoplayBot::plannedAim(float landingX, float paddleTop) const {
  const Vec2* best = nullptr;
  float bestScore = std::numeric_limits<float>::max();
  for (const Vec2& q : field_.open) {
    const float score = (q.y - paddleTop) + 0.3f * std::fabs(q.x - landingX);
    if (score < bestScore) {
      bestScore = score;
      best = &q;
    }
  }

  if (!best && field_.anyBrick) {
    const float wall = engine_.camera().halfWidth();
    const float mouthX = (field_.gridEdge + wall) * 0.5f;
    const float dy = std::max(0.5f, field_.gridBottom - paddleTop);
    // The nearer mouth needs the gentler angle, which the paddle hits most reliably.
    const float dx = (landingX < 0.0f ? -mouthX : mouthX) - landingX;
    const float slope = std::fabs(dx) / dy;
    const float t = std::min(0.75f, slope / (1.0f + slope));
    return dx >= 0.0f ? t : -t;
  }
  const Vec2 goal = best ? *best : Vec2{landingX, paddleTop + 8.0f};
  float dx = goal.x - landingX;
  if (std::fabs(dx) < field_.brickWidth * 0.5f) {
    const auto left =
        std::lower_bound(field_.breakableX.begin(), field_.breakableX.end(), landingX) - field_.breakableX.begin();
    const auto right = static_cast<std::ptrdiff_t>(field_.breakableX.size()) - left;
    dx = right >= left ? 1.0f : -1.0f;
  }
  const float slope = std::fabs(dx) / std::max(0.5f, goal.y - paddleTop);
  // Exit direction is (t, 1 - t) for a contact offset t below 0.8.
  const float t = std::clamp(slope / (1.0f + slope), 0.3f, 0.7f);
  return dx >= 0.0f ? t : -t;
}
