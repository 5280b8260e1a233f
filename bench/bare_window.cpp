// The floor of the window's start, for telvo_window_bench: SDL's video started and one window of
// the program's first size opened as the program opens its own, then nothing but waiting for
// its close.
#include <SDL.h>

int main() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) return 1;
    SDL_Event event;
    while (SDL_WaitEvent(&event) != 0)
        if (event.type == SDL_QUIT) break;
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
