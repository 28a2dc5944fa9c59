/* 2D effect textures: the cosine table and its lookup, the four effect types
 * against straightforward per-pixel evaluations of their formulas, the Amoba
 * state, the threaded and vector paths against the same definitions, and GL
 * updates through a staging buffer and a pixel buffer. */
#include "engine.h"
#include "exact_math.h"
#include "support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

// Building the table lives in a constructor so that a single static object can stand for the whole
// one-time setup.
struct EffectEnv {
    EffectEnv() { build_cos_table(); }
};

// The function-local static is constructed on the first call and skipped afterwards, so the table
// is built once per run however many tests call this. A test that reads cosines calls it itself
// and therefore also works when it is run alone.
void ensure_table()
{
    static EffectEnv env;
    (void)env;
}

// Takes exactly one rand() draw and returns a value from 0 to 1 with both ends reachable. Callers
// have to allow for 1.0: a scaled index can land one past the end, and a scaled colour can reach
// 256.
float ref_rand_unit()
{
    return (float)rand() / (float)RAND_MAX;
}

/* ------------------------------------------------------------------------ */
/* Reference evaluations, one pixel at a time                               */
/* ------------------------------------------------------------------------ */

float ref_table_entry(int k)
{
    // 2048 entries span half a turn, so 4096 make one period. The product is formed in double and
    // narrowed once at the end; the table is compared for exact equality, so the constant and the
    // order of operations must stay as they are.
    return (float)math_cos((double)k * 3.14159265 / 2048.0);
}

// The factor is 4096 / (2 pi), which turns radians into table steps. For x = 0.5 the product is
// 325.9, truncated to 325, and entry 4421 is read. The remainder keeps the sign of n and lies in
// -4095..4095, so adding 4096 gives an index in 1..8191. The cast needs a finite x whose product
// fits a long long.
float ref_table_cos(float x)
{
    long long n = (long long)((double)x * 651.8986469);
    int r = (int)(n % 4096);
    return ref_table_entry(4096 + r);
}

// The three arrays are read in pairs: channel k takes entry 2k for the wave along K and entry 2k +
// 1 for the wave along L.
const float ref_freq[6] = {0.12f, 0.15f, 0.13f, 0.14f, 0.10f, 0.08f};
const float ref_phase[6] = {0.18f, 0.20f, 0.17f, 0.22f, 0.12f, 0.20f};
const float ref_mod[6] = {0.10f, 0.12f, 0.09f, 0.07f, 0.13f, 0.135f};

// Multiplies two cosine waves, each lifted from -1..1 to 0..2. The product times 63 lies in
// 0..252, so the cast to a byte cannot overflow; two cosines of 0 give 63. Results are compared
// byte for byte, so regrouping the float arithmetic can change a truncated value.
uint8_t ref_channel(int k, float K, float L, float c, float F, float H)
{
    // The modulation m blends the fixed frequency with F: F = 1 leaves the frequency as it is. For
    // m = 0.10 and F = 6 the factor is 0.9 + 0.6 = 1.5.
    float fe = ((1.0f - ref_mod[2 * k]) + ref_mod[2 * k] * F) * ref_freq[2 * k];
    float fo = ((1.0f - ref_mod[2 * k + 1]) + ref_mod[2 * k + 1] * H) * ref_freq[2 * k + 1];
    float pe = ref_phase[2 * k] * c;
    float po = ref_phase[2 * k + 1] * c;
    float v = (ref_table_cos(K * fe + pe) + 1.0f) * (ref_table_cos(L * fo + po) + 1.0f) * 63.0f;
    return (uint8_t)(int)v;
}

// Derives the frame's constants from p alone, then mixes a column term Q (from j) and a row term R
// (from i) into K and L. At p = 0 the angle th is 0, so ksc and k1c vanish, K becomes 1.88 * Q and
// L becomes 0: the pixel then depends on j only.
void ref_effect1_pixel(float p, uint32_t i, uint32_t j, int channels, uint8_t *out)
{
    float c = 0.5f * p;
    double d = c;
    // Each constant is computed in double and narrowed to float at this point. Moving a narrowing
    // would shift the last bits and with them some of the truncated channel bytes.
    float s = (float)(math_sin(0.1 * d) + 1.88);
    float th = (float)(0.01 * d);
    float kcc = (float)(s * math_cos((double)th));
    float ksc = (float)(s * math_sin((double)th));
    float k1c = (float)(s * (1.0 - math_cos((double)th)));
    float g = (float)math_cos(0.11 * d);
    float a = (float)((0.2 * g + 0.8) / 50.26544);
    float b = (float)((0.3 * g + 0.7) / 67.0205866);
    // The offsets 6 and 8 are inside the cosine here, so F and H stay within -1..1.
    // ref_rotate_pixel adds them outside, which gives 5..7 and 7..9, so the two blocks cannot be
    // shared.
    float F = (float)math_cos(0.13 * d + 6);
    float H = (float)math_cos(0.17 * d + 8);
    float ox = (float)(0.08 * d);
    float oy = (float)(0.06 * d);
    // One minus a cosine lies in 0..2, so this term swings over 0..126 before the drift oy is
    // added.
    float Q = (1.0f - ref_table_cos((float)j * b)) * 63.0f + oy;
    float R = (1.0f - ref_table_cos((float)i * a)) * 63.0f + ox;
    float K = kcc * Q + ksc * R;
    float L = ksc * Q + k1c * R;
    for (int k = 0; k < channels; k++)
        out[k] = ref_channel(k, K, L, c, F, H);
}

