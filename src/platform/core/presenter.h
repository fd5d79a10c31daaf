// Where a frame's input comes from and its pixels go: a window, a browser canvas, or
// nowhere (headless). Each can also write a frame to a PNG file for --screenshot and
// the script's screenshot command.
#pragma once

#include <functional>
#include <string>

#include "platform/core/draw_list.h"
#include "platform/core/input_events.h"

namespace engine {

class Log;

// Where a renderer finds its pictures and its font, and keeps its sized pictures.
struct RenderConfig {
  std::string assetsDir;            // holds sprites/NAME.png, ads/NAME.png and so on
  std::string fontPath;             // TrueType file for every text item
  std::string spriteCacheDir = {};  // empty: pictures are sized afresh every run
  // The game's log, for the renderer's warnings and notes; none: they go to stderr
  // alone. It must outlive what is made with this config.
  Log* log = nullptr;
};

// Fills a draw list with what the current frame shows. A presenter calls it only when
// it really draws, so a headless frame never builds one.
using DrawFrame = std::function<void(DrawList&)>;

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Appends the input that arrived since the last call. `scripted` is a script's input
  // for this frame: a window feeds it through its own event queue, as a finger would.
  virtual void pollInput(const InputEvents& scripted, InputEvents& out) = 0;
  // Shows the frame; true when it reached a screen.
  virtual bool present(const DrawFrame& draw) = 0;
  // Writes the frame last shown into a PNG file (`draw` makes one when none has been
  // shown yet); on failure returns false with a message.
  virtual bool screenshot(const DrawFrame& draw, const std::string& path, std::string& error) = 0;
  // Screenshots will be asked for: keep what each frame shows, so that one writes the
  // frame the player saw, not the scene as it stands between two frames (a scene that
  // has just been loaded and has not had its first frame).
  virtual void keepShownFrames() {}
  // Opens a web address in the system's browser (a new tab beside a page); false where
  // there is none to open it, as headless.
  virtual bool openLink(const std::string& /*link*/) { return false; }
};

// How long each frame lasts: measured on the wall clock for a window or a page, a
// fixed duration headless, so a headless run repeats exactly.
class FrameClock {
 public:
  virtual ~FrameClock() = default;
  // Called once at the start of every frame: the seconds the frame stands for.
  virtual double nextFrame() = 0;
};

}  // namespace engine
