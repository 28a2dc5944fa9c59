/*
 * Checks the settings window in layers, from single pointer readings up to a real window being
 * clicked. Readings go through settings_window_pass, which updates a SettingsWindowState and
 * answers wait, redraw or start; tables of coordinates pin down the regions, the held-button rules
 * and the defaults. The embedded bitmaps are checked as raw bytes, as SDL surfaces and against the
 * drawing tool's output, all from the one image_cases table. SettingsDraw hands states made by the
 * same pass to settings_window_draw and compares pixels. SettingsRun calls the blocking
 * run_settings_window, so the tests that have a window open feed it events from a second thread,
 * which must be joined before a test may return.
 */
#include "settings_window.h"
#include "support.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// Button masks in the form SDL_GetMouseState returns: SDL_BUTTON(n) is 1 << (n - 1), so LEFT is 1
// and RIGHT is 4.
const uint8_t UP = 0;
const uint8_t LEFT = SDL_BUTTON(1);
const uint8_t RIGHT = SDL_BUTTON(3);

const SettingsPassAction WAIT = SETTINGS_PASS_WAIT;
const SettingsPassAction REDRAW = SETTINGS_PASS_REDRAW;
const SettingsPassAction START = SETTINGS_PASS_START;

// ---------------------------------------------------------------------------
// The polling pass as a table of pointer readings.

struct Step {
    // Window coordinates and the button mask of one reading, followed by the action the pass must
    // return for it.
    int x, y;
    uint8_t buttons;
    SettingsPassAction action;
};

// A sequence of readings fed to one state, with the state expected at the end. Steps beyond those
// listed are zero-filled and would look like readings at (0, 0), so step_count has to match the
// list.
struct PassCase {
    const char *name;
    Step steps[8];
    int step_count;
    // Expected afterwards.
    int size_index, aspect_index, fullscreen, antialiasing, music_enabled;
    // Highlight positions are listed apart from the row indexes because the rows are not evenly
    // spaced: size rows 0, 1 and 2 have their highlights at 17, 40 and 62.
    int size_highlight_y, aspect_highlight_y;
    // start_armed records a press that has been on the start button and can survive a drag
    // elsewhere; drawn_press_on_start follows the face last drawn. Both stay 1 after a release
    // that starts.
    int start_armed, drawn_press_on_start;
};

