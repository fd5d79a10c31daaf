#include "app/app.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/build_identity.h"
#include "app/carried_state.h"
#include "app/recording.h"
#include "bot/autoplay_bot.h"
#include "game/demo_report.h"
#include "game/finished_game.h"
#include "game/game_behaviours.h"
#include "game/game_state_report.h"
#include "game/game_wide_state.h"
#include "platform/ads/house_ad_client.h"
#include "platform/assets/scene_loader.h"
#include "platform/gameservices/local_game_services.h"
#include "platform/gameservices/scoreboard_client.h"
#include "platform/gameservices/scoreboard_transport.h"
#include "platform/headless/headless_backend.h"
#include "services/full_screen_switch.h"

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

// Frames of a watched run that "Next level" runs unshown in one frame of the loop: a
// minute of the game at 60 frames a second, and a few milliseconds of work, so that the
// page (which must hand every frame back to the browser) stays responsive.
constexpr int kSkippedFramesAtOnce = 240;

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

// One game in the process: the engine with the game on it and the clients it talks to.
// The player's game is one; a run being watched is another, fresh one.
struct App::Game {
  std::unique_ptr<ReplayFolder> replayFolder;  // a watched replay's own data folder
  std::unique_ptr<ads::HouseAdClient> ads;
  std::unique_ptr<gameservices::LocalGameServices> services;
  gameservices::SocialPlatformSlot social;
  DailyCalendar calendar;
  ShareTarget shareTarget;
  FullScreenControl fullScreen;     // the window's switch for the player's game; none for a watched run
  std::uint64_t dailyGameSeed = 0;  // with --daily or a daily replay: the game's seed
  std::unique_ptr<engine::Engine> engine;
  // This game's process-wide state while the other game plays.
  GameWideState aside;

  ~Game() {
    // The engine's objects hold handles to the clients' ads; let them go first.
    engine.reset();
  }
};

// The run being watched: asked for, then read, then played in its own game.
struct App::Watch {
  Watch(std::string run, std::uint64_t number) : run(std::move(run)), number(number), bar(watchedRunOwner(this->run)) {}
  std::string run;                  // the file or address
  std::uint64_t number;             // which request of the run this is
  std::optional<std::string> text;  // the replay, once read
  std::string error;                // why it cannot be read
  Options options;                  // its game's, from the replay's start
  engine::headless::Script script;  // the replay
  std::unique_ptr<WatchedHost> host;
  std::unique_ptr<Game> game;
  std::optional<double> frameDt;  // the replay's frame duration
  bool over = false;              // the replay has played to its end: its last frame stays
  bool shown = false;             // the frame being run is presented
  WatchBar bar;
};

// What the watched replay's script drives: the watched game's frames.
class App::WatchedHost final : public engine::headless::ScriptHost {
 public:
  WatchedHost(App& app, Watch& watch) : app_(app), watch_(watch) {}
  void runFrame(const engine::InputEvents& events) override { app_.runWatchedGameFrame(events); }
  bool finished() const override { return engine().quitRequested(); }
  double runTime() const override { return engine().uptime(); }
  std::string currentScene() const override { return engine().currentScene(); }
  nlohmann::ordered_json state() override { return engine::headless::stateEvent(engine(), reportGameState); }
  void writeSnapshot() override { app_.writeSnapshot(); }
  bool screenshot(const std::string& path, std::string& error) override { return app_.screenshot(path, error); }
  // The watched game is the one shown while it runs.
  std::optional<engine::Vec2> buttonCenter(const std::string& name) const override { return app_.buttonCenter(name); }
  void requestQuit() override { engine().quit(); }
  void setFrameDuration(std::optional<double> seconds) override { watch_.frameDt = seconds; }
  std::optional<double> frameDuration() const override { return watch_.frameDt; }
  void holdBackWork(std::uint64_t number) override { engine().mainThread().holdBack(number); }

