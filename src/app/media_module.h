// What the media module hands the executable that loads it (media_module.cpp, the
// loader in loaded_media.h): the desktop's MediaBackends, alive as long as the process.
#pragma once

#include "app/media_backends.h"

inline constexpr const char* kMediaModuleFile = "brickfall-media.so";
inline constexpr const char* kMediaModuleEntry = "brickfallMediaBackends";
using MediaModuleEntry = MediaBackends* (*)();

extern "C" MediaBackends* brickfallMediaBackends();
