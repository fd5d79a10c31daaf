// The engine context: the object world, scenes, the frame loop, physics, time,
// input, delayed invocation, settings, log, random numbers and audio. Behaviours reach
// every engine service through it. It knows nothing of the game running on it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/audio.h"
#include "platform/core/draw_list.h"
#include "platform/core/input_events.h"
#include "platform/core/log.h"
#include "platform/core/main_thread_queue.h"
#include "platform/core/overlay.h"
#include "platform/core/random.h"
#include "platform/engine/asset_library.h"
#include "platform/engine/camera.h"
#include "platform/engine/game_event.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input_state.h"
#include "platform/engine/object_table.h"
#include "platform/engine/registry.h"
#include "platform/engine/settings.h"
#include "platform/physics/physics_world.h"

namespace engine {

struct EngineConfig {
  std::string settingsPath;  // empty: userDataDir()/settings.json
  std::optional<std::uint64_t> seed;
  double fixedStep = 0.02;
  // A frame runs every physics step its duration holds, so the ball moves as far as the
  // clock goes: up to this many, a whole frame of the longest any backend gives (1 s:
  // headless `--frame-dt`, a replay's `frames-us`; a window's frames stop at 0.1 s).
  // Beyond it the rest is dropped rather than let a slow frame grow the next one.
  int maxStepsPerFrame = 50;
};

class Engine {
 public:
  // The assets' data config (layers, settings) takes effect at once.
  Engine(EngineConfig config, std::unique_ptr<AssetLibrary> assets);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const EngineConfig& config() const { return config_; }

  // --- Scenes -------------------------------------------------------------
  // Loads the first scene at once (throws LoadError).
  void startScene(const std::string& name);
  // Replaces the current scene at the end of the frame; the last request wins.
  void loadScene(const std::string& name) { pendingScene_ = name; }
  const std::string& currentScene() const { return currentScene_; }
  // Whether a scene load has been asked for in this frame (it happens at the frame's end).
  bool sceneLoadPending() const { return pendingScene_.has_value(); }
  // Reads every data file up front, so broken data stops the game at its start rather
  // than in the middle of play (throws LoadError).
  void validateAssets() { assets_->checkEveryFile(); }
  void keepAcrossLoads(GameObject& object) { object.persistent_ = true; }

  // --- Objects ------------------------------------------------------------
  GameObject* findTagged(std::string_view tag) const;
  std::vector<GameObject*> allTagged(std::string_view tag) const;
  template <class T>
  std::vector<GameObject*> allWithBehaviour() const {
    std::vector<GameObject*> out;
    for (GameObject* o : activeObjects())
      if (o->behaviour<T>()) out.push_back(o);
    return out;
  }
  GameObject* findByName(std::string_view name) const;
  std::vector<GameObject*> activeObjects() const;
  // Every live object, active or not, in creation order.
  std::vector<GameObject*> allObjects() const;
  // A copy of the template at `position`, with no rotation; its creation routines
  // have run when this returns.
  GameObject* spawn(const Template& source, Vec3 position);
  // Takes effect at the end of the frame.
  void destroy(GameObject& object);
  Template* findTemplate(const std::string& name);
  SpriteRef sprite(const std::string& name);

  // --- Frame loop ---------------------------------------------------------
  // Runs one frame of `dt` seconds with the input that arrived since the last one.
  // `beforeEndOfFrame` is where the frame is shown or traced: after every routine of
  // the frame and before its end (deferred destruction, a scene load), so what it sees
  // is what the frame's routines left, the last frame of a scene included.
  void frame(double dt, const InputEvents& events, const std::function<void()>& beforeEndOfFrame = {});
  // Appends what the current frame shows.
  void draw(DrawList& out) const;
  // Ends the run: quit routines of the active objects, then every object is disabled
  // and destroyed. The app calls it once, before the services go away.
  void shutdown();
  bool quitRequested() const { return quitRequested_; }
  void quit() {
    if (quitScene_.empty())
      quitRequested_ = true;
    else
      loadScene(quitScene_);
  }
  // Where the program cannot end (a web page), quitting loads `scene` instead.
  void quitLoadsScene(std::string scene) { quitScene_ = std::move(scene); }
  // Whether quitting ends the program, so a Quit button means what it says.
  bool canQuit() const { return quitScene_.empty(); }

