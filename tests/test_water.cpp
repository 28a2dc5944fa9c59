/* The water genmesh: the generated grid, the ripple simulation against a
 * plain re-evaluation of its rules, resynchronisation, the integer damping
 * and clamping, vertex normals, and the Centerwave type's empty mesh. */
#include "engine.h"
#include "support.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace {

// Yields 0 to 1 with both ends possible. Times 900 this can be 900, one past the last cell, so
// callers cap the index at 899.
float ref_rand_unit()
{
    return (float)rand() / (float)RAND_MAX;
}

// Owns one water object for the length of a test. The cell starts as a non-null dummy and the mesh
// as filler bytes, so creation has to set what the tests read. A copy would hand the same state
// and buffers to free_genmesh twice, so it must not be copied.
struct Lake {
    void *cell = (void *)0x1;
    Mesh mesh;
    Lake()
    {
        memset(&mesh, 0x5C, sizeof mesh);
        create_genmesh(0, &cell, &mesh);
    }
    ~Lake() { free_genmesh(0, &cell, &mesh); }
    WaterState *state() { return (WaterState *)cell; }
    // simulate_water takes its parameters by pointer; the water type's first one is the time.
    void simulate(float t) { simulate_water(0, &t, &cell, &mesh); }
    // Positions are x, y, z triples, and y is the height.
    float height(uint32_t c) const { return mesh.positions[3 * c + 1]; }
};

/* The simulation's rules written out directly, on arrays of its own. */
struct RefWater {
    // Heights of a 30 x 30 grid, row by row. When a step ends, h2 holds the newest state, h1 the
    // one before it plus the fresh drops, and h0 what h1 held before the step.
    int h0[WATER_CELLS] = {0};
    int h1[WATER_CELLS] = {0};
    int h2[WATER_CELLS] = {0};
    int step = 0;
    float height[WATER_CELLS] = {0};

    void simulate(float t)
    {
        // Two or more away in either direction just moves the step; the buffers stay as they are
        // and nothing is drawn. From step 5, a time of 3 jumps back to 3, while 3.5 changes
        // nothing.
        if (t >= step + 2 || t <= step - 2) {
            step = (int)t;
        } else if (t >= step + 1) {
            // Has to come before the swap, while h1 still holds its old values. After the swap h2
            // holds those values too, and they serve as the state two steps back until they are
            // overwritten.
            memcpy(h0, h1, sizeof h0);
            std::swap(h1, h2);
            step = (int)t;
            // Covers rows 1 to 28, so that c - 30 and c + 30 stay inside the 900 cells. Neighbours
            // are read from h1 and results go to h2, so the order of the cells does not matter. In
            // columns 0 and 29 a side neighbour belongs to the next or previous row, but those
            // results are cleared below.
            for (int c = 30; c < 870; c++) {
                long long sum = (long long)h1[c - 30] + h1[c - 1] + h1[c + 1] + h1[c + 30];
                // Floor, not integer division, which would cut toward zero: a sum of -7 gives -4
                // and not -3. The cell's own older value is then subtracted.
                int v = (int)floor(sum / 2.0) - h2[c];
                // Damping by a floored 1/32 is uneven: 31 stays 31, as floor(31 / 32) is 0, while
                // -10 becomes -9, as floor(-10 / 32) is -1.
                v = v - (int)floor(v / 32.0);
                // With whole numbers this turns 5 and above into 4. Negative values have no limit.
                h2[c] = v > 4.8 ? 4 : v;
            }
            // Clears the first and last column in all 30 rows. Rows 0 and 29 keep their other
            // cells.
            for (int a = 0; a < 30; a++) {
                h2[30 * a] = 0;
                h2[30 * a + 29] = 0;
            }
            // Drops are placed after the update, so they first spread in the next step. They
            // overwrite the cell, and if two hit the same one the later stays.
            const int drops[4] = {-6, -5, -6, -5};
            for (int drop : drops)
                h1[std::min(899, (int)(ref_rand_unit() * 900.0f))] = drop;
        }
        // The distance from the step, in either direction. Above 1 its fraction counts, so 3.5
        // seen from step 5 gives 1.5 and then 0.5; exactly 1 stays 1.
        float f = fabsf(t - (float)step);
        if (f > 1)
            f = f - truncf(f);
        for (int c = 0; c < WATER_CELLS; c++) {
            // Weights are (1 - f) / 2, 1 / 2 and f / 2 for h0, h1 and h2, and the sum is divided
            // by 5. The mix of float and double is part of the rule, because the long run compares
            // heights for exact equality.
            float a = (float)h0[c] * ((1.0f - f) * 0.5f);
            float b = (float)h2[c] * (f * 0.5f);
            height[c] = (float)((a + h1[c] * 0.5 + b) / 5.0);
        }
    }
};

