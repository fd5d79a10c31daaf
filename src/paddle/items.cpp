#include "paddle/items.h"

#include "paddle/paddle.h"
#include "platform/engine/engine.h"
#include "play/ball.h"
#include "play/obstacle.h"
#include "state/data_holder.h"

namespace {

// The broken paddle's explosion plays out before the life goes.
constexpr double kLifeLostAfterSeconds = 1.0;

bool isPaddle(const engine::Contact& contact) { return contact.other->tag() == "paddle"; }

void hideSelf(engine::GameObject& item) {
  if (engine::SpriteRenderer* renderer = item.spriteRenderer()) renderer->enabled = false;
}

void scalePaddleWidth(engine::GameObject& paddle, float factor) {
  if (!paddle.behaviour<Paddle>()) return;
  const engine::Vec3 s = paddle.scale();
  paddle.setScale({factor * s.x, s.y, s.z});
}

// Items 4, 5 and 7: the two mode flags, the ball's picture and the ball-brick switch.
void setBallMode(engine::Engine& engine, bool throughBall, bool fireBall, const engine::SpriteRef& picture) {
  DataHolder& data = DataHolder::getInstance();
  data.itemThroughBall = throughBall;
  data.itemFireBall = fireBall;
  if (engine::GameObject* ball = engine.findTagged("ball"))
    if (engine::SpriteRenderer* renderer = ball->spriteRenderer()) renderer->sprite = picture;
  setBallBrickCollisions(engine, !throughBall);
}

}  // namespace

bool PowerUp::catches(const engine::Contact& contact) {
  if (taken_ || !isPaddle(contact)) return false;
  taken_ = true;
  return true;
}

void PowerUp::caught(int item) {
  engine().report({"item", {{"item", item}}});
  engine().play(catchSound);
}

void ItemBall::onContactBegin(const engine::Contact& contact) {
  if (!catches(contact)) return;
  hideSelf(object());
  engine::GameObject& paddle = *contact.other;
  if (Paddle* p = paddle.behaviour<Paddle>(); p && p->_particleSystem)
    engine().spawn(*p->_particleSystem, paddle.position());
  engine().destroy(paddle);
  DataHolder& data = DataHolder::getInstance();
  data.itemPaddleCount = 0;
  data.itemPaddleEvent = false;
  engine().callLater(*this, "ExampleCoroutine", kLifeLostAfterSeconds);
  caught(powerup::kPaddleBreaker);
}

void ItemBall::ExampleCoroutine() {
  // The ball was lost in this same frame and the level is already being left: that loss
  // was the life this breaker costs.
  if (engine().sceneLoadPending()) return;
  DataHolder& data = DataHolder::getInstance();
  data.lives -= 1;
  if (data.lives > 0)
    data.continueLevel = true;
  else
    data.isGameOver = true;
}

void ItemPaddle::onCreate() {
  object().addRigidBody();
  object().addBoxCollider();
}

void ItemPaddle::onContactBegin(const engine::Contact& contact) {
  if (!catches(contact)) return;
  engine().destroy(object());
  DataHolder& data = DataHolder::getInstance();
  if (data.itemPaddleEvent) return;  // spent without effect
  data.itemPaddleCount += 1;
  if (data.itemPaddleCount >= 1) data.itemPaddleEvent = true;
  scalePaddleWidth(*contact.other, 2.0f);
  caught(powerup::kLongPaddle);
}

void ItemPaddleShort::onContactBegin(const engine::Contact& contact) {
  if (!catches(contact)) return;
  DataHolder& data = DataHolder::getInstance();
  data.itemPaddleCount -= 1;
  engine().destroy(object());
  scalePaddleWidth(*contact.other, 0.5f);
  data.itemPaddleEvent = false;
  caught(powerup::kShortPaddle);
}

void ItemThroughBall::onContactBegin(const engine::Contact& contact) {
  if (!catches(contact)) return;
  hideSelf(object());
  setBallMode(engine(), true, false, newBallSprite);
  caught(powerup::kThroughBall);
}

void ItemFireBall::onContactBegin(const engine::Contact& contact) {
  if (!catches(contact)) return;
  hideSelf(object());
  setBallMode(engine(), false, true, fireBallSprite);
  caught(powerup::kFireBall);
}

void ItemResetBall::onContactBegin(const engine::Contact& contact) {
  if (!catches(contact)) return;
  hideSelf(object());
  setBallMode(engine(), false, false, normalBallSprite);
  caught(powerup::kNormalBall);
}

void ItemLiveUp::onCreate() { guard = true; }

void ItemLiveUp::onFrame() {
  if (engine::GameObject* o = livesNumberText.get())
    if (engine::TextLabel* label = o->label()) label->text = std::to_string(DataHolder::getInstance().lives);
}

void ItemLiveUp::onContactBegin(const engine::Contact& contact) {
  if (!isPaddle(contact) || !guard) return;
  DataHolder::getInstance().lives += 1;
  onContactEnd(contact);
  guard = false;
  caught(powerup::kExtraLife);
}

void ItemLiveUp::onContactEnd(const engine::Contact& contact) {
  if (!isPaddle(contact)) return;
  guard = true;
  engine().destroy(object());
}

void registerItemBehaviours(engine::BehaviourRegistry& registry) {
  registry.add<ItemBall>("ItemBall");
  registry.add<ItemPaddle>("ItemPaddle");
  registry.add<ItemPaddleShort>("ItemPaddleShort");
  registry.add<ItemThroughBall>("ItemThroughBall");
  registry.add<ItemFireBall>("ItemFireBall");
  registry.add<ItemLiveUp>("ItemLiveUp");
  registry.add<ItemResetBall>("ItemResetBall");
}
