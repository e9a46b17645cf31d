// The floor for the game's start-up: an empty SDL window, as the game opens its own (hidden,
// no vsync), cleared and presented once. Prints the milliseconds from main() to that first
// present. The start-up benchmark runs it beside the game.
#include <chrono>
#include <cstdio>
#include <cstring>

#include <SDL.h>

int main(int argc, char** argv) {
  const auto t0 = std::chrono::steady_clock::now();
  if (argc > 1 && std::strcmp(argv[1], "software") == 0)
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "no display: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* w = SDL_CreateWindow("empty", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 540,
                                   960, SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, 0) : nullptr;
  if (!r) {
    std::fprintf(stderr, "no renderer: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetRenderDrawColor(r, 24, 28, 48, 255);
  SDL_RenderClear(r);
  SDL_RenderPresent(r);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.2f\n", ms);
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(w);
  SDL_Quit();
  return 0;
}
