// The ball: waits for the first press and launches straight up, sets its own exit
// direction and speed at every paddle contact, nudges itself when it stops moving
// vertically, heads for a brick or the paddle out of a loop that never reaches the
// paddle or a brick it can break, reports a lost ball, and retires the tutorial tips. It also lays out
// (or restores) the level when the playing scene starts and handles every brick hit.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/random.h"
#include "platform/engine/behaviour.h"
#include "platform/engine/components.h"
#include "platform/engine/registry.h"

namespace engine {
struct Template;
}

class Ball : public engine::Behaviour {
 public:
  engine::RigidBody* rb = nullptr;
  float bounceForce = 0.0f;
  float bounceForceAdd = 0.0f;
  bool startingMove = true;
  engine::Template* _particleSystem = nullptr;
  engine::Template* _particleSystemFireBall = nullptr;
  engine::Template* obstacle = nullptr;
  engine::Template* obstacle2layers = nullptr;
  engine::Template* obstacleNondestructible = nullptr;
  engine::Template* item_paddle = nullptr;
  engine::Template* item_paddle_short = nullptr;
  engine::Template* item_ball = nullptr;
  engine::Template* item_through_ball = nullptr;
  engine::Template* item_fire_ball = nullptr;
  engine::Template* item_liveup = nullptr;
  engine::Template* item_reset_ball = nullptr;
  std::vector<engine::SpriteRef> spriteArray;
  // What the ball's meetings sound like; unnamed ones are silent.
  engine::AudioClip paddleSound;
  engine::AudioClip wallSound;
  engine::AudioClip lostBallSound;
  std::vector<std::int32_t> obstaclesIndexes;
  float timer = 0.0f;
  bool timerGuard = true;
  engine::Vec2 prevPosition{0.0f, 0.0f};
  bool prevPositionGuard = true;
  float time = 0.0f;
  bool initSamePositionProcedure = false;
  std::vector<std::int32_t> destroyedIndexes;
  bool withPaddleCollided = false;
  // Seconds since the ball last touched the paddle or hit a brick it can break, and how
  // many of them send it back towards the paddle.
  float timeWithoutHit = 0.0f;
  float loopSeconds = 10.0f;

  void onCreate() override;
  void onFrame() override;
  void onStep() override;
  void onContactBegin(const engine::Contact& contact) override;
  void onContactEnd(const engine::Contact& contact) override;
  void onDeactivate() override;
  void onQuit() override;

  // The one path of every hit on a brick. `particleSystem` null means `_particleSystem`.
  void destroyBricks(engine::GameObject* collisionObject, engine::Vec3 pos, engine::Template* particleSystem);

  static void fields(engine::FieldList<Ball>& f);

 private:
  // Motion and lost balls.
  void tutorialTipsStep();
  void tipsTimer();
  void launchCheck();
  void StartBounce();
  void paddleBounce(const engine::Contact& contact);
  void reapplyPaddleBounce();
  void stuckBallNudge();
  void leaveLoop();
  // Where to send a looping ball with no brick it can break in sight.
  engine::Vec2 towardsPaddle(engine::Vec2 from, float radius, const std::vector<engine::Rect>& blockers,
                             float sideways);
  void keepToBounceSpeed();
  void fallCheck();
  void removeTips();

  // Brick hits.
  void brickContactEnded(engine::GameObject& brick);
  void throughBallSweep();
  void fireBallBlast(engine::GameObject& touched);
  engine::Template* itemTemplate(std::int32_t itemIndex) const;

  // Level set-up.
  void buildLevel(float cameraSize, float brickWidth, float brickHeight);
  void restoreSavedBricks();
  void itemLottery(const std::vector<engine::GameObject*>& candidates, engine::Random& random);
  void spriteLottery(const std::vector<engine::GameObject*>& candidates, engine::Random& random);
};

// Switches collisions between the ball's layer and the bricks' layer on or off.
// The bricks' layer comes from any brick still standing, else from its name.
void setBallBrickCollisions(engine::Engine& engine, bool collide);

void registerPlayBehaviours(engine::BehaviourRegistry& registry);
