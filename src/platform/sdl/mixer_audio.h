// One-shot sounds mixed here on SDL's own audio device: the game plays short WAV
// clips, which needs no sound library beyond SDL (SDL2_mixer would bring a MIDI
// synthesiser and a dozen codecs with it).
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/audio.h"

namespace engine::sdl {

class MixerAudio final : public AudioOutput {
 public:
  // Enough channels that a dozen bricks breaking at once are all heard.
  static constexpr int kChannels = 32;
  // A channel's volume runs from 0 to this.
  static constexpr int kFullVolume = 128;

  // When the device opens: at once, or at the player's first touch, click or key press
  // (a browser lets a page start sound only from a gesture; sounds asked for before it
  // are not played).
  enum class DeviceOpening { AtOnce, AtFirstGesture };

  // Null with the reason when there is no audio device; the game then plays silently.
  // Opening at the first gesture never fails here: a device that will not open then
  // leaves the game silent.
  // `fileArrived` says whether a sound file holds its bytes yet (the page downloads the
  // sounds after its first frame); empty: every file is whole from the start. A clip
  // whose file is still on its way is read at its first play after it is in, and plays
  // nothing before.
  static std::unique_ptr<MixerAudio> create(std::string& error, DeviceOpening opening = DeviceOpening::AtOnce,
                                            std::function<bool(const std::string& path)> fileArrived = {});
  ~MixerAudio() override;
  MixerAudio(const MixerAudio&) = delete;
  MixerAudio& operator=(const MixerAudio&) = delete;

  // Loads once per name; later calls with the same name keep the first clip.
  bool loadClip(const std::string& name, const std::string& path) override;
  // An unknown clip plays nothing. With every channel busy the oldest sound gives way.
  void play(const std::string& name, float volume) override;

  // The volumes of the channels playing now, in channel order.
  std::vector<int> playingVolumes() const;

 private:
  // A clip in the device's own format: interleaved signed 16-bit samples.
  using Samples = std::vector<std::int16_t>;
  struct Channel {
    const Samples* clip = nullptr;  // null: free
    std::size_t next = 0;           // the next sample to play
    int volume = 0;
    std::uint64_t started = 0;  // when it began, in plays, to find the oldest
  };

  MixerAudio() = default;
  // Opens the device and starts it playing; false when there is none.
  bool openDevice(std::vector<std::string>& tried);
  // Reads the WAV file and converts it to the device's format; false if it cannot.
  bool readClip(const std::string& name, const std::string& path);
  static int SDLCALL openAtGesture(void* self, SDL_Event* event);
  static void SDLCALL mixInto(void* self, Uint8* stream, int bytes);
  void mix(std::int16_t* out, std::size_t samples);

  SDL_AudioDeviceID device_ = 0;
  bool waitsForGesture_ = false;
  // What is asked of the device; it converts to its hardware, so clips are made in it.
  SDL_AudioSpec deviceFormat_{};
  std::unordered_map<std::string, std::unique_ptr<Samples>> clips_;
  std::function<bool(const std::string&)> fileArrived_;
  std::unordered_map<std::string, std::string> arriving_;  // clip name -> its file, still on its way
  // Shared with the device's thread: changed only with the device locked.
  std::array<Channel, kChannels> channels_{};
  std::uint64_t plays_ = 0;
  std::vector<std::int32_t> sums_;  // the mixing buffer, kept between calls
};

}  // namespace engine::sdl
