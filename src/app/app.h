// One run of the game: the engine with the game registered on it, the service
// clients, a window or the headless backend, and optionally a script, a trace and the
// autoplay bot. main() is a thin wrapper; tests run the same App in-process.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/media_backends.h"
#include "app/watching.h"
#include "game/demo_report.h"
#include "platform/core/presenter.h"
#include "platform/engine/engine.h"
#include "platform/gameservices/game_services.h"
#include "platform/headless/replay.h"
#include "platform/headless/script.h"
#include "platform/headless/trace.h"
#include "state/daily_run.h"

namespace ads {
class HouseAdClient;
}
namespace gameservices {
class LocalGameServices;
class ScoreboardClient;
}  // namespace gameservices
class AutoplayBot;
class ReplayFolder;
class SessionRecording;

class App final : public engine::headless::ScriptHost {
 public:
  // `media` opens the window, the sound and the offscreen renderer; without it a run
  // is headless and takes no screenshots.
  explicit App(Options options, MediaBackends* media = nullptr);
  ~App() override;

  // Runs to the end; returns the process exit status (0 ok, 1 failed, 2 bad input).
  int run();
  // run() in parts, for a host that calls each frame itself (a web page): begin()
  // sets up and loads the first scene, or returns the exit status when it cannot;
  // end() closes the run after the last frame and returns the exit status.
  std::optional<int> begin();
  int end();
  // Before begin(): the scenes and templates besides the first are checked after the
  // first frame is shown, before the second frame, so that no other scene is loaded
  // unchecked. A page does so: there the check is a good part of a slow phone's start.
  // A broken file still stops the run, with failure() naming it.
  void checkAssetsAfterFirstFrame() { assetsCheckWaits_ = true; }
  // Asset files that stand empty until the platform has them: a page downloads what its
  // first frame does not need (the ads' pictures, the sounds) after it.
  struct ArrivingFiles {
    std::function<bool(const std::string& path)> arrived;  // whether this one holds its bytes
    std::function<bool()> allArrived;
  };
  // Before begin(): an ad waits for its picture, and a run to watch begins once every
  // file is in, so that it plays as it was recorded.
  void awaitArrivingFiles(ArrivingFiles files) { arrivingFiles_ = std::move(files); }
  // What stopped the run when it ended with an error in a frame; empty otherwise.
  const std::string& failure() const { return failure_; }
  // Script text given directly instead of a file (tests).
  void setScriptText(std::string text, std::string source) {
    scriptText_ = std::move(text);
    scriptSource_ = std::move(source);
  }
  // The player's game.
  engine::Engine& engine();
  // Watches the run at `fileOrUrl` (a replay file, or an http:// or https:// address
  // that serves one) in a fresh game of its own, through the same window, sound and
  // trace, while the player's game waits as it was; the bar's Leave comes back to it.
  // Callable at any time, in a frame too: the run begins between two frames once it is
  // read (an address is fetched in the background meanwhile). A run that cannot be
  // watched is refused with its message on screen. Ignored while a run is watched.
  void startWatching(const std::string& fileOrUrl);
  // The session's replay up to the last frame (what --record writes at the end), or
  // empty when the session is not recorded.
  std::string sessionReplay() const;

  // ScriptHost
  void runFrame(const engine::InputEvents& events) override;
  bool finished() const override;
  double runTime() const override;
  std::string currentScene() const override { return shownEngine().currentScene(); }
  nlohmann::ordered_json state() override;
  void writeSnapshot() override;
  bool screenshot(const std::string& path, std::string& error) override;
  std::optional<engine::Vec2> buttonCenter(const std::string& name) const override;
  void requestQuit() override;
  void setFrameDuration(std::optional<double> seconds) override { scriptFrameDt_ = seconds; }
  std::optional<double> frameDuration() const override { return scriptFrameDt_; }
  void holdBackWork(std::uint64_t number) override;

 private:
  struct Game;
  struct Watch;
  class WatchedHost;