 private:
  engine::Engine& engine() const { return *watch_.game->engine; }
  App& app_;
  Watch& watch_;
};

App::App(Options options, MediaBackends* media)
    : options_(std::move(options)), started_(std::chrono::steady_clock::now()), media_(media) {}

App::~App() {
  watch_.reset();
  player_.reset();
}

engine::Engine& App::engine() { return *player_->engine; }
double App::runTime() const { return player_->engine->uptime() + watchSeconds_; }
void App::requestQuit() { player_->engine->quit(); }
void App::holdBackWork(std::uint64_t number) { player_->engine->mainThread().holdBack(number); }

App::Game& App::shownGame() const { return watch_ && watch_->game ? *watch_->game : *player_; }

engine::Engine& App::shownEngine() const { return *shownGame().engine; }

void App::setUpDaily(Game& game, Options& options, bool replay) {
  game.calendar.today = !options.today.empty()
                            ? options.today
                            : utcDate(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
  if (!options.daily) return;
  if (options.daily->empty()) options.daily = game.calendar.today;
  // The day's game is on the day's seed; a replay's is on the seed it names, which the
  // scoreboard checks.
  game.calendar.today = *options.daily;
  game.dailyGameSeed = replay && options.seed ? *options.seed : dailySeed(*options.daily);
  options.scene = "SampleScene";
}

std::unique_ptr<App::Game> App::makeGame(Options& options, bool player) {
  auto game = std::make_unique<Game>();
  Game& g = *game;
  // A recorded session needs its seed: one from the clock unless it was given.
  if (!options.seed)
    options.seed = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  engine::EngineConfig config;
  config.settingsPath = options.prefs;
  config.seed = options.seed;
  const std::string& assetsDir = options.assetsDir;
  g.engine = std::make_unique<engine::Engine>(config, std::make_unique<engine::SceneLoader>(assetsDir, registry_));
  engine::Engine& eng = *g.engine;
  setUpDaily(g, options, !player || replaying_);
  if (options.verbose) eng.log().setConsoleLevel(engine::LogLevel::Info);
  eng.log().setListener([this, &eng](engine::LogLevel level, const std::string& text) {
    trace_.write(eng, "log", {{"level", engine::logLevelName(level)}, {"text", text}});
  });
  if (!options.headless) {
    if (player_ && !player_->engine->canQuit()) eng.quitLoadsScene(options.scene);
    // A display paces these frames, so none waits for late background work; headless
    // frames do, so that every result lands at its due game time and runs repeat.
    eng.mainThread().setLateWork(engine::MainThreadQueue::LateWork::Defer);
  }
  if (audio_) eng.setAudioOutput(audio_.get());
  eng.onEvent = [this, &eng](const engine::GameEvent& event) { trace_.write(eng, event); };
  // Every game begins in a physics world of its own, so that its replay, which plays it
  // alone, meets the same world; what else the games before it left is written down.
  eng.onSceneChanging = [this, &eng, player](const std::string& from, const std::string& to) {
    if (!startsGame(from, to)) return;
    eng.renewPhysics();
    if (player && recording_) gameStartedInFrame_ = gameStart();
  };

  ads::HouseAdConfig adConfig{assetsDir, settingNumber(eng, "adLatencySeconds", 1.5, kLatencySeconds),
                              settingNumber(eng, "adFillPercent", 100.0, {0.0, 100.0}) / 100.0};
  for (const engine::DataConfig::HouseAd& ad : eng.houseAds())
    adConfig.callsToAction.push_back({ad.creative, ad.link, ad.callToAction});
  adConfig.fileArrived = arrivingFiles_.arrived;
  g.ads = std::make_unique<ads::HouseAdClient>(
      adConfig, eng.mainThread(), [&eng] { return eng.time(); }, eng.makeRandom(),
      [this, &eng](std::string_view what) {
        trace_.write(eng, "ad", {{"what", what}});
      },
      [this, &eng](const std::string& link) {
        trace_.write(eng, "link", {{"url", link}});
        if (presenter_) presenter_->openLink(link);
      });
  eng.provide<ads::AdsClient>(g.ads.get());
  eng.addOverlay(g.ads.get());

  const std::string dataDir = dataFolder(options);
  gameservices::LocalServicesConfig servicesConfig{
      (std::filesystem::path(dataDir.empty() ? "." : dataDir) / "leaderboard.sqlite3").string(),
      playerName(eng.settings()), settingNumber(eng, "servicesLatencySeconds", 0.3, kLatencySeconds)};
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(servicesConfig.databasePath).parent_path(), ec);
  g.services = std::make_unique<gameservices::LocalGameServices>(
      servicesConfig, eng.mainThread(), [&eng] { return eng.time(); }, eng.log(),
      [this, &eng, player](std::string_view what, bool ok) {
        trace_.write(eng, "services", {{"what", what}, {"ok", ok}});
        // What the device's leaderboard answered, which a replay cannot ask it again.
        if (what == "report" && player && recording_)
          recording_->command(std::string("services reported ") + (ok ? "ok" : "fail"));
      });
  const std::string highscores = eng.deploymentSetting("leaderboard_highscores").value_or("");
  g.services->setBoardTabs({{highscores, "All time", "Leaderboard", ""},
                            {dailyBoardId(g.calendar.today), "Today", "Daily " + g.calendar.today, g.calendar.today}});
  // A replay's folder keeps none, but lists them all the same: the tabs it taps are the
  // recorded session's.
  g.services->setKeptGames([replays = (std::filesystem::path(dataDir.empty() ? "." : dataDir) / "replays").string()] {
    return keptGamesBestFirst(replays);
  });
  // A watched run's taps on a row are the run's own; they start no watch of their own.
  if (player)
    g.services->setWatchRequestHandler([this, &eng](const std::string& run) {
      trace_.write(eng, "watch", {{"run", run}});
      startWatching(run);
    });
  eng.provide<gameservices::GameServicesClient>(g.services.get());
  eng.provide<gameservices::SocialPlatformSlot>(&g.social);
  eng.addOverlay(g.services.get());

  // The session's generators start again from the day's seed, as in a run started on it.
  g.calendar.begin = [&g](const std::string& date) {
    DailyRun::seed = dailySeed(date);
    g.engine->reseedRandom(DailyRun::seed);
  };
  eng.provide<DailyCalendar>(&g.calendar);
  g.shareTarget.share = [this, &eng](const std::string& text) {
    trace_.write(eng, "share", {{"text", text}});
    std::string why;
    if (windowShare_ && !windowShare_(text, why)) eng.log().warning("could not share the result: " + why);
  };
  eng.provide<ShareTarget>(&g.shareTarget);
  eng.provide<FullScreenControl>(&g.fullScreen);
  return game;
}

