// Headless frame cost: the engine's loop with physics, and the real game field.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "game/game_behaviours.h"
#include "platform/engine/engine.h"
#include "state/level_controller.h"
#include "support/scene_builder.h"

namespace {

// 100 static boxes, 20 bodies bouncing about and one fast ball, in a closed box.
void physicsScene(benchmark::State& state) {
  using namespace testing_support;
  SceneBuilder scene({BRICKFALL_GAME_ASSETS, {}, 1});
  engine::Engine& e = scene.engine();
  auto walled = [&](engine::Vec2 at, engine::Vec2 size) { scene.body(staticAt(at), elastic(boxCollider(size))); };
  walled({-5, 0}, {1, 20});
  walled({5, 0}, {1, 20});
  walled({0, 8.5f}, {11, 1});
  walled({0, -8.5f}, {11, 1});
  for (int i = 0; i < 100; ++i)
    walled({-3.5f + 0.7f * static_cast<float>(i % 11), 7.0f - 0.45f * static_cast<float>(i / 11)}, {0.7f, 0.45f});
  auto moving = [&](engine::Vec2 at, float mass, engine::ColliderDef collider, engine::Vec2 velocity) {
    engine::BodyDef def = dynamicAt(at);
    def.gravityScale = 0.0f;
    def.mass = mass;
    def.fixedRotation = true;
    def.continuous = collider.shape == engine::ShapeKind::Circle;
    scene.body(def, elastic(collider)).rigidBody()->setVelocity(velocity);
  };
  for (int i = 0; i < 20; ++i)
    moving({-3.0f + 0.6f * static_cast<float>(i % 10), -2.0f - 1.0f * static_cast<float>(i / 10)}, 0.2f,
           boxCollider({0.3f, 0.3f}),
           {1.5f * static_cast<float>((i % 3) - 1) + 0.3f, 2.0f - 0.2f * static_cast<float>(i)});
  moving({0, -6}, 0.1f, circleCollider(0.15f), {9.0f, 21.0f});
  for (int i = 0; i < 120; ++i) e.frame(1.0 / 60.0, {});  // settle the first contacts
  for (auto _ : state) e.frame(1.0 / 60.0, {});
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(physicsScene)->Unit(benchmark::kMicrosecond);

// The playing scene of a full 88-brick level with the ball in play.
void gameField(benchmark::State& state) {
  LevelController::numLevel = 9;
  testing_support::SceneBuilder scene({BRICKFALL_GAME_ASSETS, registerGameBehaviours, 7});
  engine::Engine& e = scene.engine();
  e.startScene("SampleScene");
  engine::InputEvents launch{{engine::InputEvent::Kind::KeyDown, {}, "space"}};
  e.frame(1.0 / 60.0, launch);
  for (auto _ : state) {
    e.frame(1.0 / 60.0, {});
    if (e.currentScene() != "SampleScene") {
      state.PauseTiming();
      e.loadScene("SampleScene");
      e.frame(1.0 / 60.0, launch);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(gameField)->Unit(benchmark::kMicrosecond);

// The same field with N power-ups falling through it beside the paddle (they meet only
// the paddle, as in play) for two seconds from a fresh start: the cost of a frame
// should grow by a steady amount per body.
void gameFieldWithItems(benchmark::State& state) {
  LevelController::numLevel = 9;
  testing_support::SceneBuilder scene({BRICKFALL_GAME_ASSETS, registerGameBehaviours, 7});
  engine::Engine& e = scene.engine();
  const char* const kinds[] = {"item_ball",      "item_paddle", "item_paddle_short", "item_through_ball",
                               "item_fire_ball", "item_liveup", "item_reset_ball"};
  const auto count = static_cast<int>(state.range(0));
  constexpr int kFrames = 120;
  e.startScene("SampleScene");
  for (auto _ : state) {
    state.PauseTiming();
    e.loadScene("SampleScene");
    e.frame(1.0 / 60.0, {});
    e.frame(1.0 / 60.0, {{engine::InputEvent::Kind::KeyDown, {}, "space"}});
    // Twelve columns, six each side of the paddle, with room between the capsules: they
    // all fall alike, so no two ever overlap.
    for (int i = 0; i < count; ++i) {
      const float x = 1.2f + 0.7f * static_cast<float>(i % 6);
      e.spawn(*e.findTemplate(kinds[i % 7]), {(i / 6) % 2 == 0 ? x : -x, 7.5f - 0.45f * static_cast<float>(i / 12), 0});
    }
    state.ResumeTiming();
    for (int frame = 0; frame < kFrames; ++frame) e.frame(1.0 / 60.0, {});
  }
  state.counters["bodies"] = count;
  // Seconds per frame: the whole time over every frame run.
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(gameFieldWithItems)->Arg(0)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMicrosecond);

// How evenly the ball moves on screen at a display rate of state.range(0) frames a
// second, over 20 s of the level 9 field: the share of frames with the ball in flight
// that show it where the frame before did, and the share of successive per-frame steps
// (in 720x1280 pixels) that differ by more than a pixel while its velocity stays the
// same (what is left are contacts, where the physics itself puts the ball back).
// The same two figures for the ball drawn where the last physics step left it, as
// frames were drawn before they blended between steps, come from the same run.
void ballSmoothness(benchmark::State& state) {
  struct Motion {
    int inFlight = 0, still = 0, steadyPairs = 0, uneven = 0;
    std::optional<engine::Vec2> last;
    std::optional<float> lastStep;
    void add(engine::Vec2 at, bool steady) {
      if (last) {
        const float step = std::hypot(at.x - last->x, at.y - last->y);
        ++inFlight;
        if (step < 0.01f) ++still;
        if (steady && lastStep) {
          ++steadyPairs;
          if (std::fabs(step - *lastStep) > 1.0f) ++uneven;
        }
        lastStep = step;
      }
      last = at;
    }
  };
  const double dt = 1.0 / static_cast<double>(state.range(0));
  Motion drawn, stepped;
  for (auto _ : state) {
    LevelController::numLevel = 9;
    testing_support::SceneBuilder scene({BRICKFALL_GAME_ASSETS, registerGameBehaviours, 7});
    engine::Engine& e = scene.engine();
    e.startScene("SampleScene");
    e.frame(dt, {{engine::InputEvent::Kind::KeyDown, {}, "space"}});
    drawn = stepped = {};
    std::vector<engine::Vec2> velocities;
    engine::DrawList list;
    for (int frame = 0; frame < static_cast<int>(20.0 / dt) && e.currentScene() == "SampleScene"; ++frame) {
      e.frame(dt, {});
      engine::GameObject* ball = e.findTagged("ball");
      if (!ball) break;
      const engine::Vec2 v = ball->rigidBody()->velocity();
      if (v.x == 0.0f && v.y == 0.0f) {
        drawn.last = stepped.last = std::nullopt;
        continue;
      }
      velocities.push_back(v);
      const std::size_t n = velocities.size();
      // The picture trails the physics by up to a step, so a bounce shows in the next two
      // frames' steps: steady means no change over the last four frames.
      const bool steady = n >= 4 && std::all_of(velocities.end() - 4, velocities.end(),
                                                [&](engine::Vec2 w) { return w == velocities.back(); });
      list.clear();
      e.draw(list);
      const std::string& sprite = ball->spriteRenderer()->sprite->name;
      for (const auto& item : list.items)
        if (const auto* s = std::get_if<engine::DrawSprite>(&item); s && s->sprite == sprite)
          drawn.add(s->dest.center(), steady);
      stepped.add(e.camera().worldToScreen(ball->position().xy()), steady);
    }
  }
  auto percent = [](int part, int whole) { return whole ? 100.0 * part / whole : 0.0; };
  state.counters["still_pct"] = percent(drawn.still, drawn.inFlight);
  state.counters["uneven_pct"] = percent(drawn.uneven, drawn.steadyPairs);
  state.counters["still_pct_stepped"] = percent(stepped.still, stepped.inFlight);
  state.counters["uneven_pct_stepped"] = percent(stepped.uneven, stepped.steadyPairs);
}
BENCHMARK(ballSmoothness)->Arg(60)->Arg(120)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