  // --- Pause --------------------------------------------------------------
  // While paused the game clock stands still: no physics, no timers, no delayed calls,
  // no step or frame routines, except on the objects marked to run while paused (the
  // pause screen), which keep their frame routine with the real frame duration and are
  // the only ones whose buttons work. The game is paused by the player (setPaused) or
  // by the platform while the window is away (focus lost). A scene load ends the
  // player's pause: it belonged to the scene left.
  void setPaused(bool paused);
  bool paused() const { return userPaused_ || focusLost(); }
  bool pausedByPlayer() const { return userPaused_; }
  // Away now, or away at some moment of this frame's input: a browser hands over a tab's
  // blur and its focus with no frame between them, and that loss counts all the same.
  bool focusLost() const { return focusLost_ || focusLostThisFrame_; }
  // Also stopped while an overlay that takes the screen from the game shows (an ad).
  bool clockStopped() const;
  // Seconds of every frame run, the clock stopped or not.
  double uptime() const { return uptime_; }
  std::uint64_t frameCount() const { return frameCount_; }

  // --- Time and invocation ------------------------------------------------
  // The frame's duration in frame routines, the step's in physics steps (while paused,
  // the real frame's duration for the objects that run then).
  float tickSeconds() const { return inStep_ ? static_cast<float>(config_.fixedStep) : frameDt_; }
  double time() const { return time_; }
  // Physics time of the frames run that no step has taken yet.
  double stepCarry() const { return accumulator_; }
  // Goes on from where a session's clock stood: the game time and the physics time not
  // yet stepped (a replay that begins part-way through a session).
  void resumeClock(double time, double stepCarry);
  // Runs `method` (registered by name) on `behaviour` after `delay` seconds of game
  // time; dropped if the object is gone by then.
  void callLater(Behaviour& behaviour, const std::string& method, double delay);
  // Calls a registered method now; false if the behaviour has no such method.
  bool call(Behaviour& behaviour, std::string_view method);

  // --- Input, camera, physics ---------------------------------------------
  const InputState& input() const { return input_; }
  Camera& camera() { return camera_; }
  const Camera& camera() const { return camera_; }
  // Named physics layers of the data config; -1 for an unknown name.
  int layerIndex(std::string_view name) const { return assets_->config().layerIndex(name); }
  void setLayersCollide(int a, int b, bool collide) { physics_->setLayersCollide(a, b, collide); }
  bool layersCollide(int a, int b) const { return layers_.collides(a, b); }

  // --- Services -----------------------------------------------------------
  Log& log() { return log_; }
  SettingsStore& settings() { return *settings_; }
  Random makeRandom() { return randomSource_.make(); }
  void reseedRandom(std::uint64_t seed) { randomSource_.reseed(seed); }
  std::uint64_t generatorsMade() const { return randomSource_.made(); }
  void resumeGenerators(std::uint64_t made) { randomSource_.resume(made); }

  // --- Sound --------------------------------------------------------------
  // Prepares a clip of the game's sounds by name; an invalid clip when it cannot, said
  // once per name.
  AudioClip loadClip(const std::string& name);
  // The one path of every one-shot: plays the clip once, mixing with whatever already
  // sounds, and reports a "sound" event naming it. With the sound switched off, or an
  // invalid clip, nothing plays and nothing is reported.
  void play(const AudioClip& clip, float volume = 1.0f);
  // The player's sound switch, kept in the settings store under "sound" (1 on, 0 off,
  // absent on) and read when the first scene starts; setting it writes the store.
  bool soundOn() const { return soundOn_; }
  void setSoundOn(bool on);
  void setAudioOutput(AudioOutput* output) {
    audio_ = output ? output : &silentAudio_;
    clips_.clear();
  }
  AudioOutput& audio() { return *audio_; }
  MainThreadQueue& mainThread() { return mainThread_; }
  void addOverlay(Overlay* overlay) { overlays_.push_back(overlay); }
  bool overlayVisible() const;
  // The deployment settings of the data config, texts and numbers. Asking for one as
  // the other kind, or for a number out of range, throws LoadError naming the file and
  // the field: read them at start.
  std::optional<std::string> deploymentSetting(const std::string& key) const;
  std::optional<double> deploymentNumber(const std::string& key, NumberRange range) const;
  const std::vector<DataConfig::HouseAd>& houseAds() const { return assets_->config().houseAds; }

  // Type-keyed services the app provides to the game (ad client, game services).
  template <class T>
  void provide(T* service) {
    services_[&kServiceKey<T>] = service;
  }
  template <class T>
  T* service() const {
    auto it = services_.find(&kServiceKey<T>);
    return it == services_.end() ? nullptr : static_cast<T*>(it->second);
  }

  // Called after each scene load (trace output).
  std::function<void(const std::string& scene)> onSceneLoaded;
  // Called in a scene load once the scene left (`from`) is torn down, before the objects
  // of `to` are made.
  std::function<void(const std::string& from, const std::string& to)> onSceneChanging;
  // Puts a fresh physics world in place of the current one, whose past (the order in
  // which it hands out its inner ids) would otherwise shape the contacts to come. Only
  // while no object has a body: false, and nothing changes, otherwise.
  bool renewPhysics();
  // Game events worth recording: the trace hears them.
  std::function<void(const GameEvent& event)> onEvent;
  void report(const GameEvent& event) {
    if (onEvent) onEvent(event);
  }

