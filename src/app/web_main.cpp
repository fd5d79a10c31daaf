// The web page's entry. The browser runs one frame per display refresh through
// emscripten's main loop, so nothing here ever waits; main() returns to the browser at
// once and the run, kept on the heap, lives as long as the page. Window, sound and
// input are the desktop's SDL backends, which SDL draws into the page's canvas. The
// page's replay button (web/page.js) saves the session's replay through
// brickfall_save_replay.
#include <emscripten.h>

#include <string>

#include "app/app.h"
#include "app/command_line.h"
#include "app/sdl_backends.h"
#include "platform/sdl/mixer_audio.h"

namespace {

// The phone's share sheet where the browser has the Web Share API, else the clipboard.
// The tap on Share came a frame ago, within the browser's window for user activation.
EM_JS(void, shareOnPage, (const char* text), {
  const words = UTF8ToString(text);
  if (navigator.share) {
    navigator.share({text : words}).catch(function(){});
  } else if (navigator.clipboard) {
    navigator.clipboard.writeText(words).catch(function(){});
  }
});

// Full screen as the page does it (web/page.js), where the browser allows it (no
// iPhone's does): the whole page, held upright where it can be. The tap on the button came
// a frame ago, within the browser's window for user activation.
EM_JS(int, pageCanGoFullscreen, (), { return Module.fullscreen && Module.fullscreen.available() ? 1 : 0; });
EM_JS(void, togglePageFullscreen, (), { Module.fullscreen.toggle(); });

// What the first frame does not need (the ads' pictures, the sounds) the page downloads
// after it; until then those files stand empty (web/later_files.js).
EM_JS(int, fileArrivedOnPage, (const char* path), { return Module.arriving.arrived(UTF8ToString(path)) ? 1 : 0; });
EM_JS(int, allFilesArrivedOnPage, (), { return Module.arriving.allArrived() ? 1 : 0; });
bool fileArrived(const std::string& path) { return fileArrivedOnPage(path.c_str()) != 0; }

// A page cannot close itself, so its window says so.
class PageBackends final : public MediaBackends {
 public:
  GameWindow openWindow(const engine::RenderConfig& config, std::string& error) override {
    GameWindow window = sdl_.openWindow(config, error);
    window.canQuit = false;
    window.share = [](const std::string& text, std::string&) {
      shareOnPage(text.c_str());
      return true;
    };
    window.toggleFullscreen = pageCanGoFullscreen() ? std::function<void()>(togglePageFullscreen) : nullptr;
    return window;
  }
  // A page may start sound only from the player's first gesture; an AudioContext made
  // before it stays mute and the browser warns at every load.
  std::unique_ptr<engine::AudioOutput> openAudio(std::string& error) override {
    return engine::sdl::MixerAudio::create(error, engine::sdl::MixerAudio::DeviceOpening::AtFirstGesture, fileArrived);
  }
  std::unique_ptr<engine::Presenter> openOffscreen(const engine::RenderConfig& config, std::string& error) override {
    return sdl_.openOffscreen(config, error);
  }

 private:
  SdlBackends sdl_;
};

// The run the page plays, for the page's buttons.
App* pageRun = nullptr;

// The page turns the text into a file the browser downloads.
EM_JS(void, saveReplayFile, (const char* text, int bytes), { Module.saveReplay(UTF8ToString(text, bytes)); });

// What stopped the game, in place of its frozen last frame (web/page.js).
EM_JS(void, showFailureOnPage, (const char* text), { Module.fail(UTF8ToString(text)); });

void runOneFrame(void* run) {
  App& app = *static_cast<App*>(run);
  app.runFrame({});
  if (app.finished()) {
    emscripten_cancel_main_loop();
    app.end();
    if (!app.failure().empty()) showFailureOnPage(app.failure().c_str());
  }
}

}  // namespace

// Called by the page between two frames: the session so far, as --record writes it at
// the end of a run, which `brickfall --headless --script FILE` plays again.
extern "C" EMSCRIPTEN_KEEPALIVE void brickfall_save_replay() {
  if (!pageRun) return;
  const std::string replay = pageRun->sessionReplay();
  saveReplayFile(replay.data(), static_cast<int>(replay.size()));
}

int main(int argc, char** argv) {
  int exitStatus = 0;
  std::optional<Options> toRun = optionsToRun(argc, argv, exitStatus);
  if (!toRun) return exitStatus;
  Options& options = *toRun;
  // The page's data package holds the assets here (web/CMakeLists.txt).
  if (options.assetsDir.empty()) options.assetsDir = "/assets";
  static PageBackends media;
  // A scripted run plays straight through, as it does headless.
  if (!options.script.empty()) return App(options, &media).run();
  auto* app = new App(options, &media);
  app->checkAssetsAfterFirstFrame();
  app->awaitArrivingFiles({fileArrived, [] { return allFilesArrivedOnPage() != 0; }});
  if (const std::optional<int> failed = app->begin()) return *failed;
  pageRun = app;
  emscripten_set_main_loop_arg(runOneFrame, app, 0, true);
  return 0;
}