// Counts the uses of a vertex in the index list, which equals its triangles as long as no triangle
// names a vertex twice.
int triangles_of(const Mesh &mesh, uint32_t vertex)
{
    int n = 0;
    for (uint32_t e = 0; e < mesh.index_count; e++)
        n += mesh.indices[e] == vertex;
    return n;
}

// A fatal ASSERT here leaves just this helper; the calling test carries on after it.
void expect_flat_normals(const Mesh &mesh)
{
    for (uint32_t v = 0; v < mesh.vertex_count; v++) {
        ASSERT_EQ(mesh.normals[3 * v], 0.0f) << "vertex " << v;
        ASSERT_EQ(mesh.normals[3 * v + 1], 1.0f) << "vertex " << v;
        ASSERT_EQ(mesh.normals[3 * v + 2], 0.0f) << "vertex " << v;
    }
}

/* ------------------------------------------------------------------------ */
/* The generated grid                                                       */
/* ------------------------------------------------------------------------ */

TEST(WaterGrid, CountsPositionsAndTextureCoordinates)
{
    Lake lake;
    // Fatal, because the checks below read through this pointer.
    ASSERT_NE(lake.state(), nullptr);
    const Mesh &m = lake.mesh;
    EXPECT_EQ(m.vertex_count, 900u);
    // 5046 indices make 1682 triangles, two passes of 841.
    EXPECT_EQ(m.index_count, 5046u);
    EXPECT_EQ(m.uv_sets, 2);
    EXPECT_EQ(lake.state()->step, 0);
    for (uint32_t c = 0; c < 900; c++) {
        ASSERT_EQ(lake.state()->h0[c], 0);
        ASSERT_EQ(lake.state()->h1[c], 0);
        ASSERT_EQ(lake.state()->h2[c], 0);
    }
    // Cell c sits at x = c / 30 and z = c % 30, so 437 is row 14, column 17. Texture coordinates
    // are divided by 30 and not 29, which leaves the last vertex at 29/30 and not at 1.
    struct Case {
        uint32_t c;
        float x, z, u, v;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {29, 0, 29, 0, 29.0f / 30.0f},
        {30, 1, 0, 1.0f / 30.0f, 0},
        {437, 14, 17, 14.0f / 30.0f, 17.0f / 30.0f},
        {899, 29, 29, 29.0f / 30.0f, 29.0f / 30.0f},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(m.positions[3 * k.c], k.x) << "vertex " << k.c;
        EXPECT_EQ(m.positions[3 * k.c + 1], 0.0f) << "vertex " << k.c;
        EXPECT_EQ(m.positions[3 * k.c + 2], k.z) << "vertex " << k.c;
        EXPECT_EQ(m.uv1[2 * k.c], k.u) << "vertex " << k.c;
        EXPECT_EQ(m.uv1[2 * k.c + 1], k.v) << "vertex " << k.c;
        EXPECT_EQ(m.uv2[2 * k.c], k.u) << "vertex " << k.c;
        EXPECT_EQ(m.uv2[2 * k.c + 1], k.v) << "vertex " << k.c;
    }
    // Never drawn from buffer objects.
    EXPECT_EQ(m.blob, nullptr);
    EXPECT_EQ(m.vbo_positions, 0u);
    EXPECT_EQ(m.vbo_indices, 0u);
}