// After step_count the numbers follow the field order of PassCase, and 5, 0, 1, 1, 1, 129, 17, 0,
// 0 is the untouched default. Switches flip between 1 and -1, never 0. In the "release then press
// again" case music goes 1 to -1 on the first press, then fullscreen goes 1, -1, 1 on the next
// two, so the row expects fullscreen 1 and music -1. Size and aspect rows follow a drag, while a
// box toggles at most once until the button is released.
const PassCase pass_cases[] = {
    {"idle pointer changes nothing", {{0, 0, UP, WAIT}, {150, 150, UP, WAIT}}, 2,
     5, 0, 1, 1, 1, 129, 17, 0, 0},
    {"press on the default row does not redraw", {{20, 130, LEFT, WAIT}, {20, 130, UP, WAIT}}, 2,
     5, 0, 1, 1, 1, 129, 17, 0, 0},
    {"press below the last size row changes nothing", {{20, 360, LEFT, WAIT}}, 1,
     5, 0, 1, 1, 1, 129, 17, 0, 0},
    {"press above the first size row changes nothing", {{70, 17, LEFT, WAIT}}, 1,
     5, 0, 1, 1, 1, 129, 17, 0, 0},
    {"press between aspect labels and button changes nothing", {{200, 100, LEFT, WAIT}}, 1,
     5, 0, 1, 1, 1, 129, 17, 0, 0},
    {"press above the aspect box changes nothing", {{224, 18, LEFT, WAIT}}, 1,
     5, 0, 1, 1, 1, 129, 17, 0, 0},
    {"press below the start button changes nothing", {{224, 207, LEFT, WAIT}}, 1,
     5, 0, 1, 1, 1, 129, 17, 0, 0},
    {"right button is no press", {{70, 27, RIGHT, WAIT}, {224, 185, RIGHT, WAIT}}, 2,
     5, 0, 1, 1, 1, 129, 17, 0, 0},
    {"dragging down the size column moves row by row",
     {{70, 130, LEFT, WAIT}, {70, 151, LEFT, REDRAW}, {70, 172, LEFT, WAIT},
      {70, 173, LEFT, REDRAW}, {70, 200, LEFT, REDRAW}, {70, 200, UP, WAIT}}, 6,
     8, 0, 1, 1, 1, 197, 17, 0, 0},
    {"dragging off the size column keeps the last row",
     {{70, 27, LEFT, REDRAW}, {140, 27, LEFT, WAIT}, {140, 300, LEFT, WAIT}}, 3,
     0, 0, 1, 1, 1, 17, 17, 0, 0},
    {"dragging through the aspect box",
     {{224, 50, LEFT, REDRAW}, {224, 73, LEFT, REDRAW}, {224, 120, LEFT, WAIT},
      {224, 30, LEFT, REDRAW}, {224, 62, LEFT, REDRAW}}, 5,
     5, 2, 1, 1, 1, 129, 62, 0, 0},
    {"press and release on start starts",
     {{224, 185, LEFT, REDRAW}, {224, 185, LEFT, WAIT}, {224, 185, UP, START}}, 3,
     5, 0, 1, 1, 1, 129, 17, 1, 1},
    {"start corners are inside",
     {{195, 165, LEFT, REDRAW}, {252, 206, LEFT, WAIT}, {195, 206, UP, START}}, 3,
     5, 0, 1, 1, 1, 129, 17, 1, 1},
    {"release over start without a press there does not start",
     {{224, 185, UP, WAIT}, {70, 27, LEFT, REDRAW}, {70, 27, UP, WAIT}, {224, 185, UP, WAIT}}, 4,
     0, 0, 1, 1, 1, 17, 17, 0, 0},
    {"drag off start removes the pressed face, release outside does not start",
     {{224, 185, LEFT, REDRAW}, {270, 185, LEFT, REDRAW}, {270, 185, UP, WAIT},
      {224, 185, UP, WAIT}}, 4,
     5, 0, 1, 1, 1, 129, 17, 0, 0},
    {"release outside straight from the button clears the pressed face",
     {{224, 185, LEFT, REDRAW}, {270, 185, UP, REDRAW}, {270, 185, UP, WAIT}}, 3,
     5, 0, 1, 1, 1, 129, 17, 0, 0},
    {"start stays armed through a drag over the size column",
     {{224, 185, LEFT, REDRAW}, {70, 50, LEFT, REDRAW}, {224, 190, LEFT, REDRAW},
      {224, 190, UP, START}}, 4,
     1, 0, 1, 1, 1, 40, 17, 1, 1},
    {"a press that only slides onto start arms it",
     {{70, 27, LEFT, REDRAW}, {224, 200, LEFT, REDRAW}, {224, 200, UP, START}}, 3,
     0, 0, 1, 1, 1, 17, 17, 1, 1},
    {"music toggles once however long it is held",
     {{163, 343, LEFT, REDRAW}, {163, 343, LEFT, WAIT}, {163, 343, LEFT, WAIT}}, 3,
     5, 0, 1, 1, -1, 129, 17, 0, 0},
    {"dragging from music to fullscreen toggles only music",
     {{163, 343, LEFT, REDRAW}, {163, 320, LEFT, WAIT}, {163, 295, LEFT, WAIT},
      {163, 295, UP, WAIT}}, 4,
     5, 0, 1, 1, -1, 129, 17, 0, 0},
    {"release then press again toggles again",
     {{163, 343, LEFT, REDRAW}, {163, 343, UP, WAIT}, {163, 295, LEFT, REDRAW},
      {163, 295, UP, WAIT}, {163, 295, LEFT, REDRAW}}, 5,
     5, 0, 1, 1, -1, 129, 17, 0, 0},
    {"a press in the gap then onto a box toggles it",
     {{163, 310, LEFT, WAIT}, {163, 320, LEFT, REDRAW}, {163, 340, LEFT, WAIT}}, 3,
     5, 0, 1, -1, 1, 129, 17, 0, 0},
    {"box column edges",
     {{157, 293, LEFT, REDRAW}, {157, 293, UP, WAIT}, {169, 305, LEFT, REDRAW},
      {169, 305, UP, WAIT}, {156, 300, LEFT, WAIT}, {170, 300, LEFT, WAIT}}, 6,
     5, 0, 1, 1, 1, 129, 17, 0, 0},
    {"antialiasing row is 315 to 325",
     {{163, 314, LEFT, WAIT}, {163, 326, UP, WAIT}, {163, 326, LEFT, WAIT},
      {163, 326, UP, WAIT}, {163, 325, LEFT, REDRAW}}, 5,
     5, 0, 1, -1, 1, 129, 17, 0, 0},
    {"music row is 338 to 349",
     {{163, 337, LEFT, WAIT}, {163, 350, LEFT, WAIT}, {163, 338, LEFT, REDRAW},
      {163, 338, UP, WAIT}, {163, 349, LEFT, REDRAW}}, 5,
     5, 0, 1, 1, 1, 129, 17, 0, 0},
};

