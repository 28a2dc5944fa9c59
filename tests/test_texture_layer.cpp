/* Texture layer generators: worked values of every generator, the maze tiles
 * and remap table, and the maze's use of the shared rand() generator. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "engine.h"

namespace {

// Channels are widened to int so that failed comparisons print numbers; gtest prints a uint8_t as
// a character.
struct Rgb {
    int r, g, b;
};

/* A layer with its own parameters and a pixel buffer pre-filled with a marker
 * byte, so that untouched pixels show. */
struct LayerFixture {
    // The layer holds pointers to params and to the pixel buffer of this same object, so a fixture
    // has to stay where it was built: a copy's layer would still point into the original.
    LayerParams params;
    std::vector<uint8_t> pixels;
    TextureLayer layer;
    int32_t size;

    // The type picks the generator under test: 0 colour, 1 plasma, 2 radial, 3 maze. The values
    // fill params.values from index 0 in the order that generator reads them, and must not
    // outnumber that array. A side of 0 or less still allocates one pixel, so the buffer pointer
    // stays usable.
    LayerFixture(int32_t type, std::initializer_list<float> values, int32_t side = 256,
                 uint8_t marker = 0xAA)
        : pixels((size_t)(side > 0 ? side : 1) * (side > 0 ? side : 1) * 3, marker), size(side)
    {
        // Cleared before the values are copied in, so parameters a test leaves out read as 0.
        memset(&params, 0, sizeof params);
        params.type = type;
        int k = 0;
        for (float v : values)
            params.values[k++] = v;
        layer.params = &params;
        layer.pixels = pixels.data();
    }
    // Passes the side the buffer was allocated for. Tests that need another size call
    // generate_texture_layer themselves.
    void generate() { generate_texture_layer(&layer, size); }
    Rgb at(int x, int y) const
    {
        // Rows run top to bottom without padding, three bytes per pixel: in a 16-pixel layer, (15,
        // 15) starts at byte (15 * 16 + 15) * 3 = 765.
        const uint8_t *p = &pixels[((size_t)y * size + x) * 3];
        return Rgb{p[0], p[1], p[2]};
    }
    // Gives just a yes or no, so a failure does not tell which pixel differs; with a size of 0 or
    // less it is true without looking at anything.
    bool all(Rgb c) const
    {
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                const Rgb p = at(x, y);
                if (p.r != c.r || p.g != c.g || p.b != c.b)
                    return false;
            }
        return true;
    }
};

// Both arguments are copied first, so an expression such as f.at(x, y) runs once. The do/while
// wrapper makes the macro a single statement. A braced Rgb written in place needs its own
// parentheses, because the preprocessor splits arguments at the commas inside braces.
#define EXPECT_RGB(expected, actual)                                                     \
    do {                                                                                 \
        const Rgb e_ = (expected), a_ = (actual);                                        \
        EXPECT_EQ(e_.r, a_.r);                                                           \
        EXPECT_EQ(e_.g, a_.g);                                                           \
        EXPECT_EQ(e_.b, a_.b);                                                           \
    } while (0)

/* ---------------------------------------------------------------- Color */

TEST(ColorLayer, ChannelsKeepTheLowByteOfTheTruncatedValue)
{
    // The channel is 255 times the value, cut toward zero and not rounded: 0.5 gives 127.5 and so
    // 127, 0.999 gives 254.7 and so 254.
    struct Case {
        float r, g, b;
        Rgb expected;
    } cases[] = {
        {1.0f, 0.5f, 0.0f, {255, 127, 0}},
        {1.2f, 0.999f, 0.004f, {50, 254, 1}}, /* 306 wraps to 50 */
        {-0.004f, -1.0f, 2.0f, {255, 1, 254}}, /* -1.02 -> -1 -> 255; -255 -> 1; 510 -> 254 */
        {1e10f, -1e10f, NAN, {0, 0, 0}},       /* beyond 32 bits and NaN: defined as 0 */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b);
        LayerFixture f(0, {c.r, c.g, c.b}, 16);
        f.generate();
        EXPECT_TRUE(f.all(c.expected));
        // Repeats the check on the last pixel, since this one reports the actual channel values
        // when it fails.
        EXPECT_RGB(c.expected, f.at(15, 15));
    }
}