bool App::startGame(Game& game, const Options& options, const engine::headless::Script& script,
                    const std::string& source, std::string& error) {
  if (options.daily) {
    // As a daily game begun from the menu: the game's generators start from its seed.
    DailyRun::date = *options.daily;
    DailyRun::seed = game.dailyGameSeed;
    game.engine->reseedRandom(game.dailyGameSeed);
  }
  if (!takeUpCarriedState(script.start().carried, source, *game.engine, *game.ads, error)) return false;
  if (options.level) startAtLevel(*options.level);
  game.engine->startScene(options.scene);
  return true;
}

bool App::setUp(std::string& error) {
  const std::string& assetsDir = options_.assetsDir;
  registerGameBehaviours(registry_);
  // A windowed game's trace goes out line by line, so another terminal can follow it live.
  if (!options_.trace.empty() && !trace_.open(options_.trace, error, !options_.headless)) return false;
  // Before the window and the sound open, so that what they say is in the trace too.
  player_ = makeGame(options_, true);
  engine::Engine& eng = *player_->engine;
  if (!assetsCheckWaits_) eng.validateAssets();
  // The game reads these during play: a number in their place stops the game here.
  for (const char* key : {"interstitialAdUnitId", "leaderboard_highscores", "scoreboardUrl"})
    eng.deploymentSetting(key);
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
    player_->fullScreen.toggle = std::move(window.toggleFullscreen);
    // Reaching a sound server, or trying every driver where there is none (0.1 s), is
    // no reason to keep the first frame off the screen: the sound opens after it.
    audioToOpen_ = true;
  }
  drawFrame_ = [this](engine::DrawList& out) {
    shownEngine().draw(out);
    if (watch_ && (watch_->game || watch_->bar.refused())) watch_->bar.draw(out);
  };
  eng.onSceneLoaded = [this](const std::string& scene) {
    trace_.write(*player_->engine, "scene", {{"name", scene}});
    if (isFinishingScene(scene)) gameFinishedInFrame_ = true;
    if (options_.demoReport && demoReport_.sceneLoaded(*player_->engine, scene)) player_->engine->quit();
  };

  bot_ = std::make_unique<AutoplayBot>(eng, options_.botSkill);
  bot_->setEnabled(options_.autoplay);
  const std::string dataDir = dataFolder(options_);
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
  start.settings = player_->engine->settings().allInts();
  for (const char* key : kPlaySettings)
    if (const auto value = player_->engine->settings().getText(key)) start.textSettings[key] = *value;
  start.daily = daily;
  start.today = player_->calendar.today;
  start.frameDt = options_.frameDt;
  start.measuredFrames = !options_.headless;
  // A replay recorded again begins where the one it plays began.
  for (const engine::headless::ScriptLine& line : script_.start().carried) {
    std::string words;
    for (const std::string& word : line.args) words += (words.empty() ? "" : " ") + word;
    start.carried.push_back(words);
  }
  return start;
}

