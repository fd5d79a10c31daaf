#include "app/app.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/build_identity.h"
#include "app/recording.h"
#include "bot/autoplay_bot.h"
#include "game/demo_report.h"
#include "game/finished_game.h"
#include "game/game_behaviours.h"
#include "game/game_state_report.h"
#include "platform/ads/house_ad_client.h"
#include "platform/assets/scene_loader.h"
#include "platform/gameservices/local_game_services.h"
#include "platform/gameservices/scoreboard_client.h"
#include "platform/headless/headless_backend.h"

namespace {

constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The player's name on the leaderboard: the text setting "playerName", else the device's.
std::string playerName(const engine::SettingsStore& settings) {
  const auto chosen = settings.getText("playerName");
  return chosen && !chosen->empty() ? *chosen : gameservices::defaultPlayerName();
}

double settingNumber(const engine::Engine& engine, const std::string& key, double fallback, engine::NumberRange range) {
  return engine.deploymentNumber(key, range).value_or(fallback);
}

constexpr engine::NumberRange kLatencySeconds{0.0, 3600.0};

// The word settings that change how the game plays, which a replay must start with.
const char* const kPlaySettings[] = {"controls"};

std::string fontPath(const engine::Engine& engine) { return engine.deploymentSetting("font").value_or(kDefaultFont); }

bool onOff(const std::string& word) { return word == "on" || word == "ok"; }

// Where the settings, the leaderboard and the kept replays live.
std::string dataFolder(const Options& options) {
  return options.prefs.empty() ? engine::userDataDir() : std::filesystem::path(options.prefs).parent_path().string();
}

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

}  // namespace

App::App(Options options, MediaBackends* media)
    : options_(std::move(options)), started_(std::chrono::steady_clock::now()), media_(media) {}

App::~App() {
  // The engine's objects hold handles to the clients' ads; let them go first.
  engine_.reset();
}

