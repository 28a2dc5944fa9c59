/* Texture layer generators: flat colour, sine plasma, radial gradient and a
 * maze drawn from precomputed gradient tiles. Each layer is computed once, at
 * load time, into a square RGB image. */
#include "engine.h"
#include "exact_math.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

uint8_t *maze_tiles[MAZE_TILE_COUNT];

/* round(255 * (1 - cos(pi * i / 512))): a soft ramp that keeps the gradients
 * dark near their unlit corners. Its largest entry is 253. */
const uint8_t maze_remap[256] = {
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   1,   1,
      1,   1,   2,   2,   2,   2,   2,   3,   3,   3,   3,   3,   4,   4,   4,   5,
      5,   5,   6,   6,   6,   7,   7,   7,   8,   8,   8,   9,   9,  10,  10,  11,
     11,  11,  12,  12,  13,  13,  14,  14,  15,  15,  16,  17,  17,  18,  18,  19,
     19,  20,  21,  21,  22,  23,  23,  24,  24,  25,  26,  27,  27,  28,  29,  29,
     30,  31,  32,  32,  33,  34,  35,  35,  36,  37,  38,  39,  40,  40,  41,  42,
     43,  44,  45,  46,  47,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,
     58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  74,
     75,  76,  77,  78,  79,  80,  81,  83,  84,  85,  86,  87,  88,  90,  91,  92,
     93,  94,  96,  97,  98,  99, 101, 102, 103, 104, 106, 107, 108, 109, 111, 112,
    113, 115, 116, 117, 119, 120, 121, 123, 124, 125, 127, 128, 129, 131, 132, 133,
    135, 136, 138, 139, 140, 142, 143, 145, 146, 147, 149, 150, 152, 153, 155, 156,
    157, 159, 160, 162, 163, 165, 166, 168, 169, 171, 172, 174, 175, 176, 178, 179,
    181, 182, 184, 185, 187, 188, 190, 192, 193, 195, 196, 198, 199, 201, 202, 204,
    205, 207, 208, 210, 211, 213, 214, 216, 218, 219, 221, 222, 224, 225, 227, 228,
    230, 232, 233, 235, 236, 238, 239, 241, 242, 244, 246, 247, 249, 250, 252, 253,
};

enum { GENERATOR_COLOR = 0, GENERATOR_PLASMA = 1, GENERATOR_RADIAL = 2, GENERATOR_MAZE = 3 };

/* A channel keeps the low 8 bits of its value truncated toward zero; nothing
 * is clamped, so 306 is stored as 50 and -1 as 255. A float of magnitude 2^31
 * or more is a multiple of 256, whose low byte is 0; NaN also gives 0. */
static inline uint8_t layer_channel(float v)
{
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    return (uint8_t)(int32_t)v;
}

/* The three channels of value t x colour for every byte value t, so that the
 * plasma and the maze look their pixels up instead of multiplying. */
static void layer_shade_table(const float *colour, uint8_t table[256][3])
{
    for (int t = 0; t < 256; t++)
        for (int k = 0; k < 3; k++)
            table[t][k] = layer_channel((float)t * colour[k]);
}

static void generate_color(const float *values, uint8_t *pixels, size_t pixel_count)
{
    uint8_t rgb[3];
    for (int k = 0; k < 3; k++)
        rgb[k] = layer_channel(values[k] * 255.0f);
    for (size_t p = 0; p < pixel_count; p++, pixels += 3) {
        pixels[0] = rgb[0];
        pixels[1] = rgb[1];
        pixels[2] = rgb[2];
    }
}

/* 63.5 sin(i x step): the sine's argument is a single-precision product, the
 * sine and the scaling are double precision. */
static inline double plasma_wave(int32_t i, float step)
{
    return 63.5 * math_sin((double)((float)i * step));
}

