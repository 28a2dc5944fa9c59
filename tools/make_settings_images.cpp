/* Draws the settings window's five images and writes them as palettised
 * Windows BMP files (40-byte info header, uncompressed) into a directory,
 * src/player/images by default. The build embeds those files; run this
 * after changing the artwork and commit the results.
 *
 *   make_settings_images [directory]
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* An image as palette indices, one byte per pixel, top row first. */
struct IndexImage {
    // pixels holds width * height bytes, with pixel (x, y) at y * width + x. It comes from
    // image_create, and main frees it.
    int width;
    int height;
    uint8_t *pixels;
};

struct PaletteEntry {
    // Kept as red, green, blue here; write_bmp swaps them into the order the file wants.
    uint8_t r, g, b;
};

/* A small proportional font: 7 rows, each glyph its own width. */
struct Glyph {
    // A '#' is a set pixel. Every row string must have at least width characters, because
    // draw_text reads that many from each of the 7.
    char c;
    int width;
    const char *rows[7];
};

// Holds the characters that the labels need, not a whole alphabet. A label with a new letter needs
// a glyph here first, or the tool stops in find_glyph.
static const Glyph font[] = {
    {'0', 4, {".##.", "#..#", "#..#", "#..#", "#..#", "#..#", ".##."}},
    {'1', 3, {".#.", "##.", ".#.", ".#.", ".#.", ".#.", "###"}},
    {'2', 4, {".##.", "#..#", "...#", "..#.", ".#..", "#...", "####"}},
    {'3', 4, {"###.", "...#", "...#", ".##.", "...#", "...#", "###."}},
    {'4', 4, {"#..#", "#..#", "#..#", "####", "...#", "...#", "...#"}},
    {'5', 4, {"####", "#...", "###.", "...#", "...#", "#..#", ".##."}},
    {'6', 4, {".##.", "#...", "#...", "###.", "#..#", "#..#", ".##."}},
    {'7', 4, {"####", "...#", "..#.", "..#.", ".#..", ".#..", ".#.."}},
    {'8', 4, {".##.", "#..#", "#..#", ".##.", "#..#", "#..#", ".##."}},
    {'9', 4, {".##.", "#..#", "#..#", ".###", "...#", "...#", ".##."}},
    {'x', 3, {"...", "...", "#.#", "#.#", ".#.", "#.#", "#.#"}},
    {':', 1, {".", ".", "#", ".", ".", "#", "."}},
    {' ', 2, {"..", "..", "..", "..", "..", "..", ".."}},
    {'A', 4, {".##.", "#..#", "#..#", "####", "#..#", "#..#", "#..#"}},
    {'C', 4, {".###", "#...", "#...", "#...", "#...", "#...", ".###"}},
    {'D', 4, {"###.", "#..#", "#..#", "#..#", "#..#", "#..#", "###."}},
    {'E', 4, {"####", "#...", "#...", "###.", "#...", "#...", "####"}},
    {'F', 4, {"####", "#...", "#...", "###.", "#...", "#...", "#..."}},
    {'G', 4, {".###", "#...", "#...", "#.##", "#..#", "#..#", ".###"}},
    {'I', 1, {"#", "#", "#", "#", "#", "#", "#"}},
    {'L', 3, {"#..", "#..", "#..", "#..", "#..", "#..", "###"}},
    {'M', 5, {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', 4, {"#..#", "##.#", "##.#", "#.##", "#.##", "#..#", "#..#"}},
    {'O', 4, {".##.", "#..#", "#..#", "#..#", "#..#", "#..#", ".##."}},
    {'R', 4, {"###.", "#..#", "#..#", "###.", "#.#.", "#..#", "#..#"}},
    {'S', 4, {".###", "#...", "#...", ".##.", "...#", "...#", "###."}},
    {'T', 3, {"###", ".#.", ".#.", ".#.", ".#.", ".#.", ".#."}},
    {'U', 4, {"#..#", "#..#", "#..#", "#..#", "#..#", "#..#", ".##."}},
};

/* Text is drawn with every font pixel as a 2 x 2 block: 14 pixels tall. */
#define TEXT_SCALE 2

// Exits when the character is missing, so callers can use the result without a check.
static const Glyph *find_glyph(char c)
{
    for (size_t i = 0; i < sizeof font / sizeof font[0]; i++) {
        if (font[i].c == c)
            return &font[i];
    }
    fprintf(stderr, "make_settings_images: no glyph for '%c'\n", c);
    exit(1);
}

// Counts one empty column between glyphs but none after the last, which would push centred text to
// the left. For "4:3" that is 4 + 1 + 1 + 1 + 4 = 11 columns, or 22 pixels.
static int text_width(const char *text)
{
    int width = 0;
    for (const char *p = text; *p; p++)
        width += find_glyph(*p)->width + (p[1] ? 1 : 0);
    return width * TEXT_SCALE;
}

static IndexImage image_create(int width, int height)
{
    IndexImage image;
    image.width = width;
    image.height = height;
    // Zeroed memory makes the whole image palette index 0, which the drawing functions rely on as
    // their background.
    image.pixels = (uint8_t *)calloc((size_t)width * height, 1);
    if (!image.pixels) {
        fprintf(stderr, "make_settings_images: out of memory\n");
        exit(1);
    }
    return image;
}

static void put(IndexImage *image, int x, int y, uint8_t index)
{
    // Pixels outside the image are dropped, so shapes may run over the edge; draw_box_tick depends
    // on this.
    if (x >= 0 && y >= 0 && x < image->width && y < image->height)
        image->pixels[y * image->width + x] = index;
}

// Unlike put, this does not check the position, so callers must stay inside the image.
static uint8_t get(const IndexImage *image, int x, int y)
{
    return image->pixels[y * image->width + x];
}

// Both corners are included, so a line one pixel thick has equal coordinates in one direction.
static void fill_rect(IndexImage *image, int x0, int y0, int x1, int y1, uint8_t index)
{
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            put(image, x, y, index);
}

/* Outline of the rectangle with corners (x0, y0) and (x1, y1), inclusive. */
static void frame_rect(IndexImage *image, int x0, int y0, int x1, int y1, uint8_t index)
{
    for (int x = x0; x <= x1; x++) {
        put(image, x, y0, index);
        put(image, x, y1, index);
    }
    for (int y = y0; y <= y1; y++) {
        put(image, x0, y, index);
        put(image, x1, y, index);
    }
}

static void draw_text(IndexImage *image, int left, int top, const char *text, uint8_t index)
{
    int x = left;
    for (const char *p = text; *p; p++) {
        const Glyph *glyph = find_glyph(*p);
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < glyph->width; col++)
                if (glyph->rows[row][col] == '#')
                    fill_rect(image, x + col * TEXT_SCALE, top + row * TEXT_SCALE,
                              x + col * TEXT_SCALE + TEXT_SCALE - 1,
                              top + row * TEXT_SCALE + TEXT_SCALE - 1, index);
        // Moves on by the glyph and one empty column, both doubled: 10 pixels after a glyph 4
        // wide.
        x += (glyph->width + 1) * TEXT_SCALE;
    }
}

/* Centres the text on the span x0..x1. */
static void draw_text_centred(IndexImage *image, int x0, int x1, int top, const char *text,
                              uint8_t index)
{
    // The span includes both ends, hence the + 1. For "640x480", 66 pixels wide, in 22..116 the
    // text starts at 22 + (95 - 66) / 2 = 36.
    int left = x0 + (x1 - x0 + 1 - text_width(text)) / 2;
    draw_text(image, left, top, text, index);
}

// BMP fields are little-endian. Writing byte by byte gives that on every machine and needs no
// alignment.
static void write_u16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void write_u32(uint8_t *p, uint32_t v)
{
    write_u16(p, v & 0xffff);
    write_u16(p + 2, v >> 16);
}

/* Writes a bottom-up BMP with 1 or 4 bits per pixel and exactly
 * palette_size palette entries. */
static void write_bmp(const char *dir, const char *name, const IndexImage *image,
                      int bits, const PaletteEntry *palette, int palette_size)
{
    // Rows are padded to a multiple of 4 bytes, as BMP requires. At 4 bits, 313 pixels are 1252
    // bits, which round up to 40 words or 160 bytes.
    uint32_t row_bytes = (((uint32_t)image->width * bits + 31) / 32) * 4;
    // The file header, the info header and 4 bytes per palette entry: 86 for a palette of 8.
    uint32_t data_offset = 14 + 40 + 4 * (uint32_t)palette_size;
    uint32_t file_size = data_offset + row_bytes * (uint32_t)image->height;
    // The zeroes matter: fields not set below, the fourth byte of palette entries and the row
    // padding stay 0, and the pixels are added with |= onto empty bytes.
    uint8_t *file = (uint8_t *)calloc(file_size, 1);
    if (!file) {
        fprintf(stderr, "make_settings_images: out of memory\n");
        exit(1);
    }
    file[0] = 'B';
    file[1] = 'M';
    write_u32(file + 2, file_size);
    write_u32(file + 10, data_offset);
    write_u32(file + 14, 40);
    write_u32(file + 18, (uint32_t)image->width);
    // A positive height means that the bottom row is stored first, which the row calculation below
    // follows.
    write_u32(file + 22, (uint32_t)image->height);
    write_u16(file + 26, 1);
    write_u16(file + 28, (uint32_t)bits);
    write_u32(file + 30, 0);
    write_u32(file + 34, row_bytes * (uint32_t)image->height);
    // 2835 pixels per metre is 72 per inch.
    write_u32(file + 38, 2835);
    write_u32(file + 42, 2835);
    // The number of colours has to be given, because 0 would mean the full 16 for a 4-bit image
    // and readers would then look for the pixels too far into the file.
    write_u32(file + 46, (uint32_t)palette_size);
    write_u32(file + 50, (uint32_t)palette_size);
    for (int i = 0; i < palette_size; i++) {
        uint8_t *entry = file + 54 + 4 * i;
        entry[0] = palette[i].b;
        entry[1] = palette[i].g;
        entry[2] = palette[i].r;
    }
    for (int y = 0; y < image->height; y++) {
        // Flips the image: row 0, the top one, goes into the last row of the file.
        uint8_t *row = file + data_offset + row_bytes * (uint32_t)(image->height - 1 - y);
        for (int x = 0; x < image->width; x++) {
            uint8_t index = get(image, x, y);
            // Catches a drawing that uses a colour its palette lacks. It also protects the packing
            // below, where an index too large for its bits would spill into the neighbouring
            // pixel.
            if (index >= palette_size) {
                fprintf(stderr, "make_settings_images: %s: index %d out of palette\n",
                        name, index);
                exit(1);
            }
            // The leftmost pixel takes the highest bits. At 4 bits an index of 7 at x = 0 gives
            // 0x70 and at x = 1 gives 0x07; at 1 bit, x = 9 is bit 6 of the second byte.
            if (bits == 4)
                row[x / 2] |= (uint8_t)(x % 2 ? index : index << 4);
            else
                row[x / 8] |= (uint8_t)(index << (7 - x % 8));
        }
    }

    char path[1024];
    snprintf(path, sizeof path, "%s/%s.bmp", dir, name);
    FILE *out = fopen(path, "wb");
    // fclose is part of the test because buffered data may fail to reach the disk only then.
    if (!out || fwrite(file, 1, file_size, out) != file_size || fclose(out) != 0) {
        fprintf(stderr, "make_settings_images: cannot write %s\n", path);
        exit(1);
    }
    free(file);
    printf("%s: %u bytes\n", path, file_size);
}

/* Background palette indices, dark to bright. */
enum { BG_BLACK = 0, BG_FAINT = 1, BG_LINE = 3, BG_INNER = 4, BG_OUTER = 6, BG_TEXT = 7 };

// Ordered from dark to bright. draw_start_pressed sorts these indices into ranges, so a change of
// order or number has to be carried over there.
static const PaletteEntry background_palette[8] = {
    {0, 1, 0}, {0, 28, 0}, {0, 55, 0}, {0, 98, 0},
    {0, 137, 0}, {0, 169, 0}, {0, 203, 0}, {0, 249, 0},
};

static const char *size_labels[15] = {
    "320x240",  "400x300",  "512x384",   "640x480",   "800x600",
    "1024x768", "1280x720", "1280x800",  "1280x960",  "1280x1024",
    "1366x768", "1440x900", "1600x1200", "1680x1050", "1920x1080",
};
// One top per label, in the order of size_labels. The steps alternate between 22 and 23 pixels, an
// average pitch of 22.5.
static const int size_label_top[15] = {20,  42,  65,  87,  110, 132, 155, 177,
                                       200, 222, 245, 267, 290, 312, 335};
static const char *aspect_labels[3] = {"4:3", "16:9", "16:10"};
static const int aspect_label_top[3] = {21, 43, 66};
static const char *box_labels[3] = {"FULLSCREEN", "ANTIALIASING", "MUSIC"};
static const int box_top[3] = {291, 313, 336};

/* The start button's label, shared by the background and the pressed face. */
static void draw_start_label(IndexImage *image, int dx, int dy, uint8_t index)
{
    // dx moves both ends of the span, so the text keeps its place within it. The pressed face
    // passes negative offsets to turn window positions into its own.
    draw_text_centred(image, 201 + dx, 252 + dx, 168 + dy, "START", index);
    draw_text_centred(image, 201 + dx, 252 + dx, 187 + dy, "DEMO", index);
}

static IndexImage draw_background(void)
{
    IndexImage image = image_create(313, 367);

    /* Lines joining the parts, drawn first so the frames cover their ends. */
    fill_rect(&image, 129, 183, 184, 183, BG_LINE);
    fill_rect(&image, 224, 94, 224, 158, BG_LINE);
    fill_rect(&image, 224, 208, 224, 278, BG_LINE);

    /* Size column. */
    frame_rect(&image, 5, 6, 128, 362, BG_OUTER);
    frame_rect(&image, 8, 9, 125, 359, BG_INNER);
    for (int row = 0; row < 15; row++) {
        draw_text_centred(&image, 22, 116, size_label_top[row], size_labels[row], BG_TEXT);
        if (row > 0) {
            // Halfway between the bottom of one label, 14 pixels below its top, and the top of the
            // next: (20 + 14 + 42) / 2 = 38. The first row has no label above it and so gets no
            // line.
            int between = (size_label_top[row - 1] + 14 + size_label_top[row]) / 2;
            fill_rect(&image, 12, between, 121, between, BG_FAINT);
        }
    }

    /* Aspect box. */
    frame_rect(&image, 183, 6, 263, 93, BG_OUTER);
    frame_rect(&image, 186, 9, 260, 90, BG_INNER);
    for (int row = 0; row < 3; row++)
        draw_text_centred(&image, 199, 249, aspect_label_top[row], aspect_labels[row], BG_TEXT);

    /* Start button. */
    frame_rect(&image, 185, 159, 263, 207, BG_OUTER);
    frame_rect(&image, 187, 161, 261, 205, BG_INNER);
    draw_start_label(&image, 0, 0, BG_TEXT);

    /* Check-box panel. */
    frame_rect(&image, 147, 279, 305, 358, BG_OUTER);
    frame_rect(&image, 150, 282, 302, 355, BG_INNER);
    for (int i = 0; i < 3; i++) {
        frame_rect(&image, 156, box_top[i], 169, box_top[i] + 14, BG_OUTER);
        draw_text(&image, 173, box_top[i] + 1, box_labels[i], BG_TEXT);
    }
    return image;
}

static const PaletteEntry highlight_palette[2] = {{0, 0, 0}, {0, 255, 0}};

/* A one-pixel bright frame on black; the black is keyed out when drawn. */
static IndexImage draw_highlight(int width, int height)
{
    IndexImage image = image_create(width, height);
    // Only the border gets index 1. The inside keeps the 0 from image_create, so it is keyed out.
    frame_rect(&image, 0, 0, width - 1, height - 1, 1);
    return image;
}

static const PaletteEntry tick_palette[2] = {{0, 1, 0}, {0, 255, 0}};

/* A two-pixel-wide diagonal cross filling the 11 x 12 box interior. */
static IndexImage draw_box_tick(void)
{
    IndexImage image = image_create(11, 12);
    for (int y = 0; y < 12; y++) {
        // Spreads 11 columns over 12 rows, from x = 0 in the first to x = 10 in the last. There x
        // + 1 is 11 and 9 - x is -1, both outside the image, and put drops them.
        int x = y * 10 / 11;
        put(&image, x, y, 1);
        put(&image, x + 1, y, 1);
        put(&image, 10 - x, y, 1);
        put(&image, 9 - x, y, 1);
    }
    return image;
}

static const PaletteEntry pressed_palette[4] = {{0, 5, 0}, {0, 64, 0}, {0, 141, 3}, {0, 247, 0}};

/* The button as drawn at (188, 163): the background's lines outside the
 * face, then a bright face with a dark label and a shadow on its top and
 * left edges, so the button looks pushed in. */
static IndexImage draw_start_pressed(const IndexImage *background)
{
    // The place in the background that becomes the image's top left corner. Subtracting these from
    // window coordinates gives positions in this image.
    const int left = 188, top = 163;
    // Covers x 188 to 264 and y 163 to 208 of the background, which takes in the button's right
    // and bottom frame lines and stays within its 313 x 367 pixels, as get needs.
    IndexImage image = image_create(77, 46);
    for (int y = 0; y < image.height; y++) {
        for (int x = 0; x < image.width; x++) {
            uint8_t bg = get(background, left + x, top + y);
            // Reduces the eight background shades to the four of pressed_palette: 0 stays 0, 1 to
            // 3 become 1, 4 and 5 become 2, 6 and 7 become 3. The inner frame (4) thus turns into
            // 2 and the outer one (6) into 3.
            put(&image, x, y, bg == 0 ? 0 : bg <= 3 ? 1 : bg <= 5 ? 2 : 3);
        }
    }
    // The face hides the copied label, so it has to be filled before the shadow and the new label
    // are drawn.
    fill_rect(&image, 188 - left, 163 - top, 260 - left, 204 - top, 3);
    // The shadow is two pixels thick, here along the top and in the next call along the left side.
    fill_rect(&image, 188 - left, 163 - top, 260 - left, 164 - top, 2);
    fill_rect(&image, 188 - left, 163 - top, 189 - left, 204 - top, 2);
    draw_start_label(&image, -left, -top, 0);
    return image;
}

int main(int argc, char **argv)
{
    // The default is relative to the current directory, so without an argument the tool has to be
    // run from the top of the source tree. The directory must exist, as write_bmp only creates
    // files.
    const char *dir = argc > 1 ? argv[1] : "src/player/images";

    IndexImage background = draw_background();
    // Eight colours would fit into 3 bits, but write_bmp packs pixels in 1 or 4, so 4 is the
    // smallest that holds them.
    write_bmp(dir, "settings_background", &background, 4, background_palette, 8);

    IndexImage size = draw_highlight(99, 20);
    write_bmp(dir, "size_highlight", &size, 1, highlight_palette, 2);

    IndexImage aspect = draw_highlight(61, 22);
    write_bmp(dir, "aspect_highlight", &aspect, 1, highlight_palette, 2);

    IndexImage tick = draw_box_tick();
    write_bmp(dir, "box_tick", &tick, 1, tick_palette, 2);

    // Copies pixels from the background, which must therefore be drawn already and not yet freed.
    IndexImage pressed = draw_start_pressed(&background);
    write_bmp(dir, "start_pressed", &pressed, 4, pressed_palette, 4);

    free(background.pixels);
    free(size.pixels);
    free(aspect.pixels);
    free(tick.pixels);
    free(pressed.pixels);
    return 0;
}
