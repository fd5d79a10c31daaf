// One-shot sounds mixed by SDL2_mixer on the default audio device.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/core/audio.h"
#include "platform/sdl/sdl_handles.h"

namespace engine::sdl {

class MixerAudio final : public AudioOutput {
 public:
  // Enough channels that a dozen bricks breaking at once are all heard.
  static constexpr int kChannels = 32;

  // Null with the reason when there is no audio device; the game then plays silently.
  static std::unique_ptr<MixerAudio> create(std::string& error);
  ~MixerAudio() override;

  // Loads once per name; later calls with the same name keep the first clip.
  bool loadClip(const std::string& name, const std::string& path) override;
  // An unknown clip plays nothing. With every channel busy the oldest sound gives way.
  void play(const std::string& name, float volume) override;

 private:
  MixerAudio() = default;

  std::unordered_map<std::string, ChunkPtr> clips_;
};

}  // namespace engine::sdl
