// An engine on the small fixture assets, with a Probe behaviour that writes every entry
// point the engine calls into one shared event log, so a test can read back the order.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/assets/scene_loader.h"
#include "platform/engine/engine.h"

namespace enginetest {

// A fresh directory under the system temp folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bf-engine-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch directory");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Lines like "Ball.update" or "Ball.begin:Floor", in the order the engine made them.
struct EventLog {
  std::vector<std::string> lines;
  std::vector<std::string> take() { return std::exchange(lines, {}); }
};

class Probe : public engine::Behaviour {
 public:
  int count = 0;
  float speed = 0.0f;
  engine::ObjectRef buddy;
  engine::Template* prefab = nullptr;
  engine::AudioClip clip;

  // Cues a test sets on a live object; a template's cues carry over into its copies.
  std::function<void(Probe&)> stepCue;
  std::function<void(Probe&)> frameCue;
  std::function<void(Probe&, const engine::Contact&)> touchCue;
  std::function<void(Probe&)> pingCue;

  int pings = 0;
  engine::Contact lastBegin;

  static void fields(engine::FieldList<Probe>& f) {
    f.add("count", &Probe::count)
        .add("speed", &Probe::speed)
        .add("buddy", &Probe::buddy)
        .add("prefab", &Probe::prefab)
        .add("clip", &Probe::clip);
  }
  static void methods(engine::MethodList<Probe>& m) { m.add("ping", &Probe::ping); }

  void onCreate() override { record("create"); }
  void onFirstFrame() override { record("start"); }
  void onStep() override {
    record("fixed");
    if (stepCue) stepCue(*this);
  }
  void onFrame() override {
    record("update");
    if (frameCue) frameCue(*this);
  }
  void onContactBegin(const engine::Contact& contact) override {
    record("begin:" + contact.other->name());
    lastBegin = contact;
    if (touchCue) touchCue(*this, contact);
  }
  void onContactEnd(const engine::Contact& contact) override { record("end:" + contact.other->name()); }
  void onDeactivate() override { record("disable"); }
  void ping() {
    ++pings;
    record("ping");
    if (pingCue) pingCue(*this);
  }

 private:
  void record(const std::string& what) {
    if (auto* log = engine().service<EventLog>()) log->lines.push_back(object().name() + "." + what);
  }
};

// Table rows print as their name in test output.
template <class Row>
requires requires(const Row& row) { std::string(row.name); }
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

inline engine::EngineConfig fixtureConfig(const ScratchDir& scratch) {
  engine::EngineConfig config;
  config.settingsPath = scratch.file("settings.json");
  config.seed = 1;
  return config;
}

// The small fixture assets, whose behaviours are looked up in `registry`.
inline std::unique_ptr<engine::AssetLibrary> fixtureAssets(const engine::BehaviourRegistry& registry) {
  return std::make_unique<engine::SceneLoader>(FIXTURES "/engine", registry);
}

// Registers the test behaviours and wires the event log and the log lines.
inline void prepare(engine::Engine& e, engine::BehaviourRegistry& registry, EventLog& events,
                    std::vector<std::string>& logLines) {
  e.log().setEchoToStderr(false);
  e.log().setListener([&logLines](engine::LogLevel level, const std::string& text) {
    logLines.push_back(std::string(engine::logLevelName(level)) + ": " + text);
  });
  registry.add<Probe>("Probe");
  e.provide<EventLog>(&events);
}

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() : engine_(fixtureConfig(scratch_), fixtureAssets(registry_)) {
    prepare(engine_, registry_, events_, logLines_);
  }

  void frames(int count, double dt = 0.02, const engine::InputEvents& events = {}) {
    for (int i = 0; i < count; ++i) engine_.frame(dt, events);
  }
  // The live object called `name`, active or not; throws (failing the test) when there is none.
  engine::GameObject& object(const std::string& name) {
    for (engine::GameObject* o : engine_.allObjects())
      if (o->name() == name) return *o;
    throw std::runtime_error("no object named " + name);
  }
  Probe& probe(const std::string& name) {
    Probe* p = object(name).behaviour<Probe>();
    if (!p) throw std::runtime_error(name + " has no Probe");
    return *p;
  }
  static std::vector<std::string> names(const std::vector<engine::GameObject*>& objects) {
    std::vector<std::string> out;
    for (const engine::GameObject* o : objects) out.push_back(o->name());
    return out;
  }

  ScratchDir scratch_;
  EventLog events_;
  std::vector<std::string> logLines_;
  engine::BehaviourRegistry registry_;
  engine::Engine engine_;
};

}  // namespace enginetest
