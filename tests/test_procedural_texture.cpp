/* Procedural textures: every operation with its clamp and wrap, the order of
 * operations, and whole images built from real texture layers. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "engine.h"

namespace {

// Codes as the record's op array stores them. In these tests 101 to 104 read a layer as their
// second input, while 201 and 202 work on the accumulator alone.
enum { ADD = 101, MULTIPLY = 102, MAXIMUM = 103, MINIMUM = 104, INVERT = 201, SCALE = 202 };

/* A procedural texture record with its image, and the layer list it reads. */
struct TextureFixture {
    // Side in pixels, handed to the combine call. The image and the layer buffers are sized from
    // it at 3 bytes a pixel, so it must not change after construction.
    int32_t size;
    ProceduralTexture texture;
    // Starts as 0xAA bytes, so a byte the combine leaves alone can be told from one it clears to
    // 0.
    std::vector<uint8_t> image;
    std::vector<std::vector<uint8_t>> layer_pixels;
    std::vector<LayerParams> params;
    std::vector<TextureLayer> layer_records;
    // Pointers into layer_records, whose entries point into params and layer_pixels. Resizing one
    // of those vectors, or copying the fixture, would leave pointers to the wrong storage.
    std::vector<TextureLayer *> layers;

    explicit TextureFixture(int32_t side, int layer_count = 2)
        : size(side), image((size_t)side * side * 3, 0xAA),
          layer_pixels(layer_count, std::vector<uint8_t>((size_t)side * side * 3, 0)),
          params(layer_count), layer_records(layer_count), layers(layer_count)
    {
        // Zeroes op_count as well, which op() relies on as its next free slot.
        memset(&texture, 0, sizeof texture);
        // The combine call receives just the image, so this link back to the record is how it
        // reaches the operations. Setting it to null leaves it none to read.
        texture.image.texture = &texture;
        texture.image.pixels = image.data();
        for (int i = 0; i < layer_count; i++) {
            memset(&params[i], 0, sizeof params[i]);
            layer_records[i].params = &params[i];
            layer_records[i].pixels = layer_pixels[i].data();
            layers[i] = &layer_records[i];
        }
    }
    // Appends one operation. For the two-input codes s1 scales the accumulator and s2 the layer.
    // The count is not checked against the 32 slots of the record, so callers must stay within
    // them.
    void op(uint32_t code, uint32_t source, float s1 = 1.0f, float s2 = 1.0f)
    {
        const int i = texture.op_count++;
        texture.op[i] = code;
        texture.source[i] = source;
        texture.param[i][0] = s1;
        texture.param[i][1] = s2;
        texture.param[i][2] = 1.0f;
        texture.param[i][3] = 1.0f;
    }
    void combine() { combine_texture_layers(&texture.image, layers.data(), size); }
    // True when the whole image holds one value, which is what uniform layers must give whichever
    // path wrote a byte.
    bool all(uint8_t v) const
    {
        for (uint8_t b : image)
            if (b != v)
                return false;
        return true;
    }
};

/* One operation over an accumulator of a's and a layer of s's. The image is
 * 5 x 5 (75 bytes), so wide and byte-by-byte paths both take part. */
struct OpCase {
    uint32_t code;
    int a, s;
    float s1, s2;
    int expected;
};

// Runs each case on a new fixture with two operations: the first loads a from layer 0, the second
// is the one under test with layer 1 as s. The ASSERT returns from this helper at the first wrong
// byte, so later cases of the table do not run then.
static void run_op_cases(const OpCase *cases, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const OpCase &c = cases[i];
        SCOPED_TRACE(testing::Message() << "op " << c.code << " a " << c.a << " s " << c.s
                                        << " scales " << c.s1 << ", " << c.s2);
        TextureFixture f(5);
        memset(f.layer_pixels[0].data(), c.a, f.layer_pixels[0].size());
        memset(f.layer_pixels[1].data(), c.s, f.layer_pixels[1].size());
        // Scale 0 drops whatever the accumulator held and scale 1 takes the layer as it is, so the
        // code under test starts from exactly a.
        f.op(ADD, 0, 0.0f, 1.0f); /* the accumulator becomes a */
        f.op(c.code, 1, c.s1, c.s2);
        f.combine();
        for (size_t p = 0; p < f.image.size(); p++)
            ASSERT_EQ(c.expected, f.image[p]) << "byte " << p;
    }
}