engine::headless::ReplayStart App::gameStart() {
  // A daily game is on its day's seed, from level 1.
  const bool daily = DailyRun::playing();
  engine::headless::ReplayStart start = replayStart(daily ? DailyRun::seed : *options_.seed, "SampleScene",
                                                    daily ? std::nullopt : std::optional(gameLevel()), DailyRun::date);
  start.carried = carriedState(*player_->engine, *player_->ads);
  return start;
}

void App::setUpRecording(const std::string& dataDir) {
  engine::Engine& eng = *player_->engine;
  if (replaying_ && options_.record.empty()) return;
  // Playing a replay keeps no game of its own and sends none.
  keptReplaysDir_ = replaying_ ? "" : (std::filesystem::path(dataDir) / "replays").string();
  recording_ =
      std::make_unique<SessionRecording>(replayStart(options_.daily ? player_->dailyGameSeed : *options_.seed,
                                                     options_.scene, options_.level, options_.daily.value_or("")),
                                         keptReplaysDir_, eng.mainThread(), eng.log());
  const std::string url =
      options_.scoreboard.empty() ? eng.deploymentSetting("scoreboardUrl").value_or("") : options_.scoreboard;
  if (replaying_ || url.empty()) return;
  scoreboard_ = std::make_unique<gameservices::ScoreboardClient>(
      gameservices::ScoreboardConfig{url, (std::filesystem::path(dataDir) / "outbox").string(),
                                     (std::filesystem::path(dataDir) / "scoreboard.key").string()},
      eng.mainThread(), [&eng] { return eng.time(); }, eng.log());
  player_->services->setServedBoards(scoreboard_.get());
}

void App::openAudio() {
  audioToOpen_ = false;
  std::string error;
  audio_ = media_->openAudio(error);
  if (!audio_) {
    player_->engine->log().warning("no sound: " + error);
    return;
  }
  player_->engine->setAudioOutput(audio_.get());
  if (watch_ && watch_->game) watch_->game->engine->setAudioOutput(audio_.get());
}

