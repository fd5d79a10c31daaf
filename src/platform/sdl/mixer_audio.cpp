#include "platform/sdl/mixer_audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace engine::sdl {

namespace {

constexpr int kSampleRate = 44100;
constexpr int kStereo = 2;
// Small enough that a hit is heard with the frame it happens in.
constexpr int kBufferSamples = 1024;

// Sound libraries print their own failures straight to stderr (ALSA alone writes eight
// lines on a machine with no sound card). While the drivers are tried, stderr goes to
// /dev/null; the outcome is told in one line of the game's own.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

bool openMixer() { return Mix_OpenAudio(kSampleRate, MIX_DEFAULT_FORMAT, kStereo, kBufferSamples) == 0; }

// The driver SDL starts with is the first that loads, which may still have no device
// (no sound card, no sound server): try the others in turn. The file-writing and the
// silent drivers only when asked for by name (SDL_AUDIODRIVER).
bool openAnyDriver(std::vector<std::string>& tried) {
  const QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    if (openMixer()) return true;
    if (const char* first = SDL_GetCurrentAudioDriver()) tried.emplace_back(first);
  }
  if (SDL_getenv("SDL_AUDIODRIVER")) return false;
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
    const std::string name = SDL_GetAudioDriver(i);
    if (name == "disk" || name == "dummy" || std::find(tried.begin(), tried.end(), name) != tried.end()) continue;
    tried.push_back(name);
    SDL_AudioQuit();
    if (SDL_AudioInit(name.c_str()) == 0 && openMixer()) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<MixerAudio> MixerAudio::create(std::string& error) {
  std::vector<std::string> tried;
  if (!openAnyDriver(tried)) {
    error = "no audio device";
    for (std::size_t i = 0; i < tried.size(); ++i) error += (i == 0 ? " (tried " : ", ") + tried[i];
    if (!tried.empty()) error += ")";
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

void MixerAudio::play(const std::string& name, float volume) {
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
