// Scripts drive a run as a player would: taps, holds, button clicks, keys, with
// checks of the state in between. The whole script is read and checked before the
// first frame, so a typo stops the run at once with its line number.
//
// Coordinates are fractions of the screen, 0..1 from the left and from the top.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/input_events.h"

namespace engine::headless {

// What a script drives: frames with input, the state event, screenshots.
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  virtual void runFrame(const InputEvents& events) = 0;
  // Whether the run has ended (quit or the frame limit).
  virtual bool finished() const = 0;
  // Seconds of the frames run so far, the game's clock stopped (a pause, an ad) or not,
  // so that a script's waits always end.
  virtual double runTime() const = 0;
  virtual std::string currentScene() const = 0;
  virtual nlohmann::ordered_json state() = 0;
  virtual void writeSnapshot() = 0;
  virtual bool screenshot(const std::string& path, std::string& error) = 0;
  // Centre of the button on the object called `name`, in logical pixels.
  virtual std::optional<Vec2> buttonCenter(const std::string& name) const = 0;
  virtual void requestQuit() = 0;
  // The duration of the frames that follow, in seconds; none: as the run's clock
  // measures them.
  virtual void setFrameDuration(std::optional<double> seconds) = 0;
  virtual std::optional<double> frameDuration() const = 0;
  // The next frame leaves the background task numbered `number` for later, as the
  // recorded frame did (see MainThreadQueue::holdBack).
  virtual void holdBackWork(std::uint64_t number) = 0;
};

struct ScriptLine {
  int number = 0;
  std::string command;
  std::vector<std::string> args;
};

// How a run begins, from the commands at the top of a script: the build that recorded
// a replay, the seed, the first scene and level, and a replay's settings. The run
// applies them before it starts; each line number is kept for messages.
struct ScriptStart {
  std::optional<std::string> build;  // present: the script is a replay
  int buildLine = 0;
  std::optional<std::uint64_t> seed;
  std::optional<std::string> scene;
  std::optional<int> level;
  int levelLine = 0;
  std::map<std::string, int> settings;
  std::map<std::string, std::string> textSettings;  // `setting KEY WORD` with a word for a value
  std::optional<std::string> daily;                 // `daily DATE`: the run is that date's daily game
  int dailyLine = 0;
  std::optional<std::string> today;  // `today DATE`: the date the run takes for today
  int todayLine = 0;
  // `carry NAME VALUE...`: what a game that begins part-way through a session takes over
  // from the games before it; the app reads them.
  std::vector<ScriptLine> carried;
};

// The commands of a script, one per non-blank line, comments removed.
std::vector<ScriptLine> scriptLines(const std::string& text);
// The same, one line at a time, so that reading a long script holds one line's words
// and never all of them; stops when `each` returns false.
void forEachScriptLine(std::string_view text, const std::function<bool(const ScriptLine&)>& each);
// The command line after byte `offset` into `line` (its number counted on), moving
// `offset` past it; false at the end of the text.
bool nextScriptLine(std::string_view text, std::size_t& offset, ScriptLine& line);

class Script {
 public:
  // A command added by the app (ad, services, autoplay). `check` validates the
  // arguments before the run (returns an error message or empty); `run` acts.
  struct Extension {
    std::function<std::string(const std::vector<std::string>& args)> check;
    std::function<void(const std::vector<std::string>& args)> run;
  };
  void addExtension(const std::string& command, Extension extension);

  // Parses and checks every line; on the first bad line returns false with
  // "SOURCE:LINE: message".
  bool parse(const std::string& text, const std::string& source, std::string& error);

  bool takesScreenshots() const;

  // Runs the script. Returns 0 at its end or when the run finishes, 1 when an expect
  // or until fails (the message is in `error`).
  int run(ScriptHost& host, std::string& error);
  // The same a frame at a time, for a host whose frames something else paces (a run
  // watched inside the game): runs the commands up to the next frame and that frame.
  // False once the script is over: `status` 0 at its end or when the run finishes, 1
  // with `error` when it failed.
  bool step(ScriptHost& host, int& status, std::string& error);

  const ScriptStart& start() const { return start_; }

 private:
  std::string check(const ScriptLine& line) const;
  // Takes a start command's value into start_; a message when it cannot.
  std::string noteStart(const ScriptLine& line);
  void frame(ScriptHost& host);
  enum class LineProgress {
    Done,        // the line is over, with no frame run this time
    Framed,      // a frame ran and the line goes on
    FramedLast,  // the line's last frame ran
    Failed,
  };
  // Carries the current line on by at most one frame.
  LineProgress advanceLine(ScriptHost& host, std::string& error);

  // The script as checked, read again a line at a time as it runs: a long replay is
  // never held as all its lines' words at once.
  std::string text_;
  bool screenshots_ = false;
  ScriptStart start_;
  std::map<std::string, Extension> extensions_;
  std::string source_;
  InputEvents pending_;
  // Where the run is: past byte offset_ of text_, in line_ while inLine_, at its
  // lineStep_-th part (a frame of `frames`, one duration of `frames-us`...).
  std::size_t offset_ = 0;
  ScriptLine line_;
  bool inLine_ = false;
  int lineStep_ = 0;
  long long framesLeft_ = 0;                // of `frames N`
  double mark_ = 0.0;                       // the run time `seconds` waits for, or `until` began at
  std::optional<double> standingDuration_;  // the frame duration before `frames-us`
};

// A number as scripts take it: finite and written whole ("1.5", "2e3"; not "1abc",
// "inf" or "1e999").
std::optional<double> scriptNumber(const std::string& text);

// Compares a value of the state event with an expected one; exposed for the tests.
bool compareValues(const nlohmann::ordered_json& actual, const std::string& op, const nlohmann::ordered_json& expected);
// Reads PATH ("state.lives", "objects.obstacle") out of an event; null when absent.
nlohmann::ordered_json valueAt(const nlohmann::ordered_json& event, const std::string& path);

}  // namespace engine::headless