void App::recordFrame(double seconds, const engine::InputEvents& events) {
  engine::Engine& eng = *player_->engine;
  const std::vector<std::uint64_t> late = eng.mainThread().takeDeferred();
  const bool finished = std::exchange(gameFinishedInFrame_, false);
  if (!recording_) return;
  recording_->frame(seconds, events, late);
  if (gameStartedInFrame_) recording_->gameStarted(*std::exchange(gameStartedInFrame_, std::nullopt));
  const auto score = finished ? finishedGameScore(eng) : std::nullopt;
  if (!score) return;
  const std::string leaderboard = eng.deploymentSetting("leaderboard_highscores").value_or("");
  const bool toScoreboard = scoreboard_ && !leaderboard.empty();
  FinishedGame game = recording_->gameFinished(*score, toScoreboard);
  // A daily game is signed over its date's board, where it alone counts.
  if (toScoreboard)
    scoreboard_->submit({player_->services->localUserName(),
                         DailyRun::playing() ? dailyBoardId(DailyRun::date) : leaderboard, game.score,
                         std::move(game.replay), DailyRun::date});
}

void App::addScriptCommands(engine::headless::Script& script, const std::function<Game&()>& game, bool player) {
  using Args = std::vector<std::string>;
  // Commands that act between frames go into the recording where they acted.
  auto record = [this, player](const std::string& command, const Args& a) {
    if (!player || !recording_) return;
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
                             [game, record](const Args& a) {
                               record("ad", a);
                               ads::HouseAdClient& ads = *game().ads;
                               if (a[0] == "close")
                                 ads.closeShown();
                               else if (a[0] == "fill")
                                 ads.setFill(a[1] == "on");
                               else
                                 ads.setLatency(*engine::headless::scriptNumber(a[1]));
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
                       [game, record](const Args& a) {
                         gameservices::LocalGameServices& services = *game().services;
                         if (a[0] != "reported") record("services", a);  // the outcome records itself
                         if (a[0] == "close")
                           services.closeDisplay();
                         else if (a[0] == "signin")
                           services.setSignInOutcome(onOff(a[1]));
                         else if (a[0] == "auth")
                           services.setAuthOutcome(onOff(a[1]));
                         else if (a[0] == "reported")
                           services.setNextReportOutcome(onOff(a[1]));
                         else
                           services.setReportOutcome(onOff(a[1]));
                       }});
  // The bot plays the player's game only; a replay holds its input, not the bot.
  if (!player) return;
  script.addExtension("autoplay", {[oneOf](const Args& a) -> std::string {
                                     return oneOf(a, {"on", "off"}) ? "" : "autoplay takes on or off";
                                   },
                                   [this](const Args& a) { bot_->setEnabled(a[0] == "on"); }});
}

std::optional<int> App::begin() {
  std::string error;
  const bool haveScript = !scriptText_.empty() || !options_.script.empty();
  try {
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
    if (!options_.watch.empty() && !resolveKeptRun(error)) {
      std::fprintf(stderr, "brickfall: %s\n", error.c_str());
      return 1;
    }
    addScriptCommands(
        script_, [this]() -> Game& { return *player_; }, true);
    if (haveScript && (!script_.parse(scriptText_, scriptSource_, error) ||
                       !applyScriptStart(script_.start(), scriptSource_, options_, replayFolder_, error))) {
      std::fprintf(stderr, "brickfall: %s\n", error.c_str());
      return 2;
    }
    replaying_ = script_.start().build.has_value();
    if (!setUp(error)) {
      std::fprintf(stderr, "brickfall: %s\n", error.c_str());
      return 1;
    }
    if (script_.takesScreenshots() || !options_.screenshot.empty()) presenter_->keepShownFrames();
    if (!startGame(*player_, options_, script_, scriptSource_, error)) {
      std::fprintf(stderr, "brickfall: %s\n", error.c_str());
      return 2;
    }
    gameFinishedInFrame_ = false;  // a run that starts in a finishing scene has finished no game
    if (!options_.watch.empty()) {
      watchFromStart_ = true;
      startWatching(options_.watch);
      // A file is read at once: what cannot be watched stops a headless run before its first frame.
      if (watch_ && (watch_->text || !watch_->error.empty())) beginWatching();
      if (failedStatus_) return *failedStatus_;
    }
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
    if (status != 0) {
      std::fprintf(stderr, "brickfall: %s\n", error.c_str());
      trace_.write(*player_->engine, "log", {{"level", "error"}, {"text", error}});
      return finish(status, "error");
    }
    return finish(0, "script");
  }
  while (!finished()) runFrame({});
  return end();
}

