// The desktop's window, sound and offscreen renderer as a module of their own. The
// game's executable links no media library: it loads this module (and with it SDL,
// its image, font and sound libraries and everything they bring) only when a run first
// opens a window, plays sound or takes a screenshot, so a headless run maps none of it.
#include "app/media_module.h"

#include "app/sdl_backends.h"

extern "C" MediaBackends* brickfallMediaBackends() {
  static SdlBackends backends;
  return &backends;
}
