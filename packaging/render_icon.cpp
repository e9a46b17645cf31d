// Draws an SVG picture as a square PNG of the given size (the desktop icons at build time),
// with the same SVG loader the game draws its art with.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pobo-render-icon IN.svg SIZE OUT.png\n");
    return 2;
  }
  const int size = std::atoi(argv[2]);
  if (size < 8 || size > 4096) {
    std::fprintf(stderr, "pobo-render-icon: size %s is out of range\n", argv[2]);
    return 2;
  }
  SDL_RWops* in = SDL_RWFromFile(argv[1], "rb");
  if (!in) {
    std::fprintf(stderr, "pobo-render-icon: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Surface* picture = IMG_LoadSizedSVG_RW(in, size, size);
  SDL_RWclose(in);
  if (!picture || picture->w != size || picture->h != size) {
    std::fprintf(stderr, "pobo-render-icon: cannot draw %s at %d px: %s\n", argv[1], size,
                 SDL_GetError());
    return 1;
  }
  const int rc = IMG_SavePNG(picture, argv[3]);
  SDL_FreeSurface(picture);
  if (rc != 0) {
    std::fprintf(stderr, "pobo-render-icon: cannot write %s: %s\n", argv[3], SDL_GetError());
    return 1;
  }
  return 0;
}
