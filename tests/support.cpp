#include "support.h"

#include <GL/glew.h>
#include <SDL.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int support_init_video(void)
{
    /* An X server started without -noreset resets when its last client
     * leaves and drops the connections made meanwhile, so a test that
     * reopens video after SDL_Quit can be refused: try a few times. */
    for (int tries = 0; tries < 50; tries++) {
        if (SDL_Init(SDL_INIT_VIDEO) == 0)
            return 0;
        SDL_Delay(100);
    }
    return -1;
}

void support_open_gl(int width, int height)
{
    static int initialised = 0;
    if (!getenv("DISPLAY")) {
        printf("GL tests need an X display (run them under Xvfb)\n");
        exit(1);
    }
    if (!initialised) {
        if (support_init_video() != 0) {
            printf("SDL_Init failed: %s\n", SDL_GetError());
            exit(1);
        }
        initialised = 1;
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    if (!SDL_SetVideoMode(width, height, 0, SDL_OPENGL)) {
        printf("SDL_SetVideoMode failed: %s\n", SDL_GetError());
        exit(1);
    }
    glewInit();
}

std::string support_temp_dir(const char *tag)
{
    char path[256];
    snprintf(path, sizeof path, "/tmp/varnolt-%s-XXXXXX", tag);
    if (!mkdtemp(path)) {
        printf("cannot create a temporary directory\n");
        exit(1);
    }
    return path;
}

void support_write_file(const std::string &path, const void *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || (size && fwrite(data, 1, size, f) != size)) {
        printf("cannot write %s\n", path.c_str());
        exit(1);
    }
    fclose(f);
}

std::string support_read_file(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

static std::string env_or_cwd(const char *name)
{
    const char *v = getenv(name);
    if (v && *v)
        return v;
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? cwd : ".";
}

std::string support_source_dir() { return env_or_cwd("VARNOLT_SOURCE_DIR"); }
std::string support_binary_dir() { return env_or_cwd("VARNOLT_BINARY_DIR"); }

std::string support_program_command(const std::string &path)
{
    const char *run = getenv("VARNOLT_RUN");
    return run && *run ? std::string(run) + " " + path : path;
}

std::string support_be32(uint32_t v)
{
    std::string b(4, '\0');
    b[0] = (char)(v >> 24);
    b[1] = (char)(v >> 16);
    b[2] = (char)(v >> 8);
    b[3] = (char)v;
    return b;
}
