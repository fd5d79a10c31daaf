/*
 * Runs the game's world frame by frame: objects live in a table under ids, and scenes, input,
 * physics, contacts, delayed calls and drawing reach them through it. frame() takes the input,
 * starts new objects, runs as many fixed physics steps as the elapsed time covers, then the
 * per-frame routines and the delayed calls that are due. destroy() only queues an object and a
 * pending scene waits; endOfFrame() carries out both, so callbacks can go on using the objects
 * they hold until then. startScene() comes before the first frame, and draw() shows what the last
 * one left.
 */
#include "platform/engine/engine.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Slack for rounding in summed times: a step or delayed call due exactly now is not put off by a
// frame.
constexpr double kTimeEpsilon = 1e-9;
constexpr const char* kSoundSetting = "sound";

std::string defaultSettingsPath() { return userDataDir() + "/settings.json"; }
// Escape, a phone's Back key or a controller's B.
bool isBackKey(const std::string& key);
}  // namespace

Engine::Engine(EngineConfig config, std::unique_ptr<AssetLibrary> assets)
    : config_(std::move(config)),
      assets_(std::move(assets)),
      table_(std::make_shared<ObjectTable>()),
      physics_(std::make_unique<PhysicsWorld>(layers_)),
      randomSource_(config_.seed) {
  settings_ = std::make_unique<SettingsStore>(
      config_.settingsPath.empty() ? defaultSettingsPath() : config_.settingsPath, log_);
  for (auto [a, b] : assets_->config().ignoredLayerPairs) layers_.set(a, b, false);
}

Engine::~Engine() = default;

// A missing key gives nullopt, which callers can treat as "not configured"; a key of the wrong
// kind throws, since that is a mistake in the data.
std::optional<std::string> Engine::deploymentSetting(const std::string& key) const {
  const DataConfig& data = assets_->config();
  auto it = data.settings.find(key);
  if (it == data.settings.end()) return std::nullopt;
  if (it->second.isNumber)
    throw LoadError(data.path + ": field 'settings." + key + "': expected a text, got " + it->second.text);
  return it->second.text;
}

std::optional<double> Engine::deploymentNumber(const std::string& key, NumberRange range) const {
  const DataConfig& data = assets_->config();
  auto it = data.settings.find(key);
  if (it == data.settings.end()) return std::nullopt;
  const std::string at = data.path + ": field 'settings." + key + "': ";
  if (!it->second.isNumber) throw LoadError(at + "expected a number, got \"" + it->second.text + "\"");
  const double value = it->second.number;
  // Written as a negated "inside the range" so that a NaN, which fails both comparisons, is
  // refused too.
  if (!(value >= range.min && value <= range.max))
    throw LoadError(at + "value " + it->second.text + " out of range (between " + shortNumber(range.min) + " and " +
                    shortNumber(range.max) + ")");
  return value;
}

// --- Assets -----------------------------------------------------------------

Template* Engine::findTemplate(const std::string& name) { return &assets_->findTemplate(name); }

// Turns a missing sprite into a logged error and a null reference; drawLayer passes over a
// renderer whose sprite is null, so play goes on.
SpriteRef Engine::sprite(const std::string& name) {
  try {
    return assets_->sprite(name);
  } catch (const FieldError& e) {
    log_.error(e.what());
    return nullptr;
  }
}

// The outcome is kept under the name, failures included: a clip that does not load is tried and
// warned about once, and later calls return an empty clip straight away.
AudioClip Engine::loadClip(const std::string& name) {
  auto known = clips_.find(name);
  if (known == clips_.end()) {
    const auto file = assets_->soundFile(name);
    const bool loaded = file && audio_->loadClip(name, *file);
    if (!loaded) log_.warning("sound \"" + name + "\" could not be loaded");
    known = clips_.emplace(name, loaded).first;
  }
  return known->second ? AudioClip{name} : AudioClip{};
}

void Engine::play(const AudioClip& clip, float volume) {
  // With the sound off nothing is loaded, played or reported, so the "sound" reports list only
  // clips handed to the audio.
  if (!soundOn_ || !clip.valid()) return;
  // Clips named by the data are checked when it loads and prepared at their first use.
  if (!loadClip(clip.name).valid()) return;
  audio_->play(clip.name, volume);
  report({"sound", {{"name", clip.name}}});
}

void Engine::setSoundOn(bool on) {
  soundOn_ = on;
  settings_->setInt(kSoundSetting, on ? 1 : 0);
}

// --- Objects ------------------------------------------------------------------

std::vector<GameObject*> Engine::allObjects() const {
  // Includes inactive objects. The list is a copy, so shutdown can remove objects from the table
  // while walking it.
  std::vector<GameObject*> out;
  out.reserve(table_->ordered().size());
  for (ObjectId id : table_->ordered())
    if (GameObject* o = table_->find(id)) out.push_back(o);
  return out;
}

// Refills `out` in table order with the active objects that the pass wants. The flags it tests are
// set in addToWorld, so an object has to go through there to be seen by the step and frame passes.
void Engine::collectActive(std::vector<GameObject*>& out, Pass pass, std::uint32_t tag) const {
  out.clear();
  for (ObjectId id : table_->ordered()) {
    GameObject* o = table_->find(id);
    if (!o || !o->active_) continue;
    if ((pass == Pass::Step && !o->steps_) || (pass == Pass::Frame && !o->frames_) ||
        (pass == Pass::Tag && o->tagId_ != tag) || (pass == Pass::Body && !o->body_))
      continue;
    out.push_back(o);
  }
}