int App::end() { return finish(failedStatus_ ? *failedStatus_ : endReason_ == "error" ? 1 : 0, endReason_); }

bool App::resolveKeptRun(std::string& error) {
  const auto rank = keptRunRank(options_.watch);
  if (!rank) return true;
  const std::string dir = dataFolder(options_);
  const auto kept = keptRunsBestFirst((std::filesystem::path(dir.empty() ? "." : dir) / "replays").string());
  if (*rank > kept.size()) {
    error = "--watch " + options_.watch + ": " + std::to_string(kept.size()) + " finished games are kept";
    return false;
  }
  options_.watch = kept[*rank - 1];
  return true;
}

void App::startWatching(const std::string& fileOrUrl) {
  if (watch_ && !watch_->bar.refused()) return;
  watch_ = std::make_unique<Watch>(fileOrUrl, ++watchesAsked_);
  if (!isRunAddress(fileOrUrl)) {
    watch_->text = readRunFile(fileOrUrl, watch_->error);
    return;
  }
  engine::Engine& eng = *player_->engine;
  gameservices::prepareScoreboardTransport();
  gameservices::getFromScoreboard(eng.mainThread(), eng.time(), fileOrUrl,
                                  [this, asked = watch_->number](const gameservices::ScoreboardAnswer& answer) {
                                    if (!watch_ || watch_->number != asked) return;  // left before it came
                                    if (answer.status == 200)
                                      watch_->text = answer.body;
                                    else
                                      watch_->error =
                                          "cannot fetch the run to watch from " + watch_->run + ": " +
                                          (answer.status ? "status " + std::to_string(answer.status) : answer.error);
                                  });
}

void App::beginWatching() {
  Watch& w = *watch_;
  std::string error = w.error;
  w.options.headless = options_.headless;
  w.options.assetsDir = options_.assetsDir;
  w.options.verbose = options_.verbose;
  std::unique_ptr<ReplayFolder> folder;
  addScriptCommands(
      w.script, [&w]() -> Game& { return *w.game; }, false);
  if (error.empty() && w.script.parse(*w.text, w.run, error)) {
    if (!w.script.start().build)
      error = w.run + " is not a replay: it does not begin with a build line";
    else
      applyScriptStart(w.script.start(), w.run, w.options, folder, error);
  }
  w.text.reset();  // the script keeps its own copy
  if (error.empty()) {
    swapGames();
    try {
      w.game = makeGame(w.options, false);
      w.game->replayFolder = std::move(folder);
      // The viewer's sound switch holds, whatever the recorded player's was.
      w.game->engine->setSoundOn(player_->engine->soundOn());
      w.host = std::make_unique<WatchedHost>(*this, w);
      w.game->engine->onSceneLoaded = [this, &w](const std::string& scene) {
        trace_.write(*w.game->engine, "scene", {{"name", scene}});
        if (scene == "LevelUp" || isFinishingScene(scene)) w.bar.levelBegan();
      };
      if (startGame(*w.game, w.options, w.script, w.run, error)) return;
      w.game.reset();
      swapGames();
    } catch (const engine::LoadError& e) {
      error = e.what();
      w.game.reset();
      swapGames();
    }
  }
  if (watchFromStart_ && options_.headless) {
    // Nothing to watch: the run has nothing left to do.
    std::fprintf(stderr, "brickfall: %s\n", error.c_str());
    failedStatus_ = w.error.empty() ? 2 : 1;
    endReason_ = "error";
    return;
  }
  player_->engine->log().error(error);
  w.bar.refuse(error);
}