TEST(WaterGrid, TriangleOrderAndVertexDegrees)
{
    Lake lake;
    const uint32_t *ix = lake.mesh.indices;
    struct Tri {
        uint32_t at, a, b, c;
    } tris[] = {
        {0, 0, 1, 31},          {3, 1, 2, 32},        {84, 29, 30, 60},
        {2520, 868, 869, 899},  {2523, 0, 31, 30},    {2526, 1, 32, 31},
        {5043, 868, 899, 898},
    };
    for (const Tri &t : tris) {
        EXPECT_EQ(ix[t.at], t.a) << "index " << t.at;
        EXPECT_EQ(ix[t.at + 1], t.b) << "index " << t.at;
        EXPECT_EQ(ix[t.at + 2], t.c) << "index " << t.at;
    }
    // In this table inner vertices have six triangles and those along an edge three. At the
    // corners the diagonal decides: 0 and 899 lie on one and have two, 29 and 870 have one.
    struct Degree {
        uint32_t vertex;
        int triangles;
    } degrees[] = {{29, 1}, {870, 1}, {0, 2}, {899, 2}, {15, 3}, {450, 3},
                   {31, 6}, {437, 6}, {868, 6}};
    for (const Degree &d : degrees)
        EXPECT_EQ(triangles_of(lake.mesh, d.vertex), d.triangles) << "vertex " << d.vertex;
    expect_flat_normals(lake.mesh);
}

TEST(WaterGrid, CenterwaveGetsAnEmptyMesh)
{
    for (uint32_t type : {1u, 2u, 77u}) {
        // An address that must not be followed: for these types creation leaves the cell alone,
        // and simulating and freeing have to manage without any state behind it.
        void *cell = (void *)0x1234;
        Mesh mesh;
        memset(&mesh, 0x5C, sizeof mesh);
        create_genmesh(type, &cell, &mesh);
        EXPECT_EQ(cell, (void *)0x1234) << "type " << type;
        EXPECT_EQ(mesh.vertex_count, 0u);
        EXPECT_EQ(mesh.index_count, 0u);
        EXPECT_EQ(mesh.positions, nullptr);
        EXPECT_EQ(mesh.normals, nullptr);
        EXPECT_EQ(mesh.indices, nullptr);
        EXPECT_EQ(mesh.uv1, nullptr);
        EXPECT_EQ(mesh.uv2, nullptr);
        float t = 3.0f;
        // Learns the next draw for the seed and seeds again, so a draw made by the simulation
        // would be noticed.
        srand(8);
        int next = rand();
        srand(8);
        simulate_water(type, &t, &cell, &mesh);
        EXPECT_EQ(rand(), next);
        free_genmesh(type, &cell, &mesh);
        EXPECT_EQ(mesh.index_count, 0u);
    }
}

/* ------------------------------------------------------------------------ */
/* Simulation                                                               */
/* ------------------------------------------------------------------------ */

TEST(WaterSimulation, HalfAUnitAfterCreationStaysFlat)
{
    Lake lake;
    srand(10);
    int next = rand();
    srand(10);
    // 0.5 has not reached step 0 + 1, so the three zero buffers are merely blended.
    lake.simulate(0.5f);
    EXPECT_EQ(rand(), next) << "no step, no drops";
    EXPECT_EQ(lake.state()->step, 0);
    for (uint32_t c = 0; c < 900; c++)
        ASSERT_EQ(lake.height(c), 0.0f);
    expect_flat_normals(lake.mesh);
}

TEST(WaterSimulation, FirstStepDropsIntoTheMiddleBuffer)
{
    Lake lake;
    srand(21);
    int cells[4];
    // Works out the four target cells in advance from the same seed; the draw after them is kept
    // to show that exactly four were used.
    for (int k = 0; k < 4; k++)
        cells[k] = std::min(899, (int)(ref_rand_unit() * 900.0f));
    int next = rand();
    srand(21);
    lake.simulate(1.0f);
    EXPECT_EQ(rand(), next) << "four drops, one draw each";
    EXPECT_EQ(lake.state()->step, 1);
    int expected[900] = {0};
    const int drops[4] = {-6, -5, -6, -5};
    // Filled in drop order, so a repeated cell ends with the later value, as in the simulation.
    for (int k = 0; k < 4; k++)
        expected[cells[k]] = drops[k];
    for (uint32_t c = 0; c < 900; c++) {
        ASSERT_EQ(lake.state()->h0[c], 0);
        ASSERT_EQ(lake.state()->h2[c], 0);
        ASSERT_EQ(lake.state()->h1[c], expected[c]) << "cell " << c;
        // At time 1 the fraction is 0, so h0 and h1 count half each and h0 is still empty: -6 *
        // 0.5 / 5 = -0.6. It is computed in double and narrowed at the end, hence the cast of a
        // double constant.
        float h = expected[c] == -6 ? (float)-0.6 : expected[c] == -5 ? (float)-0.5 : 0.0f;
        ASSERT_EQ(lake.height(c), h) << "cell " << c;
    }
}

