/*
 * Holds the size and aspect tables and the steps that bring up SDL, find the data pack and set up
 * OpenGL for the engine. The GL state and the buffer detection need a current context, and GLEW
 * must be initialised before detect_buffer_support.
 */
#include "startup.h"

#include <GL/glew.h>
#include <SDL.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "file_system.h"
#include "player.h"

const uint32_t window_sizes[15][2] = {
    {320, 240},   {400, 300},   {512, 384},   {640, 480},   {800, 600},
    {1024, 768},  {1280, 720},  {1280, 800},  {1280, 960},  {1280, 1024},
    {1366, 768},  {1440, 900},  {1600, 1200}, {1680, 1050}, {1920, 1080},
};

// 4:3, 16:9 and 16:10, in the order of the settings window's aspect rows.
const float aspect_ratios[3] = {1.3333334f, 1.7777778f, 1.6f};

void player_sdl_init(uint32_t subsystem)
{
    if (SDL_Init(subsystem) != 0) {
        printf("Cannot initialise SDL: %s\n", SDL_GetError());
        exit(1);
    }
}

// Case matters and no dot is needed: "mydpk" matches, "demo.DPK" does not. The length test keeps
// the pointer from stepping before a short name.
static int ends_in_dpk(const char *name)
{
    size_t n = strlen(name);
    return n >= 3 && memcmp(name + n - 3, "dpk", 3) == 0;
}

FILE *find_data_pack(void)
{
    FsDir dir;
    if (fs_dir_open(&dir, ".") != 0) {
        printf("Cannot list the working directory: %s\n", strerror(errno));
        return NULL;
    }
    const char *name;
    while ((name = fs_dir_next(&dir)) != NULL) {
        if (!ends_in_dpk(name))
            continue;
        printf("Found %s.\n", name);
        // The first match settles the search: if it cannot be opened, later packs are not tried.
        // The caller owns the returned file.
        FILE *pack = fs_open(name, "rb");
        if (!pack)
            printf("Cannot open %s: %s\n", name, strerror(errno));
        fs_dir_close(&dir);
        if (pack)
            printf("Starting the demo.\n");
        return pack;
    }
    printf("Sux... no dpk file.\n");
    fs_dir_close(&dir);
    return NULL;
}

void choose_buffer_support(int has_vbo, int has_pbo, int has_gl21, int argc, char **argv)
{
    if (has_vbo) {
        use_vbo = 1;
        printf("VBO support detected.\n");
    } else {
        use_vbo = 0;
        printf("No VBO support.\n");
    }
    // The option is compared over nine characters, so "-forcepbo1" counts too. It cannot turn on
    // PBO when the driver lacks it.
    if (!has_pbo) {
        use_pbo = 0;
        printf("No PBO support.\n");
    } else if (has_gl21 || (argc > 1 && strncmp(argv[1], "-forcepbo", 9) == 0)) {
        use_pbo = 1;
        printf("PBO support detected.\n");
    } else {
        use_pbo = 0;
        printf("PBO support detected, but it may be slow (opengl version is lower than 2.1), "
               "so i disable it. Use -forcepbo to enable it.\n");
    }
}

void detect_buffer_support(int argc, char **argv)
{
    choose_buffer_support(GLEW_ARB_vertex_buffer_object, GLEW_ARB_pixel_buffer_object,
                          GLEW_VERSION_2_1, argc, argv);
}

void set_engine_gl_state(void)
{
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_BLEND);
    // Sets only the mode; coordinate generation must still be enabled for a draw to use it.
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
}