 private:
  friend class GameObject;
  // What GameObject's setters need: its body follows its activity, scale and position.
  void activate(GameObject& object, bool active);
  void rescale(GameObject& object);
  void moveBody(GameObject& object);

  void runStarts(bool pauseScreenOnly = false);
  void physicsStep();
  void dispatchContacts();
  void updatePass();
  void runDueInvocations();
  void updateParticles(GameObject& object);
  void endOfFrame();
  void replaceScene(const std::string& name);
  GameObject* addToWorld(std::unique_ptr<GameObject> object);
  void createBody(GameObject& object);
  std::vector<ColliderDef> scaledColliders(const GameObject& object) const;
  void applyInput(const InputEvents& events);
  bool keyPressed(const std::string& key);
  // Buttons that take input now: the pause screen's while paused, the game's otherwise.
  std::vector<Button*> liveButtons() const;
  bool pressButtons(Vec2 screen);
  void releaseButtons(Vec2 screen);
  void releasePointer();
  void clickButton(const Button& button);
  // In reading order: top to bottom, then left to right.
  std::vector<GameObject*> focusableButtons() const;
  void runPausedFrame();
  // The game's objects, or those of the pause screen.
  void drawLayer(DrawList& out, bool pauseScreen) const;
  void disable(GameObject& object);
  void create(GameObject& object);
  void buildScene(const std::string& name);
  // The active objects (only those with per-step or per-frame work, or of one tag, when
  // asked) in creation order. A kept list is gathered again only once the world has
  // changed since (an object came or went, or was switched on or off), so the passes
  // and the lookups by tag neither scan every object nor allocate in a steady frame.
  enum class Pass { Any, Step, Frame, Tag, Body };
  struct KeptList {
    std::vector<GameObject*> objects;
    std::uint64_t worldVersion = ~std::uint64_t{0};
  };
  void collectActive(std::vector<GameObject*>& out, Pass pass = Pass::Any, std::uint32_t tag = 0) const;
  const std::vector<GameObject*>& kept(KeptList& list, Pass pass, std::uint32_t tag = 0) const;
  const std::vector<GameObject*>* keptTagged(std::string_view tag) const;
  // Tags by number: each distinct tag gets one when its first object joins the world.
  std::uint32_t tagId(const std::string& tag);
  std::optional<std::uint32_t> knownTagId(std::string_view tag) const;

  EngineConfig config_;
  Log log_;
  std::unique_ptr<AssetLibrary> assets_;
  std::shared_ptr<ObjectTable> table_;
  LayerMatrix layers_;
  std::unique_ptr<PhysicsWorld> physics_;
  std::unique_ptr<SettingsStore> settings_;
  RandomSource randomSource_;
  SilentAudio silentAudio_;
  AudioOutput* audio_ = &silentAudio_;
  std::map<std::string, bool> clips_;  // whether the current output could load each one tried
  bool soundOn_ = true;
  MainThreadQueue mainThread_;
  std::vector<Overlay*> overlays_;
  // One object per service type, whose address keys the type's entry: no type
  // information needed (the web build has none).
  template <class T>
  static constexpr char kServiceKey = 0;
  std::map<const void*, void*> services_;

  Camera camera_;
  InputState input_;
  std::string currentScene_;
  std::optional<std::string> pendingScene_;
  std::vector<ObjectId> destroyQueue_;
  std::vector<ObjectId> startQueue_;
  struct Invocation {
    ObjectRef owner;
    std::size_t behaviourIndex;
    std::string method;
    double due;
  };
  std::vector<Invocation> invocations_;
  std::vector<std::string> tagNames_;  // by tag number
  mutable KeptList stepPass_;
  mutable KeptList framePass_;
  mutable KeptList bodies_;
  mutable std::vector<KeptList> tagged_;  // by tag number

  std::uint64_t creationCounter_ = 0;
  std::uint64_t frameCount_ = 0;
  double time_ = 0.0;
  float frameDt_ = 0.0f;
  double accumulator_ = 0.0;
  bool inStep_ = false;
  bool quitRequested_ = false;
  std::string quitScene_;  // empty: quitting ends the run
  bool userPaused_ = false;
  bool focusLost_ = false;
  bool focusLostThisFrame_ = false;
  double uptime_ = 0.0;
  bool pointerOnButton_ = false;  // the pointer went down on a button and is still held
  Vec2 buttonPointer_;
  ObjectRef focused_;  // the button the keys move between and press
};

// Where an arrow key takes the focus from `rects[from]`: the nearest of the others that
// lies in `direction` (a unit step on screen), one in line with it first; none when
// nothing lies that way. Ties go to the earlier rectangle.
std::optional<std::size_t> nearestToward(const std::vector<Rect>& rects, std::size_t from, Vec2 direction);

}  // namespace engine