// Each case starts from a fresh state but keeps it across its steps, because whether a reading is
// a new press or a held one depends on the readings before it.
TEST(SettingsWindowPass, TableOfPresses)
{
    for (const PassCase &c : pass_cases) {
        SCOPED_TRACE(c.name);
        SettingsWindowState state;
        settings_window_state_init(&state);
        for (int i = 0; i < c.step_count; i++) {
            const Step &s = c.steps[i];
            // The mask is converted to int because a uint8_t would be streamed as a character.
            SCOPED_TRACE(testing::Message() << "step " << i << " at (" << s.x << ", " << s.y
                                            << ") buttons " << int(s.buttons));
            // The order matters: the pass has to run before the drawn rows are compared, since it
            // brings them up to date itself.
            EXPECT_EQ(s.action, settings_window_pass(&state, s.x, s.y, s.buttons));
            // After a redraw the window shows exactly the current choice.
            EXPECT_EQ(state.settings.size_index, state.drawn_size_row);
            EXPECT_EQ(state.settings.aspect_index, state.drawn_aspect_row);
        }
        EXPECT_EQ(c.size_index, state.settings.size_index);
        EXPECT_EQ(c.aspect_index, state.settings.aspect_index);
        EXPECT_EQ(c.fullscreen, state.settings.fullscreen);
        EXPECT_EQ(c.antialiasing, state.settings.antialiasing);
        EXPECT_EQ(c.music_enabled, state.settings.music_enabled);
        EXPECT_EQ(c.size_highlight_y, state.size_highlight_y);
        EXPECT_EQ(c.aspect_highlight_y, state.aspect_highlight_y);
        EXPECT_EQ(c.start_armed, state.start_armed);
        EXPECT_EQ(c.drawn_press_on_start, state.drawn_press_on_start);
    }
}

// Every size row at both of its ends and both column edges.
TEST(SettingsWindowPass, SizeRows)
{
    // Bounds are inclusive and the rows meet without gaps, covering y 18 to 353. Heights vary from
    // 19 to 24 pixels and the highlight is not at a fixed offset from the first line (row 0 starts
    // at 18 with highlight 17, row 1 at 37 with highlight 40), so each row is spelled out.
    const struct { int first, last, highlight_y; } rows[15] = {
        {18, 36, 17},    {37, 59, 40},    {60, 83, 62},    {84, 104, 85},
        {105, 127, 107}, {128, 150, 129}, {151, 172, 152}, {173, 195, 174},
        {196, 217, 197}, {218, 239, 219}, {240, 262, 242}, {263, 285, 264},
        {286, 307, 287}, {308, 329, 309}, {330, 353, 331},
    };
    // First and last column that still count as a press; 15 and 126 are tried as misses below.
    const int xs[2] = {16, 125};
    for (int row = 0; row < 15; row++) {
        const int ys[2] = {rows[row].first, rows[row].last};
        for (int yi = 0; yi < 2; yi++) {
            for (int xi = 0; xi < 2; xi++) {
                SCOPED_TRACE(testing::Message() << "row " << row << " at (" << xs[xi] << ", "
                                                << ys[yi] << ")");
                SettingsWindowState state;
                settings_window_state_init(&state);
                // Start from a row that is never the one under test.
                settings_window_pass(&state, 70, row == 0 ? 340 : 27, LEFT);
                SettingsPassAction action = settings_window_pass(&state, xs[xi], ys[yi], LEFT);
                EXPECT_EQ(REDRAW, action);
                EXPECT_EQ(row, state.settings.size_index);
                EXPECT_EQ(rows[row].highlight_y, state.size_highlight_y);
            }
        }
    }
    // One pixel beyond each edge, and a negative y. Row 0 is chosen first, so taking x 15 or 126
    // at y 130 as a hit would show up as a jump to row 5.
    const struct { int x, y; } outside[] = {{15, 130}, {126, 130}, {70, 17}, {70, 354}, {70, -5}};
    for (const auto &p : outside) {
        SCOPED_TRACE(testing::Message() << "outside at (" << p.x << ", " << p.y << ")");
        SettingsWindowState state;
        settings_window_state_init(&state);
        settings_window_pass(&state, 70, 27, LEFT);
        EXPECT_EQ(WAIT, settings_window_pass(&state, p.x, p.y, LEFT));
        EXPECT_EQ(0, state.settings.size_index);
        EXPECT_EQ(17, state.size_highlight_y);
    }
}