static void generate_plasma(const float *values, uint8_t *pixels, int32_t size)
{
    const float w = (float)(2.0 * (M_PI / (double)size));
    const float step_x = values[3] * w;
    const float step_y = values[4] * w;

    uint8_t shade[256][3];
    layer_shade_table(values, shade);

    /* The column's half of the sum, 63.5 sin(x A) + 127, once per column. If
     * the cache cannot be had, it is recomputed per pixel: same values. */
    double *column = (double *)malloc((size_t)size * sizeof(double));
    if (column)
        for (int32_t x = 0; x < size; x++)
            column[x] = plasma_wave(x, step_x) + 127.0;

    for (int32_t y = 0; y < size; y++) {
        const double row = plasma_wave(y, step_y);
        for (int32_t x = 0; x < size; x++, pixels += 3) {
            const double left = column ? column[x] : plasma_wave(x, step_x) + 127.0;
            const double g = left + row;
            /* g lies in 0..254.x; only a NaN from infinite repeats falls outside */
            const int32_t level = (g >= 0.0 && g < 255.0) ? (int32_t)g : 0;
            pixels[0] = shade[level][0];
            pixels[1] = shade[level][1];
            pixels[2] = shade[level][2];
        }
    }
    free(column);
}

static void generate_radial(const float *values, uint8_t *pixels, int32_t size)
{
    const int32_t c = size / 2;
    const double inverse_radius = (double)values[6];
    for (int32_t y = 0; y < size; y++) {
        const int64_t dy = (int64_t)c - y;
        const int64_t dy2 = dy * dy;
        for (int32_t x = 0; x < size; x++, pixels += 3) {
            const int64_t dx = (int64_t)c - x;
            const double d = sqrt((double)(dx * dx + dy2));
            const float intensity = (float)(inverse_radius * d);
            float lit, dark;
            if (intensity > 127.0f) {
                lit = 255.0f;
                dark = 0.0f;
            } else {
                lit = 2.0f * intensity;
                dark = 255.0f - lit;
            }
            for (int k = 0; k < 3; k++)
                pixels[k] = layer_channel(lit * values[3 + k] + dark * values[k]);
        }
    }
}

/* How each of the 14 gradient cases reads its tile: the tile kind, whether
 * the tile's row index comes from the cell's column (and its column index
 * from the cell's row), and which tile indexes are mirrored (a - 1 - i). */
typedef struct MazeSampling {
    uint8_t kind;
    uint8_t transposed;
    uint8_t mirror_row;
    uint8_t mirror_column;
} MazeSampling;

/* Indexed by case = 8 TL + 4 TR + 2 BL + BR; cases 0 and 15 need no tile. */
static const MazeSampling maze_sampling[16] = {
    {0, 0, 0, 0}, /* 0: unlit */
    {0, 0, 1, 1}, /* 1: BR          K0[a-1-r][a-1-c] */
    {0, 0, 1, 0}, /* 2: BL          K0[a-1-r][c] */
    {1, 0, 0, 0}, /* 3: BL BR       K1[r][c] */
    {0, 0, 0, 1}, /* 4: TR          K0[r][a-1-c] */
    {1, 1, 0, 0}, /* 5: TR BR       K1[c][r] */
    {2, 0, 0, 0}, /* 6: TR BL       K2[r][c] */
    {3, 0, 0, 0}, /* 7: TR BL BR    K3[r][c] */
    {0, 0, 0, 0}, /* 8: TL          K0[r][c] */
    {2, 0, 0, 1}, /* 9: TL BR       K2[r][a-1-c] */
    {1, 1, 1, 0}, /* 10: TL BL      K1[a-1-c][r] */
    {3, 0, 0, 1}, /* 11: TL BL BR   K3[r][a-1-c] */
    {1, 0, 1, 0}, /* 12: TL TR      K1[a-1-r][c] */
    {3, 0, 1, 0}, /* 13: TL TR BR   K3[a-1-r][c] */
    {3, 0, 1, 1}, /* 14: TL TR BL   K3[a-1-r][a-1-c] */
    {0, 0, 0, 0}, /* 15: fully lit */
};

