/*
 * Writes a snapshot of the running game into a JSON event: the shared game state first, then the
 * ball, the bricks and the paddle as the engine holds them. It only reads the game. Objects whose
 * destruction has been requested count as gone, and a missing ball or paddle is written as null,
 * so those keys are there in every event.
 */
#include "game/game_state_report.h"

#include <cmath>

#include "paddle/paddle.h"
#include "play/ball.h"
#include "play/obstacle.h"
#include "state/daily_run.h"
#include "state/data_holder.h"
#include "state/level_controller.h"

namespace {
// Six decimals: the trace stays readable (4.9, not 4.900000095367432) and exact enough.
double r(float value) { return std::round(static_cast<double>(value) * 1e6) / 1e6; }
}  // namespace

// Adds its keys to the event it is given. Ordered JSON keeps them in the order of insertion, so
// reordering the code reorders the trace.
void reportGameState(engine::Engine& engine, nlohmann::ordered_json& event) {
  const DataHolder& d = DataHolder::getInstance();
  nlohmann::ordered_json saved = nlohmann::ordered_json::array();
  // Each saved reference gives one entry, null when its object is gone or has no Obstacle, so
  // positions in the array match those in _obstacles.
  for (const engine::ObjectRef& ref : d._obstacles) {
    engine::GameObject* o = ref.get();
    const Obstacle* b = o ? o->behaviour<Obstacle>() : nullptr;
    saved.push_back(b ? nlohmann::ordered_json(b->index) : nlohmann::ordered_json(nullptr));
  }
  event["state"] = {
      {"leftX", r(d.leftX)},
      {"rightX", r(d.rightX)},
      {"forceAddToBall", {r(d.forceAddToBall.x), r(d.forceAddToBall.y)}},
      {"nextlevel", d.nextlevel},
      {"nextlevel2", d.nextlevel2},
      {"continueLevel", d.continueLevel},
      {"afterContinue", d.afterContinue},
      {"isGameOver", d.isGameOver},
      {"_obstacles", saved},
      {"lives", d.lives},
      {"totalScore", d.totalScore},
      {"scoreGuard", d.scoreGuard},
      {"scoreReportGuard", d.scoreReportGuard},
      {"itemPaddleEvent", d.itemPaddleEvent},
      {"itemThroughBall", d.itemThroughBall},
      {"itemFireBall", d.itemFireBall},
      {"itemPaddleCount", d.itemPaddleCount},
      {"interstitial", d.interstitial != nullptr},
      {"interstitialGuard", d.interstitialGuard},
      {"interstitialGuard2", d.interstitialGuard2},
      {"adsGuard", d.adsGuard},
      {"numLevel", LevelController::numLevel},
      {"lastLevel", LevelController::lastLevel},
  };
  // The engine can still find an object by its tag after its destruction was requested, hence the
  // second test.
  auto shown = [&engine](const char* tag) {
    engine::GameObject* o = engine.findTagged(tag);
    return o && !o->destroyRequested() ? o : nullptr;
  };
  if (engine::GameObject* ball = shown("ball")) {
    const engine::Vec3 p = ball->position();
    // Without a rigid body the velocity is reported as zero.
    const engine::Vec2 v = ball->rigidBody() ? ball->rigidBody()->velocity() : engine::Vec2{};
    const Ball* b = ball->behaviour<Ball>();
    event["ball"] = {
        {"x", r(p.x)},
        {"y", r(p.y)},
        {"vx", r(v.x)},
        {"vy", r(v.y)},
        {"bounceForce", r(b ? b->bounceForce : 0.0f)},
        {"sprite",
         ball->spriteRenderer() && ball->spriteRenderer()->sprite ? ball->spriteRenderer()->sprite->name : ""}};
  } else {
    event["ball"] = nullptr;
  }
  nlohmann::ordered_json bricks = nlohmann::ordered_json::array();
  // With no brick standing this leaves an empty array, not null. The order is the one in which the
  // engine lists the tagged objects.
  for (engine::GameObject* o : engine.allTagged("obstacle")) {
    const Obstacle* b = o->behaviour<Obstacle>();
    if (!b || o->destroyRequested()) continue;
    const engine::SpriteRenderer* look = o->spriteRenderer();
    bricks.push_back({{"index", b->index},
                      {"imageLayers", b->imageLayers},
                      {"itemIndex", b->itemIndex},
                      {"indestructible", b->indestructible},
                      {"sprite", look && look->sprite ? look->sprite->name : ""}});
  }
  event["bricks"] = std::move(bricks);
  if (engine::GameObject* paddle = shown("paddle")) {
    const engine::Vec2 v = paddle->rigidBody() ? paddle->rigidBody()->velocity() : engine::Vec2{};
    event["paddle"] = {{"x", r(paddle->position().x)}, {"vx", r(v.x)}, {"scaleX", r(paddle->scale().x)}};
  } else {
    event["paddle"] = nullptr;
  }
  // Unlike the ball and the paddle, this key is left out altogether when no daily run is being
  // played.
  if (DailyRun::playing()) event["daily"] = DailyRun::date;
}