// Starts each case from row 1, chosen at (224, 50), so that both a change to row 0 or 2 and a
// wrongly accepted miss can be seen.
TEST(SettingsWindowPass, AspectRows)
{
    // The rows span x 195 to 252 and y 19 to 38, 39 to 61 and 62 to 84, bounds included. The
    // misses at y 70 sit at the height of row 2, so accepting x 194 or 253 would turn the row from
    // 1 to 2.
    const struct { int x, y, row, highlight_y; } cases[] = {
        {195, 19, 0, 17}, {252, 38, 0, 17}, {224, 39, 1, 39}, {224, 61, 1, 39},
        {224, 62, 2, 62}, {224, 84, 2, 62},
        // Outside the rows: the previous choice (row 1) stays.
        {224, 85, 1, 39}, {224, 164, 1, 39}, {224, 18, 1, 39}, {194, 70, 1, 39},
        {253, 70, 1, 39},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "at (" << c.x << ", " << c.y << ")");
        SettingsWindowState state;
        settings_window_state_init(&state);
        settings_window_pass(&state, 224, 50, LEFT);
        settings_window_pass(&state, c.x, c.y, LEFT);
        EXPECT_EQ(c.row, state.settings.aspect_index);
        EXPECT_EQ(c.highlight_y, state.aspect_highlight_y);
        // y 164 is the last line above the start region, which begins at 165, so even that reading
        // must not arm it.
        EXPECT_EQ(0, state.start_armed);
    }
}

TEST(SettingsWindowPass, StartRegionEdges)
{
    // The region is x 195 to 252, y 165 to 206, bounds included. It is smaller than the pressed
    // face, a 77 by 46 image drawn at (188, 163), so a press on the rim of the picture does not
    // count.
    const struct { int x, y, armed; } cases[] = {
        {195, 165, 1}, {252, 165, 1}, {195, 206, 1}, {252, 206, 1},
        {194, 185, 0}, {253, 185, 0}, {224, 164, 0}, {224, 207, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "at (" << c.x << ", " << c.y << ")");
        SettingsWindowState state;
        settings_window_state_init(&state);
        settings_window_pass(&state, c.x, c.y, LEFT);
        EXPECT_EQ(c.armed, state.start_armed);
        EXPECT_EQ(c.armed, state.drawn_press_on_start);
        // The release happens at the same point as the press. Outside the region nothing was armed
        // or drawn, so there is neither a start nor a redraw.
        EXPECT_EQ(c.armed ? START : WAIT, settings_window_pass(&state, c.x, c.y, UP));
    }
}

// ---------------------------------------------------------------------------
// The embedded images.

struct Rgb {
    uint8_t r, g, b;
};

// Expected facts about one embedded bitmap. size points to the length variable, which is read when
// a test runs and compared with file_size. Only the first palette_size entries of palette count,
// and keyed is nonzero when loading must set a colour key.
struct ImageCase {
    const char *name;
    const uint8_t *bytes;
    const uint32_t *size;
    uint32_t file_size;
    int width, height, bits;
    int palette_size;
    Rgb palette[8];
    int keyed;
};

// File sizes follow from the BMP layout, where pixel rows are padded to 4 bytes. The background
// has 313 pixels of 4 bits, 157 bytes padded to 160; 160 * 367 + 54 header bytes + 8 * 4 palette
// bytes = 58806. The order of the entries matters too: LoadSetsColourKeys matches them by index
// with its list of surfaces.
const ImageCase image_cases[] = {
    {"settings_background", settings_background, &settings_background_size, 58806, 313, 367, 4, 8,
     {{0, 1, 0}, {0, 28, 0}, {0, 55, 0}, {0, 98, 0}, {0, 137, 0}, {0, 169, 0}, {0, 203, 0},
      {0, 249, 0}},
     0},
    {"size_highlight", size_highlight, &size_highlight_size, 382, 99, 20, 1, 2,
     {{0, 0, 0}, {0, 255, 0}}, 1},
    {"aspect_highlight", aspect_highlight, &aspect_highlight_size, 238, 61, 22, 1, 2,
     {{0, 0, 0}, {0, 255, 0}}, 1},
    {"box_tick", box_tick, &box_tick_size, 110, 11, 12, 1, 2, {{0, 1, 0}, {0, 255, 0}}, 0},
    {"start_pressed", start_pressed, &start_pressed_size, 1910, 77, 46, 4, 4,
     {{0, 5, 0}, {0, 64, 0}, {0, 141, 3}, {0, 247, 0}}, 0},
};