void App::swapGames() { player_->aside.swapWithGame(); }

void App::stopWatching() {
  if (watch_->game) {
    swapGames();
    // The watched game's state goes before its clients, whose interstitial it holds.
    player_->aside = GameWideState();
  }
  watch_.reset();
}

void App::runWatchingFrame(const engine::InputEvents& scripted) {
  Watch& w = *watch_;
  const double seconds = scriptFrameDt_ ? *scriptFrameDt_ : clock_->nextFrame();
  watchSeconds_ += seconds;
  ++loopFrames_;
  engine::InputEvents viewer;
  presenter_->pollInput(scripted, viewer);
  const WatchBar::Action action = w.bar.handle(viewer);
  if (action != WatchBar::Action::None) {
    stopWatching();
    // Closing the window while watching closes the game.
    if (action == WatchBar::Action::Quit) player_->engine->quit();
    return;
  }
  if (options_.traceFrames) writeSnapshot();
  const int frames = w.over || w.bar.paused() ? 0 : w.bar.skipping() ? kSkippedFramesAtOnce : w.bar.speed();
  for (int i = 0; i < frames && !w.over; ++i) {
    int status = 0;
    std::string error;
    // The last frame of the batch is shown, unless the bar still runs on to the next level.
    w.shown = i + 1 == frames && !w.bar.skipping();
    if (!w.script.step(*w.host, status, error)) watchedRunOver(status, error);
    if (!watch_ || finished()) return;
  }
  if (frames == 0 || w.bar.skipping() || w.over) presenter_->present(drawFrame_);
  if (audioToOpen_) openAudio();
  if (options_.maxFrames && loopFrames_ >= *options_.maxFrames) endReason_ = "max-frames";
}

void App::runWatchedGameFrame(const engine::InputEvents& replayed) {
  Watch& w = *watch_;
  engine::Engine& eng = *w.game->engine;
  try {
    eng.frame(w.frameDt.value_or(w.options.frameDt), replayed, [this, &w] {
      if (w.shown) presenter_->present(drawFrame_);
    });
  } catch (const engine::LoadError& e) {
    watchedRunOver(1, e.what());
  }
  w.shown = false;
}

void App::watchedRunOver(int status, const std::string& error) {
  Watch& w = *watch_;
  engine::Engine& eng = *w.game->engine;
  if (status != 0) eng.log().error(error);
  // What the watched run came to, to set beside the row it was watched from.
  trace_.write(eng, "watched", {{"run", w.run}, {"score", gameScore()}, {"frames", eng.frameCount()}});
  w.over = true;
  w.bar.runOver();
  // A headless --watch ends with the run; in a window its last frame stays until Leave.
  if (watchFromStart_ && options_.headless) endReason_ = status == 0 ? "script" : "error";
}