TEST(WaterSimulation, StepsAndResynchronisation)
{
    // A step costs four draws and a resynchronisation none, so three steps make 12. 1.99 has
    // reached 1 and truncates to step 1. 2.95 is short of 1 + 2 and so still counts as one step.
    // From 0, -2.5 resynchronises to -2, and -1.2 then has not reached -1, so the step stays.
    struct Case {
        const char *name;
        std::vector<float> times;
        std::vector<int> steps;  // step after each call
        int draws;               // random draws over the whole run
        bool flat;
    } cases[] = {
        {"steps of two resynchronise", {0, 2, 4, 6, 8}, {0, 2, 4, 6, 8}, 0, true},
        {"steps of one step", {0, 1, 2, 3}, {0, 1, 2, 3}, 12, false},
        {"fractions truncate", {1.99f, 2.5f, 3.0f}, {1, 2, 3}, 12, false},
        {"a step jumps no further than one", {1.0f, 2.95f}, {1, 2}, 8, false},
        {"backwards by less than two", {1, 2, 3, 4, 5, 3.5f}, {1, 2, 3, 4, 5, 5}, 20, false},
        {"backwards by two", {1, 2, 3, 4, 5, 3}, {1, 2, 3, 4, 5, 3}, 20, false},
        {"negative time", {-0.5f, -2.5f, -1.2f}, {0, -2, -2}, 0, true},
    };
    for (const Case &k : cases) {
        Lake lake;
        srand(31);
        for (size_t n = 0; n < k.times.size(); n++) {
            lake.simulate(k.times[n]);
            EXPECT_EQ(lake.state()->step, k.steps[n]) << k.name << ", call " << n;
        }
        // Taken before the generator is seeded again for the comparison.
        int next = rand();
        srand(31);
        for (int d = 0; d < k.draws; d++)
            rand();
        EXPECT_EQ(rand(), next) << k.name;
        bool flat = true;
        for (uint32_t c = 0; c < 900; c++)
            flat = flat && lake.height(c) == 0.0f;
        EXPECT_EQ(flat, k.flat) << k.name;
    }
}

TEST(WaterSimulation, GoingBackBlendsWithTheFractionalPart)
{
    Lake lake;
    srand(44);
    for (float t : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f})
        lake.simulate(t);
    lake.simulate(3.5f);  // f = 1.5, taken as 0.5
    WaterState *s = lake.state();
    int checked = 0;
    for (uint32_t c = 0; c < 900; c++) {
        // With f = 0.5 the outer buffers weigh 0.25 each and the middle one 0.5. The casts follow
        // the simulation's precision, since the comparison is exact.
        float h = (float)(((float)s->h0[c] * 0.25f + s->h1[c] * 0.5 + (float)s->h2[c] * 0.25f) /
                          5.0);
        ASSERT_EQ(lake.height(c), h) << "cell " << c;
        // Counts cells where the outer buffers matter; if all were 0 the weights would go
        // untested.
        checked += s->h0[c] != 0 || s->h2[c] != 0;
    }
    EXPECT_GT(checked, 0);
}

TEST(WaterSimulation, FollowsTheRulesOverALongRun)
{
    std::vector<float> times;
    // Steps of 0.37 mix blended frames with steps taken at fractional times; the whole numbers
    // after them step on each call.
    for (float t = 0.0f; t < 60.0f; t += 0.37f)
        times.push_back(t);
    for (float t = 60.0f; t < 140.0f; t += 1.0f)
        times.push_back(t);
    // From step 140, 139.2 and 138.7 only blend, 137 resynchronises, and so does the jump to
    // 300.25. After -5.5 sets step -5, -4 and -3 are single steps and -2.75 blends again.
    float tail[] = {140.5f, 139.2f, 138.7f, 137.0f, 300.25f, 301.5f, 302.5f, 303.0f, -5.5f, -4.0f,
                    -3.0f, -2.75f};
    times.insert(times.end(), tail, tail + sizeof tail / sizeof tail[0]);

    Lake lake;
    RefWater ref;
    bool moved = false;
    for (size_t n = 0; n < times.size(); n++) {
        // Both sides start each call from the same seed, so they place the same drops, and a
        // difference in one call does not shift the draws of the next.
        srand(500 + n);
        lake.simulate(times[n]);
        srand(500 + n);
        ref.simulate(times[n]);
        WaterState *s = lake.state();
        ASSERT_EQ(s->step, ref.step) << "time " << times[n];
        ASSERT_EQ(memcmp(s->h0, ref.h0, sizeof ref.h0), 0) << "time " << times[n];
        ASSERT_EQ(memcmp(s->h1, ref.h1, sizeof ref.h1), 0) << "time " << times[n];
        ASSERT_EQ(memcmp(s->h2, ref.h2, sizeof ref.h2), 0) << "time " << times[n];
        for (uint32_t c = 0; c < 900; c++) {
            ASSERT_EQ(lake.height(c), ref.height[c]) << "time " << times[n] << " cell " << c;
            // Ripples move vertices up and down; x and z must keep their grid values.
            ASSERT_EQ(lake.mesh.positions[3 * c], (float)(c / 30));
            ASSERT_EQ(lake.mesh.positions[3 * c + 2], (float)(c % 30));
            moved = moved || ref.height[c] != 0.0f;
        }
    }
    // Guards against a run in which both sides agree because nothing ever moved.
    EXPECT_TRUE(moved);
}