  bool setUp(std::string& error);
  // A game on `options` (its settings file, seed and day): the engine with the game
  // registered on it and its service clients, reporting to the trace. The player's, or
  // a watched run's.
  std::unique_ptr<Game> makeGame(Options& options, bool player);
  // Loads the game's first scene, with a daily run's game begun as from the menu
  // and what a later game's replay carries taken up first; false with `error` naming the
  // script's line when a carried line is not one the game writes.
  bool startGame(Game& game, const Options& options, const engine::headless::Script& script, const std::string& source,
                 std::string& error);
  // What the window shows: the run being watched, else the player's game.
  Game& shownGame() const;
  engine::Engine& shownEngine() const;
  // The recording of this session and the online scoreboard, once the engine is set up.
  void setUpRecording(const std::string& dataDir);
  engine::headless::ReplayStart replayStart(std::uint64_t seed, const std::string& scene, std::optional<int> level,
                                            const std::string& daily) const;
  // The day of `game`, and --daily's (or a daily replay's, on the seed it names) game at
  // the start.
  static void setUpDaily(Game& game, Options& options, bool replay);
  // The start of a game's own replay as the player's game begins now.
  engine::headless::ReplayStart gameStart();

  // After each frame: records it and keeps the game that finished in it, if one did.
  void recordFrame(double seconds, const engine::InputEvents& events);
  // The commands a script or a replay gives `game`'s clients; a player's are recorded.
  void addScriptCommands(engine::headless::Script& script, const std::function<Game&()>& game, bool player);
  int finish(int status, const std::string& reason);
  // The kept game that --watch best[:N] names, in place of the words; false with a
  // message when there are not that many.
  bool resolveKeptRun(std::string& error);
  // Between frames, once the run to watch is read: its game begins, or the bar shows why
  // it cannot (with --watch at the start of a headless run, the run ends with the status).
  void beginWatching();
  // The run's fresh game takes the process-wide game state and the player's waits aside,
  // or the other way round.
  void swapGames();
  // One frame of the loop while a run is watched: the viewer's input works the bar, and
  // the watched game runs 1, 2 or 4 frames for it (more, unshown, to the next level).
  void runWatchingFrame(const engine::InputEvents& scripted);
  // One frame of the watched game, shown or not; the watched replay's script calls it.
  void runWatchedGameFrame(const engine::InputEvents& replayed);
  void watchedRunOver(int status, const std::string& error);
  // Leave: the watched game goes, the player's comes back as it was.
  void stopWatching();
  // The window's sound, once its first frame is shown; for the watched game too.
  void openAudio();
  // A load error in the player's game ends the run.
  void stopWithError(const std::string& error);

  Options options_;
  std::chrono::steady_clock::time_point started_;  // when the process began its run
  std::string scriptText_;
  std::string scriptSource_;
  engine::headless::Script script_;
  MediaBackends* media_;
  engine::BehaviourRegistry registry_;
  std::unique_ptr<engine::AudioOutput> audio_;
  bool audioToOpen_ = false;       // a window's sound, opened once its first frame is shown
  bool assetsCheckWaits_ = false;  // checkAssetsAfterFirstFrame(), until it is done
  ArrivingFiles arrivingFiles_;    // empty: every file is whole from the start
  std::string failure_;
  std::unique_ptr<engine::Presenter> presenter_;
  std::unique_ptr<engine::FrameClock> clock_;
  engine::DrawFrame drawFrame_;
  std::unique_ptr<ReplayFolder> replayFolder_;  // a replay's own data folder
  std::unique_ptr<Game> player_;                // after the folder, whose settings it uses
  std::unique_ptr<AutoplayBot> bot_;
  std::unique_ptr<SessionRecording> recording_;
  std::unique_ptr<gameservices::ScoreboardClient> scoreboard_;
  bool replaying_ = false;  // the script is a replay
  std::function<bool(const std::string& text, std::string& error)> windowShare_;
  std::unique_ptr<Watch> watch_;  // a run asked for, watched, or refused on screen
  std::uint64_t watchesAsked_ = 0;
  bool watchFromStart_ = false;      // --watch: headless, the run ends with the watched one
  double watchSeconds_ = 0.0;        // seconds of the loop's frames while watching
  std::optional<int> failedStatus_;  // a headless --watch that cannot be watched
  std::string keptReplaysDir_;
  bool gameFinishedInFrame_ = false;
  long long loopFrames_ = 0;  // frames of the loop, watched or played, for --max-frames
  // A game began in this frame's scene load: where its replay begins.
  std::optional<engine::headless::ReplayStart> gameStartedInFrame_;
  std::optional<double> scriptFrameDt_;  // the script's frame duration, instead of the clock's
  engine::headless::TraceWriter trace_;
  std::string endReason_;
  bool firstFramePresented_ = false;
  DemoReport demoReport_;
  std::vector<double> frameCpuMs_;  // with --stats
  double firstFrameMs_ = 0.0;
};
