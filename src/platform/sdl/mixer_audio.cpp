#include "platform/sdl/mixer_audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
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

SDL_AudioDeviceID openDevice(SDL_AudioSpec& want, SDL_AudioSpec& got) {
  // The device takes the mix as it is made; SDL converts if its hardware wants otherwise.
  return SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
}

// The driver SDL starts with is the first that loads, which may still have no device
// (no sound card, no sound server): try the others in turn. The file-writing and the
// silent drivers only when asked for by name (SDL_AUDIODRIVER).
SDL_AudioDeviceID openAnyDriver(SDL_AudioSpec& want, SDL_AudioSpec& got, std::vector<std::string>& tried) {
  const QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    if (const SDL_AudioDeviceID device = openDevice(want, got)) return device;
    if (const char* first = SDL_GetCurrentAudioDriver()) tried.emplace_back(first);
  }
  if (SDL_getenv("SDL_AUDIODRIVER")) return 0;
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
    const std::string name = SDL_GetAudioDriver(i);
    if (name == "disk" || name == "dummy" || std::find(tried.begin(), tried.end(), name) != tried.end()) continue;
    tried.push_back(name);
    SDL_AudioQuit();
    if (SDL_AudioInit(name.c_str()) == 0)
      if (const SDL_AudioDeviceID device = openDevice(want, got)) return device;
  }
  return 0;
}

}  // namespace

std::unique_ptr<MixerAudio> MixerAudio::create(std::string& error, DeviceOpening opening,
                                               std::function<bool(const std::string& path)> fileArrived) {
  std::unique_ptr<MixerAudio> audio(new MixerAudio());
  audio->fileArrived_ = std::move(fileArrived);
  SDL_AudioSpec& want = audio->deviceFormat_;
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = kStereo;
  want.samples = kBufferSamples;
  want.callback = &MixerAudio::mixInto;
  want.userdata = audio.get();
  if (opening == DeviceOpening::AtFirstGesture) {
    // The watch sees each event as it is queued, inside the browser's own handler of the
    // gesture, where the browser allows sound to start.
    audio->waitsForGesture_ = true;
    SDL_AddEventWatch(&MixerAudio::openAtGesture, audio.get());
    return audio;
  }
  std::vector<std::string> tried;
  if (!audio->openDevice(tried)) {
    error = "no audio device";
    for (std::size_t i = 0; i < tried.size(); ++i) error += (i == 0 ? " (tried " : ", ") + tried[i];
    if (!tried.empty()) error += ")";
    return nullptr;
  }
  return audio;
}