void App::setUpDaily() {
  calendar_.today = !options_.today.empty()
                        ? options_.today
                        : utcDate(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
  if (!options_.daily) return;
  if (options_.daily->empty()) options_.daily = calendar_.today;
  // The day's game is on the day's seed; a replay's is on the seed it names, which the
  // scoreboard checks.
  calendar_.today = *options_.daily;
  dailyGameSeed_ = replaying_ && options_.seed ? *options_.seed : dailySeed(*options_.daily);
  options_.scene = "SampleScene";
}

bool App::setUp(std::string& error) {
  setUpDaily();
  // A recorded session needs its seed: one from the clock unless it was given.
  if (!options_.seed)
    options_.seed = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  engine::EngineConfig config;
  config.settingsPath = options_.prefs;
  config.seed = options_.seed;
  const std::string& assetsDir = options_.assetsDir;
  registerGameBehaviours(registry_);
  engine_ = std::make_unique<engine::Engine>(config, std::make_unique<engine::SceneLoader>(assetsDir, registry_));
  if (options_.verbose) engine_->log().setConsoleLevel(engine::LogLevel::Info);
  engine_->validateAssets();

  engine::Engine& eng = *engine_;
  // The game reads these during play: a number in their place stops the game here.
  for (const char* key : {"interstitialAdUnitId", "leaderboard_highscores", "scoreboardUrl"})
    eng.deploymentSetting(key);
  // A windowed game's trace goes out line by line, so another terminal can follow it live.
  if (!options_.trace.empty() && !trace_.open(options_.trace, error, !options_.headless)) return false;
  // Before the window and the sound open, so that what they say is in the trace too.
  eng.log().setListener([this](engine::LogLevel level, const std::string& text) {
    trace_.write(*engine_, "log", {{"level", engine::logLevelName(level)}, {"text", text}});
  });
  engine::RenderConfig render{assetsDir, fontPath(eng)};
  render.log = &eng.log();
  if (options_.headless) {
    engine::headless::HeadlessPresenter::MakeRenderer offscreen;
    if (media_) offscreen = [this, render](std::string& e) { return media_->openOffscreen(render, e); };
    presenter_ = std::make_unique<engine::headless::HeadlessPresenter>(std::move(offscreen));
    clock_ = std::make_unique<engine::headless::FixedFrameClock>(options_.frameDt);
  } else {
    if (!media_) {
      error = "this build has no window: run it with --headless";
      return false;
    }
    GameWindow window = media_->openWindow(render, error);
    if (!window.presenter) return false;
    if (!window.canQuit) eng.quitLoadsScene(options_.scene);
    presenter_ = std::move(window.presenter);
    clock_ = std::move(window.clock);
    windowShare_ = std::move(window.share);
    // A display paces these frames, so none waits for late background work; headless
    // frames do, so that every result lands at its due game time and runs repeat.
    eng.mainThread().setLateWork(engine::MainThreadQueue::LateWork::Defer);
    // Reaching a sound server, or trying every driver where there is none (0.1 s), is
    // no reason to keep the first frame off the screen: the sound opens after it.
    audioToOpen_ = true;
  }
  drawFrame_ = [this, &eng](engine::DrawList& out) {
    eng.draw(out);
    if (watchBar_) watchBar_->draw(out);
  };

  eng.onSceneLoaded = [this](const std::string& scene) {
    trace_.write(*engine_, "scene", {{"name", scene}});
    if (isFinishingScene(scene)) gameFinishedInFrame_ = true;
    if (watchBar_ && (scene == "LevelUp" || isFinishingScene(scene))) watchBar_->levelBegan();
    if (options_.demoReport && demoReport_.sceneLoaded(*engine_, scene)) engine_->quit();
  };
  eng.onEvent = [this](const engine::GameEvent& event) { trace_.write(*engine_, event); };

  ads::HouseAdConfig adConfig{assetsDir, settingNumber(eng, "adLatencySeconds", 1.5, kLatencySeconds),
                              settingNumber(eng, "adFillPercent", 100.0, {0.0, 100.0}) / 100.0};
  for (const engine::DataConfig::HouseAd& ad : eng.houseAds())
    adConfig.callsToAction.push_back({ad.creative, ad.link, ad.callToAction});
  ads_ = std::make_unique<ads::HouseAdClient>(
      adConfig, eng.mainThread(), [&eng] { return eng.time(); }, eng.makeRandom(),
      [this](std::string_view what) {
        trace_.write(*engine_, "ad", {{"what", what}});
      },
      [this](const std::string& link) {
        trace_.write(*engine_, "link", {{"url", link}});
        if (presenter_) presenter_->openLink(link);
      });
  eng.provide<ads::AdsClient>(ads_.get());
  eng.addOverlay(ads_.get());

  const std::string dataDir = dataFolder(options_);
  gameservices::LocalServicesConfig servicesConfig{
      (std::filesystem::path(dataDir.empty() ? "." : dataDir) / "leaderboard.sqlite3").string(),
      playerName(eng.settings()), settingNumber(eng, "servicesLatencySeconds", 0.3, kLatencySeconds)};
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(servicesConfig.databasePath).parent_path(), ec);
  services_ = std::make_unique<gameservices::LocalGameServices>(
      servicesConfig, eng.mainThread(), [&eng] { return eng.time(); }, eng.log(),
      [this](std::string_view what, bool ok) {
        trace_.write(*engine_, "services", {{"what", what}, {"ok", ok}});
        // What the device's leaderboard answered, which a replay cannot ask it again.
        if (what == "report" && recording_)
          recording_->command(std::string("services reported ") + (ok ? "ok" : "fail"));
      });
  eng.provide<gameservices::GameServicesClient>(services_.get());
  eng.provide<gameservices::SocialPlatformSlot>(&social_);
  eng.addOverlay(services_.get());

  // The session's generators start again from the day's seed, as in a run started on it.
  calendar_.begin = [this](const std::string& date) {
    DailyRun::seed = dailySeed(date);
    engine_->reseedRandom(DailyRun::seed);
    services_->setBoardTitle(dailyBoardId(date), "Daily " + date);
  };
  eng.provide<DailyCalendar>(&calendar_);
  shareTarget_.share = [this](const std::string& text) {
    trace_.write(*engine_, "share", {{"text", text}});
    std::string why;
    if (windowShare_ && !windowShare_(text, why)) engine_->log().warning("could not share the result: " + why);
  };
  eng.provide<ShareTarget>(&shareTarget_);

  bot_ = std::make_unique<AutoplayBot>(eng, options_.botSkill);
  bot_->setEnabled(options_.autoplay);
  if (options_.level) startAtLevel(*options_.level);
  setUpRecording(dataDir.empty() ? "." : dataDir);
  return true;
}

