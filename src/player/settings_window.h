/* The settings window: a fixed 313 x 367 window drawn from five images held
 * in the program, driven by polling the mouse. The user picks the demo
 * window's size, the aspect ratio, fullscreen, antialiasing and music, then
 * presses the start button. */
#ifndef VARNOLT_SETTINGS_WINDOW_H
#define VARNOLT_SETTINGS_WINDOW_H

#include <SDL.h>
#include <stdint.h>

#define SETTINGS_WINDOW_WIDTH 313
#define SETTINGS_WINDOW_HEIGHT 367

/* The user's choices, owned by main. Switches are +1 (on) or -1 (off); a
 * switch counts as on only when it equals +1. */
struct PlayerSettings {
    int size_index;    /* row of window_sizes, 0..14 */
    int aspect_index;  /* row of aspect_ratios, 0..2 */
    int fullscreen;
    int antialiasing;
    int music_enabled;
};

/* How run_settings_window ended. Main prints the messages named here. */
enum SettingsWindowResult {
    SETTINGS_STARTED = 0,       /* start released over the button: go on */
    SETTINGS_CLOSED = 1,        /* window closed: "Bye!", status 0 */
    SETTINGS_IMAGE_FAILED = 2,  /* an image did not decode:
                                   "error creating surface :-S", status 1 */
    SETTINGS_NO_WINDOW = 3      /* called without an open video surface */
};

/* Everything one polling pass reads and changes besides SDL. */
struct SettingsWindowState {
    PlayerSettings settings;
    int16_t size_highlight_y;
    int16_t aspect_highlight_y;
    uint8_t start_armed;        /* the current press has touched the button */
    uint8_t toggle_latch;       /* the current press has toggled a box */
    /* What the window shows now. */
    int drawn_size_row;
    int drawn_aspect_row;
    uint8_t drawn_press_on_start;
};

/* What a pass asks the caller to do next. */
enum SettingsPassAction {
    SETTINGS_PASS_WAIT = 0,    /* nothing to draw: sleep, next pass */
    SETTINGS_PASS_REDRAW = 1,  /* redraw the whole window, sleep, next pass */
    SETTINGS_PASS_START = 2    /* released over the button: the window is done */
};

/* The five decoded images, in decoding order. */
struct SettingsImages {
    SDL_Surface *background;
    SDL_Surface *size_highlight;
    SDL_Surface *aspect_highlight;
    SDL_Surface *box_tick;
    SDL_Surface *start_pressed;
};

/* The images' BMP files, embedded at build time from src/player/images. */
extern const uint8_t settings_background[];
extern const uint32_t settings_background_size;
extern const uint8_t size_highlight[];
extern const uint32_t size_highlight_size;
extern const uint8_t aspect_highlight[];
extern const uint32_t aspect_highlight_size;
extern const uint8_t box_tick[];
extern const uint32_t box_tick_size;
extern const uint8_t start_pressed[];
extern const uint32_t start_pressed_size;

void settings_defaults(PlayerSettings *settings);
void settings_window_state_init(SettingsWindowState *state);

/* One pass of the window's loop for a pointer at (x, y) with the button
 * mask of SDL_GetMouseState. Pure: it touches nothing but *state. */
SettingsPassAction settings_window_pass(SettingsWindowState *state, int x, int y,
                                        uint8_t buttons);

/* Decodes the five embedded images and sets the highlights' colour keys.
 * Returns 0 when every image decoded; on failure the ones that did decode
 * stay in *images (free them with settings_images_free). */
int settings_images_load(SettingsImages *images);
void settings_images_free(SettingsImages *images);

/* Draws the whole window for the given state into surface (the screen or
 * any 313 x 367 surface); does not update the display. */
void settings_window_draw(SDL_Surface *surface, const SettingsImages *images,
                          const SettingsWindowState *state);

/* Runs the window on the open video surface (313 x 367, already captioned)
 * until start, close or an image failure. Fills *settings with the choices;
 * they are final only when SETTINGS_STARTED is returned. Prints nothing. */
SettingsWindowResult run_settings_window(PlayerSettings *settings);

#endif
