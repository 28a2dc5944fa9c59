/*
 * Runs a small mouse-driven window in which the user picks settings before starting.
 * run_settings_window polls the pointer with a 30 ms sleep between passes and hands position and
 * buttons to settings_window_pass, which changes the SettingsWindowState and answers whether to
 * wait, redraw or finish. The state also records what was last drawn, so a held button causes a
 * redraw only when something differs. Hit areas and drawing positions are fixed pixel coordinates
 * for one layout, so they must be changed together.
 */
#include "settings_window.h"

/* One row of the size column: pointer y range (inclusive) and where the
 * highlight frame goes; the row's index is its size_index. */
struct SizeRow {
    int16_t y_first;
    int16_t y_last;
    int16_t highlight_y;
};

// The ranges adjoin without gaps, so a y from 18 to 353 falls in exactly one row: 59 is row 1, 60
// is row 2. The row number becomes size_index, so the order must match window_sizes.
static const SizeRow size_rows[15] = {
    {18, 36, 17},    {37, 59, 40},    {60, 83, 62},    {84, 104, 85},
    {105, 127, 107}, {128, 150, 129}, {151, 172, 152}, {173, 195, 174},
    {196, 217, 197}, {218, 239, 219}, {240, 262, 242}, {263, 285, 264},
    {286, 307, 287}, {308, 329, 309}, {330, 353, 331},
};

/* Check boxes: pointer y range of each box and where its tick is drawn. */
#define BOX_X 157
// Order is fullscreen, antialiasing, music, the same as the boxes array in settings_window_draw.
// The values are also the first y of the click ranges in press_box_column.
static const int16_t box_tick_y[3] = {293, 315, 338};

// Must cover the same rectangle that arms the button: the x bounds in settings_window_pass and the
// y bounds in press_aspect_column.
static int in_start_region(int x, int y)
{
    return x >= 195 && x <= 252 && y >= 165 && y <= 206;
}

void settings_defaults(PlayerSettings *settings)
{
    // Row 5 of window_sizes is 1024 x 768 and row 0 of aspect_ratios is 4:3.
    // settings_window_state_init repeats both rows as literals, so change them together.
    settings->size_index = 5;
    settings->aspect_index = 0;
    settings->fullscreen = 1;
    settings->antialiasing = 1;
    settings->music_enabled = 1;
}

void settings_window_state_init(SettingsWindowState *state)
{
    settings_defaults(&state->settings);
    // 129 is the highlight_y of size row 5 and 17 is the frame position for aspect row 0. With
    // other values the frames would mark rows that are not the chosen ones.
    state->size_highlight_y = 129;
    state->aspect_highlight_y = 17;
    state->start_armed = 0;
    state->toggle_latch = 0;
    // Equal to the defaults because run_settings_window draws once before its first pass, which
    // then has nothing to redraw unless the user has pressed.
    state->drawn_size_row = 5;
    state->drawn_aspect_row = 0;
    state->drawn_press_on_start = 0;
}

// A y past 353 matches no row and keeps the previous choice. This runs on each pass with the
// button held, so dragging along the column moves the choice with the pointer.
static void press_size_column(SettingsWindowState *state, int y)
{
    for (int row = 0; row < 15; row++) {
        if (y >= size_rows[row].y_first && y <= size_rows[row].y_last) {
            state->settings.size_index = row;
            state->size_highlight_y = size_rows[row].highlight_y;
            return;
        }
    }
}

/* Returns 1 when the press is on the start button. */
static int press_aspect_column(SettingsWindowState *state, int y)
{
    // Upper bounds are enough here because the caller only lets through y of 19 or more. From 85
    // to 164 nothing matches and the aspect stays.
    if (y <= 38) {
        state->settings.aspect_index = 0;
        state->aspect_highlight_y = 17;
    } else if (y <= 61) {
        state->settings.aspect_index = 1;
        state->aspect_highlight_y = 39;
    } else if (y <= 84) {
        state->settings.aspect_index = 2;
        state->aspect_highlight_y = 62;
    } else if (y >= 165 && y <= 206) {
        // Stays set while the pointer slides off with the button held; a pass with the button up
        // clears it. A press may therefore leave the button, come back and still start.
        state->start_armed = 1;
        return 1;
    }
    return 0;
}