engine::headless::ReplayStart App::replayStart(std::uint64_t seed, const std::string& scene, std::optional<int> level,
                                               const std::string& daily) const {
  engine::headless::ReplayStart start;
  start.build = buildIdentity();
  start.seed = seed;
  start.scene = scene;
  start.level = level;
  start.settings = engine_->settings().allInts();
  for (const char* key : kPlaySettings)
    if (const auto value = engine_->settings().getText(key)) start.textSettings[key] = *value;
  start.daily = daily;
  start.today = calendar_.today;
  start.frameDt = options_.frameDt;
  start.measuredFrames = !options_.headless;
  return start;
}

void App::setUpRecording(const std::string& dataDir) {
  engine::Engine& eng = *engine_;
  if (replaying_ && options_.record.empty()) return;
  // Playing a replay keeps no game of its own and sends none.
  keptReplaysDir_ = replaying_ ? "" : (std::filesystem::path(dataDir) / "replays").string();
  recording_ =
      std::make_unique<SessionRecording>(replayStart(options_.daily ? dailyGameSeed_ : *options_.seed, options_.scene,
                                                     options_.level, options_.daily.value_or("")),
                                         keptReplaysDir_, eng.mainThread(), eng.log());
  const std::string url =
      options_.scoreboard.empty() ? eng.deploymentSetting("scoreboardUrl").value_or("") : options_.scoreboard;
  if (replaying_ || url.empty()) return;
  scoreboard_ = std::make_unique<gameservices::ScoreboardClient>(
      gameservices::ScoreboardConfig{url, (std::filesystem::path(dataDir) / "outbox").string(),
                                     (std::filesystem::path(dataDir) / "scoreboard.key").string()},
      eng.mainThread(), [&eng] { return eng.time(); }, eng.log());
}

void App::openAudio() {
  audioToOpen_ = false;
  std::string error;
  audio_ = media_->openAudio(error);
  if (audio_)
    engine_->setAudioOutput(audio_.get());
  else
    engine_->log().warning("no sound: " + error);
}

void App::recordFrame(double seconds, const engine::InputEvents& events) {
  const std::vector<std::uint64_t> late = engine_->mainThread().takeDeferred();
  const bool finished = std::exchange(gameFinishedInFrame_, false);
  if (!recording_) return;
  recording_->frame(seconds, events, late);
  const auto score = finished ? finishedGameScore(*engine_) : std::nullopt;
  if (!score) return;
  const std::string leaderboard = engine_->deploymentSetting("leaderboard_highscores").value_or("");
  const bool toScoreboard = scoreboard_ && !leaderboard.empty();
  FinishedGame game = recording_->gameFinished(*score, toScoreboard);
  // A daily game is signed over its date's board, where it alone counts.
  if (toScoreboard)
    scoreboard_->submit({services_->localUserName(), DailyRun::playing() ? dailyBoardId(DailyRun::date) : leaderboard,
                         game.score, std::move(game.replay), DailyRun::date});
}

