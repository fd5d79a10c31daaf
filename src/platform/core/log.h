// The game's log: levelled lines, to stderr on desktop and, through a listener,
// into the headless trace.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogLevel { Error, Warning, Info };

std::string_view logLevelName(LogLevel level);

class Log {
 public:
  using Listener = std::function<void(LogLevel, const std::string&)>;

  void error(const std::string& text) { write(LogLevel::Error, text); }
  void warning(const std::string& text) { write(LogLevel::Warning, text); }
  void info(const std::string& text) { write(LogLevel::Info, text); }
  void write(LogLevel level, const std::string& text);

  // Lines also go to stderr unless muted (tests and benchmarks mute it).
  void setEchoToStderr(bool echo) { echo_ = echo; }
  void setListener(Listener listener) { listener_ = std::move(listener); }

 private:
  bool echo_ = true;
  Listener listener_;
};

}  // namespace engine
