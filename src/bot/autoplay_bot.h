// A bot that plays as a person would, through the same input path: it taps to
// launch, holds the half of the screen towards where the ball will come down, closes
// advertisements after a second, and taps Play or Continue on the menu and end scenes.
// Its skill sets how well it sees and aims; what it gets wrong it draws from a seed of
// its own, taken from the run's.
#pragma once

#include <cstddef>
#include <deque>
#include <limits>
#include <vector>

#include "bot/bot_skill.h"
#include "platform/engine/engine.h"

class AutoplayBot {
 public:
  explicit AutoplayBot(engine::Engine& engine, BotSkill skill = BotSkill::Strong);

  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool enabled() const { return enabled_; }
  // Appends this frame's input.
  void addInput(engine::InputEvents& events);

 private:
  struct Breaker {
    engine::ObjectRef item;
    bool noticed;  // whether this player sees it coming
  };
  // What the bot knows of the bricks and of the falling paddle-breakers. Bricks never
  // move and leave only by breaking, and power-ups fall only from a breaking brick, so
  // all of it is read again only when the ball has broken another brick (or is new).
  struct Field {
    engine::ObjectId ball;                                         // whose breaks were counted
    std::size_t breaks = std::numeric_limits<std::size_t>::max();  // its broken bricks then
    double readAt = 0.0;                                           // game time of that reading
    bool anyBrick = false;
    float brickWidth = 0.7f, brickHeight = 0.45f;
    float gridEdge = 0.0f, gridBottom = std::numeric_limits<float>::max();
    std::vector<engine::Vec2> open;  // breakable bricks with no unbreakable one below, in creation order
    std::vector<float> breakableX;   // x of every breakable brick, sorted
    std::vector<Breaker> breakers;   // paddle-breaker power-ups, in creation order
  };
  // The ball as the player saw it at one moment.
  struct Sighting {
    double time;
    engine::Vec2 position, velocity;
  };

  void playField(engine::InputEvents& events);
  void pressButton(engine::InputEvents& events, const char* objectName);
  void hold(engine::InputEvents& events, int side);  // -1 left, 0 none, +1 right
  // The ball as the player pictures it now: as it was a reaction time ago, carried on
  // along its path, so a bounce in that time is not seen yet.
  Sighting see(const engine::GameObject& ball, engine::Vec2 velocity);
  void readField(const engine::GameObject& ball);
  float uniform();  // in [0, 1)
  float aimOffset(float landingX, float paddleTop) const;
  float plannedAim(float landingX, float paddleTop) const;

  engine::Engine& engine_;
  const SkillModel& model_;
  engine::Random random_;
  bool enabled_ = false;
  int heldSide_ = 0;
  bool buttonDown_ = false;
  double adShownAt_ = -1.0;
  double sceneSince_ = 0.0;
  std::string scene_;
  Field field_;
  std::deque<Sighting> sightings_;  // newest last; the first is what the player acts on
  engine::ObjectId sightedBall_;
  bool judged_ = false;    // this fall of the ball has been read
  float aimError_ = 0.0f;  // how far this return misses its spot, in paddle half widths
  double moveFrom_ = 0.0;  // a late start: the paddle waits until then
};
