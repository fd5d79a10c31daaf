// Where the game's data is: beside the executable, so a build runs from its build
// folder and an installed tree from anywhere.
#pragma once

#include <string>

// The first of <exe>/../share/brickfall/assets (installed), <exe>/assets and
// <exe>/../assets (the build folder inside the source tree) that holds a scenes
// folder; empty when none does. `argv0` is the fallback when /proc/self/exe is absent.
std::string findAssetsFolder(const char* argv0);
