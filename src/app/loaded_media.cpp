#include "app/loaded_media.h"

#include <dlfcn.h>

#include "app/media_module.h"

MediaBackends* LoadedMediaBackends::media(std::string& error) {
  if (!loaded_ && loadError_.empty()) {
    // Never closed: the windows, sounds and pictures it makes live until the process ends.
    void* module = dlopen(modulePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = module ? reinterpret_cast<MediaModuleEntry>(dlsym(module, kMediaModuleEntry)) : nullptr;
    if (entry)
      loaded_ = entry();
    else
      loadError_ = std::string("cannot load the window and sound module: ") + dlerror();
  }
  if (!loaded_) error = loadError_;
  return loaded_;
}

engine::RenderConfig LoadedMediaBackends::withCache(const engine::RenderConfig& config) const {
  engine::RenderConfig cached = config;
  cached.spriteCacheDir = spriteCache_;
  return cached;
}

GameWindow LoadedMediaBackends::openWindow(const engine::RenderConfig& config, std::string& error) {
  MediaBackends* m = media(error);
  return m ? m->openWindow(withCache(config), error) : GameWindow{};
}

std::unique_ptr<engine::AudioOutput> LoadedMediaBackends::openAudio(std::string& error) {
  MediaBackends* m = media(error);
  return m ? m->openAudio(error) : nullptr;
}

std::unique_ptr<engine::Presenter> LoadedMediaBackends::openOffscreen(const engine::RenderConfig& config,
                                                                      std::string& error) {
  MediaBackends* m = media(error);
  return m ? m->openOffscreen(withCache(config), error) : nullptr;
}