/* Returns 1 when a box was toggled. */
static int press_box_column(SettingsWindowState *state, int y)
{
    int *box = 0;
    if (y >= 293 && y <= 305)
        box = &state->settings.fullscreen;
    else if (y >= 315 && y <= 325)
        box = &state->settings.antialiasing;
    else if (y >= 338 && y <= 349)
        box = &state->settings.music_enabled;
    if (!box)
        return 0;
    *box = -*box;
    // Without the latch the box would flip again on each pass while the button is held. The
    // negation relies on the switch being +1 or -1; a 0 would stay 0.
    state->toggle_latch = 1;
    return 1;
}

SettingsPassAction settings_window_pass(SettingsWindowState *state, int x, int y,
                                        uint8_t buttons)
{
    // Bit 0 is the left button in SDL's mask; the other buttons are ignored.
    if (!(buttons & 1)) {
        // Tested before the flags are cleared, since the release needs the arming done by earlier
        // passes.
        if (state->start_armed && in_start_region(x, y))
            return SETTINGS_PASS_START;
        state->start_armed = 0;
        state->toggle_latch = 0;
        /* A release outside the button can come before any pass saw the
         * pointer leave it; the pressed face must not stay on screen. */
        if (state->drawn_press_on_start) {
            state->drawn_press_on_start = 0;
            return SETTINGS_PASS_REDRAW;
        }
        return SETTINGS_PASS_WAIT;
    }

    uint8_t press_on_start = 0;
    int toggled = 0;
    // The columns do not overlap in x, so a pass acts on one column at most.
    if (x >= 16 && x <= 125 && y >= 18)
        press_size_column(state, y);
    else if (x >= 195 && x <= 252 && y >= 19)
        press_on_start = (uint8_t)press_aspect_column(state, y);
    else if (x >= 157 && x <= 169 && !state->toggle_latch)
        toggled = press_box_column(state, y);

    // Toggles have no drawn copy, so they need their own flag. Holding on size row 7 redraws on
    // the first pass that sees it; later passes find drawn_size_row at 7 and wait.
    if (state->settings.aspect_index == state->drawn_aspect_row &&
        state->settings.size_index == state->drawn_size_row &&
        press_on_start == state->drawn_press_on_start && !toggled)
        return SETTINGS_PASS_WAIT;
    // Recorded before the drawing happens, so a caller that ignores the redraw answer leaves the
    // window out of date.
    state->drawn_press_on_start = press_on_start;
    state->drawn_aspect_row = state->settings.aspect_index;
    state->drawn_size_row = state->settings.size_index;
    return SETTINGS_PASS_REDRAW;
}

static SDL_Surface *decode_bmp(const uint8_t *bytes, uint32_t size)
{
    SDL_RWops *stream = SDL_RWFromMem((void *)bytes, (int)size);
    if (!stream)
        return 0;
    // The 0 tells SDL not to close the stream, so it is freed once below whether decoding worked
    // or not. The surface has its own pixels and outlives the stream.
    SDL_Surface *surface = SDL_LoadBMP_RW(stream, 0);
    SDL_FreeRW(stream);
    return surface;
}

int settings_images_load(SettingsImages *images)
{
    // All five fields are assigned before any is tested, so after a failure each holds a surface
    // or null, as settings_images_free needs.
    images->background = decode_bmp(settings_background, settings_background_size);
    images->size_highlight = decode_bmp(size_highlight, size_highlight_size);
    images->aspect_highlight = decode_bmp(aspect_highlight, aspect_highlight_size);
    images->box_tick = decode_bmp(box_tick, box_tick_size);
    images->start_pressed = decode_bmp(start_pressed, start_pressed_size);
    if (!images->background || !images->size_highlight || !images->aspect_highlight ||
        !images->box_tick || !images->start_pressed)
        return -1;
    /* Pixel value 0 is the black around the highlight frames. */
    SDL_SetColorKey(images->size_highlight, SDL_SRCCOLORKEY, 0);
    SDL_SetColorKey(images->aspect_highlight, SDL_SRCCOLORKEY, 0);
    return 0;
}

