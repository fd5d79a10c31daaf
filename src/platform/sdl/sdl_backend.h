// The desktop backend: the game window, offscreen screenshots and sound.
#pragma once

#include "platform/core/presenter.h"
#include "platform/sdl/mixer_audio.h"
#include "platform/sdl/offscreen_presenter.h"
#include "platform/sdl/window_presenter.h"