// BMP fields are little-endian and can sit at unaligned offsets, so the value is put together byte
// by byte. The casts keep a top byte of 0x80 or more from being shifted into the sign bit of an
// int.
uint32_t le32(const uint8_t *p)
{
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

TEST(SettingsImages, FileHeaders)
{
    for (const ImageCase &c : image_cases) {
        SCOPED_TRACE(c.name);
        // Fatal, so the header reads below only happen once the array is known to have its full
        // length.
        ASSERT_EQ(c.file_size, *c.size);
        EXPECT_EQ('B', c.bytes[0]);
        EXPECT_EQ('M', c.bytes[1]);
        EXPECT_EQ(c.file_size, le32(c.bytes + 2));
        EXPECT_EQ(40u, le32(c.bytes + 14));                    // info header size
        EXPECT_EQ(c.bits, c.bytes[28] | c.bytes[29] << 8);     // bits per pixel
        EXPECT_EQ(0u, le32(c.bytes + 30));                     // uncompressed
        // The pixels follow the 14-byte file header, the 40-byte info header and 4 bytes per
        // palette entry: 54 + 4 * 8 = 86 for the background.
        EXPECT_EQ(54u + 4u * c.palette_size, le32(c.bytes + 10));  // pixel data offset
    }
}

TEST(SettingsImages, DecodeThroughSdl)
{
    for (const ImageCase &c : image_cases) {
        SCOPED_TRACE(c.name);
        // The cast only drops const to suit SDL's signature; loading a bitmap reads from the
        // memory and does not write to it.
        SDL_RWops *stream = SDL_RWFromMem((void *)c.bytes, (int)*c.size);
        ASSERT_TRUE(stream);
        // With 0 as the second argument SDL leaves the stream open, so it is freed here, ahead of
        // the assertion that could leave the loop.
        SDL_Surface *surface = SDL_LoadBMP_RW(stream, 0);
        SDL_FreeRW(stream);
        ASSERT_TRUE(surface) << SDL_GetError();
        EXPECT_EQ(c.width, surface->w);
        EXPECT_EQ(c.height, surface->h);
        // SDL widens 1 and 4 bits per pixel to one palette index a byte.
        EXPECT_EQ(8, surface->format->BitsPerPixel);
        ASSERT_TRUE(surface->format->palette);
        // The count must be the number of colours used, such as 8 for the 4-bit background, which
        // could hold 16. It is fatal because the loop below indexes SDL's array by the expected
        // count.
        ASSERT_EQ(c.palette_size, surface->format->palette->ncolors);
        for (int i = 0; i < c.palette_size; i++) {
            const SDL_Color &got = surface->format->palette->colors[i];
            EXPECT_EQ(c.palette[i].r, got.r) << "entry " << i;
            EXPECT_EQ(c.palette[i].g, got.g) << "entry " << i;
            EXPECT_EQ(c.palette[i].b, got.b) << "entry " << i;
        }
        SDL_FreeSurface(surface);
    }
}

TEST(SettingsImages, LoadSetsColourKeys)
{
    SettingsImages images;
    ASSERT_EQ(0, settings_images_load(&images));
    // Same order as image_cases, since the loop takes the expectations for all[i] from
    // image_cases[i].
    SDL_Surface *all[5] = {images.background, images.size_highlight, images.aspect_highlight,
                           images.box_tick, images.start_pressed};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(image_cases[i].name);
        ASSERT_TRUE(all[i]);
        EXPECT_EQ(image_cases[i].width, all[i]->w);
        EXPECT_EQ(image_cases[i].keyed ? (Uint32)SDL_SRCCOLORKEY : 0u,
                  all[i]->flags & SDL_SRCCOLORKEY);
        if (image_cases[i].keyed) {
            // On a paletted surface the colour key is a palette index, not a colour: index 0,
            // which is black in both keyed images.
            EXPECT_EQ(0u, all[i]->format->colorkey);
        }
    }
    settings_images_free(&images);
    // Freeing also clears the pointer, so a freed background cannot be mistaken for a loaded one.
    EXPECT_EQ(nullptr, images.background);
}

