#include <cstdio>

#include "app/app.h"
#include "app/assets_folder.h"
#include "app/command_line.h"
#include "app/sdl_backends.h"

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
  if (options.assetsDir.empty()) {
    options.assetsDir = findAssetsFolder(argv[0]);
    if (options.assetsDir.empty()) {
      std::fputs("brickfall: cannot find the assets folder beside the program (use --assets DIR)\n", stderr);
      return 1;
    }
  }
  SdlBackends media;
  App app(options, &media);
  return app.run();
}