void App::runFrame(const engine::InputEvents& scripted) {
  if (finished()) return;
  if (assetsCheckWaits_ && loopFrames_ > 0) {
    assetsCheckWaits_ = false;
    try {
      player_->engine->validateAssets();
    } catch (const engine::LoadError& e) {
      stopWithError(e.what());
      return;
    }
  }
  // A run to watch begins between two frames, never inside one, and only once every
  // file it may read is in: it must not wait on one that its recording did not.
  const bool filesIn = !arrivingFiles_.allArrived || arrivingFiles_.allArrived();
  if (watch_ && !watch_->game && !watch_->bar.refused() && (watch_->text || !watch_->error.empty()) && filesIn) {
    beginWatching();
    if (finished()) return;
  }
  if (watch_ && watch_->game) return runWatchingFrame(scripted);
  engine::Engine& eng = *player_->engine;
  const double cpuAtStart = options_.stats ? threadCpuMs() : 0.0;
  engine::InputEvents events;
  presenter_->pollInput(scripted, events);
  // The notice of a run that cannot be watched takes the first tap or key, and goes.
  if (watch_ && watch_->bar.refused() && std::any_of(events.begin(), events.end(), [](const engine::InputEvent& e) {
        return e.kind == engine::InputEvent::Kind::PointerDown || e.kind == engine::InputEvent::Kind::KeyDown;
      })) {
    watch_.reset();
    events.clear();
  }
  bot_->addInput(events);
  const double measured = scriptFrameDt_ ? *scriptFrameDt_ : clock_->nextFrame();
  const double seconds = recording_ ? recording_->frameDuration(measured) : measured;
  ++loopFrames_;
  try {
    eng.frame(seconds, events, [this] {
      if (options_.traceFrames) writeSnapshot();
      if (presenter_->present(drawFrame_) && !firstFramePresented_) {
        firstFramePresented_ = true;
        firstFrameMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
      }
    });
  } catch (const engine::LoadError& e) {
    stopWithError(e.what());
    return;
  }
  recordFrame(seconds, events);
  if (audioToOpen_) openAudio();
  if (options_.stats) frameCpuMs_.push_back(threadCpuMs() - cpuAtStart);
  if (eng.quitRequested())
    endReason_ = "quit";
  else if (options_.maxFrames && loopFrames_ >= *options_.maxFrames)
    endReason_ = "max-frames";
}

bool App::finished() const { return !endReason_.empty(); }

void App::stopWithError(const std::string& error) {
  player_->engine->log().error(error);
  failure_ = error;
  endReason_ = "error";
}

std::string App::sessionReplay() const { return recording_ ? recording_->text() : std::string(); }

nlohmann::ordered_json App::state() {
  nlohmann::ordered_json event = engine::headless::stateEvent(shownEngine(), reportGameState);
  if (watch_ && (watch_->game || watch_->bar.refused())) {
    nlohmann::ordered_json watching{{"run", watch_->run}};
    if (watch_->bar.refused()) {
      watching["refused"] = watch_->bar.refusal();
    } else {
      watching["paused"] = watch_->bar.paused();
      watching["speed"] = watch_->bar.speed();
      watching["over"] = watch_->over;
      watching["controls"] = watch_->bar.controlsShown();
    }
    event["watching"] = watching;
  }
  if (const auto shown = shownGame().services->shownBoard()) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const gameservices::ShownBoard::Row& row : shown->rows)
      rows.push_back({{"row", row.label}, {"score", row.score}});
    event["board"] = {{"title", shown->title}, {"rows", std::move(rows)}, {"line", shown->line}};
  }
  return event;
}

void App::writeSnapshot() {
  if (!trace_.enabled()) return;
  nlohmann::ordered_json event = state();
  nlohmann::ordered_json line{{"event", "state"}};
  for (auto& [key, value] : event.items()) line[key] = value;
  trace_.writeEvent(shownEngine(), line);
}

bool App::screenshot(const std::string& path, std::string& error) {
  return presenter_->screenshot(drawFrame_, path, error);
}

std::optional<engine::Vec2> App::buttonCenter(const std::string& name) const {
  for (engine::GameObject* o : shownEngine().activeObjects())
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
  // The player's game ends as it was, whatever was watched last.
  if (watch_) stopWatching();
  if (recording_ && !options_.record.empty()) {
    std::string error;
    if (!recording_->write(options_.record, error)) {
      std::fprintf(stderr, "brickfall: %s\n", error.c_str());
      status = 1;
    }
  }
  player_->engine->shutdown();
  trace_.write(*player_->engine, "end", {{"reason", reason}, {"frames", loopFrames_}});
  return status;
}