/* ---------------------------------------------------------------- Plasma */

TEST(PlasmaLayer, RepeatZeroIsFlatMidGrey)
{
    // Plasma values are red, green, blue, then the horizontal and vertical repeat. With both
    // repeats 0 the sines are 0 at each pixel, which leaves the middle shade.
    LayerFixture f(1, {1, 1, 1, 0, 0});
    f.generate();
    EXPECT_TRUE(f.all(Rgb{127, 127, 127}));
}

/* Reference values worked out from the formula with single-precision
 * products and double-precision sines; the truncations show (126 at a
 * sine of -8.7e-8, 253 at the peak, never 254 here). */
TEST(PlasmaLayer, WorkedPixels)
{
    // The size 4 rows fit a shade of 127 + 63.5 * (x sine + y sine): pixel (1, 0) has sines 1 and
    // 0, so 190.5 becomes 190. The shade is cut to an integer before the colour is applied, and
    // the result keeps its low byte: at (17, 5) shade 198 gives 198, 99 and 396 - 256 = 140.
    struct Case {
        int32_t size;
        float rx, ry, r, g, b;
        int x, y;
        Rgb expected;
    } cases[] = {
        {4, 1, 1, 1, 1, 1, 0, 0, {127, 127, 127}},
        {4, 1, 1, 1, 1, 1, 1, 1, {253, 253, 253}},
        {4, 1, 1, 1, 1, 1, 2, 0, {126, 126, 126}},
        {4, 1, 1, 1, 1, 1, 3, 0, {63, 63, 63}},
        {4, 1, 1, 1, 1, 1, 1, 0, {190, 190, 190}},
        {4, 1, 1, 1, 1, 1, 3, 3, {0, 0, 0}},
        {256, 3, 1.5f, 1, 0.5f, 2, 0, 0, {127, 63, 254}},
        {256, 3, 1.5f, 1, 0.5f, 2, 17, 5, {198, 99, 140}},
        {256, 3, 1.5f, 1, 0.5f, 2, 100, 200, {239, 119, 222}},
        {256, 3, 1.5f, 1, 0.5f, 2, 255, 255, {124, 62, 248}},
        {256, 3, 1.5f, 1, 0.5f, 2, 64, 0, {63, 31, 126}},
        {256, 3, 1.5f, 1, 0.5f, 2, 33, 77, {187, 93, 118}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " pixel " << c.x << "," << c.y);
        // The table lists the repeats before the colour, while the layer wants the colour first.
        LayerFixture f(1, {c.r, c.g, c.b, c.rx, c.ry}, c.size);
        f.generate();
        EXPECT_RGB(c.expected, f.at(c.x, c.y));
    }
}

TEST(PlasmaLayer, ShadeNeverExceeds254)
{
    // Whole, fractional and below-one repeats sample the sines at different phases. With colour 1
    // the byte is the shade itself, so the bound is tested directly.
    for (float repeat : {1.0f, 2.0f, 3.0f, 0.25f, 7.5f}) {
        LayerFixture f(1, {1, 1, 1, repeat, repeat});
        f.generate();
        // ASSERT stops at the first bad byte; a 256-pixel layer has 196608 of them to report
        // otherwise.
        for (size_t i = 0; i < f.pixels.size(); i++)
            ASSERT_LE(f.pixels[i], 254) << "repeat " << repeat << " byte " << i;
    }
}

// Converting NaN to an integer is undefined in C++, so the generator has to settle the result
// itself; this pins it to 0.
TEST(PlasmaLayer, InfiniteRepeatGivesDefinedBlack)
{
    LayerFixture f(1, {1, 1, 1, INFINITY, 1}, 8);
    f.generate();
    EXPECT_RGB((Rgb{0, 0, 0}), f.at(3, 0)); /* sin(inf) is NaN */
}

/* ---------------------------------------------------------------- Radial */

TEST(RadialLayer, InverseRadiusZeroIsTheCentreColourEverywhere)
{
    // Radial values are the centre colour, the margin colour and the inverse radius. A factor of 0
    // scales all distances to 0, so the white margin has no share: 0.2, 0.4 and 1 times 255 are
    // 51, 102 and 255.
    LayerFixture f(2, {0.2f, 0.4f, 1.0f, 1, 1, 1, 0});
    f.generate();
    EXPECT_TRUE(f.all(Rgb{51, 102, 255}));
}