void App::addScriptCommands() {
  engine::headless::Script& script = script_;
  using Args = std::vector<std::string>;
  // Commands that act between frames go into the recording where they acted.
  auto record = [this](const std::string& command, const Args& a) {
    if (!recording_) return;
    std::string line = command;
    for (const std::string& word : a) line += " " + word;
    recording_->command(line);
  };
  auto oneOf = [](const Args& a, std::initializer_list<const char*> words) {
    return a.size() == 1 && std::any_of(words.begin(), words.end(), [&](const char* w) { return a[0] == w; });
  };
  script.addExtension("ad", {[oneOf](const Args& a) -> std::string {
                               if (oneOf(a, {"close"})) return {};
                               if (a.size() == 2 && a[0] == "fill" && (a[1] == "on" || a[1] == "off")) return {};
                               if (a.size() == 2 && a[0] == "latency") {
                                 const auto seconds = engine::headless::scriptNumber(a[1]);
                                 if (seconds && *seconds >= 0) return {};
                               }
                               return "ad takes close, fill on|off, or latency SECONDS";
                             },
                             [this, record](const Args& a) {
                               record("ad", a);
                               if (a[0] == "close")
                                 ads_->closeShown();
                               else if (a[0] == "fill")
                                 ads_->setFill(a[1] == "on");
                               else
                                 ads_->setLatency(*engine::headless::scriptNumber(a[1]));
                             }});
  script.addExtension("services",
                      {[oneOf](const Args& a) -> std::string {
                         if (oneOf(a, {"close"})) return {};
                         if (a.size() == 2 &&
                             (a[0] == "signin" || a[0] == "auth" || a[0] == "report" || a[0] == "reported") &&
                             (a[1] == "ok" || a[1] == "fail"))
                           return {};
                         return "services takes signin|auth|report|reported ok|fail, or close";
                       },
                       [this, record](const Args& a) {
                         if (a[0] != "reported") record("services", a);  // the outcome records itself
                         if (a[0] == "close")
                           services_->closeDisplay();
                         else if (a[0] == "signin")
                           services_->setSignInOutcome(onOff(a[1]));
                         else if (a[0] == "auth")
                           services_->setAuthOutcome(onOff(a[1]));
                         else if (a[0] == "reported")
                           services_->setNextReportOutcome(onOff(a[1]));
                         else
                           services_->setReportOutcome(onOff(a[1]));
                       }});
  script.addExtension("autoplay", {[oneOf](const Args& a) -> std::string {
                                     return oneOf(a, {"on", "off"}) ? "" : "autoplay takes on or off";
                                   },
                                   [this](const Args& a) { bot_->setEnabled(a[0] == "on"); }});
}

std::optional<int> App::begin() {
  std::string error;
  const bool haveScript = !scriptText_.empty() || !options_.script.empty();
  try {
    addScriptCommands();
    if (haveScript && scriptText_.empty()) {
      scriptSource_ = options_.script;
      if (options_.script == "-") {
        std::stringstream in;
        in << std::cin.rdbuf();
        scriptText_ = in.str();
      } else {
        std::ifstream in(options_.script);
        if (!in) {
          std::fprintf(stderr, "brickfall: cannot read the script %s\n", options_.script.c_str());
          return 2;
        }
        std::stringstream text;
        text << in.rdbuf();
        scriptText_ = text.str();
      }
    }
    if (!options_.watch.empty() && !loadWatchedRun(error)) {
      std::fprintf(stderr, "brickfall: %s\n", error.c_str());
      return 1;
    }
    if ((haveScript || watching_) &&
        (!script_.parse(scriptText_, scriptSource_, error) ||
         !applyScriptStart(script_.start(), scriptSource_, options_, replayFolder_, error))) {
      std::fprintf(stderr, "brickfall: %s\n", error.c_str());
      if (!watchBar_) return 2;
      // In the window the refusal is shown where the viewer looks; the game starts as usual.
      engine::headless::Script none;
      std::swap(script_, none);
      scriptText_.clear();
      watching_ = false;
      watchBar_->refuse(error);
    }
    if (watching_ && !script_.start().build) {
      std::fprintf(stderr, "brickfall: %s is not a replay: it does not begin with a build line\n",
                   options_.watch.c_str());
      return 2;
    }
    replaying_ = script_.start().build.has_value();
    if (!setUp(error)) {
      std::fprintf(stderr, "brickfall: %s\n", error.c_str());
      return 1;
    }
    if (script_.takesScreenshots() || !options_.screenshot.empty()) presenter_->keepShownFrames();
    if (options_.daily) {
      // As a daily game begun from the menu: the game's generators start from its seed.
      DailyRun::date = *options_.daily;
      DailyRun::seed = dailyGameSeed_;
      services_->setBoardTitle(dailyBoardId(DailyRun::date), "Daily " + DailyRun::date);
      engine_->reseedRandom(dailyGameSeed_);
    }
    engine_->startScene(options_.scene);
    gameFinishedInFrame_ = false;  // a run that starts in a finishing scene has finished no game
  } catch (const engine::LoadError& e) {
    std::fprintf(stderr, "brickfall: %s\n", e.what());
    return 1;
  }
  return std::nullopt;
}

