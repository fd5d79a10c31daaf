// One run of the game: the engine with the game registered on it, the service
// clients, a window or the headless backend, and optionally a script, a trace and the
// autoplay bot. main() is a thin wrapper; tests run the same App in-process.
#pragma once

#include <chrono>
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
  // Script text given directly instead of a file (tests).
  void setScriptText(std::string text, std::string source) {
    scriptText_ = std::move(text);
    scriptSource_ = std::move(source);
  }
  engine::Engine& engine() { return *engine_; }
  // The session's replay up to the last frame (what --record writes at the end), or
  // empty when the session is not recorded.
  std::string sessionReplay() const;

  // ScriptHost
  void runFrame(const engine::InputEvents& events) override;
  bool finished() const override;
  double runTime() const override { return engine_->uptime(); }
  std::string currentScene() const override { return engine_->currentScene(); }
  nlohmann::ordered_json state() override;
  void writeSnapshot() override;
  bool screenshot(const std::string& path, std::string& error) override;
  std::optional<engine::Vec2> buttonCenter(const std::string& name) const override;
  void requestQuit() override { engine_->quit(); }
  void setFrameDuration(std::optional<double> seconds) override { scriptFrameDt_ = seconds; }
  std::optional<double> frameDuration() const override { return scriptFrameDt_; }
  void holdBackWork(std::uint64_t number) override { engine_->mainThread().holdBack(number); }

 private:
  bool setUp(std::string& error);
  // The recording of this session and the online scoreboard, once the engine is set up.
  void setUpRecording(const std::string& dataDir);
  engine::headless::ReplayStart replayStart(std::uint64_t seed, const std::string& scene, std::optional<int> level,
                                            const std::string& daily) const;
  // The day of the run, and --daily's (or a daily replay's) game at the start.
  void setUpDaily();

  // After each frame: records it and keeps the game that finished in it, if one did.
  void recordFrame(double seconds, const engine::InputEvents& events);
  void addScriptCommands();
  int finish(int status, const std::string& reason);
  // The run to watch becomes the script; false with a message when it cannot be read.
  bool loadWatchedRun(std::string& error);
  // One frame of a watched run in the window: the viewer's input works the bar, and
  // the frame is shown unless the bar runs ahead (2x, 4x, the next level).
  void runWatchedFrame(const engine::InputEvents& replayed);
  void openAudio();

  Options options_;
  std::chrono::steady_clock::time_point started_;  // when the process began its run
  std::string scriptText_;
  std::string scriptSource_;
  engine::headless::Script script_;
  MediaBackends* media_;
  engine::BehaviourRegistry registry_;
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<engine::AudioOutput> audio_;
  bool audioToOpen_ = false;  // a window's sound, opened once its first frame is shown
  std::unique_ptr<engine::Presenter> presenter_;
  std::unique_ptr<engine::FrameClock> clock_;
  engine::DrawFrame drawFrame_;
  std::unique_ptr<ads::HouseAdClient> ads_;
  std::unique_ptr<gameservices::LocalGameServices> services_;
  gameservices::SocialPlatformSlot social_;
  std::unique_ptr<AutoplayBot> bot_;
  std::unique_ptr<ReplayFolder> replayFolder_;  // a replay's own data folder
  std::unique_ptr<SessionRecording> recording_;
  std::unique_ptr<gameservices::ScoreboardClient> scoreboard_;
  bool replaying_ = false;  // the script is a replay
  DailyCalendar calendar_;
  ShareTarget shareTarget_;
  std::function<bool(const std::string& text, std::string& error)> windowShare_;
  std::optional<WatchBar> watchBar_;  // watching a run in the window
  bool watching_ = false;             // the script is a run being watched
  std::uint64_t watchedFrames_ = 0;
  std::uint64_t dailyGameSeed_ = 0;  // with --daily or a daily replay: the game's seed
  std::string keptReplaysDir_;
  bool gameFinishedInFrame_ = false;
  std::optional<double> scriptFrameDt_;  // the script's frame duration, instead of the clock's
  engine::headless::TraceWriter trace_;
  std::string endReason_;
  bool firstFramePresented_ = false;
  DemoReport demoReport_;
  std::vector<double> frameCpuMs_;  // with --stats
  double firstFrameMs_ = 0.0;
};
