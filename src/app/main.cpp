#include <cstdio>

#include "app/app.h"
#include "app/assets_folder.h"
#include "app/command_line.h"
#include "app/loaded_media.h"

int main(int argc, char** argv) {
  int exitStatus = 0;
  std::optional<Options> toRun = optionsToRun(argc, argv, exitStatus);
  if (!toRun) return exitStatus;
  Options& options = *toRun;
  if (options.assetsDir.empty()) {
    options.assetsDir = findAssetsFolder(argv[0]);
    if (options.assetsDir.empty()) {
      std::fputs("brickfall: cannot find the assets folder beside the program (use --assets DIR)\n", stderr);
      return 1;
    }
  }
  LoadedMediaBackends media(findMediaModule(argv[0]), spriteCacheFolder());
  App app(options, &media);
  return app.run();
}