TEST(RadialLayer, WorkedPixels)
{
    struct Case {
        float centre[3], margin[3], inverse;
        int x, y;
        Rgb expected;
    } cases[] = {
        {{1, 0, 0}, {0, 0, 1}, 1, 128, 128, {255, 0, 0}}, /* the centre of 256 */
        {{1, 0, 0}, {0, 0, 1}, 1, 228, 128, {55, 0, 200}},
        {{1, 0, 0}, {0, 0, 1}, 1, 255, 128, {1, 0, 254}}, /* I = 127 is not above 127 */
        {{1, 0, 0}, {0, 0, 1}, 1, 255, 129, {0, 0, 255}}, /* just past it: margin */
        {{1, 0, 0}, {0, 0, 1}, 1, 0, 0, {0, 0, 255}},
        {{0.3f, 0.6f, 0.9f}, {0.9f, 0.2f, 1.3f}, 0.7f, 10, 20, {210, 63, 63}},
        {{0.3f, 0.6f, 0.9f}, {0.9f, 0.2f, 1.3f}, 0.7f, 128, 10, {175, 86, 39}},
        {{0.3f, 0.6f, 0.9f}, {0.9f, 0.2f, 1.3f}, 0.7f, 200, 150, {139, 110, 15}},
        {{0.3f, 0.6f, 0.9f}, {0.9f, 0.2f, 1.3f}, 0.7f, 129, 128, {77, 152, 230}},
        {{0.3f, 0.6f, 0.9f}, {0.9f, 0.2f, 1.3f}, 0.7f, 0, 128, {184, 81, 45}},
        /* The product with the distance is taken in double precision: in single
         * precision the last channel would be 61. */
        {{0.386557102f, 0.420918673f, 0.188039303f}, {0.108761691f, 0.89981848f, 0.510115981f},
         0.559086442f, 167, 129, {86, 128, 62}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel " << c.x << "," << c.y);
        LayerFixture f(2, {c.centre[0], c.centre[1], c.centre[2], c.margin[0], c.margin[1],
                           c.margin[2], c.inverse});
        f.generate();
        EXPECT_RGB(c.expected, f.at(c.x, c.y));
    }
}

/* ---------------------------------------------------------------- Maze tiles */

TEST(MazeRemap, MatchesTheCosineRampAndItsSamples)
{
    // Fixed samples keep the table tied to plain numbers as well as to the formula below. Entry
    // 128 is 255 * (1 - cos(45 degrees)) = 74.7, stored as 75, so the ramp is rounded, not
    // truncated. Entry 255 is 253, which is why fully lit tile elements read 253 and not 255.
    const int samples[][2] = {{0, 0},     {11, 1},    {64, 19},   {85, 34},
                              {128, 75},  {170, 127}, {192, 157}, {255, 253}};
    for (const auto &s : samples)
        EXPECT_EQ(s[1], maze_remap[s[0]]) << "entry " << s[0];
    for (int i = 0; i < 256; i++)
        EXPECT_EQ((int)lround(255.0 * (1.0 - cos(M_PI * i / 512.0))), maze_remap[i]) << i;
}

// Finds a tile by its cell size, which must be a power of two from 2 to 128; a size of 1 would
// give a negative index. For size 8 the loop ends at n = 3, so kind 2 is entry 4 * 2 + 2 = 10. The
// tiles must have been built before.
static const uint8_t *tile(int cell_size, int kind)
{
    int n = 0;
    while ((1 << n) < cell_size)
        n++;
    return maze_tiles[4 * (n - 1) + kind];
}

TEST(MazeTiles, CellSizeTwoAndFourAfterRemapping)
{
    // Called in each test that reads tiles, so that any of them can run alone or in another order.
    build_maze_tiles();
    const uint8_t expected2[4][4] = {
        {253, 0, 0, 0}, {0, 0, 253, 253}, {0, 253, 253, 0}, {0, 253, 253, 253}};
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(expected2[k][i], tile(2, k)[i]) << "K" << k << " element " << i;

    // Before remapping, element [r][c] fits 255 * (1 - r/3) * (1 - c/3), cut to an integer: [0][1]
    // is 170 and remaps to 127, [0][2] is 85 and remaps to 34.
    const uint8_t k0_4[16] = {253, 127, 34, 0, 127, 59, 15, 0, 34, 15, 4, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(k0_4, tile(4, 0), 16));
}

/* Samples worked out in single precision in the order of the tile formulas;
 * the last five are where that rounding drops a step below exact arithmetic
 * (K1 of cell size 32 reads 252, not 253, on its lit row). */
TEST(MazeTiles, SampledElements)
{
    build_maze_tiles();
    struct Case {
        // Cell size, tile kind, row, column and the remapped value. For the first row, 255 * 6/7 *
        // 5/7 = 156.1 is cut to 156, which the cosine ramp turns into 108.
        int a, kind, r, c, value;
    } cases[] = {
        {8, 0, 1, 2, 108},   {8, 0, 3, 5, 8},     {8, 0, 6, 1, 5},     {8, 0, 4, 3, 18},
        {8, 1, 1, 2, 6},     {8, 1, 3, 5, 55},    {8, 1, 5, 3, 143},   {8, 1, 6, 1, 196},
        {8, 2, 1, 2, 36},    {8, 2, 6, 1, 157},   {8, 2, 4, 3, 77},    {8, 2, 7, 4, 55},
        {8, 3, 1, 2, 45},    {8, 3, 3, 5, 188},   {8, 3, 6, 1, 204},   {8, 3, 4, 3, 157},
        {128, 0, 1, 2, 244}, {128, 0, 64, 63, 19}, {128, 1, 126, 1, 249}, {128, 2, 127, 64, 72},
        {128, 3, 64, 63, 156},
        {16, 1, 7, 5, 64},   {32, 1, 31, 1, 252}, {32, 3, 1, 31, 252}, {128, 1, 127, 8, 252},
        {128, 3, 8, 127, 252},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.value, tile(c.a, c.kind)[c.r * c.a + c.c])
            << "size " << c.a << " K" << c.kind << "[" << c.r << "][" << c.c << "]";
}

/* All 28 tiles at once: the byte sum and the position-weighted sum (element
 * i counts i + 1 times, modulo 2^32) of each, from the same single-precision
 * working. */
TEST(MazeTiles, ChecksumsOfEveryTile)
{
    build_maze_tiles();
    // Indexed by n - 1 and kind, each entry holding the plain and the weighted sum. The weighted
    // one catches elements that moved: at size 2, K1 and K2 both add up to 506, but K1 has its lit
    // elements at 2 and 3, giving 253 * (3 + 4) = 1771, and K2 at 1 and 2, giving 1265.
    const uint32_t expected[7][4][2] = {
        {{253, 253}, {506, 1771}, {506, 1265}, {759, 2277}},
        {{668, 2203}, {1656, 20892}, {1448, 12308}, {2723, 28158}},
        {{2300, 32351}, {6168, 300204}, {5336, 173420}, {10598, 412934}},
        {{8679, 522657}, {24136, 4623268}, {20862, 2680767}, {42055, 6399800}},
        {{33634, 8425798}, {94776, 72211868}, {82350, 42204375}, {167404, 100936105}},
        {{132684, 135699479}, {376960, 1145507904}, {327750, 671395875}, {668258, 1604885418}},
        {{527070, 2180009289}, {1501804, 1040521782}, {1307766, 2123938363}, {2670417, 4127647351}},
    };
    for (int n = 1; n <= 7; n++)
        for (int k = 0; k < 4; k++) {
            const int a = 1 << n;
            const uint8_t *t = maze_tiles[4 * (n - 1) + k];
            // Unsigned on purpose: the weighted sums of the largest tiles pass 2^32, and unsigned
            // overflow is defined to wrap.
            uint32_t sum = 0, weighted = 0;
            for (int i = 0; i < a * a; i++) {
                sum += t[i];
                weighted += t[i] * (uint32_t)(i + 1);
            }
            EXPECT_EQ(expected[n - 1][k][0], sum) << "size " << a << " K" << k;
            EXPECT_EQ(expected[n - 1][k][1], weighted) << "size " << a << " K" << k;
        }
}

/* Every tile is lit (253) exactly at its lit corners and dark (0) at the
 * others, at every cell size. */
TEST(MazeTiles, CornersOfEveryTile)
{
    build_maze_tiles();
    /* lit state of [0][0], [0][a-1], [a-1][0], [a-1][a-1] for K0..K3 */
    const int lit[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 1, 0}, {0, 1, 1, 1}};
    for (int a = 2; a <= 128; a *= 2)
        for (int k = 0; k < 4; k++) {
            const uint8_t *t = tile(a, k);
            // Elements are stored row by row, so the bottom row starts at (a - 1) * a.
            const int at[4] = {t[0], t[a - 1], t[(a - 1) * a], t[a * a - 1]};
            for (int j = 0; j < 4; j++)
                EXPECT_EQ(lit[k][j] ? 253 : 0, at[j]) << "size " << a << " K" << k << " corner " << j;
        }
}