// Transforms the pixel position by the angle th first and looks up the cosines of the result,
// whereas ref_effect1_pixel looks up first and mixes afterwards. At p = 0, st and w are 0 and ct
// is 1, so u = j and v = 0, and all rows come out equal.
void ref_rotate_pixel(float p, uint32_t i, uint32_t j, int channels, uint8_t *out)
{
    float c = 0.5f * p;
    double d = c;
    float S = (float)((math_sin(0.1 * d) + 1.88) * 20);
    float G = S * 63.0f;
    float ox = (float)(0.08 * d * S);
    float oy = (float)(0.06 * d * S);
    double g = math_cos(0.11 * d);
    float beta = (float)(0.0024543671875 * g + 0.00981746875);
    float gamma = (float)(0.0027611630859375 * g + 0.0064427138671875);
    float F = (float)(math_cos(0.13 * d) + 6);
    float H = (float)(math_cos(0.17 * d) + 8);
    float th = (float)(0.15 * d);
    float st = math_sinf(th);
    float ct = math_cosf(th);
    // The row's weight in v is 1 - cos(th), not cos(th). That is what makes v independent of i at
    // angle 0.
    float w = (float)(1.0 - math_cos((double)th));
    float u = (float)j * ct + st * (float)i;
    float v = (float)j * st + (float)i * w;
    float K = (1.0f - ref_table_cos(u * beta)) * G + ox;
    float L = (1.0f - ref_table_cos(v * gamma)) * G + oy;
    for (int k = 0; k < channels; k++)
        out[k] = ref_channel(k, K, L, c, F, H);
}

// Allocates a tightly packed image, three bytes per pixel for 24 bpp and one otherwise, and
// prefills it so that bytes the renderer does not write stay recognisable. The cell matters for
// type 2, which keeps its state there; the other types can leave it null.
Bytes render(uint32_t type, uint32_t width, uint32_t height, uint8_t bpp, float p0, float p1,
             void **cell = 0, uint8_t fill = 0xAB)
{
    Bytes out((size_t)width * height * (bpp == 24 ? 3 : 1), fill);
    float params[2] = {p0, p1};
    render_effect2d(type, width, height, bpp, params, cell, out.data());
    return out;
}

/* ------------------------------------------------------------------------ */
/* Cosine table and lookup                                                  */
/* ------------------------------------------------------------------------ */

TEST(CosTable, EntriesHoldTwoPeriods)
{
    ensure_table();
    ASSERT_NE(cos_table, nullptr);
    struct Case {
        int k;
        float expected;
    } cases[] = {{0, 1.0f}, {2048, -1.0f}, {4096, 1.0f}, {6144, -1.0f}};
    for (const Case &c : cases)
        EXPECT_EQ(cos_table[c.k], c.expected) << "entry " << c.k;
    // The quarter-turn entries get a tolerance because 3.14159265 is slightly less than pi, so the
    // cosine there is around 1e-9 and not exactly 0.
    EXPECT_NEAR(cos_table[1024], 0.0f, 1e-7f);
    EXPECT_NEAR(cos_table[3072], 0.0f, 1e-7f);
    // The samples lie on both sides of the quarter, half and full turn, and include the last
    // entry, 8191.
    int samples[] = {1, 7, 333, 1023, 1025, 2047, 4095, 4097, 5000, 8191};
    for (int k : samples)
        EXPECT_EQ(cos_table[k], ref_table_entry(k)) << "entry " << k;
}

/* The lookup's index, seen through a table whose entry k holds k. */
class TableIndex : public ::testing::Test {
protected:
    // Puts the identity table in place of the global one, so table_cos returns the index it read.
    // The real table must be built first, because its pointer is what gets saved. Floats hold
    // whole numbers up to 8191 exactly, so the indices can be compared with equality.
    void SetUp() override
    {
        ensure_table();
        saved = cos_table;
        for (int k = 0; k < COS_TABLE_SIZE; k++)
            identity[k] = (float)k;
        cos_table = identity;
    }
    // The identity array belongs to this fixture and dies with it, so the global pointer has to be
    // put back before the next test looks up a cosine.
    void TearDown() override { cos_table = saved; }
    float *saved;
    float identity[COS_TABLE_SIZE];
};

// Pins exact indices for both signs. For 1000 the scaled value truncates to 651898, whose
// remainder is 634, giving entry 4730, and -1000 gives 3462. In the last pair the remainder is
// 1566, hence 4096 + 1566 = 5662 and 4096 - 1566 = 2530.
TEST_F(TableIndex, SignedRemainderOfTheScaledArgument)
{
    struct Case {
        float x;
        int index;
    } cases[] = {
        {0.0f, 4096},             // table_cos(0) reads entry 4096
        {0.01f, 4096 + 6},        // 6.51... truncates to 6
        {-0.01f, 4096 - 6},       // negative arguments read the first half
        {0.0015f, 4096},          // 0.977... truncates toward zero
        {-0.0015f, 4096},         // -0.977... as well
        {10.0f, 4096 + 2422},     // n = 6518, 6518 mod 4096 = 2422
        {-10.0f, 4096 - 2422},    // remainder keeps the sign of n
        {6.2832f, 4096 + 0},      // n = 4096 exactly: a full turn
        {-6.2832f, 4096 - 0},
        {6.2815f, 4096 + 4094},   // n = 4094.9 truncates to 4094
        {-6.2815f, 4096 - 4094},  // lowest entries are read from below
        {1000.0f, 4096 + 651898 % 4096},
        {-1000.0f, 4096 - 651898 % 4096},
        {3294000.0f, 5662},       // n = 2147354142, just inside 32 bits
        {-3294000.0f, 2530},
    };
    for (const Case &c : cases)
        EXPECT_EQ(table_cos(c.x), (float)c.index) << "x = " << c.x;
}

// From 3.3e6 on, the scaled argument passes 2^31. No particular entry is demanded here, just a
// whole index within 4096 plus or minus 4095. A NaN result would fail these comparisons too, so
// even a NaN argument has to read a real entry.
TEST_F(TableIndex, ArgumentsBeyondTheIntegerRangeStayInsideTheTable)
{
    float xs[] = {3.3e6f, -3.3e6f, 1e10f, -1e10f, 3e38f, -3e38f, INFINITY, -INFINITY, NAN};
    for (float x : xs) {
        float index = table_cos(x);
        EXPECT_GE(index, 1.0f) << "x = " << x;
        EXPECT_LE(index, 8191.0f) << "x = " << x;
        EXPECT_EQ(index, floorf(index)) << "x = " << x;
    }
}

TEST(CosTable, LookupFollowsTheCosine)
{
    ensure_table();
    float xs[] = {0.0f, 0.5f, 1.0f, 2.0f, 3.14159f, -2.5f, 7.0f, -100.25f};
    for (float x : xs) {
        EXPECT_EQ(table_cos(x), ref_table_cos(x)) << "x = " << x;
        // One table step is pi / 2048, about 0.00153, and the cosine's slope never exceeds 1.
        // Truncating to an entry therefore costs at most one step, which 0.0016 just covers.
        EXPECT_NEAR(table_cos(x), cosf(x), 0.0016f) << "x = " << x;
    }
}