// Rebuilds a list only when the table's version has moved since it was last filled. Any change to
// what is active must therefore go through activityChanged(), or the passes would run on a stale
// list. The reference stays tied to the kept list: a later call for the same list can refill it
// under a caller still walking it.
const std::vector<GameObject*>& Engine::kept(KeptList& list, Pass pass, std::uint32_t tag) const {
  if (list.worldVersion != table_->version()) {
    collectActive(list.objects, pass, tag);
    list.worldVersion = table_->version();
  }
  return list.objects;
}

std::vector<GameObject*> Engine::activeObjects() const {
  std::vector<GameObject*> out;
  out.reserve(table_->ordered().size());
  collectActive(out);
  return out;
}

// Ids are indexes into both tagNames_ and tagged_, so the two must grow together and entries must
// keep their places. A known tag returns its old id; a new one gets the next, so the third
// distinct tag gets 2.
std::uint32_t Engine::tagId(const std::string& tag) {
  if (const auto known = knownTagId(tag)) return *known;
  tagNames_.push_back(tag);
  tagged_.emplace_back();
  return static_cast<std::uint32_t>(tagNames_.size() - 1);
}

std::optional<std::uint32_t> Engine::knownTagId(std::string_view tag) const {
  // A game has a handful of tags: a look along the list beats hashing the name.
  for (std::size_t i = 0; i < tagNames_.size(); ++i)
    if (tagNames_[i] == tag) return static_cast<std::uint32_t>(i);
  return std::nullopt;
}

// Null means no object with this tag has entered the world so far; a known tag whose objects are
// all gone or inactive gives an empty list. Asking does not register the tag.
const std::vector<GameObject*>* Engine::keptTagged(std::string_view tag) const {
  const auto wanted = knownTagId(tag);
  return wanted ? &kept(tagged_[*wanted], Pass::Tag, *wanted) : nullptr;
}

GameObject* Engine::findTagged(std::string_view tag) const {
  const std::vector<GameObject*>* objects = keptTagged(tag);
  return objects && !objects->empty() ? objects->front() : nullptr;
}

// Hands out a copy, so the caller can spawn or deactivate objects while walking it.
std::vector<GameObject*> Engine::allTagged(std::string_view tag) const {
  const std::vector<GameObject*>* objects = keptTagged(tag);
  return objects ? *objects : std::vector<GameObject*>{};
}

// Inactive objects are not found, and among equal names the first in table order wins.
GameObject* Engine::findByName(std::string_view name) const {
  for (ObjectId id : table_->ordered())
    if (GameObject* o = table_->find(id); o && o->active_ && o->name_ == name) return o;
  return nullptr;
}

// Sizes take the scale without its sign, while offsets keep it, so a mirrored object has its
// colliders on the other side. A circle cannot stretch and takes the larger factor. With scale
// (-2, 1), size (1, 1) becomes (2, 1), radius 0.5 becomes 1, and offset (0.25, 0) becomes (-0.5,
// 0).
std::vector<ColliderDef> Engine::scaledColliders(const GameObject& o) const {
  const float sx = std::fabs(o.scale_.x), sy = std::fabs(o.scale_.y);
  std::vector<ColliderDef> out;
  for (auto& c : o.colliders_) {
    ColliderDef d = c->def;
    d.size = {d.size.x * sx, d.size.y * sy};
    d.radius *= std::max(sx, sy);
    d.offset = {d.offset.x * o.scale_.x, d.offset.y * o.scale_.y};
    out.push_back(d);
  }
  return out;
}

void Engine::createBody(GameObject& o) {
  if (!o.body_ && o.colliders_.empty()) return;
  if (!o.body_) {
    // Colliders without a body stand still, as level geometry does.
    o.body_ = std::make_unique<RigidBody>();
    o.body_->def.type = BodyType::Static;
  }
  BodyDef def = o.body_->def;
  def.position = o.position_.xy();
  // Objects keep degrees, the physics takes radians: 90 becomes about 1.5708.
  def.angleRadians = o.rotationDegrees_ * 0.0174532925f;
  o.body_->world_ = physics_.get();
  // The body carries its owner's packed id, from which dispatchContacts finds the object again;
  // ref_ must be set before this call.
  o.body_->id_ = physics_->createBody(def, scaledColliders(o), o.layer_, o.ref_.id().packed());
  // An inactive object still gets its body, switched off, so activate() only has to enable it.
  if (!o.active_) physics_->setEnabled(o.body_->id_, false);
}

// The single way into the world, for spawned and scene objects alike. It wires up the copy's back
// pointers and pass flags but runs no callback, which lets buildScene add a whole scene before any
// onCreate.
GameObject* Engine::addToWorld(std::unique_ptr<GameObject> object) {
  GameObject* o = object.get();
  o->engine_ = this;
  o->tagId_ = tagId(o->tag_);
  o->creationOrder_ = creationCounter_++;
  // Particles need the frame pass even when no behaviour has a frame routine.
  o->frames_ = o->particles_ != nullptr;
  for (auto& b : o->behaviours_) {
    b->owner_ = o;
    o->steps_ = o->steps_ || b->class_->steps;
    o->frames_ = o->frames_ || b->class_->frames;
  }
  // The table assigns the id, the reference is built from it, and the body then stores it, so
  // these steps cannot change places. `o` stays usable after the move because the table now owns
  // the object.
  const ObjectId id = table_->insert(std::move(object));
  o->ref_ = ObjectRef(table_, id);
  if (o->audio_) o->audio_->engine_ = this;
  createBody(*o);
  // Queued even when inactive: runStarts drops such an entry and activate() queues the object
  // again.
  startQueue_.push_back(id);
  return o;
}