void settings_images_free(SettingsImages *images)
{
    SDL_Surface **all[5] = {&images->background, &images->size_highlight,
                            &images->aspect_highlight, &images->box_tick,
                            &images->start_pressed};
    for (int i = 0; i < 5; i++) {
        // Null marks an image that did not decode. Clearing the pointer afterwards makes a second
        // call skip it.
        if (*all[i])
            SDL_FreeSurface(*all[i]);
        *all[i] = 0;
    }
}

static void blit_at(SDL_Surface *image, SDL_Surface *surface, int x, int y)
{
    // SDL uses only x and y of the destination and writes the clipped rectangle back into it,
    // hence a local one.
    SDL_Rect where;
    where.x = (Sint16)x;
    where.y = (Sint16)y;
    where.w = 0;
    where.h = 0;
    SDL_UpperBlit(image, 0, surface, &where);
}

void settings_window_draw(SDL_Surface *surface, const SettingsImages *images,
                          const SettingsWindowState *state)
{
    SDL_FillRect(surface, 0, 0);
    // Later blits cover earlier ones, so the background has to come first and the pressed button
    // last.
    blit_at(images->background, surface, 0, 0);
    blit_at(images->size_highlight, surface, 21, state->size_highlight_y);
    blit_at(images->aspect_highlight, surface, 194, state->aspect_highlight_y);
    const int *boxes[3] = {&state->settings.fullscreen, &state->settings.antialiasing,
                           &state->settings.music_enabled};
    for (int i = 0; i < 3; i++) {
        if (*boxes[i] == 1)
            blit_at(images->box_tick, surface, BOX_X, box_tick_y[i]);
    }
    /* Shown only while a press that touched the button is over it. */
    if (state->drawn_press_on_start)
        blit_at(images->start_pressed, surface, 188, 163);
}

static void show_whole_window(SDL_Surface *screen)
{
    SDL_Rect all = {0, 0, SETTINGS_WINDOW_WIDTH, SETTINGS_WINDOW_HEIGHT};
    SDL_UpdateRects(screen, 1, &all);
}

SettingsWindowResult run_settings_window(PlayerSettings *settings)
{
    // This surface belongs to SDL, so it is not freed here.
    SDL_Surface *screen = SDL_GetVideoSurface();
    if (!screen)
        return SETTINGS_NO_WINDOW;
    SettingsImages images;
    if (settings_images_load(&images) != 0) {
        settings_images_free(&images);
        return SETTINGS_IMAGE_FAILED;
    }

    SettingsWindowState state;
    settings_window_state_init(&state);
    settings_window_draw(screen, &images, &state);
    show_whole_window(screen);
    /* The pointer is polled; motion events would only fill the queue. */
    SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);

    SettingsWindowResult result = SETTINGS_STARTED;
    for (;;) {
        SDL_Event event;
        // Polling also pumps SDL's input, which updates the state that SDL_GetMouseState reads, so
        // it comes before the pointer is looked at.
        if (SDL_PollEvent(&event) && event.type == SDL_QUIT) {
            result = SETTINGS_CLOSED;
            break;
        }
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        uint8_t buttons = SDL_GetMouseState(0, 0);
        SettingsPassAction action = settings_window_pass(&state, x, y, buttons);
        if (action == SETTINGS_PASS_START)
            break;
        if (action == SETTINGS_PASS_REDRAW) {
            settings_window_draw(screen, &images, &state);
            show_whole_window(screen);
        }
        SDL_Delay(30);
    }

    *settings = state.settings;
    settings_images_free(&images);
    return result;
}