/* Cell 310 (row 10, column 10) after one step, from its four neighbours in
 * the previous buffer and its own value two steps back. */
TEST(WaterSimulation, HalvingDampingAndClamp)
{
    // The new value is floor(sum / 2) - own, damped and then clamped. For a sum of -200 and an own
    // value of 50: -100 - 50 = -150, floor(-150 / 32) = -5, result -145.
    struct Case {
        int neighbour_sum;
        int own;
        int expected;
    } cases[] = {
        {10, 0, 4},        // 5 or more becomes 4
        {9, 0, 4},         // floor(9 / 2) = 4 stays 4
        {8, 0, 4},
        {6, 0, 3},
        {64, 0, 4},        // 32 - 1 = 31, clamped
        {0, 10, -9},       // -10 moves toward 0 by 1
        {-1, 0, 0},        // floor(-1 / 2) = -1, damped to 0
        {-7, 0, -3},       // floor(-3.5) = -4, then -4 - (-1)
        {-2000, 0, -968},  // -1000 - (-32): no lower bound
        {-200, 50, -145},  // -150 - (-5)
        {0, 31, -30},      // a negative value moves toward 0 by at least 1
        {0, 64, -62},
        {0, -40, 4},       // 40 - 1 = 39, clamped
    };
    for (const Case &k : cases) {
        Lake lake;
        WaterState *s = lake.state();
        // The step swaps h1 and h2 before it computes.
        s->h2[280] = k.neighbour_sum;
        // After the swap this is the cell's value two steps back. Cell 280 set above is its
        // neighbour one row up, and the other three neighbours stay 0, so it alone makes up the
        // sum.
        s->h1[310] = k.own;
        // The drops land in h1 after the update, so wherever they fall they cannot change h2[310].
        srand(3);
        lake.simulate(1.0f);
        EXPECT_EQ(lake.state()->h2[310], k.expected)
            << "sum " << k.neighbour_sum << " own " << k.own;
    }
}

TEST(WaterSimulation, BorderColumnsClearedAndOuterRowsCarried)
{
    Lake lake;
    WaterState *s = lake.state();
    // Set in h1 because the step copies h1 to h0 and then swaps it into h2, so one value can be
    // followed into both.
    s->h1[5] = 3;          // row 0: not computed, moves to h2 and h0
    s->h1[875] = 6;        // row 29 likewise
    s->h1[300] = 9;        // column 0 of row 10: cleared
    s->h1[329] = 9;        // column 29 of row 10: cleared
    s->h1[0] = 9;          // corner: cleared
    s->h1[899] = 9;
    srand(3);
    lake.simulate(1.0f);
    EXPECT_EQ(s->h2[5], 3);
    EXPECT_EQ(s->h0[5], 3);
    EXPECT_EQ(s->h2[875], 6);
    EXPECT_EQ(s->h2[300], 0);
    EXPECT_EQ(s->h2[329], 0);
    EXPECT_EQ(s->h2[0], 0);
    EXPECT_EQ(s->h2[899], 0);
    // h0 was copied before the border columns were cleared, so the old value is still there.
    EXPECT_EQ(s->h0[300], 9);
}

/* ------------------------------------------------------------------------ */
/* Normals                                                                  */
/* ------------------------------------------------------------------------ */

struct NormalCase {
    const char *name;
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    std::vector<float> expected;  // three per vertex
};