// An object that begins inactive gets its onCreate at its first activation instead.
void Engine::create(GameObject& o) {
  if (o.created_ || !o.active_) return;
  // Set before the callbacks, so an onCreate that switches its own object off and on does not run
  // them a second time.
  o.created_ = true;
  for (std::size_t i = 0; i < o.behaviours_.size(); ++i) o.behaviours_[i]->onCreate();
}

GameObject* Engine::spawn(const Template& source, Vec3 position) {
  auto copy = source.prototype->clone();
  // The transform is set before addToWorld because the body is created there from these values.
  // Rotation starts at zero whatever the prototype holds.
  copy->position_ = position;
  copy->rotationDegrees_ = 0.0f;
  GameObject* o = addToWorld(std::move(copy));
  // onCreate runs here, so an active object is already set up when the caller gets it;
  // onFirstFrame waits for the next runStarts.
  create(*o);
  return o;
}

// Only queues the object. It stays in the table, and its callbacks keep running, until endOfFrame;
// asking twice queues it once.
void Engine::destroy(GameObject& object) {
  if (object.destroyRequested_ || !object.inWorld()) return;
  object.destroyRequested_ = true;
  destroyQueue_.push_back(object.ref_.id());
}

void Engine::disable(GameObject& o) {
  for (std::size_t i = 0; i < o.behaviours_.size(); ++i) o.behaviours_[i]->onDeactivate();
}

void Engine::activate(GameObject& o, bool active) {
  if (o.active_ == active) return;
  // Changed before the callbacks run, so they see the new state, and asking for the same state
  // again from inside them returns at once.
  o.active_ = active;
  o.stepStart_.reset();  // shown again where it is, not slid from where it was hidden
  // Without this the kept lists would go on including a hidden object, or missing a shown one.
  table_->activityChanged();
  if (o.body_ && o.body_->id_) physics_->setEnabled(o.body_->id_, active);
  if (active) {
    create(o);
    // onFirstFrame is left to runStarts rather than called here. An object may be queued twice
    // this way; started_ makes the second entry harmless.
    if (!o.started_) startQueue_.push_back(o.ref_.id());
  } else {
    disable(o);
  }
}

// Swaps the shapes on the existing body instead of making a new one, so the body keeps its id.
void Engine::rescale(GameObject& o) {
  if (o.body_ && o.body_->id_)
    physics_->setColliders(o.body_->id_, scaledColliders(o));
  else
    createBody(o);
}

// Pushes position_ and rotationDegrees_ to the body; without a live body there is nothing to bring
// into line.
void Engine::moveBody(GameObject& o) {
  if (o.body_ && o.body_->id_)
    physics_->setTransform(o.body_->id_, o.position_.xy(), o.rotationDegrees_ * 0.0174532925f);
}

// --- Scenes -------------------------------------------------------------------

void Engine::startScene(const std::string& name) {
  assets_->scene(name);  // a broken first scene stops the run before anything starts
  // Read before the scene is built, so sounds played from an onCreate already respect the switch.
  // With nothing stored the sound is on.
  soundOn_ = settings_->getInt(kSoundSetting, 1) != 0;
  buildScene(name);
}

void Engine::replaceScene(const std::string& name) {
  // Parse first: a scene that does not load leaves the current one untouched.
  assets_->scene(name);
  setPaused(false);  // a pause belongs to the scene that was paused
  // Persistent objects are left out and keep their bodies and state across the change.
  std::vector<GameObject*> leaving;
  for (GameObject* o : allObjects())
    if (!o->persistent_) leaving.push_back(o);
  // Every leaving object is told before the first is removed, so an onDeactivate can still reach
  // the others of its scene.
  for (GameObject* o : leaving)
    if (o->active_) disable(*o);
  for (GameObject* o : leaving) {
    if (o->body_ && o->body_->id_) physics_->destroyBody(o->body_->id_);
    table_->remove(o->ref_.id());
  }
  destroyQueue_.clear();
  // Runs between the two scenes: the old objects have left the table and the new ones are not yet
  // in it.
  if (onSceneChanging) onSceneChanging(currentScene_, name);
  buildScene(name);
}

// Refuses, returning false, while any object holds a live body: such a body points at the world it
// was made in and would be left with a dangling pointer once that is replaced.
bool Engine::renewPhysics() {
  for (GameObject* o : allObjects())
    if (o->body_ && o->body_->id_) return false;
  physics_ = std::make_unique<PhysicsWorld>(layers_);
  return true;
}

// Sets both the game time and the time carried towards the next physics step; with the carry lost,
// later steps would fall in different frames.
void Engine::resumeClock(double time, double stepCarry) {
  time_ = time;
  accumulator_ = stepCarry;
}

// Works in three rounds: all objects enter the world, references between them are resolved, and
// only then do the onCreate calls run. An onCreate can thus use its references and find any active
// object of the scene, whatever the order in the file.
void Engine::buildScene(const std::string& name) {
  const SceneData& data = assets_->scene(name);
  camera_ = data.camera;
  // Cleared before the onCreate calls, so a scene change requested by one of them survives until
  // endOfFrame.
  pendingScene_.reset();
  currentScene_ = name;

  std::vector<GameObject*> created;
  for (auto& proto : data.objects) created.push_back(addToWorld(proto.object->clone()));
  // Looks only among the objects just created, inactive ones included, so a persistent object of
  // the same name is not picked up by mistake. The first match wins.
  auto byName = [&](const std::string& target) -> GameObject* {
    for (GameObject* o : created)
      if (o->name_ == target) return o;
    return nullptr;
  };
  // created[i] is the copy of data.objects[i], so the two lists can be walked by one index.
  for (std::size_t i = 0; i < created.size(); ++i) {
    for (auto& ref : data.objects[i].references) {
      GameObject* target = byName(ref.target);
      if (ref.behaviourIndex == SIZE_MAX)
        created[i]->button_->target = target->ref();
      else
        ref.field->assignObject(*created[i]->behaviours_[ref.behaviourIndex], target->ref());
    }
  }
  for (GameObject* o : created)
    if (table_->find(o->ref_.id())) create(*o);
  if (onSceneLoaded) onSceneLoaded(name);
}