int App::run() {
  if (const std::optional<int> failed = begin()) return *failed;
  if (!scriptText_.empty()) {
    std::string error;
    const int status = script_.run(*this, error);
    if (!endReason_.empty()) return end();
    // The watched run has ended: its last frame stays until the viewer leaves.
    if (watching_ && watchBar_ && status == 0) {
      for (;;) {
        engine::InputEvents viewer;
        presenter_->pollInput({}, viewer);
        if (watchBar_->handle(viewer) == WatchBar::Action::Leave) break;
        presenter_->present(drawFrame_);
      }
    }
    if (status != 0) {
      std::fprintf(stderr, "brickfall: %s\n", error.c_str());
      trace_.write(*engine_, "log", {{"level", "error"}, {"text", error}});
      return finish(status, "error");
    }
    return finish(0, "script");
  }
  while (!finished()) runFrame({});
  return end();
}

int App::end() { return finish(endReason_ == "error" ? 1 : 0, endReason_); }

bool App::loadWatchedRun(std::string& error) {
  if (!options_.script.empty()) {
    error = "--watch plays a run of its own: it does not go with --script";
    return false;
  }
  if (const auto rank = keptRunRank(options_.watch)) {
    const std::string dir = dataFolder(options_);
    const auto kept = keptRunsBestFirst((std::filesystem::path(dir.empty() ? "." : dir) / "replays").string());
    if (*rank > kept.size()) {
      error = "--watch " + options_.watch + ": " + std::to_string(kept.size()) + " finished games are kept";
      return false;
    }
    options_.watch = kept[*rank - 1];
  }
  const auto run = loadRunToWatch(options_.watch, error);
  if (!run) return false;
  scriptText_ = *run;
  scriptSource_ = options_.watch;
  watching_ = true;
  if (!options_.headless) watchBar_.emplace(watchedRunOwner(options_.watch));
  return true;
}

void App::runWatchedFrame(const engine::InputEvents& replayed) {
  // While paused the same frame is shown, and the game waits.
  for (;;) {
    engine::InputEvents viewer;
    presenter_->pollInput({}, viewer);
    if (watchBar_->handle(viewer) == WatchBar::Action::Leave) {
      endReason_ = "quit";
      return;
    }
    if (!watchBar_->paused()) break;
    presenter_->present(drawFrame_);
  }
  const double seconds = scriptFrameDt_ ? *scriptFrameDt_ : clock_->nextFrame();
  const bool shown = !watchBar_->skipping() && ++watchedFrames_ % static_cast<unsigned>(watchBar_->speed()) == 0;
  try {
    engine_->frame(seconds, replayed, [this, shown] {
      if (shown) presenter_->present(drawFrame_);
    });
  } catch (const engine::LoadError& e) {
    engine_->log().error(e.what());
    endReason_ = "error";
    return;
  }
  if (audioToOpen_) openAudio();
  if (engine_->quitRequested())
    endReason_ = "quit";
  else if (options_.maxFrames && static_cast<long long>(engine_->frameCount()) >= *options_.maxFrames)
    endReason_ = "max-frames";
}

