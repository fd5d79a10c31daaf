// The server's log on standard error: one line per event, each line whole even when
// threads log at once. Paths, names and store messages come from outside, so every byte
// that is not printable ASCII is written as \xNN (and '\' as \\): no value can break a
// line, forge another or reach the terminal as an escape sequence.
#pragma once

#include <string>
#include <string_view>

namespace server {

std::string escapedForLog(std::string_view text);
// Writes "brickfall-server: " and `text`, escaped, as one line.
void logLine(std::string_view text);

}  // namespace server
