/*
 * Plays the break sound from a static call, using the clip and the object handle that the latest
 * first frame left in class-level fields. It also registers the services' behaviours by name.
 */
#include "services/sound_manager_script.h"

#include "platform/engine/engine.h"
#include "services/full_screen_switch.h"
#include "services/online_services.h"
#include "services/sound_switch.h"

engine::AudioClip SoundManagerScript::breakSound;
engine::ObjectRef SoundManagerScript::audioSrc;

void SoundManagerScript::onFirstFrame() {
  breakSound = engine().loadClip("break_sound");
  audioSrc = object().ref();
}

void SoundManagerScript::playSound() {
  engine::GameObject* source = audioSrc.get();
  // Silent when the object has gone with its scene or carries no audio source.
  if (!source || !source->audioSource()) return;
  source->audioSource()->play(breakSound);
}

void registerServicesBehaviours(engine::BehaviourRegistry& registry) {
  registry.add<SoundManagerScript>("SoundManagerScript");
  registry.add<OnlineServices>("OnlineServices");
  registry.add<SoundSwitch>("SoundSwitch");
  registry.add<FullScreenSwitch>("FullScreenSwitch");
}
