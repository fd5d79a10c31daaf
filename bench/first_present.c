// Preloaded into the game by bench/start.sh: notes when the first frame has gone to the
// screen, whichever way the window sends it (a renderer's present, or the window
// surface's blits under the software renderer), as the wall clock (CLOCK_REALTIME, to
// set against the time the script started the process) and the process's CPU so far.
// It sees nothing but SDL's calls, so it times any build of the game the same way.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int noted;

static double seconds(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void note(void) {
  if (noted) return;
  noted = 1;
  const char* path = getenv("FIRST_PRESENT_OUT");
  FILE* out = path ? fopen(path, "w") : NULL;
  if (!out) return;
  fprintf(out, "first_present wall=%.6f cpu_ms=%.3f\n", seconds(CLOCK_REALTIME),
          seconds(CLOCK_PROCESS_CPUTIME_ID) * 1e3);
  fclose(out);
}

// The game loads SDL privately (RTLD_LOCAL), so SDL's own function is found in SDL itself.
static void* real(const char* name) {
  void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  void* function = sdl ? dlsym(sdl, name) : NULL;
  if (!function) {
    fprintf(stderr, "first_present: no %s in SDL\n", name);
    abort();
  }
  return function;
}

typedef struct SDL_Renderer SDL_Renderer;
typedef struct SDL_Window SDL_Window;
typedef struct SDL_Rect SDL_Rect;

void SDL_RenderPresent(SDL_Renderer* renderer) {
  static void (*present)(SDL_Renderer*);
  if (!present) present = (void (*)(SDL_Renderer*))real("SDL_RenderPresent");
  present(renderer);
  note();
}

int SDL_UpdateWindowSurface(SDL_Window* window) {
  static int (*update)(SDL_Window*);
  if (!update) update = (int (*)(SDL_Window*))real("SDL_UpdateWindowSurface");
  const int result = update(window);
  note();
  return result;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
  static int (*update)(SDL_Window*, const SDL_Rect*, int);
  if (!update) update = (int (*)(SDL_Window*, const SDL_Rect*, int))real("SDL_UpdateWindowSurfaceRects");
  const int result = update(window, rects, count);
  note();
  return result;
}
