/* The player's main flow: settings window, data pack, GL window, documents,
 * demo clock, frame loop and shutdown, in that order. */
#include <GL/glew.h>
#include <SDL.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tinyxml.h>

#include "demo_clock.h"
#include "document.h"
#include "engine.h"
#include "pack.h"
#include "player.h"
#include "settings_window.h"
#include "startup.h"

// Runs the player from start to exit around one set of file-wide state. main fills the settings
// first, because the size, aspect ratio, fullscreen, antialiasing and music choices decide how the
// GL window and SDL are set up. It then parses two documents into their own tables, and the frame
// loop draws from the demo's tables until a frame draws nothing or the user leaves. Being static,
// the document and table pointers start out null.
static PlayerSettings settings;
static TiXmlDocument *loading_document;
static TiXmlDocument *demo_document;
static DocumentTables loading_tables;
static DocumentTables demo_tables;
static PackIndex pack_index;

/* Frees what the documents hold beyond the process-long records: the two
 * timeline blocks, SDL and the document trees. */
static void release_documents_and_sdl(void)
{
    free(demo_tables.timeline);
    free(loading_tables.timeline);
    SDL_Quit();
    delete demo_document;
    delete loading_document;
}

// Returns the process's exit status: run_demo_loop hands the 0 on to main, which returns it.
static int shutdown_player(void)
{
    if (pack_file)
        fclose(pack_file);
    printf("Bye!\n");
    release_documents_and_sdl();
    return 0;
}

static void open_gl_window(int argc, char **argv)
{
    window_width = window_sizes[settings.size_index][0];
    window_height = window_sizes[settings.size_index][1];
    // The aspect ratio has its own index, so it is chosen independently of the window size and
    // need not match width divided by height.
    aspect_ratio = aspect_ratios[settings.aspect_index];

    // SDL 1.2 reads GL attributes when it creates the context, so they have to be set before
    // SDL_SetVideoMode; set later, they would not affect this window.
    if (settings.antialiasing == 1) {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 2);
    }
    if (settings.music_enabled == 1)
        player_sdl_init(SDL_INIT_AUDIO);
    player_sdl_init(SDL_INIT_TIMER);

    Uint32 flags = SDL_HWSURFACE | SDL_OPENGL | SDL_ASYNCBLIT;
    if (settings.fullscreen == 1)
        flags |= SDL_FULLSCREEN;
    if (!SDL_SetVideoMode((int)window_width, (int)window_height, 24, flags)) {
        printf("Cannot open the %ux%u OpenGL window: %s\n", window_width, window_height,
               SDL_GetError());
        exit(1);
    }
    // GLEW looks up the GL entry points through the current context, so this can only follow a
    // successful SDL_SetVideoMode.
    glewInit();
    detect_buffer_support(argc, argv);

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapBuffers();
    set_engine_gl_state();
    SDL_GL_SwapBuffers();

    if (settings.fullscreen == 1)
        SDL_ShowCursor(0);
}

static int run_demo_loop(void)
{
    for (;;) {
        DocumentTables *d = &demo_tables;
        // The clock's value is divided by ten for the renderer: 12340 arrives as 1234.
        uint32_t drawn = render_layers(d->timeline, d->scenes, d->materials, d->lights, d->proctex,
                                       d->curves, d->effects2d, d->meshes, d->bitmaps,
                                       d->genmeshes, demo_time_ms / 10, window_width,
                                       window_height, aspect_ratio, use_vbo, use_pbo);
        // A count of zero marks the end of the demo. The test comes before the buffer swap, so
        // that last empty frame is not shown.
        if (drawn == 0)
            return shutdown_player();

        Uint8 *keys = SDL_GetKeyState(NULL);
        SDL_Event event;
        if (SDL_PollEvent(&event) && event.type == SDL_QUIT)
            exit(0);
        // keys points at SDL's own key array, which SDL_PollEvent refreshes as it pumps events, so
        // this test sees the state after the poll even though the pointer was fetched before it.
        if (keys[SDLK_ESCAPE])
            return shutdown_player();

        SDL_GL_SwapBuffers();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The clock moves on after the swap, so the first pass draws at the time start_demo_clock
        // left and each later pass at a newly updated one.
        update_demo_clock();
    }
}

int main(int argc, char **argv)
{
    char caption[64];
    printf("Varnolt Engine v0.%d\n", PLAYER_VERSION);
    snprintf(caption, sizeof caption, "Varnolt Engine v0.%d", PLAYER_VERSION);

    loading_document = new TiXmlDocument();
    demo_document = new TiXmlDocument();
    // Both blocks are allocated before any window opens, so the path for a closed settings window
    // can already release them.
    loading_tables.timeline = (Timeline *)malloc(sizeof(Timeline));
    demo_tables.timeline = (Timeline *)malloc(sizeof(Timeline));
    if (!loading_tables.timeline || !demo_tables.timeline) {
        printf("Out of memory for the timelines.\n");
        return 1;
    }

    player_sdl_init(SDL_INIT_VIDEO);
    if (!SDL_SetVideoMode(SETTINGS_WINDOW_WIDTH, SETTINGS_WINDOW_HEIGHT, 24, SDL_HWSURFACE)) {
        printf("Cannot open the settings window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_WM_SetCaption(caption, caption);

    // Only SETTINGS_STARTED goes on to the demo. Closing the window counts as a normal exit with
    // status 0, while the two failures return 1.
    switch (run_settings_window(&settings)) {
    case SETTINGS_CLOSED:
        printf("Bye!\n");
        release_documents_and_sdl();
        return 0;
    case SETTINGS_IMAGE_FAILED:
        printf("error creating surface :-S\n");
        return 1;
    case SETTINGS_NO_WINDOW:
        printf("The settings window could not be shown.\n");
        return 1;
    case SETTINGS_STARTED:
        break;
    }

    // The pack is looked for before the GL window replaces the settings window, so a missing one
    // ends the run without switching video mode.
    pack_file = find_data_pack();
    if (!pack_file)
        return 1;

    build_cos_table();
    open_gl_window(argc, argv);

    if (!document_pack_index(pack_file, &pack_index))
        return 1;
    /* Without "loading.xmlz" the demo loads without loading frames. */
    if (parse_demo_document(&pack_index, "loading.xmlz", loading_document, &loading_tables,
                            NULL) == DOCUMENT_FAILED)
        return 1;
    loading_frames_begin();
    // The demo document is mandatory, so any result but DOCUMENT_READ ends the run, whereas the
    // loading document above stops it only on DOCUMENT_FAILED. It is given the loading tables,
    // which must therefore be parsed first, for the frames shown while it loads.
    if (parse_demo_document(&pack_index, "demo.xmlz", demo_document, &demo_tables,
                            &loading_tables) != DOCUMENT_READ)
        return 1;
    /* Every entry is read: the table is not needed again. */
    pack_index_free(&pack_index);

    /* The music shares what the documents have left of their budget. */
    if (!start_demo_clock(demo_document, &settings.music_enabled, &demo_tables.memory_spent))
        return 1;
    return run_demo_loop();
}
