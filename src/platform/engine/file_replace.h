// Files replaced as a whole or not at all, as every save of the game is written: a
// temporary file of its own beside the file (NAME.tmp.PID.N), synced, renamed over it,
// the folder synced. A full disk or a crash leaves the old file as it was.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace engine {

// Writes the temporary file through `fill`, which returns 0 or the errno of what failed.
// Returns empty, or the cause ("No space left on device"); the temporary file is removed
// on failure.
std::string replaceFile(const std::string& path, const std::function<int(int fd)>& fill);
std::string replaceFile(const std::string& path, std::string_view text);

// Writes all of `text` to `fd`; 0 or the errno of the failure.
int writeAll(int fd, std::string_view text);

// Removes the temporary files in `folder` that replacing a file there left behind
// (interrupted by a crash or a kill), where no live process owns them and `ours` says the
// replaced file's name is one of ours. Called at start, before this process replaces any.
void removeAbandonedTemporaries(const std::string& folder, const std::function<bool(std::string_view name)>& ours);

}  // namespace engine