void build_maze_tiles(void)
{
    if (maze_tiles[0])
        return; /* built once, kept for the life of the process */

    uint8_t *tiles[MAZE_TILE_COUNT];
    memset(tiles, 0, sizeof tiles);
    for (int i = 0; i < MAZE_TILE_COUNT; i++) {
        const int a = 2 << (i / 4);
        tiles[i] = (uint8_t *)malloc((size_t)a * a);
        if (!tiles[i]) {
            printf("Not enough memory for the maze tiles\n");
            for (int j = 0; j < i; j++)
                free(tiles[j]);
            return;
        }
    }

    for (int n = 1; n <= 7; n++) {
        const int a = 1 << n;
        const float b = (float)(a - 1);
        uint8_t *k0 = tiles[4 * (n - 1)];
        uint8_t *k1 = tiles[4 * (n - 1) + 1];
        uint8_t *k2 = tiles[4 * (n - 1) + 2];
        uint8_t *k3 = tiles[4 * (n - 1) + 3];
        for (int r = 0; r < a; r++) {
            const float rf = (float)r;
            for (int c = 0; c < a; c++) {
                const float cf = (float)c;
                const float v0 = (((b - cf) * ((b - rf) / b)) / b) * 255.0f;
                const float v1 = (((rf / b) * cf) / b) * 255.0f
                               + (((b - cf) * (rf / b)) / b) * 255.0f;
                const float v2 = ((((b - rf) / b) * cf) / b) * 255.0f
                               + (((b - cf) * (rf / b)) / b) * 255.0f;
                const float v3 = v2 + (((cf * (rf / b)) / b) * 255.0f);
                k0[r * a + c] = layer_channel(v0);
                k1[r * a + c] = layer_channel(v1);
                k2[r * a + c] = layer_channel(v2);
                k3[r * a + c] = layer_channel(v3);
            }
        }
    }

    for (int i = 0; i < MAZE_TILE_COUNT; i++) {
        const int a = 2 << (i / 4);
        for (int p = 0; p < a * a; p++)
            tiles[i][p] = maze_remap[tiles[i][p]];
    }
    memcpy(maze_tiles, tiles, sizeof tiles);
}

/* The maze size value rounded half to even and clamped to 1..7; a value
 * beyond the 32-bit range (or NaN) counts as 1. */
static int maze_cell_exponent(float size_value)
{
    const float rounded = rintf(size_value);
    if (!(rounded >= -2147483648.0f && rounded < 2147483648.0f))
        return 1;
    const int32_t n = (int32_t)rounded;
    return n < 1 ? 1 : (n > 7 ? 7 : n);
}

/* The field value truncated toward zero; a value beyond the 32-bit range (or
 * NaN) gives the x86 conversion's answer, INT32_MIN. */
static unsigned maze_seed(float field)
{
    if (!(field >= -2147483648.0f && field < 2147483648.0f))
        return (unsigned)INT32_MIN;
    return (unsigned)(int32_t)field;
}

static void layer_clear_rect(uint8_t *pixels, int32_t size, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const size_t stride = (size_t)size * 3;
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int32_t y = y0; y < y1; y++)
        memset(pixels + (size_t)y * stride + (size_t)x0 * 3, 0, (size_t)(x1 - x0) * 3);
}

static void maze_draw_cell(uint8_t *cell, size_t stride, int n, int cell_case,
                           const uint8_t shade[256][3])
{
    const int a = 1 << n;
    static const uint8_t black[3] = {0, 0, 0};
    if (cell_case == 0 || cell_case == 15) {
        const uint8_t *rgb = cell_case == 0 ? black : shade[255];
        for (int r = 0; r < a; r++) {
            uint8_t *dst = cell + (size_t)r * stride;
            for (int c = 0; c < a; c++, dst += 3) {
                dst[0] = rgb[0];
                dst[1] = rgb[1];
                dst[2] = rgb[2];
            }
        }
        return;
    }

    /* Sample [R][C] sits at R * a + C; walk it with one stride per cell row
     * and one per cell column. */
    const MazeSampling *s = &maze_sampling[cell_case];
    const uint8_t *tile = maze_tiles[4 * (n - 1) + s->kind];
    const ptrdiff_t row_step = s->mirror_row ? -a : a;
    const ptrdiff_t column_step = s->mirror_column ? -1 : 1;
    const ptrdiff_t start = (s->mirror_row ? (ptrdiff_t)(a - 1) * a : 0)
                          + (s->mirror_column ? a - 1 : 0);
    const ptrdiff_t step_r = s->transposed ? column_step : row_step;
    const ptrdiff_t step_c = s->transposed ? row_step : column_step;
    for (int r = 0; r < a; r++) {
        const uint8_t *src = tile + start + r * step_r;
        uint8_t *dst = cell + (size_t)r * stride;
        for (int c = 0; c < a; c++, src += step_c, dst += 3) {
            const uint8_t *rgb = shade[*src];
            dst[0] = rgb[0];
            dst[1] = rgb[1];
            dst[2] = rgb[2];
        }
    }
}

