/* Animation curves: segment search at boundaries and past the end, every
 * segment kind, loops and ping-pong, the one-entry cache, the spline, and
 * DynamicValue cells. */
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include "engine.h"

namespace {

uint32_t bits(float v)
{
    uint32_t b;
    memcpy(&b, &v, 4);
    return b;
}

float from_bits(uint32_t b)
{
    float v;
    memcpy(&v, &b, 4);
    return v;
}

struct Segment {
    uint32_t type;
    uint32_t length;
    std::initializer_list<float> params;
};

/* A curve as the loader leaves it: every field set, nothing cached. */
Curve make_curve(std::initializer_list<Segment> segments, uint8_t loop_type = 0,
                 float loop_begin = 0.0f, float loop_end = 0.0f)
{
    Curve c;
    memset(&c, 0xcd, sizeof c); /* pool records are not cleared */
    c.type = 0;
    c.segment_count = (uint8_t)segments.size();
    int i = 0;
    for (const Segment &s : segments) {
        c.segment_type[i] = s.type;
        c.segment_length[i] = s.length;
        for (int k = 0; k < CURVE_SEGMENT_PARAMS; k++)
            c.param[i][k] = 0.0f;
        int k = 0;
        for (float p : s.params)
            c.param[i][k++] = p;
        i++;
    }
    c.loop_type = loop_type;
    c.loop_begin = loop_begin;
    c.loop_end = loop_end;
    c.cached_time = CURVE_NOT_CACHED;
    c.cached_value = 0.0f;
    return c;
}

/* The identity over 0..1000: value = time after looping. */
Curve ramp(uint8_t loop_type, float begin, float end)
{
    return make_curve({{1, 1000, {1.0f, 0.0f}}}, loop_type, begin, end);
}

TEST(Curve, NoSegmentsIsOneAndLeavesTheCacheAlone)
{
    Curve c = make_curve({});
    for (uint32_t t : {0u, 1u, 100u, 0xfffffffeu, CURVE_NOT_CACHED}) {
        EXPECT_EQ(evaluate_curve(&c, t), 1.0f) << t;
        EXPECT_EQ(c.cached_time, CURVE_NOT_CACHED);
        EXPECT_EQ(c.cached_value, 0.0f);
    }
}

TEST(Curve, SegmentBoundariesAndPastTheEnd)
{
    /* Constant 5 for 100, then Linear x over 100, then Quadratic (x-10)^2+1 over 50. */
    Curve c = make_curve({{0, 100, {5.0f}}, {1, 100, {1.0f, 0.0f}}, {2, 50, {1.0f, 10.0f, 1.0f}}});
    struct { uint32_t t; float expect; } cases[] = {
        {0, 5.0f},    {100, 5.0f},   /* the boundary belongs to the earlier segment */
        {101, 1.0f},  {150, 50.0f},  {200, 100.0f},
        {201, 82.0f}, /* x = 1: (1-10)^2+1 */
        {210, 1.0f},  {250, 1601.0f},
        {251, 1601.0f}, {100000, 1601.0f}, {0xfffffffeu, 1601.0f}, /* held at full length */
    };
    for (auto k : cases)
        EXPECT_EQ(evaluate_curve(&c, k.t), k.expect) << "t=" << k.t;
}

TEST(Curve, TwoSegmentExample)
{
    Curve c = make_curve({{0, 100, {5.0f}}, {1, 100, {1.0f, 0.0f}}});
    struct { uint32_t t; float expect; } cases[] = {{100, 5}, {101, 1}, {150, 50}, {500, 100}};
    for (auto k : cases)
        EXPECT_EQ(evaluate_curve(&c, k.t), k.expect) << "t=" << k.t;
}

TEST(Curve, ZeroLengthSegmentsAreSkipped)
{
    Curve c = make_curve({{0, 0, {7.0f}}, {0, 0, {8.0f}}, {0, 10, {9.0f}}});
    EXPECT_EQ(evaluate_curve(&c, 0), 7.0f); /* x = 0 stays in the first */
    EXPECT_EQ(evaluate_curve(&c, 1), 9.0f);
}

TEST(Curve, FormulaSegments)
{
    struct Case {
        uint32_t type;
        std::initializer_list<float> params;
        uint32_t t;
        uint32_t expect_bits;
    } cases[] = {
        {0, {-2.5f}, 40, bits(-2.5f)},
        {1, {0.5f, 3.0f}, 40, bits(23.0f)},
        {2, {0.25f, 10.0f, -1.0f}, 40, bits(224.0f)},
        /* Sine in double precision: single precision would give 0xbf37612c. */
        {3, {1.5f, 0.013f, 0.7f, 0.25f}, 0, 0xbf37612du},
        /* Same for Sinus * x, where single precision would give 0xbf98311c. */
        {5, {0.02f, 0.031f, 1.1f, -0.5f, 0.75f}, 6, 0xbf98311bu},
        {3, {1.0f, 0.0f, 0.0f, 4.0f}, 77, bits(4.0f)},
    };
    for (const Case &k : cases) {
        Curve c = make_curve({{k.type, 1000, k.params}});
        float v = evaluate_curve(&c, k.t);
        EXPECT_EQ(bits(v), k.expect_bits)
            << "type " << k.type << " t=" << k.t << " got " << v << " want "
            << from_bits(k.expect_bits);
    }
}

TEST(Curve, UnknownSegmentTypeIsZeroAndCached)
{
    for (uint32_t type : {6u, 99u, 0xffffffffu}) {
        Curve c = make_curve({{type, 100, {3.0f, 4.0f}}});
        c.cached_value = 42.0f;
        EXPECT_EQ(evaluate_curve(&c, 10), 0.0f) << type;
        EXPECT_EQ(c.cached_time, 10u);
        EXPECT_EQ(c.cached_value, 0.0f);
    }
}

TEST(Curve, CountAboveSixteenStaysInsideTheRecord)
{
    Curve c = make_curve({});
    c.segment_count = 200;
    for (int i = 0; i < CURVE_MAX_SEGMENTS; i++) {
        c.segment_type[i] = 0;
        c.segment_length[i] = 10;
        c.param[i][0] = (float)i;
    }
    EXPECT_EQ(evaluate_curve(&c, 5), 0.0f);
    EXPECT_EQ(evaluate_curve(&c, 155), 15.0f);
    EXPECT_EQ(evaluate_curve(&c, 100000), 15.0f);
}

TEST(Curve, Looping)
{
    struct Case {
        uint8_t loop_type;
        float begin, end;
        uint32_t t;
        float expect; /* the time the ramp was evaluated at */
    } cases[] = {
        /* Loop over 100..300 */
        {1, 100, 300, 0, 0},     {1, 100, 300, 300, 300}, {1, 100, 300, 301, 101},
        {1, 100, 300, 500, 100}, {1, 100, 300, 699, 299}, {1, 100, 300, 700, 100},
        /* Ping-pong over the same span */
        {2, 100, 300, 300, 300}, {2, 100, 300, 301, 299}, {2, 100, 300, 400, 200},
        {2, 100, 300, 500, 100}, {2, 100, 300, 501, 101}, {2, 100, 300, 600, 200},
        /* Off and unknown loop types leave the time alone */
        {0, 100, 300, 500, 500}, {3, 100, 300, 500, 500}, {255, 100, 300, 500, 500},
        /* Bounds are truncated toward zero */
        {1, 100.9f, 300.7f, 301, 101}, {1, 100.9f, 300.7f, 300, 300},
        /* Loop from time 0 */
        {1, 0, 50, 51, 1}, {1, 0, 50, 100, 0}, {2, 0, 50, 100, 0}, {2, 0, 50, 75, 25},
        /* Empty span: held at its end, no division by zero */
        {1, 200, 200, 250, 200}, {2, 200, 200, 250, 200}, {1, 200.5f, 200.2f, 999, 200},
        /* Reversed span: held at the loop end */
        {1, 300, 100, 250, 100}, {2, 300, 100, 250, 100}, {1, 300, 100, 50, 50},
        /* A begin below zero wraps in 32 bits: t=260 -> (260+100)%200-100 = 60 */
        {1, -100, 100, 260, 60},
        /* ... and t=150 maps to -50, far past the end: held at full length */
        {1, -100, 100, 150, 1000},
    };
    for (const Case &k : cases) {
        Curve c = ramp(k.loop_type, k.begin, k.end);
        EXPECT_EQ(evaluate_curve(&c, k.t), k.expect)
            << "loop " << (int)k.loop_type << " " << k.begin << ".." << k.end << " t=" << k.t;
    }
}

TEST(Curve, NaNLoopBoundsCountAsZero)
{
    Curve c = ramp(1, 0.0f, __builtin_nanf(""));
    EXPECT_EQ(evaluate_curve(&c, 10), 0.0f); /* end 0, begin 0: empty span */
    Curve d = ramp(1, __builtin_nanf(""), 100.0f);
    EXPECT_EQ(evaluate_curve(&d, 150), 50.0f);
}

TEST(Curve, CacheIsKeyedByTheTimeAsPassed)
{
    Curve c = ramp(1, 100, 300);
    EXPECT_EQ(evaluate_curve(&c, 301), 101.0f);
    EXPECT_EQ(c.cached_time, 301u);
    EXPECT_EQ(c.cached_value, 101.0f);

    /* Change the curve behind the cache's back: the same time keeps the old
     * value, even though 101 itself maps to the same local time. */
    c.param[0][1] = 1000.0f;
    EXPECT_EQ(evaluate_curve(&c, 301), 101.0f);
    EXPECT_EQ(evaluate_curve(&c, 101), 1101.0f);
    EXPECT_EQ(evaluate_curve(&c, 301), 1101.0f);
}

TEST(Curve, PresetCacheIsNeverAHit)
{
    Curve c = make_curve({{0, 10, {3.0f}}});
    c.cached_time = 7;
    c.cached_value = -1.0f;
    EXPECT_EQ(evaluate_curve(&c, 7), -1.0f); /* whatever sits in the cache wins */
    EXPECT_EQ(evaluate_curve(&c, 8), 3.0f);
}

/* Points (0,0), (100,10), (200,0); the rest at 0 become a flat tail 201..209. */
TEST(CurveSpline, WorkedExample)
{
    Curve c = make_curve({{4, 1000, {0, 0, 100, 10, 200, 0}}});
    struct { uint32_t t; float expect; } cases[] = {
        {0, 0.0f},   {50, 5.625f}, {100, 10.0f}, {150, 5.625f}, {200, 0.0f},
        {201, 0.0f}, {209, 0.0f},  {210, 0.0f},  {500, 0.0f},   {1000, 0.0f},
    };
    for (auto k : cases)
        EXPECT_EQ(bits(evaluate_curve(&c, k.t)), bits(k.expect)) << "t=" << k.t;
}

TEST(CurveSpline, HoldsTheFirstValueBeforeTheFirstPoint)
{
    Curve c = make_curve({{4, 1000, {50, 7, 80, 1, 120, 4}}});
    for (uint32_t t = 0; t <= 49; t++)
        ASSERT_EQ(evaluate_curve(&c, t), 7.0f) << "t=" << t;
    EXPECT_EQ(evaluate_curve(&c, 50), 7.0f);
    EXPECT_NE(evaluate_curve(&c, 51), 7.0f);
}

/* Irregular points, including a repeated x (moved one unit on with the
 * previous y) and a tail. Values computed in single precision step by step,
 * independently of the engine. */
TEST(CurveSpline, IrregularPointsBitExact)
{
    Curve c = make_curve({{4, 1000,
                           {10, 3.5f, 37, -2.25f, 40, 8, 90, 1.125f, 90, 7, 300, 0.3f}}});
    struct { uint32_t t; uint32_t expect; } cases[] = {
        {0, 0x40600000u},   {9, 0x40600000u},   {10, 0x40600000u},  {11, 0x40548c1au},
        {20, 0xc01c2214u},  {37, 0xc0100000u},  {38, 0x3f414702u},  {39, 0x409f0910u},
        {40, 0x40fffffeu},  {41, 0x411915f8u},  {65, 0x4173d555u},  {90, 0x3f900000u},
        {91, 0x3f900000u},  {92, 0x3f8fbe67u},  {93, 0x3f8f7af6u},  {150, 0x3f6db1cdu},
        {299, 0x3e9a9ffeu}, {300, 0x3e999998u}, {301, 0x3e99999bu}, {303, 0x3e99999bu},
        {310, 0x3e99999au}, {313, 0x3e99999au}, {1000, 0x3e99999au},
    };
    for (auto k : cases) {
        float v = evaluate_curve(&c, k.t);
        EXPECT_EQ(bits(v), k.expect) << "t=" << k.t << " got " << v << " want "
                                     << from_bits(k.expect);
    }
}

TEST(CurveSpline, SecondSegmentUsesItsOwnLocalTime)
{
    Curve c = make_curve({{0, 100, {-1.0f}}, {4, 300, {0, 0, 100, 10, 200, 0}}});
    EXPECT_EQ(evaluate_curve(&c, 150), 5.625f);
    EXPECT_EQ(evaluate_curve(&c, 200), 10.0f);
}

struct DynamicValueTest : testing::Test {
    ResourcePool *curves;
    void SetUp() override {
        curves = pool_create(sizeof(Curve));
        for (float v : {2.0f, 3.0f}) {
            Handle h = pool_add(curves);
            *(Curve *)pool_get(h, curves) = make_curve({{1, 100, {1.0f, v}}});
        }
    }
    void TearDown() override { pool_destroy(curves); }
    static DynamicValue handle_cell(uint32_t h) { DynamicValue d; d.curve = h; return d; }
    static DynamicValue float_cell(float f) { DynamicValue d; d.value = f; return d; }
};

TEST_F(DynamicValueTest, StaticAndCurveCells)
{
    EXPECT_EQ(evaluate_dynamic_value(float_cell(1.25f), 0, curves, 50), 1.25f);
    /* The bits of handle 2 read as a float when the bit is clear. */
    EXPECT_EQ(bits(evaluate_dynamic_value(handle_cell(2), 0, curves, 50)), 2u);
    EXPECT_EQ(evaluate_dynamic_value(handle_cell(1), 1, curves, 50), 52.0f);
    EXPECT_EQ(evaluate_dynamic_value(handle_cell(2), 0x80, curves, 50), 53.0f);
    /* Evaluating through the cell fills that curve's cache. */
    EXPECT_EQ(((Curve *)pool_get(2, curves))->cached_time, 50u);
}

TEST_F(DynamicValueTest, MissingCurvesReadAsZero)
{
    for (uint32_t h : {0u, 3u, 4096u, 4097u, 0x3f800000u})
        EXPECT_EQ(evaluate_dynamic_value(handle_cell(h), 1, curves, 10), 0.0f) << h;
    pool_remove_at(1, curves);
    EXPECT_EQ(evaluate_dynamic_value(handle_cell(1), 1, curves, 10), 0.0f);
    EXPECT_EQ(evaluate_dynamic_value(handle_cell(2), 1, nullptr, 10), 0.0f);
    EXPECT_EQ(evaluate_dynamic_value(float_cell(4.0f), 0, nullptr, 10), 4.0f);
}

TEST(DynamicBit, MostSignificantBitFirst)
{
    uint8_t mask[4] = {0x80, 0x01, 0x00, 0x20};
    bool expect[32] = {};
    expect[0] = expect[15] = expect[26] = true;
    for (unsigned k = 0; k < 32; k++)
        EXPECT_EQ(DYNAMIC_BIT(mask, k) != 0, expect[k]) << k;
}

} // namespace