TEST(WaterNormals, FacesAveragedPerVertex)
{
    const float h = 0.5f;
    // In the right-angle case vertices 0 and 1 share faces with normals (0, 1, 0) and (1, 0, 0);
    // their mean (0.5, 0.5, 0) is not brought back to length 1. The tiny face has a raw normal of
    // 0.01 * 0.01 = 0.0001 and is left undivided. A vertex without faces gets zeros.
    NormalCase cases[] = {
        {"one unit face, one unused vertex",
         {0, 0, 0, 0, 0, 1, 1, 0, 0, 5, 5, 5},
         {0, 1, 2},
         {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0}},
        {"a large face is normalised",
         {0, 0, 0, 0, 0, 10, 10, 0, 0},
         {0, 1, 2},
         {0, 1, 0, 0, 1, 0, 0, 1, 0}},
        {"the other winding points down",
         {0, 0, 0, 1, 0, 0, 0, 0, 1},
         {0, 1, 2},
         {0, -1, 0, 0, -1, 0, 0, -1, 0}},
        {"a tiny face keeps its raw normal",
         {0, 0, 0, 0, 0, 0.01f, 0.01f, 0, 0},
         {0, 1, 2},
         {0, 0.01f * 0.01f, 0, 0, 0.01f * 0.01f, 0, 0, 0.01f * 0.01f, 0}},
        {"faces at a right angle give a shorter average",
         {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0},
         {0, 1, 2, 0, 3, 1},
         {h, h, 0, h, h, 0, 0, 1, 0, 1, 0, 0}},
        {"an index past the vertices skips its face",
         {0, 0, 0, 0, 0, 1, 1, 0, 0},
         {0, 1, 2, 0, 1, 9},
         {0, 1, 0, 0, 1, 0, 0, 1, 0}},
        {"a trailing partial face is ignored",
         {0, 0, 0, 0, 0, 1, 1, 0, 0},
         {0, 1, 2, 2},
         {0, 1, 0, 0, 1, 0, 0, 1, 0}},
        {"no indices zero the normals",
         {0, 0, 0, 0, 0, 1, 1, 0, 0},
         {},
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (NormalCase &k : cases) {
        uint32_t count = (uint32_t)k.positions.size() / 3;
        std::vector<float> positions = k.positions;
        // Filled with 42 so that a normal the function fails to write shows, including those of
        // unused vertices.
        std::vector<float> normals(count * 3, 42.0f);
        std::vector<uint32_t> indices = k.indices;
        Mesh mesh;
        memset(&mesh, 0, sizeof mesh);
        mesh.vertex_count = count;
        mesh.index_count = (uint32_t)indices.size();
        mesh.positions = positions.data();
        mesh.normals = normals.data();
        // The case without indices also passes a null pointer, so the function must not read the
        // list when the count is 0.
        mesh.indices = indices.empty() ? 0 : indices.data();
        compute_normals(&mesh);
        for (size_t n = 0; n < normals.size(); n++)
            EXPECT_EQ(normals[n], k.expected[n]) << k.name << ", component " << n;
        EXPECT_EQ(positions, k.positions) << k.name;
        EXPECT_EQ(mesh.index_count, indices.size()) << k.name;
    }
}

TEST(WaterNormals, RippledSurfaceMatchesPlainAveraging)
{
    Lake lake;
    srand(7);
    for (float t = 1.0f; t <= 30.0f; t += 1.0f)
        lake.simulate(t);
    // Not a new step, but a blend at 0.4, so the heights are not limited to the values a whole
    // step gives.
    lake.simulate(30.4f);
    const Mesh &m = lake.mesh;
    std::vector<double> sum(900 * 3, 0.0);
    std::vector<float> fsum(900 * 3, 0.0f);
    std::vector<int> uses(900, 0);
    for (uint32_t e = 0; e < m.index_count; e += 3) {
        const float *p[3];
        for (int k = 0; k < 3; k++)
            p[k] = m.positions + 3 * m.indices[e + k];
        float u[3], v[3];
        for (int k = 0; k < 3; k++) {
            // Edges run from the second vertex to the first and from the third to the second;
            // their cross product points up for a triangle such as 0, 1, 31 on flat water.
            u[k] = p[0][k] - p[1][k];
            v[k] = p[1][k] - p[2][k];
        }
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                      u[0] * v[1] - u[1] * v[0]};
        float l = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; k++) {
            uint32_t vertex = m.indices[e + k];
            uses[vertex]++;
            // Summed in float and in index order, because a different order or precision could
            // round differently and the comparison below is exact.
            for (int a = 0; a < 3; a++)
                fsum[3 * vertex + a] += n[a] / l;
        }
    }
    bool tilted = false;
    for (uint32_t vtx = 0; vtx < 900; vtx++) {
        for (int a = 0; a < 3; a++) {
            // The sum of unit normals is divided by the number of faces and not normalised again,
            // so on a bent surface it is shorter than 1.
            float expected = uses[vtx] > 1 ? fsum[3 * vtx + a] / (float)uses[vtx]
                                           : fsum[3 * vtx + a];
            ASSERT_EQ(m.normals[3 * vtx + a], expected) << "vertex " << vtx << " axis " << a;
        }
        tilted = tilted || m.normals[3 * vtx + 1] != 1.0f;
    }
    // Flat water would satisfy the comparison trivially, so at least one normal has to lean.
    EXPECT_TRUE(tilted);
}

