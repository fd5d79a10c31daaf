// The trace of a run: JSON Lines, one event a line, each starting with the frame
// (0-based) and the game time. It records what happened so a run can be checked or
// replayed; with the same seed and script the bytes repeat exactly.
#pragma once

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/engine/engine.h"

namespace engine::headless {

// The state event: scene, active objects per tag, live labels and buttons, plus what the
// game adds.
using StateReporter = std::function<void(Engine&, nlohmann::ordered_json& event)>;
nlohmann::ordered_json stateEvent(Engine& engine, const StateReporter& game);

// A game event as its trace line has it: "event" and then its values.
nlohmann::ordered_json toJson(const GameEvent& event);

class TraceWriter {
 public:
  // `path` "-" writes to stdout. Returns false (with a message) when it cannot be opened.
  // `lineByLine` flushes every line as it is written.
  bool open(const std::string& path, std::string& error, bool lineByLine = false);
  ~TraceWriter();
  bool enabled() const { return out_ != nullptr; }
  // Writes `fields` after "frame", "t" and "event".
  void write(const Engine& engine, std::string_view event, const nlohmann::ordered_json& fields = {});
  // Writes an event that already holds its "event" field.
  void writeEvent(const Engine& engine, const nlohmann::ordered_json& event);
  // Writes a game event: its name as "event", then its values.
  void write(const Engine& engine, const GameEvent& event);

 private:
  std::FILE* out_ = nullptr;
  bool ownsFile_ = false;
  bool lineByLine_ = false;
};

}  // namespace engine::headless