TEST(MazeTiles, BuiltOnceAndKept)
{
    build_maze_tiles();
    // Keeps the tile pointers, not their contents: a second build that allocated again would show
    // up as changed addresses.
    uint8_t *first[MAZE_TILE_COUNT];
    memcpy(first, maze_tiles, sizeof first);
    build_maze_tiles();
    EXPECT_EQ(0, memcmp(first, maze_tiles, sizeof first));
}

/* ---------------------------------------------------------------- Maze layers */

/* The corner grid a maze layer draws, built here from the same seed and
 * draws, so that cells can be checked against their corners. */
static std::vector<uint8_t> expected_corners(float field, float fullness, int w)
{
    // The field goes through int32_t first, because converting a negative float straight to
    // unsigned is undefined.
    srand((unsigned)(int32_t)field);
    // Maps fullness 0..1 to -1..1, which is added to a draw in 0..1 and compared with a half. At
    // 0.5 the bias is 0 and about half the corners are lit; at 1 even a draw of 0 passes; at 0.25
    // a draw of 1 just reaches 0.5 and fails.
    const float bias = 2.0f * fullness - 1.0f;
    std::vector<uint8_t> c((size_t)(w + 1) * (w + 1));
    // Draws run row by row over all (w + 1)^2 corners, including the last row and column that are
    // overwritten below, since the number and order of draws must match the layer's.
    for (auto &corner : c)
        corner = rand_unit() + bias > 0.5f;
    // Copies the first column to the last and then the first row to the last, so the pattern
    // tiles. All four outer corners end up equal to c[0].
    for (int j = 0; j <= w; j++)
        c[j * (w + 1) + w] = c[j * (w + 1)];
    for (int i = 0; i <= w; i++)
        c[w * (w + 1) + i] = c[i];
    return c;
}

