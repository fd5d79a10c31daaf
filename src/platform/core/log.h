// The game's log: levelled lines, to stderr on desktop (warnings and errors unless
// asked for more) and, through a listener, every line into the trace.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace engine {

// From the most severe down.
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
  // The least severe level that goes to stderr: Warning by default, Info when verbose.
  void setConsoleLevel(LogLevel level) { consoleLevel_ = level; }
  void setListener(Listener listener) { listener_ = std::move(listener); }

 private:
  bool echo_ = true;
  LogLevel consoleLevel_ = LogLevel::Warning;
  Listener listener_;
};

}  // namespace engine