static void generate_maze(const float *values, uint8_t *pixels, int32_t size)
{
    build_maze_tiles();

    const int n = maze_cell_exponent(values[3]);
    const int32_t a = 1 << n;
    const int32_t w = size / a;
    const size_t side = (size_t)w + 1;
    uint8_t *corners = NULL;
    if (maze_tiles[0] && side <= SIZE_MAX / side)
        corners = (uint8_t *)malloc(side * side);

    srand(maze_seed(values[4]));

    if (!corners) {
        if (maze_tiles[0])
            printf("Not enough memory for a maze layer\n");
        layer_clear_rect(pixels, size, 0, 0, size, size);
        return;
    }

    float fullness = values[5];
    fullness = fullness < 0.0f ? 0.0f : (fullness > 1.0f ? 1.0f : fullness);
    const float bias = 2.0f * fullness - 1.0f;

    /* Clamping G to 0..1 and rounding half to even gives 1 exactly when
     * G > 0.5; a NaN bias gives 0. */
    for (size_t i = 0; i < side * side; i++)
        corners[i] = (rand_unit() + bias) > 0.5f ? 1 : 0;

    /* Wrap: the last column and then the last row repeat the first, so
     * opposite edges of the layer match. */
    for (size_t j = 0; j < side; j++)
        corners[j * side + w] = corners[j * side];
    for (size_t i = 0; i < side; i++)
        corners[(size_t)w * side + i] = corners[i];

    uint8_t shade[256][3];
    layer_shade_table(values, shade);

    const size_t stride = (size_t)size * 3;
    for (int32_t y = 0; y < w; y++) {
        const uint8_t *top = corners + (size_t)y * side;
        const uint8_t *bottom = top + side;
        for (int32_t x = 0; x < w; x++) {
            const int cell_case = 8 * top[x] + 4 * top[x + 1] + 2 * bottom[x] + bottom[x + 1];
            if (cell_case > 15) {
                printf("WTF?\n");
                continue;
            }
            uint8_t *cell = pixels + (size_t)y * a * stride + (size_t)x * a * 3;
            maze_draw_cell(cell, stride, n, cell_case, shade);
        }
    }

    /* Pixels beyond the last whole cell (a size that the cell size does not
     * divide) are black rather than left as they were. */
    if (w > 0) {
        const int32_t covered = w * a;
        layer_clear_rect(pixels, size, covered, 0, size, covered);
        layer_clear_rect(pixels, size, 0, covered, size, size);
    }

    free(corners);
}

void generate_texture_layer(TextureLayer *layer, int32_t size)
{
    if (!layer || !layer->params || !layer->pixels || size < 1)
        return;
    if ((size_t)size > SIZE_MAX / 3 / (size_t)size)
        return; /* no buffer of that many pixels can exist */

    const float *values = layer->params->values;
    switch ((uint32_t)layer->params->type) {
    case GENERATOR_COLOR:
        generate_color(values, layer->pixels, (size_t)size * size);
        break;
    case GENERATOR_PLASMA:
        generate_plasma(values, layer->pixels, size);
        break;
    case GENERATOR_RADIAL:
        generate_radial(values, layer->pixels, size);
        break;
    case GENERATOR_MAZE:
        generate_maze(values, layer->pixels, size);
        break;
    default:
        break; /* unknown generator: the pixels stay as they were */
    }
}

void randomize_layer_params(TextureLayer *layer)
{
    if (!layer || !layer->params)
        return;
    float *values = layer->params->values;
    switch ((uint32_t)layer->params->type) {
    case GENERATOR_COLOR:
        for (int k = 0; k < 3; k++)
            values[k] = rand_unit();
        break;
    case GENERATOR_PLASMA:
        for (int k = 0; k < 3; k++)
            values[k] = rand_unit();
        values[3] = 3.0f * rand_unit();
        values[4] = 3.0f * rand_unit();
        break;
    case GENERATOR_RADIAL:
        for (int k = 0; k < 6; k++)
            values[k] = rand_unit();
        values[6] = 2.0f * rand_unit() + 1.0f;
        break;
    default:
        break;
    }
}