/* The rand() value that follows srand(seed) and `draws` draws. */
static int rand_after(unsigned seed, int draws)
{
    srand(seed);
    for (int i = 0; i < draws; i++)
        rand();
    return rand();
}

TEST(MazeLayer, SizeValueRoundsHalfToEvenAndClamps)
{
    // The value is rounded to n, n is clamped to 1..7 and the cell is 2^n pixels. 2.5 rounds to 2
    // and gives 4, 3.5 rounds to 4 and gives 16, and 7.6 becomes 8, clamped to 7, giving 128.
    // Values beyond 32 bits and NaN end at the smallest cell, so 1e10 gives 2 where 100 gives 128.
    struct Case {
        float value;
        int cell;
    } cases[] = {
        {0.4f, 2},  {7.6f, 128}, {2.5f, 4},  {3.5f, 16}, {1.5f, 4},   {3.0f, 8},
        {0.0f, 2},  {-5.0f, 2},  {100, 128}, {1e10f, 2}, {-1e10f, 2}, {NAN, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "maze size value " << c.value);
        // Maze values are the colour, the size value, the field that seeds rand(), and the
        // fullness. The cell size is not read from the pixels but from how far the layer advanced
        // rand(): cells of 16 make w = 16 and 17 * 17 = 289 draws.
        LayerFixture f(3, {1, 1, 1, c.value, 77, 0.5f});
        f.generate();
        /* The layer drew (w + 1)^2 corners after reseeding with its field. */
        const int w = 256 / c.cell;
        // Taken before rand_after, which reseeds the shared generator.
        const int next = rand();
        EXPECT_EQ(rand_after(77, (w + 1) * (w + 1)), next);
    }
}