// The reference formulas use their own copies of these constants. Checking them separately makes a
// changed constant show up here by name and not just as thousands of wrong pixels.
TEST(EffectTables, Values)
{
    for (int m = 0; m < 6; m++) {
        EXPECT_EQ(effect_frequency[m], ref_freq[m]);
        EXPECT_EQ(effect_phase[m], ref_phase[m]);
        EXPECT_EQ(effect_modulation[m], ref_mod[m]);
    }
}

/* ------------------------------------------------------------------------ */
/* Test 2d effect                                                           */
/* ------------------------------------------------------------------------ */

TEST(TestEffect, Pixels)
{
    // With t the truncated sum of both parameters, the channels are t + i, t + j and t + i + j,
    // each modulo 255, and 8 bpp stores the last one. Pixel (250, 0) with t = 30 gives 280 mod 255
    // = 25, then 30, then 25.
    struct Case {
        uint32_t size;
        uint8_t bpp;
        float p0, p1;
        uint32_t i, j;
        uint8_t expected[3];
    } cases[] = {
        {256, 24, 10, 20, 0, 0, {30, 30, 30}},
        {256, 24, 10, 20, 250, 0, {25, 30, 25}},
        {256, 24, 10, 20, 3, 255, {33, 30, 33}},  // 285 mod 255 and 288 mod 255
        {256, 8, 10, 20, 1, 2, {33}},
        {64, 24, 10.75f, 20.5f, 0, 0, {31, 31, 31}},  // trunc of the float sum 31.25
        {64, 24, 0.6f, 0.6f, 0, 0, {1, 1, 1}},        // the sum is truncated, not each part
        // t = trunc(-1.5) = -1 taken modulo 2^32: 4294967295 mod 255 = 0, and
        // t + 1 wraps to 0.
        {64, 24, -1.5f, 0, 0, 0, {0, 0, 0}},
        {64, 24, -1.5f, 0, 1, 0, {0, 0, 0}},
        {64, 24, -1.5f, 0, 2, 1, {1, 0, 2}},
        {64, 8, -1.5f, 0, 2, 1, {2}},
    };
    for (const Case &c : cases) {
        Bytes img = render(0, c.size, c.size, c.bpp, c.p0, c.p1);
        int n = c.bpp == 24 ? 3 : 1;
        const uint8_t *px = &img[((size_t)c.i * c.size + c.j) * n];
        for (int k = 0; k < n; k++)
            EXPECT_EQ(px[k], c.expected[k])
                << "params " << c.p0 << ", " << c.p1 << " pixel (" << c.i << ", " << c.j
                << ") channel " << k;
    }
}

// A 2 by 3 image tells the two axes apart, which the square cases cannot. The stride is the
// height: pixel (1, 2) starts at byte (1 * 3 + 2) * 3 = 15 and holds 1, 2, 3.
TEST(TestEffect, OuterIndexRunsOverWidthInnerOverHeight)
{
    Bytes img = render(0, 2, 3, 24, 0, 0);
    for (uint32_t i = 0; i < 2; i++)
        for (uint32_t j = 0; j < 3; j++) {
            const uint8_t *px = &img[(i * 3 + j) * 3];
            EXPECT_EQ(px[0], i);
            EXPECT_EQ(px[1], j);
            EXPECT_EQ(px[2], i + j);
        }
}

/* ------------------------------------------------------------------------ */
/* Effect 1 and Rotate                                                      */
/* ------------------------------------------------------------------------ */

struct WaveCase {
    // Type 1 is checked against ref_effect1_pixel and type 3 against ref_rotate_pixel.
    uint32_t type;
    uint32_t width, height;
    uint8_t bpp;
    float param;
};

// Instances are registered as Images/WaveEffect, so the plain TESTs named WaveEffect further down
// form a separate suite and do not clash with this fixture class.
class WaveEffect : public ::testing::TestWithParam<WaveCase> {};

