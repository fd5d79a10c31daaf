// Where one-shot sounds go. The desktop backend mixes them on SDL's audio device; the
// headless sink (and a machine with no audio device) plays nothing.
#pragma once

#include <string>
#include <vector>

namespace engine {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Prepares the clip from a WAV file; false if it cannot be read.
  virtual bool loadClip(const std::string& name, const std::string& path) = 0;
  // Starts the clip on a free channel, mixing with whatever is already playing.
  virtual void play(const std::string& name, float volume) = 0;
};

// Plays nothing. One made to remember (tests) keeps every one-shot it was asked for, in
// order; the engine's own remembers nothing, so an hours-long run holds no list of them.
class SilentAudio final : public AudioOutput {
 public:
  explicit SilentAudio(bool remembers = false) : remembers_(remembers) {}
  bool loadClip(const std::string& name, const std::string& path) override;
  void play(const std::string& name, float /*volume*/) override {
    if (remembers_) played_.push_back(name);
  }
  const std::vector<std::string>& played() const { return played_; }

 private:
  bool remembers_;
  std::vector<std::string> played_;
};

}  // namespace engine
