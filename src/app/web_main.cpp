// The web page's entry. The browser runs one frame per display refresh through
// emscripten's main loop, so nothing here ever waits; main() returns to the browser at
// once and the run, kept on the heap, lives as long as the page. Window, sound and
// input are the desktop's SDL backends, which SDL draws into the page's canvas.
#include <emscripten.h>

#include <cstdio>

#include "app/app.h"
#include "app/command_line.h"
#include "app/sdl_backends.h"

namespace {

// A page cannot close itself, so its window says so.
class PageBackends final : public MediaBackends {
 public:
  GameWindow openWindow(const engine::RenderConfig& config, std::string& error) override {
    GameWindow window = sdl_.openWindow(config, error);
    window.canQuit = false;
    return window;
  }
  std::unique_ptr<engine::AudioOutput> openAudio(std::string& error) override { return sdl_.openAudio(error); }
  std::unique_ptr<engine::Presenter> openOffscreen(const engine::RenderConfig& config, std::string& error) override {
    return sdl_.openOffscreen(config, error);
  }

 private:
  SdlBackends sdl_;
};

void runOneFrame(void* run) {
  App& app = *static_cast<App*>(run);
  app.runFrame({});
  if (app.finished()) {
    emscripten_cancel_main_loop();
    app.end();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedCommandLine parsed = parseCommandLine(argc, argv);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.options.help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  Options options = parsed.options;
  // The page's data package holds the assets here (web/CMakeLists.txt).
  if (options.assetsDir.empty()) options.assetsDir = "/assets";
  static PageBackends media;
  // A scripted run plays straight through, as it does headless.
  if (!options.script.empty()) return App(options, &media).run();
  auto* app = new App(options, &media);
  if (const std::optional<int> failed = app->begin()) return *failed;
  emscripten_set_main_loop_arg(runOneFrame, app, 0, true);
  return 0;
}