TEST(ProceduralOps, Add)
{
    // Just the upper end is clamped. A negative result keeps its low 8 bits: 200 x -1.3 = -260,
    // and -260 + 512 = 252. Beyond the 32-bit range the value saturates first, so 255 x -1e10
    // becomes INT32_MIN, whose low byte is 0.
    const OpCase cases[] = {
        {ADD, 0, 77, 0, 1, 77},        /* copies the layer */
        {ADD, 200, 200, 1, 1, 255},    /* clamped */
        {ADD, 0, 1, 1, -1, 255},       /* -1 wraps */
        {ADD, 0, 0, 1, -1, 0},
        {ADD, 10, 66, 1, -1, 200},     /* -56 wraps */
        {ADD, 0, 3, 1, -0.5f, 255},    /* -1.5 truncates toward zero to -1 */
        {ADD, 0, 200, 1, -1.3f, 252},  /* -260 */
        {ADD, 1, 1, 0.6f, 0.6f, 1},    /* the sum is truncated, not each term */
        {ADD, 3, 3, 0.5f, 0.5f, 3},
        {ADD, 100, 50, 1.5f, -0.5f, 125},
        {ADD, 255, 255, 1e10f, 0, 255}, /* far above the 32-bit range: still above 255 */
        {ADD, 255, 255, -1e10f, 0, 0},
        {ADD, 7, 7, NAN, 1, 0},
    };
    run_op_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(ProceduralOps, Multiply)
{
    // The result is a x s1 x s, truncated. 3 x -0.5 x 100 = -150, which wraps to 256 - 150 = 106.
    // With 1e30 the product is still a finite float, so it saturates and clamps to 255.
    const OpCase cases[] = {
        {MULTIPLY, 255, 128, 1.0f / 255.0f, 1, 128}, /* 255 x (1/255) is exactly 1 */
        {MULTIPLY, 255, 255, 1, 1, 255},             /* no division by 255: clamped */
        {MULTIPLY, 2, 3, 0.5f, 1, 3},
        {MULTIPLY, 10, 10, 1, 99, 100},              /* the second scale is not read */
        {MULTIPLY, 1, 1, -1, 1, 255},
        {MULTIPLY, 3, 100, -0.5f, 1, 106},           /* -150 */
        {MULTIPLY, 0, 200, 1e30f, 1, 0},
        {MULTIPLY, 255, 255, 1e30f, 1, 255},
        {MULTIPLY, 200, 0, INFINITY, 1, 0},          /* inf x 0 is NaN */
    };
    run_op_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(ProceduralOps, MaximumAndMinimum)
{
    // Both scaled inputs are turned into integers before they are compared, which is why a NaN can
    // take part as 0: max(0, -5) is 0 and max(0, 5) is 5. Clamping or wrapping comes after the
    // choice, as min(-3, 9) = -3 giving 253 shows.
    const OpCase cases[] = {
        {MAXIMUM, 10, 20, 1, 1, 20},
        {MAXIMUM, 30, 20, 1, 1, 30},
        {MAXIMUM, 0, 5, 1, -1, 0},
        {MAXIMUM, 1, 2, -1, -1, 255},       /* max(-1, -2) wraps */
        {MAXIMUM, 200, 1, 2, 1, 255},       /* 400 clamped */
        {MAXIMUM, 100, 100, 0.5f, 0.25f, 50},
        {MAXIMUM, 5, 5, NAN, -1, 0},        /* NaN counts as 0 */
        {MAXIMUM, 5, 5, NAN, 1, 5},
        {MAXIMUM, 5, 5, -1e10f, -1e10f, 0},
        {MINIMUM, 0, 200, 1, 1, 0},         /* over a cleared accumulator */
        {MINIMUM, 50, 20, 1, 1, 20},
        {MINIMUM, 200, 255, 2, 1, 255},
        {MINIMUM, 3, 9, -1, 1, 253},        /* -3 wraps */
        {MINIMUM, 5, 5, 1e10f, 1e10f, 255},
        {MINIMUM, 5, 5, NAN, 1, 0},
    };
    run_op_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(ProceduralOps, Filters)
{
    // The layer value 9 and the second scale 3 are there to be ignored. INVERT ignores its first
    // scale too: 100 gives 255 - 100 = 155 despite the 3. SCALE truncates and wraps as the others
    // do: 3 x -0.5 = -1.5, then -1, then 255.
    const OpCase cases[] = {
        {INVERT, 0, 9, 3, 3, 255},
        {INVERT, 100, 9, 3, 3, 155},
        {INVERT, 255, 9, 3, 3, 0},
        {SCALE, 255, 9, 0.5f, 3, 127},
        {SCALE, 200, 9, 2, 3, 255},
        {SCALE, 56, 9, -1, 3, 200},
        {SCALE, 3, 9, -0.5f, 3, 255},
        {SCALE, 7, 9, NAN, 3, 0},
        {SCALE, 9, 9, 1e10f, 3, 255},
        {SCALE, 9, 9, -1e10f, 3, 0},
    };
    run_op_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(ProceduralOps, UnknownCodesChangeNothing)
{
    // Neighbours of both code ranges plus the two extremes. The accumulator must stay 42 although
    // the scales are 2, so neither a scale nor the layer may leak in.
    for (uint32_t code : {0u, 100u, 105u, 200u, 203u, 0xffffffffu}) {
        const OpCase c = {code, 42, 9, 2, 2, 42};
        run_op_cases(&c, 1);
    }
}

/* The wide loops against the byte-by-byte definition, over random bytes and
 * sizes whose byte count is and is not a multiple of 16. */
static int32_t truncated(float v)
{
    // A NaN is the one value that differs from itself. It has to go first, since both range
    // comparisons below are false for it and the cast would be undefined.
    if (v != v)
        return 0;
    // 2147483648 is 2 to the 31st, which a float holds exactly, while INT32_MAX has no exact
    // float. At or above it the cast would overflow, hence >=.
    if (v >= 2147483648.0f)
        return INT32_MAX;
    // Strictly below, because -2147483648 itself fits an int32_t and can be cast.
    if (v < -2147483648.0f)
        return INT32_MIN;
    return (int32_t)v;
}

// States the expected byte for a two-input code with plain scalar arithmetic. ADD sums in float
// and truncates once, whereas MAXIMUM and MINIMUM truncate each side first. MULTIPLY scales a
// before it multiplies by s, and that order matters to the float rounding.
static uint8_t reference(uint32_t code, uint8_t a, uint8_t s, float s1, float s2)
{
    int32_t v = 0;
    switch (code) {
    case ADD: v = truncated((float)a * s1 + (float)s * s2); break;
    case MULTIPLY: v = truncated(((float)a * s1) * (float)s); break;
    case MAXIMUM: v = std::max(truncated((float)a * s1), truncated((float)s * s2)); break;
    case MINIMUM: v = std::min(truncated((float)a * s1), truncated((float)s * s2)); break;
    }
    // Values above 255 clamp. Negative ones go through the narrowing cast, which keeps them modulo
    // 256, so -1 becomes 255.
    return v > 255 ? 255 : (uint8_t)v;
}

TEST(ProceduralOps, WholeImagesAgreeWithTheByteDefinition)
{
    // Pairs that cover plain copies, fractions that truncate, negative results that wrap, and 1e9,
    // which passes the 32-bit range from a byte value of 3 upwards.
    const float scales[][2] = {{1, 1},          {0.75f, 0.5f},   {-1, 1},       {1.3f, -0.7f},
                               {1.0f / 255, 2}, {3.7f, 0.01f},   {1e9f, -1e9f}, {-0.33f, -2.5f}};
    // A fixed seed, so that a failing byte index can be met again with the same C library.
    srand(3);
    // 256 gives 196608 bytes, a multiple of 16. 255 gives 195075 and 7 gives 147, both of which
    // leave 3 bytes over for the tail.
    for (int32_t size : {256, 255, 7}) {
        TextureFixture f(size);
        for (auto &layer : f.layer_pixels)
            for (auto &b : layer)
                b = (uint8_t)rand();
        for (uint32_t code : {ADD, MULTIPLY, MAXIMUM, MINIMUM})
            for (const auto &sc : scales) {
                SCOPED_TRACE(testing::Message() << "size " << size << " op " << code << " scales "
                                                << sc[0] << ", " << sc[1]);
                // Starts the list over while keeping the random layers, so the scale pairs all
                // meet the same bytes.
                f.texture.op_count = 0;
                f.op(ADD, 0, 0, 1);
                f.op(code, 1, sc[0], sc[1]);
                f.combine();
                for (size_t p = 0; p < f.image.size(); p++)
                    ASSERT_EQ(reference(code, f.layer_pixels[0][p], f.layer_pixels[1][p], sc[0], sc[1]),
                              f.image[p])
                        << "byte " << p;
            }
    }
}

TEST(ProceduralTexture, NoOperationsGiveBlack)
{
    // The image holds 0xAA before the call, so zeros show that the combine clears it even with an
    // empty list.
    TextureFixture f(16);
    f.combine();
    EXPECT_TRUE(f.all(0));
}

TEST(ProceduralTexture, OperationsRunInOrder)
{
    // The same four operations run forwards on f and backwards on g. 100 against 49 shows that
    // neither sorting nor grouping of operations takes place.
    TextureFixture f(8);
    memset(f.layer_pixels[0].data(), 100, f.layer_pixels[0].size());
    f.op(INVERT, 0);      /* 255 */
    f.op(ADD, 0, 1, -1);  /* 155 */
    f.op(SCALE, 0, 0.5f); /* 77 */
    f.op(MAXIMUM, 0);     /* 100 */
    f.combine();
    EXPECT_TRUE(f.all(100));

    TextureFixture g(8);
    memset(g.layer_pixels[0].data(), 100, g.layer_pixels[0].size());
    g.op(MAXIMUM, 0);
    g.op(SCALE, 0, 0.5f);
    g.op(ADD, 0, 1, -1);
    g.op(INVERT, 0);
    g.combine();
    EXPECT_TRUE(g.all(49)); /* 100, 50, -50 wrapped to 206, inverted */
}

TEST(ProceduralTexture, LayerListPositionsAreZeroBased)
{
    // Distinct values, so that the sum names its layers: 40 + 10 = 50 comes from positions 2 and
    // 0, while any other pair would give 30 or 60.
    TextureFixture f(4, 3);
    memset(f.layer_pixels[0].data(), 10, f.layer_pixels[0].size());
    memset(f.layer_pixels[1].data(), 20, f.layer_pixels[1].size());
    memset(f.layer_pixels[2].data(), 40, f.layer_pixels[2].size());
    f.op(ADD, 2, 1, 1);
    f.op(ADD, 0, 1, 1);
    f.combine();
    EXPECT_TRUE(f.all(50));
}

/* The record holds 32 operations; a larger count runs those 32 and reads
 * nothing beyond them (the field after the codes is set to look like one). */
TEST(ProceduralTexture, CountAbove32RunsThe32Operations)
{
    // An even number of inversions brings 0 back to 0. A 33rd would leave 255, so one step past
    // the end shows.
    TextureFixture f(4);
    for (int i = 0; i < 32; i++)
        f.op(INVERT, 0);
    f.texture.source[0] = INVERT;
    f.texture.op_count = 200;
    f.combine();
    EXPECT_TRUE(f.all(0));
}

TEST(ProceduralTexture, OperationWithoutItsLayerIsSkipped)
{
    // Layer 1 has no record and layer 2 has no pixels. The 30 from layer 0 must pass both skipped
    // operations unchanged, then double to 60. A MULTIPLY by a missing layer taken as zeros would
    // have given 0.
    TextureFixture f(4, 3);
    memset(f.layer_pixels[0].data(), 30, f.layer_pixels[0].size());
    f.layers[1] = nullptr;
    f.layer_records[2].pixels = nullptr;
    f.op(ADD, 0, 1, 1);
    f.op(ADD, 1, 1, 1);
    f.op(MULTIPLY, 2, 1, 1);
    f.op(SCALE, 1, 2); /* one-input operations read no layer */
    f.combine();
    EXPECT_TRUE(f.all(60));

    TextureFixture g(4);
    g.op(ADD, 0, 1, 1);
    g.op(INVERT, 0);
    // With no layer list at all the ADD is skipped but INVERT still runs, taking the cleared 0 to
    // 255.
    combine_texture_layers(&g.texture.image, nullptr, 4);
    EXPECT_TRUE(g.all(255));
}

TEST(ProceduralTexture, NothingToWriteIsHarmless)
{
    TextureFixture f(4);
    // If one of the three calls below did write, this would turn the bytes into something other
    // than 0xAA.
    f.op(INVERT, 0);
    combine_texture_layers(&f.texture.image, f.layers.data(), 0);
    combine_texture_layers(&f.texture.image, f.layers.data(), -4);
    combine_texture_layers(nullptr, f.layers.data(), 4);
    EXPECT_TRUE(f.all(0xAA));

    f.texture.image.texture = nullptr; /* no operations to read: cleared only */
    f.combine();
    EXPECT_TRUE(f.all(0));
}

/* With real generated layers at the player's size. */
TEST(ProceduralTexture, CombinesGeneratedLayers)
{
    // The side must equal the 256 passed to generate_texture_layer below, which fills the
    // fixture's own layer buffers.
    TextureFixture f(256);
    f.params[0].type = 1; /* plasma */
    const float plasma[] = {1, 0.6f, 0.2f, 2, 3};
    memcpy(f.params[0].values, plasma, sizeof plasma);
    f.params[1].type = 2; /* radial */
    const float radial[] = {1, 1, 1, 0, 0.5f, 0.2f, 1.5f};
    memcpy(f.params[1].values, radial, sizeof radial);
    generate_texture_layer(f.layers[0], 256);
    generate_texture_layer(f.layers[1], 256);

    // With accumulator scale 0 and layer scale 1 this is a plain copy, so the image must equal the
    // generated layer byte for byte.
    f.op(ADD, 0, 0, 1);
    f.combine();
    EXPECT_EQ(f.layer_pixels[0], f.image);

    // Appended to the ADD already in the list, so the second combine copies layer 0 again and then
    // takes the larger byte of the two layers.
    f.op(MAXIMUM, 1, 1, 1);
    f.combine();
    for (size_t p = 0; p < f.image.size(); p++)
        ASSERT_EQ(std::max(f.layer_pixels[0][p], f.layer_pixels[1][p]), f.image[p]) << p;

    /* The same layer added onto itself doubles each byte, clamped at 255. */
    f.texture.op_count = 0;
    // The first ADD copies layer 1 and the second adds it once more: 100 becomes 200, and 200
    // becomes 400, held at 255.
    f.op(ADD, 1, 0, 1);
    f.op(ADD, 1, 1, 1);
    f.combine();
    for (size_t p = 0; p < f.image.size(); p++)
        ASSERT_EQ(std::min(2 * f.layer_pixels[1][p], 255), f.image[p]) << p;
}

} // namespace
