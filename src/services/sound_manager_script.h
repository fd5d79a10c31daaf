// The break sound: loaded on the playing scene's first frame and kept in class-level
// fields, so the brick logic can play it without holding any object.
#pragma once

#include "platform/engine/behaviour.h"
#include "platform/engine/components.h"
#include "platform/engine/object_ref.h"
#include "platform/engine/registry.h"

class SoundManagerScript : public engine::Behaviour {
 public:
  static engine::AudioClip breakSound;
  // The source is reached through its object, so a source left behind by an
  // unloaded scene is skipped rather than followed.
  static engine::ObjectRef audioSrc;

  void onFirstFrame() override;
  // Plays the break sound once, mixing with any break still sounding.
  static void playSound();
};

void registerServicesBehaviours(engine::BehaviourRegistry& registry);