// The committed images are what the drawing tool makes: artwork changes go
// through the tool, never by hand.
TEST(SettingsImages, MatchTheTool)
{
    // The tool is a separate program; where it has not been built the comparison is skipped
    // instead of failing.
    std::string tool = support_binary_dir() + "/make_settings_images";
    if (access(tool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no " << tool;
    std::string dir = support_temp_dir("settings-images");
    // The tool gets the output directory as its argument. Only its normal output is discarded, so
    // error messages still reach the test log.
    std::string command = support_program_command(tool) + " " + dir + " > /dev/null";
    ASSERT_EQ(0, system(command.c_str()));
    for (const ImageCase &c : image_cases) {
        SCOPED_TRACE(c.name);
        // The name in the table doubles as the file name the tool writes, so renaming an entry
        // breaks this lookup.
        std::string made = support_read_file(dir + "/" + c.name + ".bmp");
        // Fatal, because memcmp below would read past the embedded array if the tool's file were
        // longer.
        ASSERT_EQ(*c.size, made.size());
        EXPECT_EQ(0, memcmp(made.data(), c.bytes, made.size()));
    }
}

// ---------------------------------------------------------------------------
// Drawing into a plain 24-bit surface.

Rgb pixel_at(SDL_Surface *s, int x, int y)
{
    // Rows are pitch bytes apart, which can be more than width times pixel size. There is no
    // bounds check: x and y must lie inside the surface, and a surface that needs locking must be
    // locked by the caller.
    const uint8_t *p = (const uint8_t *)s->pixels + y * s->pitch + x * s->format->BytesPerPixel;
    // Starts at zero because a 24-bit pixel fills only the three low bytes, and the fourth must
    // not hold leftovers.
    Uint32 value = 0;
    memcpy(&value, p, s->format->BytesPerPixel);  // little-endian host
    Rgb rgb;
    SDL_GetRGB(value, s->format, &rgb.r, &rgb.g, &rgb.b);
    return rgb;
}

bool same(Rgb a, Rgb b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Gives each test loaded images, a default state, a window surface to draw into and
// background_only, a second surface of the same format that serves as the reference for untouched
// areas. Everything lives in memory, so no video mode is needed.
class SettingsDraw : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, settings_images_load(&images));
        window = new_window();
        background_only = new_window();
        SDL_Rect origin = {0, 0, 0, 0};
        // The function behind SDL_BlitSurface. A null source rectangle copies the whole image, and
        // the clipped rectangle is written back into origin, which therefore has to be a variable.
        SDL_UpperBlit(images.background, 0, background_only, &origin);
        settings_window_state_init(&state);
    }
    void TearDown() override
    {
        SDL_FreeSurface(window);
        SDL_FreeSurface(background_only);
        settings_images_free(&images);
    }
    static SDL_Surface *new_window()
    {
        // A software surface can be read without locking. The masks put blue in the lowest byte
        // and leave out alpha.
        return SDL_CreateRGBSurface(SDL_SWSURFACE, SETTINGS_WINDOW_WIDTH, SETTINGS_WINDOW_HEIGHT,
                                    24, 0xff0000, 0x00ff00, 0x0000ff, 0);
    }
    // The window shows image at (left, top): its own colours where opaque,
    // the background where the colour key makes it transparent.
    void expect_image_at(SDL_Surface *image, int left, int top)
    {
        // Differing pixels are counted and reported once, so a misplaced image gives one message
        // instead of thousands.
        int wrong = 0;
        for (int y = 0; y < image->h; y++) {
            for (int x = 0; x < image->w; x++) {
                // Reads one byte per pixel, which holds because SDL widens the 1-bit and 4-bit
                // images when loading them.
                uint8_t index = ((const uint8_t *)image->pixels)[y * image->pitch + x];
                Rgb want;
                if ((image->flags & SDL_SRCCOLORKEY) && index == image->format->colorkey) {
                    // Taken from the reference surface, so the check only fits places where
                    // nothing but the background lies beneath the image.
                    want = pixel_at(background_only, left + x, top + y);
                } else {
                    const SDL_Color &c = image->format->palette->colors[index];
                    want = {c.r, c.g, c.b};
                }
                if (!same(want, pixel_at(window, left + x, top + y)))
                    wrong++;
            }
        }
        EXPECT_EQ(0, wrong) << "pixels differ in the image at (" << left << ", " << top << ")";
    }
    // The rectangle shows the plain background.
    void expect_background(int left, int top, int width, int height)
    {
        int wrong = 0;
        for (int y = top; y < top + height; y++)
            for (int x = left; x < left + width; x++)
                if (!same(pixel_at(background_only, x, y), pixel_at(window, x, y)))
                    wrong++;
        EXPECT_EQ(0, wrong) << "pixels differ from the background at (" << left << ", " << top
                            << ")";
    }

    SettingsImages images;
    SettingsWindowState state;
    SDL_Surface *window = 0;
    SDL_Surface *background_only = 0;
};