TEST(MazeLayer, FullnessExtremes)
{
    // NaN is dark because comparing it with a half is false. The fully lit rows expect 255 and not
    // 253, as a cell with four lit corners is filled with the plain colour.
    struct Case {
        float fullness;
        Rgb expected;
    } cases[] = {
        {0.25f, {0, 0, 0}},   {0.0f, {0, 0, 0}},      {-3.0f, {0, 0, 0}},
        {NAN, {0, 0, 0}},     {1.0f, {255, 127, 0}},  {5.0f, {255, 127, 0}},
    };
    for (const Case &c : cases)
        for (float size : {1.0f, 4.0f, 7.0f}) {
            SCOPED_TRACE(testing::Message() << "fullness " << c.fullness << " size " << size);
            LayerFixture f(3, {1, 0.5f, 0, size, 3, c.fullness});
            f.generate();
            EXPECT_TRUE(f.all(c.expected));
        }
}

/* A draw of exactly 1 at fullness 0.25 gives G = 0.5, which is not above a
 * half: the corner stays unlit. Seed 131 gives such a draw for the corner at
 * column 8, row 102 on glibc; elsewhere the premise is checked and the test
 * skipped. */
TEST(MazeLayer, DrawOfExactlyOneAtQuarterFullnessStaysUnlit)
{
    srand(131);
    // The corner at column 8 of row 102 comes after 102 full rows of 256 / 2 + 1 = 129 corners and
    // 8 more, so 13166 draws are skipped and rand_unit takes the one in question.
    for (int i = 0; i < 102 * 129 + 8; i++)
        rand();
    if (rand_unit() != 1.0f)
        GTEST_SKIP() << "this rand() gives no draw of exactly 1 there";
    LayerFixture f(3, {1, 1, 1, 1, 131, 0.25f});
    f.generate();
    EXPECT_TRUE(f.all(Rgb{0, 0, 0}));
}

/* Each cell shows its corners: lit corner pixels are 253 (255 in a fully lit
 * cell), unlit ones 0. This checks the case table's orientations. */
TEST(MazeLayer, CellsFollowTheirCorners)
{
    for (int n = 1; n <= 4; n++) {
        const int a = 1 << n, w = 256 / a;
        SCOPED_TRACE(testing::Message() << "cell size " << a);
        LayerFixture f(3, {1, 1, 1, (float)n, 1234, 0.5f});
        f.generate();
        // Reseeds with the layer's own field, so the grid can be rebuilt after the layer was
        // drawn.
        const std::vector<uint8_t> c = expected_corners(1234, 0.5f, w);
        bool seen[16] = {false};
        for (int y = 0; y < w; y++)
            for (int x = 0; x < w; x++) {
                const int tl = c[y * (w + 1) + x], tr = c[y * (w + 1) + x + 1];
                const int bl = c[(y + 1) * (w + 1) + x], br = c[(y + 1) * (w + 1) + x + 1];
                // The four corners form a number with the top left as the highest bit: lit top
                // left and bottom right give 8 + 1 = 9.
                const int cell_case = 8 * tl + 4 * tr + 2 * bl + br;
                seen[cell_case] = true;
                const int on = cell_case == 15 ? 255 : 253;
                const int px = x * a, py = y * a;
                // The four checks read red, green, blue and red in turn; with a white colour the
                // channels are equal, so all three get covered.
                ASSERT_EQ(tl ? on : 0, f.at(px, py).r) << "cell " << x << "," << y;
                ASSERT_EQ(tr ? on : 0, f.at(px + a - 1, py).g) << "cell " << x << "," << y;
                ASSERT_EQ(bl ? on : 0, f.at(px, py + a - 1).b) << "cell " << x << "," << y;
                ASSERT_EQ(br ? on : 0, f.at(px + a - 1, py + a - 1).r) << "cell " << x << "," << y;
            }
        // Cells of 2 and 4 pixels give 16384 and 4096 cells, enough to expect all 16 cases. The
        // larger cells give 1024 and 256, so no such demand is made there.
        if (n <= 2) {
            for (int k = 0; k < 16; k++)
                EXPECT_TRUE(seen[k]) << "case " << k << " never drawn";
        }
    }
}

