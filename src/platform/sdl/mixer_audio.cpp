#include "platform/sdl/mixer_audio.h"

#include <algorithm>
#include <cmath>

namespace engine::sdl {

namespace {

constexpr int kSampleRate = 44100;
constexpr int kStereo = 2;
// Small enough that a hit is heard with the frame it happens in.
constexpr int kBufferSamples = 1024;

}  // namespace

std::unique_ptr<MixerAudio> MixerAudio::create(std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = std::string("cannot start SDL audio: ") + SDL_GetError();
    return nullptr;
  }
  if (Mix_OpenAudio(kSampleRate, MIX_DEFAULT_FORMAT, kStereo, kBufferSamples) != 0) {
    error = std::string("cannot open the audio device: ") + Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  Mix_AllocateChannels(kChannels);
  return std::unique_ptr<MixerAudio>(new MixerAudio());
}

MixerAudio::~MixerAudio() {
  // Chunks must not be freed while a channel still plays them.
  Mix_HaltChannel(-1);
  clips_.clear();
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool MixerAudio::loadClip(const std::string& name, const std::string& path) {
  if (clips_.contains(name)) return true;
  ChunkPtr chunk(Mix_LoadWAV(path.c_str()));
  if (!chunk) return false;
  clips_.emplace(name, std::move(chunk));
  return true;
}

void MixerAudio::playOneShot(const std::string& name, float volume) {
  auto it = clips_.find(name);
  if (it == clips_.end()) return;
  // Picking the channel first lets its volume be set before the sound starts, so no
  // sample goes out at the previous sound's volume.
  int channel = Mix_GroupAvailable(-1);
  if (channel < 0) channel = Mix_GroupOldest(-1);
  if (channel < 0) return;
  Mix_Volume(channel, static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
  Mix_PlayChannel(channel, it->second.get(), 0);
}

}  // namespace engine::sdl