TEST_F(SettingsDraw, DefaultWindow)
{
    settings_window_draw(window, &images, &state);
    // Size row 5 and aspect row 0 are the defaults, with highlights at y 129 and 17; all three
    // boxes are ticked.
    expect_image_at(images.size_highlight, 21, 129);
    expect_image_at(images.aspect_highlight, 194, 17);
    expect_image_at(images.box_tick, 157, 293);
    expect_image_at(images.box_tick, 157, 315);
    expect_image_at(images.box_tick, 157, 338);
    expect_background(188, 163, 77, 46);  // the start button is not pressed
    expect_background(0, 0, 190, 128);    // left of the aspect frame, above the size frame
    // A literal colour at the highlight's corner, independent of the loaded image. ClicksUnderX
    // passes the same pixel to wait_drawn.
    EXPECT_TRUE(same(Rgb{0, 255, 0}, pixel_at(window, 21, 129)));
}

TEST_F(SettingsDraw, ChoicesShowWhereThePassPutThem)
{
    // y 300 falls in size row 12 (286 to 307), whose highlight is at 287.
    settings_window_pass(&state, 70, 300, LEFT);   // 1600x1200
    settings_window_pass(&state, 224, 75, LEFT);   // 16:10
    settings_window_pass(&state, 163, 320, LEFT);  // antialiasing off (drag: latch holds)
    // Needed before the music press: while the button stays down, a box that has toggled blocks
    // the others, and moving on to y 340 would change nothing.
    settings_window_pass(&state, 163, 320, UP);
    settings_window_pass(&state, 163, 340, LEFT);  // music off
    settings_window_pass(&state, 224, 185, LEFT);  // start held
    settings_window_draw(window, &images, &state);
    expect_image_at(images.size_highlight, 21, 287);
    expect_image_at(images.aspect_highlight, 194, 62);
    expect_image_at(images.box_tick, 157, 293);
    expect_background(157, 315, 11, 12);
    expect_background(157, 338, 11, 12);
    expect_image_at(images.start_pressed, 188, 163);
    expect_background(21, 129, 99, 20);  // the default highlights are gone
    expect_background(194, 17, 61, 22);
}

// ---------------------------------------------------------------------------
// The whole window on real SDL video.

class SettingsRun : public testing::Test {
protected:
    // Runs after failed and skipped tests too, so the next one sets up video from scratch.
    void TearDown() override { SDL_Quit(); }
    // X when there is a display, else SDL's dummy driver: one kind per
    // process, since after the dummy driver has run, SDL 1.2 fails to open
    // the X display again.
    void init_video()
    {
        if (!getenv("DISPLAY"))
            setenv("SDL_VIDEODRIVER", "dummy", 1);
        // A fatal assertion only leaves this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(0, support_init_video()) << SDL_GetError();
    }
    void open_window()
    {
        ASSERT_NO_FATAL_FAILURE(init_video());
        ASSERT_TRUE(SDL_SetVideoMode(SETTINGS_WINDOW_WIDTH, SETTINGS_WINDOW_HEIGHT, 24,
                                     SDL_HWSURFACE))
            << SDL_GetError();
    }
};

TEST_F(SettingsRun, WithoutWindow)
{
    // Video is initialised but no mode is set, so there is no video surface, and that is what must
    // yield SETTINGS_NO_WINDOW.
    ASSERT_NO_FATAL_FAILURE(init_video());
    PlayerSettings settings;
    EXPECT_EQ(SETTINGS_NO_WINDOW, run_settings_window(&settings));
}