/* Cell size 4, colour (1, 0.5, 0): a cell lit only at its top left is K0,
 * one lit only at its bottom right is K0 turned by half a turn. */
TEST(MazeLayer, CellSizeFourGradients)
{
    const int k0[4][4] = {{253, 127, 34, 0}, {127, 59, 15, 0}, {34, 15, 4, 0}, {0, 0, 0, 0}};
    const int a = 4, w = 64;
    LayerFixture f(3, {1, 0.5f, 0, 2, 99, 0.5f});
    f.generate();
    const std::vector<uint8_t> c = expected_corners(99, 0.5f, w);
    int checked[16] = {0};
    for (int y = 0; y < w; y++)
        for (int x = 0; x < w; x++) {
            const int cell_case = 8 * c[y * (w + 1) + x] + 4 * c[y * (w + 1) + x + 1] +
                                  2 * c[(y + 1) * (w + 1) + x] + c[(y + 1) * (w + 1) + x + 1];
            if (cell_case != 8 && cell_case != 1)
                continue;
            checked[cell_case]++;
            for (int r = 0; r < a; r++)
                for (int col = 0; col < a; col++) {
                    // Half a turn reverses both indices: the bright element [0][0] of K0 lands at
                    // [3][3].
                    const int t = cell_case == 8 ? k0[r][col] : k0[a - 1 - r][a - 1 - col];
                    const Rgb p = f.at(x * a + col, y * a + r);
                    ASSERT_EQ(t, p.r);
                    // The colour multiplies the remapped tile byte, and the product is cut again:
                    // 253 * 0.5 = 126.5 gives 126.
                    ASSERT_EQ((int)(uint8_t)(int32_t)((float)t * 0.5f), p.g);
                    ASSERT_EQ(0, p.b);
                }
        }
    // Without these the test would pass even if neither case had been drawn.
    EXPECT_GT(checked[8], 0);
    EXPECT_GT(checked[1], 0);
}

TEST(MazeLayer, WrapsSoOppositeEdgesMatch)
{
    for (float field : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) {
        // Size value 7 makes 128-pixel cells, a 2 x 2 grid in which wrapping shows at once: the
        // image corners are all c[0], and the middle of one edge matches that of the opposite
        // edge.
        LayerFixture f(3, {1, 1, 1, 7, field, 0.5f});
        f.generate();
        const std::vector<uint8_t> c = expected_corners(field, 0.5f, 2);
        const int corner = c[0] ? 1 : 0;
        EXPECT_EQ(corner, f.at(0, 0).r != 0);
        EXPECT_EQ(corner, f.at(255, 0).r != 0);
        EXPECT_EQ(corner, f.at(0, 255).r != 0);
        EXPECT_EQ(corner, f.at(255, 255).r != 0);
        EXPECT_EQ(f.at(0, 128).r != 0, f.at(255, 128).r != 0);
        EXPECT_EQ(f.at(128, 0).r != 0, f.at(128, 255).r != 0);
    }
}

TEST(MazeLayer, SameParametersSameLayer)
{
    LayerFixture a(3, {0.9f, 0.3f, 0.6f, 3, 4242, 0.55f});
    // Starts from another marker byte than a, so equal buffers also prove that no byte was left
    // unwritten.
    LayerFixture b(3, {0.9f, 0.3f, 0.6f, 3, 4242, 0.55f}, 256, 0x00);
    LayerFixture other(3, {0.9f, 0.3f, 0.6f, 3, 4243, 0.55f});
    a.generate();
    srand(1); /* whatever came before does not matter */
    b.generate();
    other.generate();
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_NE(a.pixels, other.pixels);
}

