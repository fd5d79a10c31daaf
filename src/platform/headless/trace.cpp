#include "platform/headless/trace.h"

#include <cmath>
#include <map>

namespace engine::headless {

using nlohmann::ordered_json;

ordered_json stateEvent(Engine& engine, const StateReporter& game) {
  ordered_json event;
  event["scene"] = engine.currentScene();
  event["paused"] = engine.paused();
  std::map<std::string, int> perTag;
  ordered_json labels = ordered_json::object();
  // What the frame shows: an object asked to go this frame is gone from it already.
  for (GameObject* o : engine.activeObjects()) {
    if (o->destroyRequested()) continue;
    ++perTag[o->tag()];
    if (const TextLabel* label = o->label()) labels[o->name()] = label->text;
  }
  event["objects"] = perTag;
  if (game) game(engine, event);
  event["labels"] = std::move(labels);
  return event;
}

bool TraceWriter::open(const std::string& path, std::string& error, bool lineByLine) {
  lineByLine_ = lineByLine;
  if (path == "-") {
    out_ = stdout;
    return true;
  }
  out_ = std::fopen(path.c_str(), "w");
  if (!out_) {
    error = "cannot write the trace file " + path;
    return false;
  }
  ownsFile_ = true;
  return true;
}

TraceWriter::~TraceWriter() {
  if (ownsFile_ && out_)
    std::fclose(out_);
  else if (out_)
    std::fflush(out_);
}

void TraceWriter::write(const Engine& engine, std::string_view event, const ordered_json& fields) {
  ordered_json line;
  line["event"] = event;
  if (fields.is_object())
    for (auto& [key, value] : fields.items()) line[key] = value;
  writeEvent(engine, line);
}

ordered_json toJson(const GameEvent& event) {
  ordered_json line;
  line["event"] = event.name;
  for (const auto& [key, value] : event.fields)
    std::visit([&line, &key = key](const auto& v) { line[key] = v; }, value);
  return line;
}

void TraceWriter::write(const Engine& engine, const GameEvent& event) {
  if (out_) writeEvent(engine, toJson(event));
}

void TraceWriter::writeEvent(const Engine& engine, const ordered_json& event) {
  if (!out_) return;
  ordered_json line;
  line["frame"] = engine.frameCount();
  // Microsecond resolution keeps lines short and free of float noise.
  line["t"] = std::round(engine.time() * 1e6) / 1e6;
  for (auto& [key, value] : event.items()) line[key] = value;
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), out_);
  if (lineByLine_) std::fflush(out_);
}

}  // namespace engine::headless