void App::runFrame(const engine::InputEvents& scripted) {
  if (finished()) return;
  if (watching_ && watchBar_) return runWatchedFrame(scripted);
  const double cpuAtStart = options_.stats ? threadCpuMs() : 0.0;
  engine::InputEvents events;
  presenter_->pollInput(scripted, events);
  // The notice of a run that cannot be watched takes the first tap or key, and goes.
  if (watchBar_ && watchBar_->refused() && std::any_of(events.begin(), events.end(), [](const engine::InputEvent& e) {
        return e.kind == engine::InputEvent::Kind::PointerDown || e.kind == engine::InputEvent::Kind::KeyDown;
      })) {
    watchBar_.reset();
    events.clear();
  }
  bot_->addInput(events);
  const double measured = scriptFrameDt_ ? *scriptFrameDt_ : clock_->nextFrame();
  const double seconds = recording_ ? recording_->frameDuration(measured) : measured;
  try {
    engine_->frame(seconds, events, [this] {
      if (options_.traceFrames) writeSnapshot();
      if (presenter_->present(drawFrame_) && !firstFramePresented_) {
        firstFramePresented_ = true;
        firstFrameMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
      }
    });
  } catch (const engine::LoadError& e) {
    engine_->log().error(e.what());
    endReason_ = "error";
    return;
  }
  recordFrame(seconds, events);
  if (audioToOpen_) openAudio();
  if (options_.stats) frameCpuMs_.push_back(threadCpuMs() - cpuAtStart);
  if (engine_->quitRequested())
    endReason_ = "quit";
  else if (options_.maxFrames && static_cast<long long>(engine_->frameCount()) >= *options_.maxFrames)
    endReason_ = "max-frames";
}

bool App::finished() const { return !endReason_.empty(); }

std::string App::sessionReplay() const { return recording_ ? recording_->text() : std::string(); }

nlohmann::ordered_json App::state() { return engine::headless::stateEvent(*engine_, reportGameState); }

void App::writeSnapshot() {
  if (!trace_.enabled()) return;
  nlohmann::ordered_json event = state();
  nlohmann::ordered_json line{{"event", "state"}};
  for (auto& [key, value] : event.items()) line[key] = value;
  trace_.writeEvent(*engine_, line);
}

bool App::screenshot(const std::string& path, std::string& error) {
  return presenter_->screenshot(drawFrame_, path, error);
}

std::optional<engine::Vec2> App::buttonCenter(const std::string& name) const {
  for (engine::GameObject* o : engine_->activeObjects())
    if (o->name() == name && o->button()) return o->button()->rect.center();
  return std::nullopt;
}

int App::finish(int status, const std::string& reason) {
  if (options_.stats && !frameCpuMs_.empty()) {
    std::vector<double> sorted = frameCpuMs_;
    std::sort(sorted.begin(), sorted.end());
    std::fprintf(stderr, "stats: frames=%zu cpu_ms_median=%.3f cpu_ms_p95=%.3f first_frame_ms=%.1f\n", sorted.size(),
                 sorted[sorted.size() / 2], sorted[sorted.size() * 95 / 100], firstFrameMs_);
  }
  if (!options_.screenshot.empty()) {
    std::string error;
    if (!screenshot(options_.screenshot, error)) {
      std::fprintf(stderr, "brickfall: %s\n", error.c_str());
      status = 1;
    }
  }
  if (recording_ && !options_.record.empty()) {
    std::string error;
    if (!recording_->write(options_.record, error)) {
      std::fprintf(stderr, "brickfall: %s\n", error.c_str());
      status = 1;
    }
  }
  engine_->shutdown();
  // What the watched run came to, to set beside the row it was watched from.
  if (watching_) trace_.write(*engine_, "watched", {{"run", options_.watch}, {"score", gameScore()}});
  trace_.write(*engine_, "end", {{"reason", reason}, {"frames", engine_->frameCount()}});
  return status;
}