TEST(MazeLayer, CellLargerThanTheLayerDrawsNothingButReseeds)
{
    // 100 / 128 is 0 whole cells, which still means (0 + 1)^2 = 1 corner drawn after reseeding
    // with 31. The marker stays in the pixels, unlike the leftover strip of a layer that holds at
    // least one cell.
    LayerFixture f(3, {1, 1, 1, 7, 31, 1}, 100);
    f.generate();
    EXPECT_EQ(rand_after(31, 1), rand());
    EXPECT_TRUE(f.all(Rgb{0xAA, 0xAA, 0xAA}));
}

TEST(MazeLayer, PixelsPastTheLastWholeCellAreBlack)
{
    LayerFixture f(3, {1, 1, 1, 2, 5, 1}, 10); /* cell 4: two cells, 8 pixels */
    f.generate();
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            // The strip past the last cell must read 0 and not the marker 0xAA, so the layer has
            // to write it.
            const int v = (x < 8 && y < 8) ? 255 : 0;
            ASSERT_EQ(v, f.at(x, y).r) << x << "," << y;
        }
}

TEST(MazeLayer, NegativeFieldSeedsWithItsTruncation)
{
    LayerFixture f(3, {1, 1, 1, 7, -3.9f, 0.5f});
    f.generate();
    EXPECT_EQ(rand_after((unsigned)-3, 9), rand());
}

/* ---------------------------------------------------------------- Common rules */

TEST(TextureLayer, UnknownTypeOrEmptySizeWritesNothing)
{
    for (int32_t type : {4, -1, 1000}) {
        LayerFixture f(type, {1, 1, 1, 1, 1, 1, 1}, 8);
        f.generate();
        EXPECT_TRUE(f.all(Rgb{0xAA, 0xAA, 0xAA})) << "type " << type;
    }
    for (int32_t type : {0, 1, 2, 3}) {
        LayerFixture f(type, {1, 1, 1, 1, 1, 1, 1}, 8);
        // Notes the first draw of a seed and seeds again, so that a single draw or a reseed inside
        // the two calls would change what rand() gives next.
        srand(600);
        const int expected = rand();
        srand(600);
        generate_texture_layer(&f.layer, 0);
        generate_texture_layer(&f.layer, -256);
        EXPECT_TRUE(f.all(Rgb{0xAA, 0xAA, 0xAA})) << "type " << type;
        EXPECT_EQ(expected, rand()) << "type " << type; /* not even reseeded */
    }
}

TEST(RandomizeLayerParams, DrawsOneValuePerParameterInOrder)
{
    // The number of leading values each type fills: three colour channels, five for plasma, seven
    // for radial. Maze and unknown types get none and must not draw.
    struct Case {
        int32_t type;
        int written;
    } cases[] = {{0, 3}, {1, 5}, {2, 7}, {3, 0}, {-2, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        LayerFixture f(c.type, {}, 1);
        // -7 lies outside all the ranges that can be drawn, so an untouched value is recognisable.
        for (float &v : f.params.values)
            v = -7.0f;
        srand(2024);
        randomize_layer_params(&f.layer);
        const int after = rand();

        srand(2024);
        float draws[8];
        for (float &d : draws)
            d = (float)rand() / (float)RAND_MAX;
        for (int k = 0; k < 24; k++) {
            float expected = -7.0f;
            if (k < c.written) {
                expected = draws[k];
                // The two plasma repeats are stretched to 0..3, and the radial inverse radius is
                // mapped to 1..3, so a draw of 0.5 becomes 2.
                if (c.type == 1 && k >= 3)
                    expected = 3.0f * draws[k];
                if (c.type == 2 && k == 6)
                    expected = 2.0f * draws[k] + 1.0f;
            }
            EXPECT_EQ(expected, f.params.values[k]) << "value " << k;
        }
        EXPECT_EQ(rand_after(2024, c.written), after);
    }
}

TEST(RandUnit, SpansZeroToOne)
{
    srand(11);
    float lowest = 1, highest = 0;
    for (int i = 0; i < 100000; i++) {
        const float v = rand_unit();
        ASSERT_GE(v, 0.0f);
        // 1 itself is allowed, so code that scales a draw to an index has to handle the upper end.
        ASSERT_LE(v, 1.0f);
        lowest = v < lowest ? v : lowest;
        highest = v > highest ? v : highest;
    }
    EXPECT_LT(lowest, 0.001f);
    EXPECT_GT(highest, 0.999f);
}

} // namespace