/* ------------------------------------------------------------------------ */
/* Updates through the pools                                                */
/* ------------------------------------------------------------------------ */

TEST(WaterUpdate, TimeCurveDrivesTheSimulation)
{
    ResourcePool *curves = pool_create(sizeof(Curve));
    ResourcePool *genmeshes = pool_create(sizeof(GenmeshObject));
    Handle ch = pool_add(curves);
    Curve *curve = (Curve *)pool_get(ch, curves);
    memset(curve, 0, sizeof *curve);
    curve->segment_count = 1;
    curve->segment_type[0] = 1;  // linear: 0.01 t
    curve->segment_length[0] = 100000;
    // The curve turns time 100, 200 and 300 into 1, 2 and 3, so each update is one whole step and
    // the driven object ends at step 3.
    curve->param[0][0] = 0.01f;
    // Set after the memset, which would wipe it.
    curve->cached_time = CURVE_NOT_CACHED;

    // One object with a working curve, one with handle 0, one whose handle names no curve, and one
    // of the type with an empty mesh.
    struct Obj {
        uint32_t type;
        uint32_t curve;
    } objs[] = {{0, ch}, {0, 0}, {0, 500}, {1, ch}};
    Handle handles[4];
    for (int k = 0; k < 4; k++) {
        handles[k] = pool_add(genmeshes);
        GenmeshObject *g = (GenmeshObject *)pool_get(handles[k], genmeshes);
        memset(g, 0, sizeof *g);
        g->type = objs[k].type;
        g->param_curve[0] = objs[k].curve;
        // The test owns this pointer-sized cell, and create_genmesh stores the water state in it
        // for type 0.
        g->state_cell = (void **)malloc(sizeof(void *));
        create_genmesh(g->type, g->state_cell, &g->mesh);
    }

    srand(12);
    for (uint32_t time : {100u, 200u, 300u}) {
        for (Handle h : handles)
            update_genmesh(h, genmeshes, curves, time);
        update_genmesh(99, genmeshes, curves, time);  // no record: nothing
    }
    GenmeshObject *driven = (GenmeshObject *)pool_get(handles[0], genmeshes);
    EXPECT_EQ(((WaterState *)*driven->state_cell)->step, 3);
    // Object 3 is left out because its type gets no state, so its cell must not be read.
    for (int k = 1; k < 3; k++) {
        // No curve, or a handle naming none: the time stays 0 and so does the surface.
        GenmeshObject *g = (GenmeshObject *)pool_get(handles[k], genmeshes);
        EXPECT_EQ(((WaterState *)*g->state_cell)->step, 0) << "object " << k;
        for (uint32_t c = 0; c < 900; c++)
            ASSERT_EQ(g->mesh.positions[3 * c + 1], 0.0f);
    }
    GenmeshObject *centre = (GenmeshObject *)pool_get(handles[3], genmeshes);
    EXPECT_EQ(centre->mesh.index_count, 0u);

    // The order matters: free_genmesh still needs the state cell, and the record holding both
    // lives in the pool, so the cell is freed second and the pools go last.
    for (Handle h : handles) {
        GenmeshObject *g = (GenmeshObject *)pool_get(h, genmeshes);
        free_genmesh(g->type, g->state_cell, &g->mesh);
        free(g->state_cell);
    }
    pool_destroy(genmeshes);
    pool_destroy(curves);
}

}  // namespace