// --- Frame loop -----------------------------------------------------------------

bool Engine::overlayVisible() const {
  return std::any_of(overlays_.begin(), overlays_.end(), [](Overlay* o) { return o->visible(); });
}

// Not the same question as overlayVisible(): a visible overlay takes the input, but the clock
// stops only for a pause or an overlay that holds the game.
bool Engine::clockStopped() const {
  return paused() || std::any_of(overlays_.begin(), overlays_.end(), [](Overlay* o) { return o->holdsGame(); });
}

void Engine::setPaused(bool paused) {
  if (userPaused_ == paused) return;
  userPaused_ = paused;
  // A press begun on one screen must not end as a click on the other.
  releasePointer();
  focused_ = {};  // the keys start again on the screen now in front
}

void Engine::releasePointer() {
  input_.pointerHeld = false;
  pointerOnButton_ = false;
  // Goes over all active objects rather than liveButtons(), since that would miss the buttons of
  // the screen just left.
  for (GameObject* o : activeObjects())
    if (o->button_) o->button_->pressed = false;
}

void Engine::applyInput(const InputEvents& events) {
  // anyDown lasts for one frame, while pointerHeld carries over until a release.
  input_.anyDown = false;
  focusLostThisFrame_ = false;
  for (const InputEvent& e : events) {
    switch (e.kind) {
      case InputEvent::Kind::QuitRequested: quit(); continue;
      case InputEvent::Kind::FocusLost:
        // Releases may never arrive while the window is away. The first frame's input is
        // the window opening (SDL hides and shows a new one): only a loss still standing
        // counts there.
        focusLost_ = true;
        focusLostThisFrame_ = frameCount_ > 0;
        releasePointer();
        continue;
      case InputEvent::Kind::FocusGained: focusLost_ = false; continue;
      default: break;
    }
    // Asked anew for each event, because an earlier one in the same batch may have opened or
    // closed an overlay.
    if (overlayVisible()) {
      // An overlay on screen takes the pointer and Back; the game hears nothing.
      const bool back = e.kind == InputEvent::Kind::KeyDown && isBackKey(e.key);
      if (e.kind == InputEvent::Kind::PointerDown || back)
        for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it)
          if ((*it)->visible()) {
            if (back)
              (*it)->backPressed();
            else
              (*it)->pointerPressed(e.position);
            break;
          }
      continue;
    }
    switch (e.kind) {
      case InputEvent::Kind::PointerDown:
        // A finger on a button is the button's; it neither launches nor steers.
        if (!e.steer && pressButtons(e.position)) break;
        // On the pause screen a press beside the buttons ends here, so it does not launch anything
        // on resuming.
        if (paused()) break;
        input_.anyDown = true;
        input_.pointerHeld = true;
        input_.pointerSteered = e.steer;
        input_.pointer = e.position;
        break;
      case InputEvent::Kind::PointerMove:
        // Remembers where the finger is, since the release below is judged by this position.
        if (pointerOnButton_) buttonPointer_ = e.position;
        if (input_.pointerHeld) input_.pointer = e.position;
        break;
      case InputEvent::Kind::PointerUp:
        if (pointerOnButton_) releaseButtons(buttonPointer_);
        input_.pointerHeld = false;
        break;
      case InputEvent::Kind::KeyDown:
        // Only a key that no button or menu used counts as a press for the game.
        if (!keyPressed(e.key) && !paused()) input_.anyDown = true;
        break;
      default: break;
    }
  }
  // An overlay opened by an event of this batch must not leave a held pointer steering the game
  // behind it.
  if (overlayVisible()) input_ = {};
}

// While paused these are the buttons of the pause screen, otherwise those of the game, so a
// covered button cannot be pressed.
std::vector<Button*> Engine::liveButtons() const {
  std::vector<Button*> out;
  const bool pauseScreen = paused();
  for (GameObject* o : activeObjects())
    if (o->button_ && o->whilePaused_ == pauseScreen) out.push_back(o->button_.get());
  return out;
}

// Sets the state of every live button, not just the one hit, which also clears an earlier press.
// Where areas overlap, each button under the point is pressed.
bool Engine::pressButtons(Vec2 screen) {
  bool hit = false;
  for (Button* b : liveButtons()) {
    b->pressed = b->hitRect.contains(screen);
    hit = hit || b->pressed;
  }
  pointerOnButton_ = hit;
  buttonPointer_ = screen;
  return hit;
}

void Engine::releaseButtons(Vec2 screen) {
  pointerOnButton_ = false;
  for (Button* b : liveButtons()) {
    if (!b->pressed) continue;
    // Cleared before the click runs. Letting go outside the hit area only clears the press, so
    // sliding off a button cancels it. If the click changes the pause state, releasePointer clears
    // the other presses and they do not fire.
    b->pressed = false;
    if (b->hitRect.contains(screen)) clickButton(*b);
  }
}