TEST_P(WaveEffect, EveryPixelMatchesTheFormula)
{
    ensure_table();
    const WaveCase &c = GetParam();
    // The second parameter is an arbitrary 99. The reference functions do not take it, so a match
    // also shows that it has no influence on the image.
    Bytes img = render(c.type, c.width, c.height, c.bpp, c.param, 99.0f);
    int n = c.bpp == 24 ? 3 : 1;
    int mismatches = 0;
    for (uint32_t i = 0; i < c.width; i++) {
        for (uint32_t j = 0; j < c.height; j++) {
            uint8_t expected[3];
            if (c.type == 1)
                ref_effect1_pixel(c.param, i, j, n, expected);
            else
                ref_rotate_pixel(c.param, i, j, n, expected);
            const uint8_t *px = &img[((size_t)i * c.height + j) * n];
            for (int k = 0; k < n; k++) {
                // The counter is raised only for a differing byte because of the short circuit.
                // The first five are reported in detail, and the rest just count towards the
                // total, so a broken formula on a 512 x 512 image does not flood the log.
                if (px[k] != expected[k] && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel (" << i << ", " << j << ") channel " << k << ": "
                                  << (int)px[k] << " instead of " << (int)expected[k];
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Both types run with zero, fractional, large and negative parameters. The 2 x 2500 images have
// very unequal sides, so swapping width and height anywhere would show.
INSTANTIATE_TEST_SUITE_P(
    Images, WaveEffect,
    ::testing::Values(WaveCase{1, 64, 64, 24, 0.0f}, WaveCase{1, 64, 64, 24, 1.7f},
                      WaveCase{1, 64, 64, 8, 13.25f}, WaveCase{1, 512, 512, 24, 977.5f},
                      WaveCase{1, 128, 128, 24, -40.0f}, WaveCase{1, 2, 2500, 24, 31.0f},
                      WaveCase{3, 64, 64, 24, 0.0f}, WaveCase{3, 64, 64, 24, 1.7f},
                      WaveCase{3, 64, 64, 8, 13.25f}, WaveCase{3, 512, 512, 24, 977.5f},
                      WaveCase{3, 128, 128, 24, -40.0f}, WaveCase{3, 2, 2500, 8, 31.0f}));

// At parameter 0 the angle is 0 and the row index drops out of both formulas, so each row must
// repeat row 0. Pixel 60 of row 0 has to differ from pixel 0, otherwise a constant image would
// pass.
TEST(WaveEffect, ParameterZeroGivesEqualRows)
{
    ensure_table();
    for (uint32_t type : {1u, 3u}) {
        Bytes img = render(type, 128, 128, 24, 0.0f, 0.0f);
        size_t row = 128 * 3;
        for (uint32_t i = 1; i < 128; i++)
            ASSERT_EQ(memcmp(&img[0], &img[i * row], row), 0) << "type " << type << " row " << i;
        // ... but not a flat colour.
        EXPECT_NE(memcmp(&img[0], &img[60 * 3], 3), 0) << "type " << type;
    }
}

// The ceiling follows from the formula: two factors of at most 2 times 63 make 252.
TEST(WaveEffect, ChannelsStayBelow253)
{
    ensure_table();
    for (uint32_t type : {1u, 3u})
        for (float p : {0.0f, 5.5f, 250.0f}) {
            Bytes img = render(type, 64, 64, 24, p, 0);
            for (uint8_t v : img)
                ASSERT_LE(v, 252) << "type " << type << " param " << p;
        }
}

// Type 2 is left out of the list because it is a real type that needs a state. The largest 32-bit
// value is included so that a type used as an unchecked index would be noticed.
TEST(WaveEffect, UnknownTypesLeaveTheDestinationUntouched)
{
    ensure_table();
    for (uint32_t type : {4u, 5u, 255u, 0xffffffffu}) {
        Bytes img = render(type, 16, 16, 24, 3.0f, 4.0f, 0, 0x5A);
        for (uint8_t v : img)
            ASSERT_EQ(v, 0x5A) << "type " << type;
    }
}

/* ------------------------------------------------------------------------ */
/* Amoba                                                                    */
/* ------------------------------------------------------------------------ */

/* The Amoba's creation from the seed 5, written out directly. */
Bytes ref_amoba_seeds(uint32_t width, uint32_t height, int rgb)
{
    // Reseeds the process-wide generator and then draws in a fixed order: the position first, then
    // the colour. That makes four draws per seed in RGB and two in grey, and a later seed may
    // overwrite an earlier one. 64 x 64 pixels give 4096 / 400 = 10 seeds.
    uint32_t pixels = width * height;
    Bytes image(pixels * (rgb ? 3 : 1), 0);
    srand(5);
    for (uint32_t s = 0; s < pixels / 400; s++) {
        uint32_t p = (uint32_t)(ref_rand_unit() * (float)pixels);
        // A draw of 1.0, or rounding up to it, yields one past the last pixel, which is pulled
        // back to the last one.
        if (p == pixels)
            p = pixels - 1;
        if (rgb) {
            // A draw of 1.0 gives 256, which the byte cast turns into 0. The grey formula below
            // reaches the same 256 at its upper end and otherwise stays in 64..255.
            for (int k = 0; k < 3; k++)
                image[p * 3 + k] = (uint8_t)(int)(ref_rand_unit() * 256.0f);
        } else {
            image[p] = (uint8_t)(int)(ref_rand_unit() * 192.0f + 64.0f);
        }
    }
    return image;
}

// One growth step: width * height / 8 picks, each drawing a row and then a column. Copies are made
// in place, so a later pick can spread what an earlier one has just written, and the picks cannot
// be reordered. Both sides must be at least 3, as the unsigned subtraction of 3 would wrap
// otherwise.
void ref_amoba_grow(Bytes &image, uint32_t width, uint32_t height, int rgb)
{
    int n = rgb ? 3 : 1;
    for (uint32_t k = 0; k < width * height / 8; k++) {
        // The result lies in 1..width - 2, so the border is never picked and all four neighbours
        // exist without further checks. For width 64 that is 1 to 62.
        uint32_t row = (uint32_t)(ref_rand_unit() * (float)(width - 3) + 1.0f);
        uint32_t col = (uint32_t)(ref_rand_unit() * (float)(height - 3) + 1.0f);
        // Fatal assertions need a function returning void, which is why the image is changed
        // through a reference. A failure leaves this helper but not the calling test.
        ASSERT_GE(row, 1u);
        ASSERT_LE(row, width - 2);
        ASSERT_GE(col, 1u);
        ASSERT_LE(col, height - 2);
        uint32_t p = row * height + col;
        int bright = rgb ? image[p * 3] + image[p * 3 + 1] + image[p * 3 + 2] > 32
                         : image[p] > 64;
        // The two draws have already been taken at this point, so a dark pick uses up as many
        // random numbers as a bright one.
        if (!bright)
            continue;
        uint32_t targets[4] = {p + 1, p + height, p - 1, p - height};
        for (uint32_t t : targets)
            for (int c = 0; c < n; c++)
                image[t * n + c] = image[p * n + c];
    }
}

// Ties a type 2 state to a scope: the constructor creates it and the destructor frees it with the
// same size and depth, also when an assertion ends the test early.
struct AmobaFixture {
    // Starts as a non-null junk address, so the state is usable only if the initialisation really
    // writes the cell.
    void *cell = (void *)0x1;
    uint32_t width, height;
    uint8_t bpp;
    AmobaFixture(uint32_t w, uint32_t h, uint8_t b) : width(w), height(h), bpp(b)
    {
        init_effect2d_state(2, w, h, b, &cell);
    }
    ~AmobaFixture() { free_effect2d_state(2, width, height, bpp, &cell); }
    Effect2DState *state() { return (Effect2DState *)cell; }
    // Renders through the same cell on successive calls, so growth accumulates from frame to
    // frame.
    Bytes frame(float p) { return render(2, width, height, bpp, p, 0, &cell); }
};

TEST(Amoba, SeedsFromFive)
{
    struct Case {
        uint32_t size;
        uint8_t bpp;
        int seeds;
    } cases[] = {{64, 24, 10}, {64, 8, 10}, {512, 24, 655}, {128, 8, 40}};
    for (const Case &c : cases) {
        // An unrelated seed beforehand shows that the creation seeds the generator itself and does
        // not depend on its earlier state.
        srand(1234);
        AmobaFixture a(c.size, c.size, c.bpp);
        ASSERT_NE(a.state(), nullptr);
        EXPECT_EQ(a.state()->last_update_value, 0.0f);
        Bytes expected = ref_amoba_seeds(c.size, c.size, c.bpp == 24);
        // The generator is left right after the last seed.
        int next = rand();
        Bytes image(a.state()->image, a.state()->image + expected.size());
        EXPECT_EQ(image, expected) << c.size << " x " << c.size << " bpp " << (int)c.bpp;
        srand(5);
        // Replays the draws from seed 5: the position plus three channels, or the position plus
        // one grey value. Ten RGB seeds take 40 draws, and the next number must be the one
        // recorded above.
        for (int k = 0; k < c.seeds * (c.bpp == 24 ? 4 : 2); k++)
            rand();
        EXPECT_EQ(rand(), next) << "draws for " << c.seeds << " seeds";
        // A frame at the creation's value copies the image out unchanged.
        EXPECT_EQ(a.frame(0.7f), expected);
    }
}

TEST(Amoba, OnlyTheAmobaTypeWritesItsCell)
{
    for (uint32_t type : {0u, 1u, 3u, 4u, 99u}) {
        // The sentinel is not a valid address, so a type that followed or freed it would most
        // likely crash, and one that wrote the cell would fail the comparison.
        void *cell = (void *)0x1234;
        srand(77);
        init_effect2d_state(type, 64, 64, 24, &cell);
        EXPECT_EQ(cell, (void *)0x1234) << "type " << type;
        // Records the first number after srand(77) and then repeats the seeding with an
        // initialisation in between. The same number comes out only if the initialisation neither
        // reseeded nor drew.
        srand(77);
        int first = rand();
        srand(77);
        init_effect2d_state(type, 64, 64, 24, &cell);
        EXPECT_EQ(rand(), first) << "type " << type << " must not reseed";
        free_effect2d_state(type, 64, 64, 24, &cell);
        EXPECT_EQ(cell, (void *)0x1234);
    }
}

TEST(Amoba, GrowsOnceWhenTheIntegerPartChanges)
{
    for (uint8_t bpp : {(uint8_t)24, (uint8_t)8}) {
        AmobaFixture a(64, 64, bpp);
        Bytes expected = ref_amoba_seeds(64, 64, bpp == 24);
        int rgb = bpp == 24;
        // Ten seeds rarely meet 512 picks; light every seventh pixel so that
        // each growth step visibly spreads.
        for (size_t p = 0; p < expected.size(); p += 7 * (rgb ? 3 : 1))
            expected[p] = 100;
        // The state's image gets the same bytes as the expectation. The value 100 exceeds both
        // brightness limits, a channel sum of 32 and a grey value of 64, so the added pixels can
        // spread in either layout.
        memcpy(a.state()->image, expected.data(), expected.size());
        const Bytes seeds = expected;
        struct Step {
            float param;
            bool grows;
        } steps[] = {
            {0.5f, false}, {-0.9f, false},  // trunc gives 0 both times
            {2.9f, true},  {2.0f, false},  {2.5f, false},
            {3.0f, true},  {40.0f, true},   // one step however far it jumps
            {-7.2f, true}, {-7.9f, false},
        };
        for (const Step &s : steps) {
            // Both sides start from the same seed, and the number that follows is compared as
            // well. A growing step must use 512 * 2 = 1024 draws, and a step without growth must
            // use none.
            srand(999);
            if (s.grows)
                ref_amoba_grow(expected, 64, 64, rgb);
            int next = rand();
            srand(999);
            Bytes got = a.frame(s.param);
            EXPECT_EQ(rand(), next) << "param " << s.param;
            EXPECT_EQ(got, expected) << "param " << s.param << " bpp " << (int)bpp;
            // The stored value is the truncated parameter; adding 0.0f turns the negative zero
            // that truncf returns for -0.9 into a plain 0.
            EXPECT_EQ(a.state()->last_update_value, truncf(s.param) + 0.0f)
                << "param " << s.param;
        }
        EXPECT_NE(expected, seeds) << "four growth steps changed nothing";
    }
}

/* A 3 x 3 image has one interior pixel, so every pick lands on it. */
TEST(Amoba, BrightPixelsCopyOntoTheirFourNeighbours)
{
    struct Case {
        uint8_t bpp;
        uint8_t centre[3];
        bool copies;
    } cases[] = {
        {24, {200, 10, 10}, true}, {24, {11, 11, 11}, true},  // 33
        {24, {10, 11, 11}, false},                              // 32 does not exceed
        {8, {65}, true},           {8, {64}, false},
    };
    for (const Case &c : cases) {
        // With 9 pixels there are 9 / 400 = 0 seeds and 9 / 8 = 1 pick. Both ranges collapse to 1
        // because width - 3 is 0, so pixel 1 * 3 + 1 = 4 is chosen whatever the generator returns.
        AmobaFixture a(3, 3, c.bpp);
        int n = c.bpp == 24 ? 3 : 1;
        uint8_t *image = a.state()->image;
        memset(image, 0, 9 * n);
        memcpy(image + 4 * n, c.centre, n);
        // The integer part goes from the initial 0 to 1, which triggers exactly one growth step.
        Bytes got = a.frame(1.0f);
        for (uint32_t p = 0; p < 9; p++) {
            // The centre's neighbours are 4 - 3, 4 - 1, 4 + 1 and 4 + 3. The corners 0, 2, 6 and 8
            // must stay black in all cases.
            bool edge = p == 1 || p == 3 || p == 5 || p == 7;
            bool lit = p == 4 || (edge && c.copies);
            for (int k = 0; k < n; k++)
                EXPECT_EQ(got[p * n + k], lit ? c.centre[k] : 0)
                    << "bpp " << (int)c.bpp << " pixel " << p << " channel " << k;
        }
    }
}

// Widths 1 and 2 leave no pixel with four neighbours. Although the parameter moves from 0 to 5 and
// all pixels are bright, the image must stay as it is and no random number may be drawn.
TEST(Amoba, ImagesWithoutInteriorDoNotGrow)
{
    for (uint32_t w : {1u, 2u}) {
        AmobaFixture a(w, 40, 8);
        memset(a.state()->image, 200, w * 40);
        srand(3);
        int next = rand();
        srand(3);
        Bytes got = a.frame(5.0f);
        EXPECT_EQ(rand(), next);
        for (uint8_t v : got)
            EXPECT_EQ(v, 200);
    }
}

TEST(Amoba, WithoutStateNothingIsWritten)
{
    // A pixel count that wraps 32 bits gets no state.
    void *cell = (void *)0x1;
    // 65536 * 65536 is 2^32, which becomes 0 in 32 bits. The initialisation must still overwrite
    // the cell, with null, so that the junk value is not taken for a state.
    init_effect2d_state(2, 65536, 65536, 24, &cell);
    EXPECT_EQ(cell, nullptr);
    Bytes img = render(2, 8, 8, 24, 4.0f, 0, &cell, 0x33);
    for (uint8_t v : img)
        ASSERT_EQ(v, 0x33);
    // The same holds when there is no cell at all, as opposed to a cell holding null.
    img = render(2, 8, 8, 24, 4.0f, 0, 0, 0x33);
    for (uint8_t v : img)
        ASSERT_EQ(v, 0x33);
}

/* ------------------------------------------------------------------------ */
/* Rows over workers, pixels in vector instructions                         */
/* ------------------------------------------------------------------------ */

void ref_test_pixel(float p0, float p1, uint32_t i, uint32_t j, int channels, uint8_t *out)
{
    // Sums within the 32-bit range only; the wider ones are covered above.
    uint32_t t = (uint32_t)(int32_t)truncf(p0 + p1);
    // The single byte uses the formula of the third RGB channel, with both indices in the sum.
    if (channels == 1) {
        out[0] = (uint8_t)((t + i + j) % 255u);
        return;
    }
    out[0] = (uint8_t)((t + i) % 255u);
    out[1] = (uint8_t)((t + j) % 255u);
    out[2] = (uint8_t)((t + i + j) % 255u);
}

// Assembles a whole image from the per-pixel functions, with the height as the stride. Any type
// other than 0 and 1 is evaluated as Rotate, so the Amoba must not be requested here.
Bytes ref_image(uint32_t type, uint32_t width, uint32_t height, uint8_t bpp, float p0, float p1)
{
    int n = bpp == 24 ? 3 : 1;
    Bytes out((size_t)width * height * n);
    for (uint32_t i = 0; i < width; i++)
        for (uint32_t j = 0; j < height; j++) {
            uint8_t *px = &out[((size_t)i * height + j) * n];
            if (type == 0)
                ref_test_pixel(p0, p1, i, j, n, px);
            else if (type == 1)
                ref_effect1_pixel(p0, i, j, n, px);
            else
                ref_rotate_pixel(p0, i, j, n, px);
        }
    return out;
}

/* Restores the run's worker count (--workers) and the best instruction
 * set. */
struct WorkerSettings {
    // Captured at construction, so the object has to be declared before a test changes the count.
    uint32_t workers = worker_pool_count();
    // Runs on early returns from failed assertions too, so later tests do not inherit a reduced
    // vector level or an odd worker count.
    ~WorkerSettings()
    {
        worker_pool_set_count(workers);
        effect2d_set_vector_limit(EFFECT_VECTOR_AVX2);
    }
};

// Counts of 8 and 13 exceed the number of rows in the smallest images, so some workers get no row
// there.
const uint32_t worker_counts[] = {1, 2, 3, 8, 13};

/* Index of the first byte that differs, or -1. */
long first_difference(const Bytes &a, const Bytes &b)
{
    // A size mismatch is reported as a difference at byte 0, which also keeps the loop from
    // reading past the shorter image.
    if (a.size() != b.size())
        return 0;
    for (size_t k = 0; k < a.size(); k++)
        if (a[k] != b[k])
            return (long)k;
    return -1;
}

/* Every worker count and every instruction set this processor has gives the
 * bytes of the plain per-pixel definition: random parameters, odd sizes,
 * single rows and columns, the largest texture, both layouts. */
TEST(ThreadedEffects, MatchThePerPixelDefinition)
{
    ensure_table();
    WorkerSettings restore;
    // Asking for the highest level returns the one actually in use, so best is the upper bound for
    // the loop over levels on this processor.
    uint32_t best = effect2d_set_vector_limit(EFFECT_VECTOR_AVX2);
    struct Size {
        uint32_t width, height;
    } sizes[] = {{37, 53}, {1, 700}, {700, 1}, {512, 512}, {5, 3}, {9, 1100}};
    uint32_t seed = 12345;
    // A small generator of its own keeps the parameters reproducible and independent of rand().
    // The upper 24 bits, which a float holds exactly, are divided by 2^24 to give 0 up to but not
    // including 1, then mapped to -2000 up to 2000. Two parameters therefore sum to well within
    // the range ref_test_pixel needs.
    auto next_param = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return ((float)(seed >> 8) / 16777216.0f - 0.5f) * 4000.0f;
    };
    for (uint32_t type : {0u, 1u, 3u})
        for (const Size &z : sizes)
            for (uint8_t bpp : {(uint8_t)24, (uint8_t)8}) {
                float p0 = next_param(), p1 = next_param();
                Bytes expected = ref_image(type, z.width, z.height, bpp, p0, p1);
                for (uint32_t level = 0; level <= best; level++) {
                    effect2d_set_vector_limit(level);
                    for (uint32_t workers : worker_counts) {
                        worker_pool_set_count(workers);
                        Bytes got = render(type, z.width, z.height, bpp, p0, p1);
                        long at = first_difference(got, expected);
                        EXPECT_EQ(at, -1)
                            << "type " << type << " " << z.width << " x " << z.height
                            << " bpp " << (int)bpp << " param " << p0 << " level " << level
                            << " workers " << workers;
                    }
                }
            }
}

/* Arguments beyond the 32-bit range, infinities and NaN take the plain lookup
 * inside the vector loops: the same bytes as one worker without vectors. */
TEST(ThreadedEffects, ExtremeParametersMatchThePlainPath)
{
    ensure_table();
    WorkerSettings restore;
    uint32_t best = effect2d_set_vector_limit(EFFECT_VECTOR_AVX2);
    float params[] = {3e6f, -7e6f, 4e7f, -2.5e8f, 1e20f, -3e38f, INFINITY, -INFINITY, NAN};
    for (uint32_t type : {1u, 3u})
        for (float p : params)
            for (uint8_t bpp : {(uint8_t)24, (uint8_t)8}) {
                // The baseline is the renderer itself with one worker and no vectors, not the
                // reference functions: their cast to long long is undefined for infinities, NaN
                // and values this large.
                effect2d_set_vector_limit(EFFECT_VECTOR_NONE);
                worker_pool_set_count(1);
                Bytes expected = render(type, 67, 45, bpp, p, 0);
                // Level 0 is included, so eight workers without vectors are compared as well and a
                // threading difference can be told from a vector one. The inner size 45 is odd, so
                // a row does not divide evenly into vectors.
                for (uint32_t level = 0; level <= best; level++) {
                    effect2d_set_vector_limit(level);
                    worker_pool_set_count(8);
                    long at = first_difference(render(type, 67, 45, bpp, p, 0), expected);
                    EXPECT_EQ(at, -1) << "type " << type << " param " << p << " bpp "
                                      << (int)bpp << " level " << level;
                }
            }
}

TEST(ThreadedEffects, VectorLimitReportsTheLevelInUse)
{
    WorkerSettings restore;
    uint32_t best = effect2d_set_vector_limit(EFFECT_VECTOR_AVX2);
#if defined(__x86_64__)
    EXPECT_GE(best, (uint32_t)EFFECT_VECTOR_SSE2) << "SSE2 is part of every 64-bit x86";
#endif
    EXPECT_EQ(effect2d_set_vector_limit(EFFECT_VECTOR_NONE), (uint32_t)EFFECT_VECTOR_NONE);
    // A limit above the known levels selects the best available one. It also shows that lowering
    // the limit before was not permanent.
    EXPECT_EQ(effect2d_set_vector_limit(99), best);
}

/* Amoba's growth draws from the process-wide generator in order, whatever
 * the worker count. */
TEST(ThreadedEffects, AmobaDrawsInOrderWithManyWorkers)
{
    WorkerSettings restore;
    worker_pool_set_count(8);
    void *cell = 0;
    init_effect2d_state(2, 64, 64, 24, &cell);
    ASSERT_NE(cell, nullptr);
    Effect2DState *state = (Effect2DState *)cell;
    Bytes expected(state->image, state->image + 64 * 64 * 3);
    // Lights the red byte of every seventh pixel, as the 10 seeds alone would seldom be hit by the
    // 512 picks.
    for (size_t p = 0; p < expected.size(); p += 7 * 3)
        expected[p] = 100;
    memcpy(state->image, expected.data(), expected.size());
    // The integer part changes with each parameter, so all three frames grow. A worker drawing out
    // of turn would alter the image, and an extra draw would alter the number that follows.
    for (float param : {1.0f, 2.0f, 3.0f}) {
        srand(31);
        ref_amoba_grow(expected, 64, 64, 1);
        int next = rand();
        srand(31);
        Bytes got = render(2, 64, 64, 24, param, 0, &cell);
        EXPECT_EQ(rand(), next);
        EXPECT_EQ(got, expected) << "param " << param;
    }
    free_effect2d_state(2, 64, 64, 24, &cell);
}

/* ------------------------------------------------------------------------ */
/* GL updates                                                               */
/* ------------------------------------------------------------------------ */

struct GLFixture : public ::testing::Test {
    // Textures refer to curves by handle, so records and curves live in separate pools that are
    // both passed to the update. The added handles are kept because the state of each effect must
    // be released before its pool goes.
    ResourcePool *effects = 0;
    ResourcePool *curves = 0;
    std::vector<Handle> added;

    void SetUp() override
    {
        // The context has to exist before the extension flag below can be read and before any
        // texture is created.
        support_open_gl(64, 64);
        ensure_table();
        ASSERT_TRUE(GLEW_ARB_pixel_buffer_object);
        effects = pool_create(sizeof(Effect2DTexture));
        curves = pool_create(sizeof(Curve));
        // Curve 1: 0.25 t + 3; curve 2: the constant 7.
        add_curve(1, 0.25f, 3.0f);
        // The tests name the curves by the literal handles 1 and 2, so the order of these two
        // calls matters.
        add_curve(0, 7.0f, 0.0f);
    }
    // The records are read through the pool, so the effects are released before pool_destroy. The
    // state goes before the cell that points to it.
    void TearDown() override
    {
        for (Handle h : added) {
            Effect2DTexture *e = effect(h);
            free_effect2d_state(e->type, e->width, e->height, e->bpp, e->state_cell);
            free(e->state_cell);
        }
        pool_destroy(effects);
        pool_destroy(curves);
    }

    // Creates a curve of one segment long enough for all times used here. Type 1 evaluates to a *
    // t + b, so curve 1 gives 0.25 * 40 + 3 = 13 at time 40; type 0 is the constant a.
    void add_curve(uint32_t segment_type, float a, float b)
    {
        Handle h = pool_add(curves);
        Curve *c = (Curve *)pool_get(h, curves);
        memset(c, 0, sizeof *c);
        c->segment_count = 1;
        c->segment_type[0] = segment_type;
        c->segment_length[0] = 100000;
        c->param[0][0] = a;
        c->param[0][1] = b;
        // The memset leaves 0 here, which is an ordinary time, so the marker is needed to say that
        // no value is held yet.
        c->cached_time = CURVE_NOT_CACHED;
    }

    Handle add_effect(uint32_t type, uint32_t size, uint8_t bpp, uint32_t curve0, uint32_t curve1,
                      bool with_pbo)
    {
        Handle h = pool_add(effects);
        Effect2DTexture *e = (Effect2DTexture *)pool_get(h, effects);
        memset(e, 0, sizeof *e);
        e->type = type;
        e->width = e->height = size;
        e->bpp = bpp;
        e->param_curve[0] = curve0;
        e->param_curve[1] = curve1;
        // None of the tests updates at this time, so a first update is not mistaken for a repeated
        // one.
        e->last_update_time = 0xffff;
        // The cell is a separate allocation owned by the record, and TearDown frees it. The
        // initialisation fills it for type 2 and leaves it alone for other types.
        e->state_cell = (void **)malloc(sizeof(void *));
        init_effect2d_state(type, size, size, bpp, e->state_cell);
        added.push_back(h);
        GLuint tex;
        glGenTextures(1, &tex);
        e->gl_texture = tex;
        glBindTexture(GL_TEXTURE_2D, tex);
        GLenum format = bpp == 24 ? GL_RGB : GL_LUMINANCE;
        // The grey 0x11 fill is what NothingIsUploadedWithoutAFrame expects to find again after an
        // update that produced no frame.
        Bytes blank((size_t)size * size * (bpp == 24 ? 3 : 1), 0x11);
        glTexImage2D(GL_TEXTURE_2D, 0, bpp == 24 ? 3 : 1, size, size, 0, format,
                     GL_UNSIGNED_BYTE, blank.data());
        // The default minification filter expects mipmaps; with a single level the texture would
        // be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        if (with_pbo) {
            GLuint pbo;
            // This only reserves a buffer name, with no storage behind it. Without it the record's
            // pbo stays 0 from the memset.
            glGenBuffersARB(1, &pbo);
            e->pbo = pbo;
        }
        return h;
    }

    Effect2DTexture *effect(Handle h) { return (Effect2DTexture *)pool_get(h, effects); }

    // Reads the texture back as tightly packed rows; the pack alignment of 1 matches the layout
    // render returns. It leaves the texture bound, so tests have to query the binding left by an
    // update before calling this.
    Bytes texture_image(Handle h)
    {
        Effect2DTexture *e = effect(h);
        int n = e->bpp == 24 ? 3 : 1;
        Bytes out((size_t)e->width * e->height * n, 0);
        glBindTexture(GL_TEXTURE_2D, e->gl_texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, e->bpp == 24 ? GL_RGB : GL_LUMINANCE, GL_UNSIGNED_BYTE,
                      out.data());
        return out;
    }
};

TEST_F(GLFixture, StagingAndPixelBufferGiveTheSameImage)
{
    struct Case {
        uint32_t type;
        uint32_t size;
        uint8_t bpp;
        uint32_t curve0, curve1;
        float p0, p1;  // parameter values at time 40
    } cases[] = {
        {0, 64, 24, 1, 2, 13.0f, 7.0f}, {0, 128, 8, 2, 0, 7.0f, 0.0f},
        {1, 64, 24, 1, 0, 13.0f, 0.0f}, {1, 256, 8, 2, 0, 7.0f, 0.0f},
        {3, 128, 24, 1, 0, 13.0f, 0.0f}, {3, 64, 8, 0, 0, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        Handle staged = add_effect(c.type, c.size, c.bpp, c.curve0, c.curve1, false);
        Handle streamed = add_effect(c.type, c.size, c.bpp, c.curve0, c.curve1, true);
        update_effect2d_texture(staged, effects, curves, 40, 0);
        update_effect2d_texture(streamed, effects, curves, 40, 1);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

        GLint bound = 0;
        // The update is expected to leave its own texture bound but no unpack buffer. With one
        // still bound, GL would take the pointer of a later upload as an offset into that buffer.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ((GLuint)bound, effect(streamed)->gl_texture);
        GLint unpack = -1;
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING_ARB, &unpack);
        EXPECT_EQ(unpack, 0);

        Bytes expected = render(c.type, c.size, c.size, c.bpp, c.p0, c.p1);
        EXPECT_EQ(texture_image(staged), expected) << "type " << c.type << " staging";
        EXPECT_EQ(texture_image(streamed), expected) << "type " << c.type << " pixel buffer";
    }
}

// Twin effects, one per upload path, receive the same seed before each update and must therefore
// grow alike. The last step from 5 to 5.25 keeps the integer part, so that image must not change.
TEST_F(GLFixture, AmobaUpdatesAdvanceTheirOwnState)
{
    Handle staged = add_effect(2, 64, 24, 1, 0, false);
    Handle streamed = add_effect(2, 64, 24, 1, 0, true);
    for (uint32_t t : {0u, 4u, 8u, 9u}) {  // parameter 3, 4, 5, 5.25
        srand(42);
        update_effect2d_texture(staged, effects, curves, t, 0);
        srand(42);
        update_effect2d_texture(streamed, effects, curves, t, 1);
        Bytes a = texture_image(staged);
        EXPECT_EQ(a, texture_image(streamed)) << "time " << t;
        Effect2DState *s = (Effect2DState *)*effect(staged)->state_cell;
        // The texture must also equal the image kept in the state, so nothing is altered on the
        // way to GL.
        EXPECT_EQ(a, Bytes(s->image, s->image + a.size()));
    }
}

TEST_F(GLFixture, NothingIsUploadedWithoutAFrame)
{
    struct Case {
        uint32_t type;
        bool with_pbo;
        uint8_t use_pbo;
    } cases[] = {
        {4, false, 0}, {4, true, 1}, {200, true, 1},
        {1, false, 1},  // no buffer name: the map fails and nothing is written
    };
    for (const Case &c : cases) {
        Handle h = add_effect(c.type, 64, 24, 1, 2, c.with_pbo);
        update_effect2d_texture(h, effects, curves, 12, c.use_pbo);
        // Drains the errors that the case without a buffer name may raise, so they do not surface
        // in a later glGetError check.
        while (glGetError() != GL_NO_ERROR) {
        }
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ((GLuint)bound, effect(h)->gl_texture);
        GLint unpack = -1;
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING_ARB, &unpack);
        EXPECT_EQ(unpack, 0);
        Bytes img = texture_image(h);
        for (uint8_t v : img)
            ASSERT_EQ(v, 0x11) << "type " << c.type;
    }
}

TEST_F(GLFixture, MissingRecordsAndCurves)
{
    // No record: nothing happens.
    update_effect2d_texture(77, effects, curves, 5, 0);
    // A curve handle naming no curve reads as 0, like handle 0.
    Handle h = add_effect(0, 64, 24, 3000, 0, false);
    update_effect2d_texture(h, effects, curves, 5, 0);
    EXPECT_EQ(texture_image(h), render(0, 64, 64, 24, 0.0f, 0.0f));
    // Curves are read at the time through a float; time 0 gives 0.25 * 0 + 3.
    Handle g = add_effect(0, 64, 24, 1, 1, false);
    update_effect2d_texture(g, effects, curves, 0, 0);
    // Both parameters come from curve 1, so they sum to 6 and pixel (0, 0) holds 6 in all
    // channels.
    EXPECT_EQ(texture_image(g), render(0, 64, 64, 24, 3.0f, 3.0f));
}

}  // namespace
