// Watching a run: a replay played in the game window as it was played, at its own
// frame durations, under a bar of its own (pause, 1x / 2x / 4x, on to the next level,
// leave). The viewer's input goes to the bar only; the game hears the replay's input
// and nothing else, so the run ends exactly as it did when it was played.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/draw_list.h"
#include "platform/core/input_events.h"
#include "platform/gameservices/local_game_services.h"

// Whether the run to watch is an http:// or https:// address that serves it, rather
// than a file.
bool isRunAddress(const std::string& fileOrUrl);
// Reads the replay file `path`; none with a message naming it when it cannot.
std::optional<std::string> readRunFile(const std::string& path, std::string& error);

// "best" is 1, "best:N" N (from 1): which of the kept games to watch, best first;
// none for a file or an address.
std::optional<std::size_t> keptRunRank(const std::string& watch);
// The kept replays in `dir`, best score first (the newer first between equal scores).
std::vector<std::string> keptRunsBestFirst(const std::string& dir);
// The same, each with its score and when it finished, as the board's "Your games" lists them.
std::vector<gameservices::KeptGame> keptGamesBestFirst(const std::string& dir);

// Whose run it is, as the bar names it: the player of a served replay
// (".../players/NAME/replay"), else the file's name.
std::string watchedRunOwner(const std::string& fileOrUrl);

class WatchBar {
 public:
  enum class Action {
    None,
    Leave,
    Quit,  // the window was closed
  };

  explicit WatchBar(std::string owner);
  // A run that could not be watched: instead of the bar, a notice over the game says
  // why, until the viewer's first tap or key.
  void refuse(std::string why) { refusal_ = std::move(why); }
  bool refused() const { return !refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }
  // The run has played to its end; its last frame stays under the bar.
  void runOver() {
    over_ = true;
    skipping_ = false;
  }

  // The viewer's input of one frame. The controls stand over the paddle's line, so they
  // go after a few seconds without input, leaving the field whole under a line naming
  // the run; the first tap brings them back (and presses nothing), a key acts at once.
  Action handle(const engine::InputEvents& viewer);
  bool controlsShown() const { return paused_ || skipping_ || over_ || controlsFrames_ > 0; }
  bool paused() const { return paused_; }
  // Game frames run for each frame shown.
  int speed() const { return speed_; }
  // Skipping to the next level: frames run without being shown until it begins.
  bool skipping() const { return skipping_; }
  void levelBegan() { skipping_ = false; }
  void draw(engine::DrawList& out) const;

 private:
  Action press(engine::Vec2 at);

  std::string owner_;
  std::string refusal_;
  bool paused_ = false;
  bool skipping_ = false;
  bool over_ = false;
  int controlsFrames_;  // frames of the loop the controls stay for
  int speed_ = 1;
};