// The method runs before the button's sound, so a button switching the sound on is heard.
void Engine::clickButton(const Button& button) {
  GameObject* target = button.target.get();
  if (!target) return;
  // Copied before the call, so the method may alter the button without changing the sound of this
  // press.
  const AudioClip sound = button.pressSound;
  for (auto& behaviour : target->behaviours_)
    if (behaviour->type_->name == button.behaviour) {
      call(*behaviour, button.method);
      play(sound);
      return;
    }
}

namespace {
bool isBackKey(const std::string& key) { return key == "Escape" || key == "AC Back" || key == "b"; }
bool isPressKey(const std::string& key) {
  return key == "Return" || key == "Keypad Enter" || key == "Space" || key == "a";
}
// The way an arrow key, a d-pad button or Tab moves the focus: on screen (y grows
// downwards) for the arrows, on to the next in reading order for Tab.
std::optional<Vec2> focusDirection(const std::string& key) {
  if (key == "Up" || key == "dpup") return Vec2{0.0f, -1.0f};
  if (key == "Down" || key == "dpdown") return Vec2{0.0f, 1.0f};
  if (key == "Left" || key == "dpleft") return Vec2{-1.0f, 0.0f};
  if (key == "Right" || key == "dpright") return Vec2{1.0f, 0.0f};
  // A zero vector marks Tab; keyPressed tests for it before asking for the nearest button.
  if (key == "Tab") return Vec2{};
  return std::nullopt;
}
}  // namespace

// Returns true when the key was used up by a button or a menu; applyInput gives the rest to the
// game. A button's own keys come first, even for one that cannot be focused, then the press keys,
// then the moves.
bool Engine::keyPressed(const std::string& key) {
  for (Button* b : liveButtons())
    for (const std::string& name : b->keys)
      if (name == key || (name == "back" && isBackKey(key))) {
        clickButton(*b);
        return true;
      }
  const std::optional<Vec2> direction = focusDirection(key);
  const bool press = isPressKey(key);
  if (!direction && !press) return false;
  const auto buttons = focusableButtons();
  if (buttons.empty()) return false;  // no menu on screen: the keys play
  GameObject* focused = focused_.get();
  // The focused object may be inactive or belong to the other screen, so it counts only if it is
  // in the current list.
  const auto at = std::find(buttons.begin(), buttons.end(), focused);
  if (press) {
    // With nothing focused, the first button in reading order is clicked.
    clickButton(*(at != buttons.end() ? focused : buttons.front())->button_);
    return true;
  }
  std::size_t index = 0;
  if (at == buttons.end()) {
    // Nothing focused yet: Up and Left start from the end of the reading order.
    if (direction->x < 0.0f || direction->y < 0.0f) index = buttons.size() - 1;
  } else {
    const auto from = static_cast<std::size_t>(at - buttons.begin());
    if (direction->x == 0.0f && direction->y == 0.0f) {
      // Tab wraps round: with three buttons, index 2 goes to (2 + 1) % 3 = 0.
      index = (from + 1) % buttons.size();
    } else {
      std::vector<Rect> rects(buttons.size());
      std::transform(buttons.begin(), buttons.end(), rects.begin(),
                     [](const GameObject* o) { return o->button_->rect; });
      // With nothing further that way the focus stays where it is.
      index = nearestToward(rects, from, *direction).value_or(from);
    }
  }
  focused_ = buttons[index]->ref();
  return true;
}

std::optional<std::size_t> nearestToward(const std::vector<Rect>& rects, std::size_t from, Vec2 direction) {
  // The gap along the way weighs well above the offset across it, so a step goes to
  // the nearest row (or column) first, then to the nearest button in it.
  constexpr float kGapWeight = 13.0f;
  const Rect& a = rects[from];
  const bool vertical = direction.y != 0.0f;
  const float sign = vertical ? direction.y : direction.x;
  // Extents of a rectangle along the way it moves (major) and across it (minor).
  auto major = [&](const Rect& r) { return vertical ? std::pair{r.y, r.y + r.h} : std::pair{r.x, r.x + r.w}; };
  auto minor = [&](const Rect& r) { return vertical ? std::pair{r.x, r.x + r.w} : std::pair{r.y, r.y + r.h}; };
  auto centre = [](std::pair<float, float> e) { return (e.first + e.second) * 0.5f; };
  const auto aMajor = major(a), aMinor = minor(a);

  std::optional<std::size_t> best;
  bool bestInLine = false;
  float bestScore = 0.0f;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (i == from) continue;
    const auto bMajor = major(rects[i]), bMinor = minor(rects[i]);
    // Only what lies that way: its middle beyond this one's, and its far edge too.
    const float ahead = (centre(bMajor) - centre(aMajor)) * sign;
    // Drops a rectangle that ends no further on than this one. Going right from 0..100, one at
    // 60..90 has its middle ahead (75 against 50) but its far edge 10 short.
    const float farEdge = sign > 0 ? bMajor.second - aMajor.second : aMajor.first - bMajor.first;
    if (ahead <= 0.0f || farEdge <= 0.0f) continue;
    // One in line (overlapping across the way) beats any off to the side.
    const bool inLine = bMinor.first < aMinor.second && aMinor.first < bMinor.second;
    // Rectangles that overlap along the way have a gap of 0 rather than a negative one, which
    // squaring would turn into a distance.
    const float gap = std::max(0.0f, sign > 0 ? bMajor.first - aMajor.second : aMajor.first - bMajor.second);
    const float offset = centre(bMinor) - centre(aMinor);
    // Going down from {0, 0, 100, 40}: {0, 60, 100, 40} has gap 20 and offset 0, so 13 * 400 =
    // 5200; {60, 50, 100, 40} has gap 10 and offset 60, so 1300 + 3600 = 4900. Both are in line
    // and the lower score, the second, wins.
    const float score = kGapWeight * gap * gap + offset * offset;
    if (!best || (inLine && !bestInLine) || (inLine == bestInLine && score < bestScore)) {
      best = i;
      bestInLine = inLine;
      bestScore = score;
    }
  }
  return best;
}

