#include <cstdio>

#include "app/app.h"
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
  SdlBackends media;
  App app(parsed.options, &media);
  return app.run();
}
