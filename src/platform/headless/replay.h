// Replays: a session written as a script that plays it again exactly. It starts with
// the build that recorded it, the seed, the first scene and level, the settings the
// game found and the frame duration; then, frame by frame, the input the loop took,
// the commands that acted between frames, the background tasks a windowed frame left
// for later, and each frame's duration where a window measured it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/input_events.h"

namespace engine::headless {

struct ReplayStart {
  std::string build;
  std::uint64_t seed = 0;
  std::string scene;
  std::optional<int> level;
  std::map<std::string, int> settings;
  std::map<std::string, std::string> textSettings;  // the few word settings that change play
  std::string today;                                // the date the session took for today
  std::string daily;                                // the date of a daily game it starts; empty: none
  double frameDt = 1.0 / 60.0;
  // Frames measured by a window's clock, each given its own duration.
  bool measuredFrames = false;
  // What a game that begins part-way through a session takes over from the games before
  // it, each the words of a `carry` line.
  std::vector<std::string> carried;
};

// The lines written so far go to a temporary file as they are made, so a session of
// hours holds no more memory than one of minutes.
class ReplayRecorder {
 public:
  explicit ReplayRecorder(const ReplayStart& start);
  // The lines a replay that begins at `start` opens with.
  static std::string head(const ReplayStart& start);
  ~ReplayRecorder();
  ReplayRecorder(const ReplayRecorder&) = delete;
  ReplayRecorder& operator=(const ReplayRecorder&) = delete;

  // A measured frame as the loop runs it: a whole number of microseconds (at least
  // one), so that the replay gives the very same duration.
  static double wholeMicroseconds(double seconds);

  // A script command that acted between two frames (an ad closed, a fault switched).
  void command(const std::string& line);
  // One frame: its duration, the input it took, and the numbers of the background
  // tasks it left for later.
  void frame(double seconds, const InputEvents& events, const std::vector<std::uint64_t>& late);
  std::uint64_t frames() const { return frames_; }
  // The replay up to the last frame; from byte `from` of it.
  std::string text(std::uint64_t from = 0) const;
  // The duration `frames N` runs at now.
  double standingFrameDt() const { return standing_; }
  // Writes out everything up to the last frame and gives its length in bytes, and the
  // file that holds it (-1 when the recording is in memory), whose first bytes another
  // thread may read while the recording goes on.
  std::uint64_t seal();
  int file() const { return done_ ? fileno(done_) : -1; }

 private:
  void closeRun();
  std::string runText() const;
  void write(const std::string& lines);
  std::string fileText(std::uint64_t from) const;

  std::FILE* done_;           // the lines finished so far
  std::string doneInMemory_;  // ... where no temporary file can be made or written

  double standing_;         // the duration `frames N` runs at
  bool measured_;           // frames go into frames-us lines
  long long emptyRun_ = 0;  // frames at the standing duration with nothing before them
  std::vector<long long> measuredRun_;
  std::uint64_t frames_ = 0;
};

// A script line for an input event, as the script reads it back.
std::string inputLine(const InputEvent& event);

// The longest line a recording writes is a run of 64 measured frames.
inline constexpr std::size_t kLongestReplayLine = 1024;

// What a replay costs to play, found without playing it.
struct ReplayExtent {
  std::uint64_t frames = 0;
  double seconds = 0.0;  // game time, at most (paused frames add none)
  double longestFrame = 0.0;
  std::uint64_t inputs = 0;          // lines of the player's input
  std::uint64_t longestIdleRun = 0;  // the most frames in a row with no input between them
};

// The extent of `text`, which must hold only what a recording writes; otherwise a
// message "LINE: what is wrong" in `fault`. Read a line at a time: it holds no more
// than one line's words. The arguments of the commands are checked again, in full,
// when the replay runs.
std::optional<ReplayExtent> replayExtent(std::string_view text, std::string& fault);

}  // namespace engine::headless