std::vector<GameObject*> Engine::focusableButtons() const {
  std::vector<GameObject*> out;
  const bool pauseScreen = paused();
  for (GameObject* o : activeObjects())
    if (o->button_ && o->button_->focusable && o->whilePaused_ == pauseScreen) out.push_back(o);
  // Reading order: top to bottom, then left to right.
  std::stable_sort(out.begin(), out.end(), [](const GameObject* a, const GameObject* b) {
    const Rect& p = a->button_->rect;
    const Rect& q = b->button_->rect;
    return p.y != q.y ? p.y < q.y : p.x < q.x;
  });
  return out;
}

// Loops until the queue is empty, since an onFirstFrame may spawn or activate objects, which then
// start in the same call.
void Engine::runStarts(bool pauseScreenOnly) {
  std::vector<ObjectId> waiting;
  while (!startQueue_.empty()) {
    auto queue = std::move(startQueue_);
    startQueue_.clear();
    for (ObjectId id : queue) {
      GameObject* o = table_->find(id);
      if (!o || o->started_) continue;
      if (!o->active_) continue;  // activation queues it again
      if (pauseScreenOnly && !o->whilePaused_) {
        // Held apart from startQueue_ until the loop is over; put straight back, they would keep
        // it from ever emptying.
        waiting.push_back(id);  // starts with the game's clock
        continue;
      }
      o->started_ = true;
      for (std::size_t i = 0; i < o->behaviours_.size(); ++i) o->behaviours_[i]->onFirstFrame();
    }
  }
  startQueue_ = std::move(waiting);
}

void Engine::frame(double dt, const InputEvents& events, const std::function<void()>& beforeEndOfFrame) {
  mainThread_.drainDue(time_);
  applyInput(events);
  uptime_ += dt;
  frameDt_ = static_cast<float>(dt);
  // With the clock stopped, game time, steps and delayed calls all stand still; uptime_ above
  // still advances.
  if (clockStopped()) {
    if (paused() && !overlayVisible()) runPausedFrame();
  } else {
    time_ += dt;
    runStarts();

    accumulator_ += dt;
    int steps = 0;
    // Spends the elapsed time in whole steps and carries the rest over: with a step of 0.02 and
    // 0.05 gathered, two steps run and 0.01 stays for the next frame.
    while (accumulator_ + kTimeEpsilon >= config_.fixedStep) {
      if (steps == config_.maxStepsPerFrame) {
        accumulator_ = 0.0;  // too far behind: drop the backlog rather than spiral
        break;
      }
      accumulator_ -= config_.fixedStep;
      physicsStep();
      ++steps;
    }
    // The epsilon lets a step run a hair early, which can leave a tiny negative remainder.
    if (accumulator_ < 0.0) accumulator_ = 0.0;

    updatePass();
    runDueInvocations();
  }
  // Called while objects destroyed in this frame are still in the table.
  if (beforeEndOfFrame) beforeEndOfFrame();
  endOfFrame();
  ++frameCount_;
}

// Only onFrame runs here, for every behaviour of a pause-screen object: no steps, contacts,
// delayed calls or ageing of particles.
void Engine::runPausedFrame() {
  runStarts(/*pauseScreenOnly=*/true);
  for (GameObject* o : activeObjects()) {
    if (!o->whilePaused_) continue;
    for (std::size_t i = 0; i < o->behaviours_.size() && o->active_; ++i) o->behaviours_[i]->onFrame();
  }
}

void Engine::physicsStep() {
  inStep_ = true;
  // Objects spawned during the previous step of this frame get their onFirstFrame before their
  // first onStep.
  runStarts();
  // Taken before any onStep can move a body; drawLayer blends from this point to the place where
  // the step leaves it.
  for (GameObject* o : kept(bodies_, Pass::Body)) o->stepStart_ = o->position().xy();
  // The list is not refilled during the walk, so objects spawned by an onStep join at the next
  // step. One deactivated on the way is still listed but skipped by the active_ test.
  for (GameObject* o : kept(stepPass_, Pass::Step)) {
    for (std::size_t i = 0; i < o->behaviours_.size() && o->active_; ++i)
      if (o->behaviours_[i]->class_->steps) o->behaviours_[i]->onStep();
  }
  physics_->step(static_cast<float>(config_.fixedStep));
  dispatchContacts();
  inStep_ = false;
}

// Takes events until none are left, because a callback can change bodies and so bring about
// further contacts.
void Engine::dispatchContacts() {
  for (;;) {
    auto events = physics_->takeContacts();
    if (events.empty()) return;
    for (const ContactEvent& e : events) {
      GameObject* a = table_->find(ObjectId::unpack(e.ownerA));
      GameObject* b = table_->find(ObjectId::unpack(e.ownerB));
      // If either owner has left the table, the event is dropped for both sides.
      if (!a || !b) continue;
      auto deliver = [&](GameObject* self, GameObject* other) {
        Contact contact{other, e.pointCount, e.points};
        for (std::size_t i = 0; i < self->behaviours_.size(); ++i) {
          // Tested before each behaviour, as the one before may have deactivated its object. An
          // `other` that is dying still counts while it is in the table, which lets a survivor
          // hear the end of the contact.
          if (!self->active_ || !table_->find(other->ref_.id())) return;
          if (e.begin)
            self->behaviours_[i]->onContactBegin(contact);
          else
            self->behaviours_[i]->onContactEnd(contact);
        }
      };
      deliver(a, b);
      deliver(b, a);
    }
  }
}

