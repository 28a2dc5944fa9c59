/* Preloaded into the player by the window tests: records the SDL calls that
 * carry the settings window's choices (window size and flags, GL attributes,
 * subsystems) in the file named by SDL_TRACE_FILE, then calls the real SDL. */
#include <SDL.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static void trace(const char *format, int a, int b, int c, unsigned d)
{
    const char *path = getenv("SDL_TRACE_FILE");
    if (!path)
        return;
    FILE *f = fopen(path, "a");
    if (!f)
        return;
    fprintf(f, format, a, b, c, d);
    fclose(f);
}

extern "C" int SDL_Init(Uint32 flags)
{
    trace("SDL_Init %d\n", (int)flags, 0, 0, 0);
    int (*real)(Uint32) = (int (*)(Uint32))dlsym(RTLD_NEXT, "SDL_Init");
    return real(flags);
}

extern "C" SDL_Surface *SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
    trace("SDL_SetVideoMode %d %d %d 0x%x\n", width, height, bpp, flags);
    SDL_Surface *(*real)(int, int, int, Uint32) =
        (SDL_Surface * (*)(int, int, int, Uint32)) dlsym(RTLD_NEXT, "SDL_SetVideoMode");
    return real(width, height, bpp, flags);
}

extern "C" int SDL_GL_SetAttribute(SDL_GLattr attr, int value)
{
    trace("SDL_GL_SetAttribute %d %d\n", (int)attr, value, 0, 0);
    int (*real)(SDL_GLattr, int) = (int (*)(SDL_GLattr, int))dlsym(RTLD_NEXT, "SDL_GL_SetAttribute");
    return real(attr, value);
}