TEST_F(SettingsRun, CloseEndsTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(open_window());
    // SDL drops the events queued before the window starts ignoring motion,
    // and a slow (emulated) run gets there late: pushed until it is seen.
    std::atomic<int> closed(0);
    // run_settings_window blocks this thread, so the quit events have to come from another one,
    // every 50 ms until the flag is set.
    std::thread closer([&closed]() {
        while (!closed.load()) {
            SDL_Event quit;
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            SDL_Delay(50);
        }
    });
    PlayerSettings settings;
    // Fills the struct with a pattern that matches no default, so the checks below prove that
    // closing the window still writes every setting.
    memset(&settings, 0x55, sizeof settings);
    EXPECT_EQ(SETTINGS_CLOSED, run_settings_window(&settings));
    // Must come before join, since the thread loops until it sees the flag. The check above is
    // non-fatal for the same reason: returning with the thread unjoined would terminate the
    // program.
    closed.store(1);
    closer.join();
    EXPECT_EQ(5, settings.size_index);
    EXPECT_EQ(0, settings.aspect_index);
    EXPECT_EQ(1, settings.fullscreen);
    EXPECT_EQ(1, settings.antialiasing);
    EXPECT_EQ(1, settings.music_enabled);
    // Motion events are ignored from then on.
    EXPECT_EQ(SDL_IGNORE, SDL_EventState(SDL_MOUSEMOTION, SDL_QUERY));
}

// Real clicks under X with xdotool.
TEST_F(SettingsRun, ClicksUnderX)
{
    if (!getenv("DISPLAY") || system("command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs an X display and xdotool";
    ASSERT_NO_FATAL_FAILURE(open_window());
    // The process id keeps test runs on the same display from finding each other's windows. The
    // title is set before the thread starts, as the search looks for exactly this name.
    char title[64];
    snprintf(title, sizeof title, "varnolt-settings-test-%d", (int)getpid());
    SDL_WM_SetCaption(title, title);

    std::atomic<int> finished(0);
    std::thread clicker([&]() {
        // The whole-program tests' clicks: each press held until the window
        // redraws for it, after its first drawing.
        const char *run = getenv("VARNOLT_RUN");
        // The script sits in single quotes, so the outer shell leaves its $ signs to bash. It
        // finds the window by title, waits for the first drawing, then clicks size row 12, aspect
        // row 1, the music box and start, stopping at the first step that fails.
        std::string command =
            "bash -c 'bin=" + support_binary_dir() + "; run=\"" + (run ? run : "") +
            "\"; fail() { echo \"$*\" >&2; exit 1; }; "
            "wid=$(timeout 120 xdotool search --sync --name \"^" + title +
            "$\" | head -1) && [ -n \"$wid\" ] && "
            "$run \"$bin/wait_drawn\" \"$wid\" 21 129 120 && "
            ". " + support_source_dir() + "/tests/settings_clicks.bash && "
            "click 70 296 && click 224 50 && click 163 343 && click 224 185'";
        int status = system(command.c_str());
        // However the clicks went, do not leave the window waiting.
        for (int i = 0; i < 300 && !finished.load(); i++)
            SDL_Delay(100);
        // After up to 300 * 100 ms, about 30 seconds, a quit event makes the blocked call return.
        // The result is then not SETTINGS_STARTED, and the printed status helps to tell why.
        if (!finished.load()) {
            fprintf(stderr, "xdotool status %d; closing the window\n", status);
            SDL_Event quit;
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    });
    PlayerSettings settings;
    SettingsWindowResult result = run_settings_window(&settings);
    finished.store(1);
    // The thread uses title and finished by reference, so it is joined before anything can leave
    // the test; the fatal check comes only afterwards.
    clicker.join();

    ASSERT_EQ(SETTINGS_STARTED, result);
    EXPECT_EQ(12, settings.size_index);
    EXPECT_EQ(1, settings.aspect_index);
    EXPECT_EQ(1, settings.fullscreen);
    EXPECT_EQ(1, settings.antialiasing);
    EXPECT_EQ(-1, settings.music_enabled);

    // The window stays as last drawn: pressed button, no music tick.
    SDL_Surface *screen = SDL_GetVideoSurface();
    // The mode was requested as a hardware surface, whose pixels may only be read between lock and
    // unlock.
    SDL_LockSurface(screen);
    EXPECT_TRUE(same(Rgb{0, 247, 0}, pixel_at(screen, 200, 190)));  // pressed face
    EXPECT_TRUE(same(Rgb{0, 255, 0}, pixel_at(screen, 157, 293)));  // fullscreen tick
    // The corner tells the two states apart: a tick has bright green there, as in the fullscreen
    // box above, while the empty box shows the darkest background colour.
    EXPECT_TRUE(same(Rgb{0, 1, 0}, pixel_at(screen, 157, 338)));    // music box empty
    EXPECT_TRUE(same(Rgb{0, 255, 0}, pixel_at(screen, 21, 287)));   // 1600x1200 frame
    SDL_UnlockSurface(screen);
}

}  // namespace