bool MixerAudio::openDevice(std::vector<std::string>& tried) {
  SDL_AudioSpec want = deviceFormat_;
  device_ = openAnyDriver(want, deviceFormat_, tried);
  if (!device_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

int SDLCALL MixerAudio::openAtGesture(void* self, SDL_Event* event) {
  // What a browser takes as a gesture: a key or mouse button pressed, a finger lifted
  // (a finger put down is not one; nor is the mouse press SDL makes of it).
  const bool gesture = event->type == SDL_KEYDOWN || event->type == SDL_FINGERUP ||
                       (event->type == SDL_MOUSEBUTTONDOWN && event->button.which != SDL_TOUCH_MOUSEID);
  auto& audio = *static_cast<MixerAudio*>(self);
  if (!gesture || !audio.waitsForGesture_) return 0;
  audio.waitsForGesture_ = false;
  SDL_DelEventWatch(&MixerAudio::openAtGesture, self);
  std::vector<std::string> tried;
  audio.openDevice(tried);
  return 0;
}

MixerAudio::~MixerAudio() {
  if (waitsForGesture_) SDL_DelEventWatch(&MixerAudio::openAtGesture, this);
  // The device's thread stops before the clips it reads go.
  if (device_) SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool MixerAudio::loadClip(const std::string& name, const std::string& path) {
  if (clips_.contains(name) || arriving_.contains(name)) return true;
  if (fileArrived_ && !fileArrived_(path)) {
    arriving_.emplace(name, path);
    return true;
  }
  return readClip(name, path);
}

bool MixerAudio::readClip(const std::string& name, const std::string& path) {
  SDL_AudioSpec wav{};
  Uint8* data = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV(path.c_str(), &wav, &data, &length)) return false;
  SDL_AudioCVT convert{};
  if (SDL_BuildAudioCVT(&convert, wav.format, wav.channels, wav.freq, deviceFormat_.format, deviceFormat_.channels,
                        deviceFormat_.freq) < 0) {
    SDL_FreeWAV(data);
    return false;
  }
  // The conversion works in place, in a buffer as long as it may grow to.
  std::vector<Uint8> bytes(static_cast<std::size_t>(length) * static_cast<std::size_t>(std::max(1, convert.len_mult)));
  std::memcpy(bytes.data(), data, length);
  SDL_FreeWAV(data);
  convert.buf = bytes.data();
  convert.len = static_cast<int>(length);
  if (convert.needed && SDL_ConvertAudio(&convert) < 0) return false;
  const std::size_t converted = convert.needed ? static_cast<std::size_t>(convert.len_cvt) : length;
  auto samples = std::make_unique<Samples>(converted / sizeof(std::int16_t));
  std::memcpy(samples->data(), bytes.data(), samples->size() * sizeof(std::int16_t));
  clips_.emplace(name, std::move(samples));
  return true;
}

void MixerAudio::play(const std::string& name, float volume) {
  if (const auto waiting = arriving_.find(name); waiting != arriving_.end() && fileArrived_(waiting->second)) {
    const std::string path = waiting->second;
    arriving_.erase(waiting);
    readClip(name, path);
  }
  auto it = clips_.find(name);
  if (it == clips_.end() || !device_) return;
  SDL_LockAudioDevice(device_);
  Channel* free = nullptr;
  Channel* oldest = &channels_.front();
  for (Channel& c : channels_) {
    if (!c.clip) {
      free = &c;
      break;
    }
    if (c.started < oldest->started) oldest = &c;
  }
  Channel& channel = free ? *free : *oldest;
  channel = {it->second.get(), 0, static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * kFullVolume)),
             plays_++};
  SDL_UnlockAudioDevice(device_);
}

std::vector<int> MixerAudio::playingVolumes() const {
  std::vector<int> volumes;
  if (!device_) return volumes;
  SDL_LockAudioDevice(device_);
  for (const Channel& c : channels_)
    if (c.clip) volumes.push_back(c.volume);
  SDL_UnlockAudioDevice(device_);
  return volumes;
}

void SDLCALL MixerAudio::mixInto(void* self, Uint8* stream, int bytes) {
  static_cast<MixerAudio*>(self)->mix(reinterpret_cast<std::int16_t*>(stream),
                                      static_cast<std::size_t>(bytes) / sizeof(std::int16_t));
}

void MixerAudio::mix(std::int16_t* out, std::size_t samples) {
  sums_.assign(samples, 0);
  for (Channel& c : channels_) {
    if (!c.clip) continue;
    const std::size_t count = std::min(samples, c.clip->size() - c.next);
    const std::int16_t* from = c.clip->data() + c.next;
    for (std::size_t i = 0; i < count; ++i) sums_[i] += from[i] * c.volume / kFullVolume;
    c.next += count;
    if (c.next >= c.clip->size()) c = {};
  }
  constexpr std::int32_t kLow = std::numeric_limits<std::int16_t>::min();
  constexpr std::int32_t kHigh = std::numeric_limits<std::int16_t>::max();
  for (std::size_t i = 0; i < samples; ++i) out[i] = static_cast<std::int16_t>(std::clamp(sums_[i], kLow, kHigh));
}

}  // namespace engine::sdl
