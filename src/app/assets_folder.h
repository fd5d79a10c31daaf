// Where the game's data and its media module are: beside the executable, so a build
// runs from its build folder and an installed tree from anywhere.
#pragma once

#include <string>

// The first of <exe>/../share/brickfall/assets (installed), <exe>/assets and
// <exe>/../assets (the build folder inside the source tree) that holds a scenes
// folder; empty when none does. `argv0` is the fallback when /proc/self/exe is absent.
std::string findAssetsFolder(const char* argv0);

// The media module (kMediaModuleFile): <exe>/../lib/brickfall/ (installed) or beside
// the executable (the build folder); the latter's path when neither holds it, so the
// message that it cannot be loaded names where it was looked for.
std::string findMediaModule(const char* argv0);

// Where sized sprites are kept between runs: $XDG_CACHE_HOME/brickfall/sprites, else
// ~/.cache/brickfall/sprites; empty when there is no home to keep them in.
std::string spriteCacheFolder();
