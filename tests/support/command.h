// Running a command line from a test, as a shell would, with what it printed.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace testing_support {

struct CommandOutput {
  int status;        // the exit status; -1: ended by a signal
  std::string text;  // stdout and stderr together
};

inline CommandOutput runCommand(const std::string& commandLine) {
  CommandOutput out{-1, ""};
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) out.text += buffer.data();
  const int raw = pclose(pipe);
  out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

}  // namespace testing_support