void Engine::updatePass() {
  // Catches what the physics steps or their contacts spawned, so it starts before its first
  // onFrame.
  runStarts();
  for (GameObject* o : kept(framePass_, Pass::Frame)) {
    for (std::size_t i = 0; i < o->behaviours_.size() && o->active_; ++i)
      if (o->behaviours_[i]->class_->frames) o->behaviours_[i]->onFrame();
    if (o->particles_ && o->active_) updateParticles(*o);
  }
}

void Engine::updateParticles(GameObject& o) {
  ParticleBurst& p = *o.particles_;
  if (!p.started) {
    // Evenly spread directions with golden-ratio speed variation: lively, and the same every run.
    p.started = true;
    const Vec2 origin = o.position().xy();
    p.particles.resize(static_cast<std::size_t>(p.count));
    for (int i = 0; i < p.count; ++i) {
      // The half step centres each particle in its slice: a count of 4 gives 45, 135, 225 and 315
      // degrees.
      const float angle = 6.2831853f * (static_cast<float>(i) + 0.5f) / static_cast<float>(p.count);
      // Keeps each speed between 55 % and 100 % of the set one: particle 0 gets 0.55, particle 1
      // about 0.83, particle 2 about 0.66.
      const float jitter = 0.55f + 0.45f * std::fmod(static_cast<float>(i) * 0.6180339f, 1.0f);
      p.particles[static_cast<std::size_t>(i)] = {origin, Vec2{std::cos(angle), std::sin(angle)} * (p.speed * jitter)};
    }
  }
  p.age += frameDt_;
  for (auto& particle : p.particles) {
    particle.position = particle.position + particle.velocity * frameDt_;
    particle.velocity.y -= p.gravity * frameDt_;
  }
  if (p.age >= p.lifetime) destroy(o);
}

void Engine::callLater(Behaviour& behaviour, const std::string& method, double delay) {
  // Checked now, so a wrong name is logged where the call is requested rather than being lost when
  // it falls due.
  if (!behaviour.type_->methods.count(method)) {
    log_.error("cannot invoke " + method + ": " + behaviour.type_->name + " has no such method");
    return;
  }
  GameObject& owner = *behaviour.owner_;
  std::size_t index = 0;
  while (index < owner.behaviours_.size() && owner.behaviours_[index].get() != &behaviour) ++index;
  // Keeps a reference and an index instead of a pointer to the behaviour, so an owner that goes
  // first is noticed. The due time is on the game's clock, which a pause holds.
  invocations_.push_back({owner.ref_, index, method, time_ + delay});
}

bool Engine::call(Behaviour& behaviour, std::string_view method) {
  auto it = behaviour.type_->methods.find(method);
  if (it == behaviour.type_->methods.end()) return false;
  it->second(behaviour);
  return true;
}

void Engine::runDueInvocations() {
  std::vector<Invocation> due;
  // Due calls are moved out before any runs, because a method may call callLater and add to
  // invocations_. What it adds waits for the next frame at the earliest, even with no delay.
  std::erase_if(invocations_, [&](Invocation& inv) {
    if (inv.due > time_ + kTimeEpsilon) return false;
    due.push_back(std::move(inv));
    return true;
  });
  for (auto& inv : due) {
    GameObject* owner = inv.owner.get();
    if (!owner || inv.behaviourIndex >= owner->behaviours_.size()) continue;  // gone first: dropped
    call(*owner->behaviours_[inv.behaviourIndex], inv.method);
  }
}

void Engine::endOfFrame() {
  // Destruction can end contacts, whose callbacks can destroy more; a few rounds settle it.
  for (int round = 0; round < 8 && !destroyQueue_.empty(); ++round) {
    // Requests made by the callbacks below gather in the emptied queue for the next round; any
    // left after the eighth stay queued for the next frame.
    auto queue = std::move(destroyQueue_);
    destroyQueue_.clear();
    // Bodies go first and the objects only after the contacts they ended have been
    // delivered, so a survivor still hears of its partner going.
    std::vector<ObjectId> dying;
    for (ObjectId id : queue) {
      GameObject* o = table_->find(id);
      if (!o) continue;
      if (o->active_) disable(*o);
      // Set only after onDeactivate has run. From here on dispatchContacts delivers nothing to
      // this object, only to its partners.
      o->active_ = false;
      table_->activityChanged();
      if (o->body_ && o->body_->id_) {
        const Vec3 last = o->position();
        physics_->destroyBody(o->body_->id_);
        o->body_->id_ = {};
        o->position_ = last;  // where it was when it went, for whoever hears of it
      }
      dying.push_back(id);
    }
    dispatchContacts();
    for (ObjectId id : dying) table_->remove(id);
  }
  if (pendingScene_) {
    // Copied out because replaceScene takes the name by reference and buildScene resets
    // pendingScene_ on the way.
    const std::string next = *pendingScene_;
    pendingScene_.reset();
    replaceScene(next);
  }
}

void Engine::shutdown() {
  for (GameObject* o : activeObjects())
    for (std::size_t i = 0; i < o->behaviours_.size(); ++i) o->behaviours_[i]->onQuit();
  // Unlike replaceScene, each object is removed right after its onDeactivate, so a later one can
  // no longer find those before it.
  for (GameObject* o : allObjects()) {
    if (o->active_) disable(*o);
    if (o->body_ && o->body_->id_) physics_->destroyBody(o->body_->id_);
    table_->remove(o->ref_.id());
  }
  // Throws away the contacts ended by the removals, as no object is left to hear of them.
  physics_->takeContacts();
}

