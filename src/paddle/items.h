// The seven falling power-ups. Each takes effect the first time it touches the object tagged
// "paddle" and ignores everything else it meets.
#pragma once

#include "platform/engine/behaviour.h"
#include "platform/engine/components.h"
#include "platform/engine/registry.h"

// What every power-up shares: the sound its catch makes, named by its template (one
// for the helpful ones, another for the paddle breaker and the halving).
class PowerUp : public engine::Behaviour {
 public:
  engine::AudioClip catchSound;

  template <class T>
  static void fields(engine::FieldList<T>& f) {
    f.add("catchSound", &T::catchSound);
  }

 protected:
  // Whether this contact is the paddle catching the item. Only the first counts: an
  // item that stays in the scene after its catch, hidden, may rest on the paddle, slide
  // off and meet it again, and then it has nothing more to give.
  bool catches(const engine::Contact& contact);
  // The catch took effect: it sounds and is reported. A catch without effect (a
  // lengthening that is spent) does neither.
  void caught(int item);

 private:
  bool taken_ = false;
};

// Item 1: breaks the paddle; a life is lost a second later.
class ItemBall : public PowerUp {
 public:
  void onContactBegin(const engine::Contact& contact) override;
  // Despite its name, a plain delayed call: a second after the paddle is broken it takes
  // the life and raises the continue or game-over signal. Invoked by name, so a
  // broken-paddle item removed before then (the scene ended) takes nothing, and nor
  // does one whose scene ends in the frame it comes due (the ball fell that frame).
  void ExampleCoroutine();
  static void methods(engine::MethodList<ItemBall>& m) { m.add("ExampleCoroutine", &ItemBall::ExampleCoroutine); }
};

// Item 2: doubles the paddle's width, up to twice its width at the start of the scene.
class ItemPaddle : public PowerUp {
 public:
  void onCreate() override;
  void onContactBegin(const engine::Contact& contact) override;
};

// Item 3: halves the paddle's width.
class ItemPaddleShort : public PowerUp {
 public:
  void onContactBegin(const engine::Contact& contact) override;
};

// Item 4: the ball passes through bricks, breaking those it passes.
class ItemThroughBall : public PowerUp {
 public:
  engine::SpriteRef newBallSprite;
  void onContactBegin(const engine::Contact& contact) override;
  static void fields(engine::FieldList<ItemThroughBall>& f) {
    PowerUp::fields(f);
    f.add("newBallSprite", &ItemThroughBall::newBallSprite);
  }
};

// Item 5: the ball blasts a cross of bricks around the one it hits.
class ItemFireBall : public PowerUp {
 public:
  engine::SpriteRef fireBallSprite;
  void onContactBegin(const engine::Contact& contact) override;
  static void fields(engine::FieldList<ItemFireBall>& f) {
    PowerUp::fields(f);
    f.add("fireBallSprite", &ItemFireBall::fireBallSprite);
  }
};

// Item 6: one extra life.
class ItemLiveUp : public PowerUp {
 public:
  bool guard = true;
  engine::ObjectRef livesNumberText;
  void onCreate() override;
  void onFrame() override;
  void onContactBegin(const engine::Contact& contact) override;
  void onContactEnd(const engine::Contact& contact) override;
  static void fields(engine::FieldList<ItemLiveUp>& f) {
    PowerUp::fields(f);
    f.add("livesNumberText", &ItemLiveUp::livesNumberText);
  }
};

// Item 7: back to the normal ball.
class ItemResetBall : public PowerUp {
 public:
  engine::SpriteRef normalBallSprite;
  void onContactBegin(const engine::Contact& contact) override;
  static void fields(engine::FieldList<ItemResetBall>& f) {
    PowerUp::fields(f);
    f.add("normalBallSprite", &ItemResetBall::normalBallSprite);
  }
};

void registerItemBehaviours(engine::BehaviourRegistry& registry);