// --- Drawing --------------------------------------------------------------------

void Engine::draw(DrawList& out) const {
  out.clearColor = camera_.background;
  // The game layer is drawn during a pause as well and then dimmed by the rectangle below, with
  // the pause screen on top.
  drawLayer(out, /*pauseScreen=*/false);
  if (paused()) {
    out.rect({{0, 0, static_cast<float>(kScreenWidth), static_cast<float>(kScreenHeight)}, {0, 0, 0, 185}});
    const auto objects = activeObjects();
    if (std::any_of(objects.begin(), objects.end(), [](const GameObject* o) { return o->whilePaused_; })) {
      drawLayer(out, /*pauseScreen=*/true);
    } else {
      // A scene with no pause screen of its own.
      out.text({"Paused", {kScreenWidth * 0.5f, kScreenHeight * 0.45f}, 72.0f, TextAlign::Center, {}});
      out.text({"return to the game to resume",
                {kScreenWidth * 0.5f, kScreenHeight * 0.52f},
                30.0f,
                TextAlign::Center,
                {200, 200, 210, 255}});
    }
  }
  // Every overlay draws every frame: a hidden one adds no items but may hand over
  // textures it no longer needs.
  for (Overlay* overlay : overlays_) overlay->draw(out);
}

// Draws from back to front: sprites, then particles, then buttons and labels, so the UI is not
// covered by the world of its own layer.
void Engine::drawLayer(DrawList& out, bool pauseScreen) const {
  const auto objects = activeObjects();
  // An object asked to go this frame is no longer shown: the frame shows what the routines left.
  auto inLayer = [pauseScreen](const GameObject* o) { return o->whilePaused_ == pauseScreen && !o->destroyRequested_; };
  std::vector<const GameObject*> sprites;
  for (const GameObject* o : objects)
    if (inLayer(o) && o->sprite_ && o->sprite_->enabled && o->sprite_->sprite) sprites.push_back(o);
  // Stable, so sprites of equal order keep their table order and do not swap places between
  // frames.
  std::stable_sort(sprites.begin(), sprites.end(), [](const GameObject* a, const GameObject* b) {
    return a->sprite_->sortingOrder < b->sprite_->sortingOrder;
  });
  // Physics moves bodies in whole steps while frames come at the display's own rate: each
  // body is drawn as far between its last two steps as the frame's time has run into the
  // next one, so motion is even at any frame rate. Only the picture blends; the game sees
  // where the step left every body.
  const float blend = static_cast<float>(std::clamp(accumulator_ / config_.fixedStep, 0.0, 1.0));
  for (const GameObject* o : sprites) {
    Rect bounds = *o->drawnBounds();
    if (o->stepStart_) {
      const Vec2 now = o->position().xy();
      // Shifts the picture back by the part of the step not yet run: from x 1 to 2 with a blend of
      // 0.25 the shift is -0.75, so it is drawn at 1.25.
      bounds.x += (o->stepStart_->x - now.x) * (1.0f - blend);
      bounds.y += (o->stepStart_->y - now.y) * (1.0f - blend);
    }
    // The angle changes sign because world y grows upwards and screen y downwards.
    out.sprite({o->sprite_->sprite->name, camera_.worldToScreen(bounds), -o->rotationDegrees(), o->sprite_->color});
  }

  const float ppu = camera_.pixelsPerUnit();
  for (const GameObject* o : objects) {
    const ParticleBurst* p = o->particles_.get();
    if (!inLayer(o) || !p || !p->started) continue;
    // Runs from 1 down to 0 over the lifetime. Halfway, an alpha of 255 becomes 127 and the size
    // is 80 %; at the end it is 60 %.
    const float fade = std::clamp(1.0f - p->age / p->lifetime, 0.0f, 1.0f);
    Color tint = p->color;
    tint.a = static_cast<std::uint8_t>(tint.a * fade);
    const float size = p->size * ppu * (0.6f + 0.4f * fade);
    for (auto& particle : p->particles) {
      const Vec2 s = camera_.worldToScreen(particle.position);
      const Rect dest{s.x - size * 0.5f, s.y - size * 0.5f, size, size};
      if (p->sprite)
        out.sprite({p->sprite->name, dest, 0.0f, tint});
      else
        out.rect({dest, tint, size * 0.5f});
    }
  }

  const GameObject* focused = focused_.get();
  for (const GameObject* o : objects) {
    if (!inLayer(o)) continue;
    if (const Button* b = o->button_.get(); b && b->drawn) {
      if (o == focused) {
        // The keys' focus: a light ring round the button.
        constexpr float kRing = 6.0f;
        // Drawn before the button itself, so only the 6 pixels sticking out on each side are seen.
        const Rect ring{b->rect.x - kRing, b->rect.y - kRing, b->rect.w + 2 * kRing, b->rect.h + 2 * kRing};
        out.rect({ring, {255, 240, 160, 255}, ring.h * 0.3f});
      }
      const Color dim = b->pressed ? Color{200, 200, 200, 255} : Color{};
      if (b->panel)
        out.sprite({b->panel->name, b->rect, 0.0f, dim});
      else
        out.rect({b->rect, b->panelColor, b->rect.h * 0.3f});
      if (!b->text.empty()) out.text({b->text, b->rect.center(), b->textSize, TextAlign::Center, b->textColor});
    }
    // Kept outside the button's test: an object whose button is not drawn still shows its label.
    if (const TextLabel* l = o->label_.get(); l && !l->text.empty())
      out.text({l->text, l->position, l->size, l->align, l->color});
  }
}

}  // namespace engine
