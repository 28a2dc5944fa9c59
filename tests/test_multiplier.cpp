/* Instance multipliers: order and counts of both types, chaining, and counts
 * that are not counts. */
#include <gtest/gtest.h>
#include <malloc.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <vector>

#include "engine.h"
#include "support.h"

namespace {

// Arguments run in the order the multipliers step them: position, rotation, scale, each as x, y,
// z.
InstanceTransform transform(float px, float py, float pz, float rx, float ry, float rz, float sx,
                            float sy, float sz)
{
    InstanceTransform t = {{px, py, pz}, {rx, ry, rz}, {sx, sy, sz}};
    return t;
}

/* A list as draw_scene makes it: malloc'd list and transforms. */
InstanceList *make_list(const std::vector<InstanceTransform> &items)
{
    InstanceList *list = (InstanceList *)malloc(sizeof(InstanceList));
    list->count = (uint32_t)items.size();
    // The extra byte keeps the request above zero for an empty list, since malloc(0) may return
    // NULL and would then look like a failed or emptied list.
    list->transforms = (InstanceTransform *)malloc(items.size() * sizeof(InstanceTransform) + 1);
    // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (!items.empty())
        memcpy(list->transforms, items.data(), items.size() * sizeof(InstanceTransform));
    return list;
}

// Also takes a list whose transforms are NULL, as empty results are, because free(NULL) does
// nothing.
void free_list(InstanceList *list)
{
    free(list->transforms);
    free(list);
}

// Compares floats exactly, with no tolerance, so an expected value must be computed with the same
// single-precision steps as the result. The index only labels a failure.
void expect_transform(const InstanceTransform &got, const InstanceTransform &want, size_t index)
{
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(got.position[k], want.position[k]) << "instance " << index << " position " << k;
        EXPECT_EQ(got.rotation[k], want.rotation[k]) << "instance " << index << " rotation " << k;
        EXPECT_EQ(got.scale[k], want.scale[k]) << "instance " << index << " scale " << k;
    }
}

const InstanceTransform identity = transform(0, 0, 0, 0, 0, 0, 1, 1, 1);

TEST(Multiplier, XyzWorkedExample)
{
    // Layout for type 0: v[0..2] are the counts along x, y and z, v[3..5] the position steps,
    // v[6..8] the rotation steps and v[9..11] the scale steps. Here 2 * 1 * 3 gives 6 instances,
    // 10 apart in x and 5 apart in z, and the second x column is 0.5 wider.
    float v[12] = {2, 1, 3, 10, 0, 5, 0, 0, 0, 0.5f, 0, 0};
    // The input list is handed over to the call: the tests keep no claim on it and free only what
    // comes back, which can be the same list.
    InstanceList *out = apply_multiplier(make_list({identity}), 0, v);
    ASSERT_EQ(out->count, 6u);
    InstanceTransform want[] = {
        transform(0, 0, 0, 0, 0, 0, 1, 1, 1),   transform(0, 0, 5, 0, 0, 0, 1, 1, 1),
        transform(0, 0, 10, 0, 0, 0, 1, 1, 1),  transform(10, 0, 0, 0, 0, 0, 1.5f, 1, 1),
        transform(10, 0, 5, 0, 0, 0, 1.5f, 1, 1), transform(10, 0, 10, 0, 0, 0, 1.5f, 1, 1),
    };
    for (size_t i = 0; i < 6; i++)
        expect_transform(out->transforms[i], want[i], i);
    free_list(out);
}

TEST(Multiplier, XyzStepsEachAxisByItsOwnIndex)
{
    // Every step differs, so a step applied to the wrong axis or driven by the wrong index shows
    // up as a wrong number.
    float v[12] = {2, 3, 4, 1, 2, 3, 10, 20, 30, 0.25f, 0.5f, 0.75f};
    InstanceTransform base = transform(100, 200, 300, 1, 2, 3, 4, 5, 6);
    InstanceList *out = apply_multiplier(make_list({base}), 0, v);
    ASSERT_EQ(out->count, 24u);
    for (int a = 0; a < 2; a++)
        for (int b = 0; b < 3; b++)
            for (int c = 0; c < 4; c++) {
                // One step in x skips 3 * 4 = 12 entries and one in y skips 4. The last instance,
                // a = 1, b = 2, c = 3, is at 12 + 8 + 3 = 23, with position 101, 204, 309.
                size_t i = (size_t)(a * 12 + b * 4 + c);
                InstanceTransform want = transform(
                    100 + (float)a * 1, 200 + (float)b * 2, 300 + (float)c * 3,
                    1 + (float)a * 10, 2 + (float)b * 20, 3 + (float)c * 30,
                    4 + (float)a * 0.25f, 5 + (float)b * 0.5f, 6 + (float)c * 0.75f);
                expect_transform(out->transforms[i], want, i);
            }
    free_list(out);
}

TEST(Multiplier, XStepsAllNineComponents)
{
    // Layout for type 1: v[0] is the only count, followed by three position, three rotation and
    // three scale steps. All nine are driven by the same copy index.
    float v[10] = {3, 1, 2, 3, 4, 5, 6, 0.1f, 0.2f, 0.3f};
    InstanceTransform a0 = transform(0, 0, 0, 0, 0, 0, 1, 1, 1);
    InstanceTransform b0 = transform(-5, -5, -5, 90, 90, 90, 2, 2, 2);
    InstanceList *out = apply_multiplier(make_list({a0, b0}), 1, v);
    ASSERT_EQ(out->count, 6u);
    const InstanceTransform *src[] = {&a0, &b0};
    for (int i = 0; i < 2; i++)
        for (int a = 0; a < 3; a++) {
            const InstanceTransform &s = *src[i];
            float fa = (float)a;
            InstanceTransform want = transform(
                s.position[0] + fa * v[1], s.position[1] + fa * v[2], s.position[2] + fa * v[3],
                s.rotation[0] + fa * v[4], s.rotation[1] + fa * v[5], s.rotation[2] + fa * v[6],
                s.scale[0] + fa * v[7], s.scale[1] + fa * v[8], s.scale[2] + fa * v[9]);
            // All copies of one input come before those of the next. The second copy of b0 is at 1
            // * 3 + 1 = 4, with position -4, -3, -2 and rotation 94, 95, 96.
            expect_transform(out->transforms[i * 3 + a], want, (size_t)(i * 3 + a));
        }
    free_list(out);
}

TEST(Multiplier, EachInstanceIsOneMultiplyAndAddFromItsInput)
{
    /* 0.7 + 2 * 0.1 in single precision is 0.89999998; stepping by 0.1 twice
     * would give 0.90000004. */
    float v[10] = {3, 0.1f, 0, 0, 0, 0, 0, 0, 0, 0};
    InstanceList *out = apply_multiplier(make_list({transform(0.7f, 0, 0, 0, 0, 0, 0, 0, 0)}), 1, v);
    ASSERT_EQ(out->count, 3u);
    // The two values are neighbouring floats, 2^-24 apart, so a comparison with the usual few
    // units of tolerance could not tell them apart.
    EXPECT_EQ(out->transforms[2].position[0], 0.899999976158142f);
    EXPECT_NE(out->transforms[2].position[0], 0.9000000357627869f);
    free_list(out);
}

TEST(Multiplier, Counts)
{
    // Type 1 rows give only n[0]; the rest are zero. Each count is truncated before the product is
    // taken: 2.9 x 1.99 x 1 gives 2 * 1 * 1 = 2, not 5. The row with 119304648 guards the byte
    // size: at 36 bytes each that is 4294967328, which in 32 bits wraps to 32.
    struct Case {
        int32_t type;
        float n[3];
        uint32_t input_count;
        uint32_t expect;
    } cases[] = {
        {0, {2, 1, 3}, 1, 6},         {0, {2, 1, 3}, 4, 24},      {0, {0, 5, 5}, 1, 0},
        {0, {5, 0, 5}, 1, 0},         {0, {5, 5, 0}, 1, 0},       {0, {3, 3, 3}, 0, 0},
        {0, {2.9f, 1.99f, 1}, 1, 2},  {0, {0.5f, 3, 3}, 1, 0},    {1, {2.9f}, 1, 2},
        {1, {0.5f}, 2, 0},            {1, {7}, 3, 21},            {1, {0}, 3, 0},
        {1, {-0.5f}, 3, 0},           /* truncates to 0 */
        /* not counts: empty instead of a huge or wrapped allocation */
        {1, {-1}, 3, 0},              {1, {-3000000000.0f}, 1, 0}, {1, {NAN}, 1, 0},
        {1, {INFINITY}, 1, 0},        {1, {3000000000.0f}, 1, 0},  {0, {-2, -2, 1}, 1, 0},
        {0, {NAN, 1, 1}, 1, 0},       {0, {1, 1, -INFINITY}, 1, 0},
        {0, {65536, 65536, 1}, 1, 0}, /* product is 2^32 */
        {0, {2, 2, 2}, 0x20000000u, 0}, /* 2^32 instances */
        {0, {2147483520.0f, 2147483520.0f, 0}, 1, 0},
        /* counts, but past what a frame draws: its first instances */
        {1, {2147483520.0f}, 2, FRAME_MAX_INSTANCES},
        {1, {119304648.0f}, 1, FRAME_MAX_INSTANCES},
        {0, {1024, 1024, 1024}, 1, FRAME_MAX_INSTANCES},
        {1, {50000000.0f}, 1, FRAME_MAX_INSTANCES},
        {1, {FRAME_MAX_INSTANCES}, 1, FRAME_MAX_INSTANCES},
        {1, {FRAME_MAX_INSTANCES + 1}, 1, FRAME_MAX_INSTANCES},
        /* no bound of its own below that: a 300 x 300 grid in full */
        {0, {300, 300, 1}, 1, 90000},
        {1, {65537}, 1, 65537},
    };
    for (const Case &c : cases) {
        float v[12] = {c.n[0], c.n[1], c.n[2], 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // For type 1 these slots are position steps, not counts.
        if (c.type == 1)
            v[1] = v[2] = 0;
        /* Huge input lists are described by count only: the expansion never
         * reads them, as their results are empty. */
        InstanceList *in;
        if (c.input_count <= 16) {
            in = make_list(std::vector<InstanceTransform>(c.input_count, identity));
        } else {
            in = make_list({});
            // The count now overstates a block that holds no transforms, so this works only for
            // rows that expect 0. A real list of 0x20000000 transforms would take about 19 GB.
            in->count = c.input_count;
        }
        InstanceList *out = apply_multiplier(in, c.type, v);
        // An empty result is still a list the caller must free.
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->count, c.expect)
            << "type " << c.type << " n " << c.n[0] << "," << c.n[1] << "," << c.n[2]
            << " input " << c.input_count;
        // An empty result may be the input list or another one. Only another one is checked here
        // for having no transforms.
        if (c.expect == 0 && out != in) {
            EXPECT_EQ(out->transforms, nullptr);
        }
        free_list(out);
    }
}

/* What the frame has left bounds the list: its first instances, in order,
 * and never more than a frame draws whatever the caller allows. */
TEST(Multiplier, ALimitKeepsTheFirstInstances)
{
    struct Case {
        float n[3];
        uint32_t limit;
        uint32_t expect;
    } cases[] = {
        {{2, 3, 4}, 24, 24}, {{2, 3, 4}, 1000, 24}, {{2, 3, 4}, 23, 23},
        {{2, 3, 4}, 7, 7},   {{2, 3, 4}, 1, 1},     {{2, 3, 4}, 0, 0},
        {{0, 3, 4}, 5, 0},   {{NAN, 3, 4}, 5, 0},   {{-2, 3, 4}, 5, 0},
        {{3000, 2000, 1}, UINT32_MAX, FRAME_MAX_INSTANCES},
        {{3000, 2000, 1}, FRAME_MAX_INSTANCES + 1, FRAME_MAX_INSTANCES},
    };
    for (const Case &c : cases) {
        // Steps of 1, 10 and 100 put each axis's index on its own scale, so a position reveals
        // which grid cell it came from.
        float v[12] = {c.n[0], c.n[1], c.n[2], 1, 10, 100, 0, 0, 0, 0, 0, 0};
        InstanceList *out = apply_multiplier_within(make_list({identity}), 0, v, c.limit);
        ASSERT_EQ(out->count, c.expect) << c.n[0] << "x" << c.n[1] << "x" << c.n[2] << " within "
                                        << c.limit;
        /* z fastest, then y, then x */
        int ny = (int)c.n[1], nz = (int)c.n[2];
        // 24 covers the whole 2 x 3 x 4 grid and only samples the start of the million-instance
        // results.
        for (uint32_t i = 0; i < out->count && i < 24; i++) {
            // Undoes the grid order: in the 2 x 3 x 4 grid, i = 17 gives a = 17 / 12 = 1, b = 17 /
            // 4 % 3 = 1 and cc = 17 % 4 = 1, so the position is 1, 10, 100.
            int a = (int)i / (ny * nz), b = (int)i / nz % ny, cc = (int)i % nz;
            EXPECT_EQ(out->transforms[i].position[0], (float)a) << i;
            EXPECT_EQ(out->transforms[i].position[1], (float)(b * 10)) << i;
            EXPECT_EQ(out->transforms[i].position[2], (float)(cc * 100)) << i;
        }
        free_list(out);
    }
}

/* Run alone in a fresh process by the test below: the announcement is
 * made once per process. */
TEST(Multiplier, DISABLED_ClampedFrames)
{
    // Several frames in one process are needed, as a single call could not show that later ones
    // stay quiet.
    for (int frame = 0; frame < 3; frame++) {
        float v[12] = {100, 1000, 1000, 1, 2, 3, 0, 0, 0, 0, 0, 0};
        InstanceList *out = apply_multiplier(make_list({identity}), 0, v);
        ASSERT_EQ(out->count, FRAME_MAX_INSTANCES);
        /* Grid order, z fastest: instance 999,999 is at a = 0, b = 999,
         * c = 999. */
        const InstanceTransform &last = out->transforms[out->count - 1];
        EXPECT_EQ(last.position[0], 0.0f);
        EXPECT_EQ(last.position[1], 999 * 2.0f);
        EXPECT_EQ(last.position[2], 999 * 3.0f);
        free_list(out);
    }
}

TEST(Multiplier, ACountPastTheBoundKeepsTheFirstInstancesAndIsAnnouncedOnce)
{
    /* 100,000,000 instances as a curve may drive them: every frame asks
     * again, and only the first call says so. */
    std::string printed;
    // The first argument is the path of this test program, which is started again for just the
    // disabled test.
    ASSERT_TRUE(support_run_test_alone(testing::internal::GetArgvs()[0],
                                       "Multiplier.DISABLED_ClampedFrames", &printed))
        << printed;
    // The number is written out, so this text must change along with FRAME_MAX_INSTANCES.
    const std::string line = "A frame asks for more than 1000000 instances: only the first "
                             "1000000 are drawn.\n";
    size_t at = printed.find(line);
    ASSERT_NE(at, std::string::npos) << printed;
    EXPECT_EQ(printed.find(line, at + 1), std::string::npos) << printed;
    // The first "asks for" in the output must lie inside the expected line, so an earlier
    // announcement in other words fails too.
    EXPECT_EQ(printed.find("asks for"), at + line.find("asks for")) << printed;
}

TEST(Multiplier, UnknownTypesLeaveTheListUnchanged)
{
    for (int32_t type : {-1, 2, 7, 1000}) {
        // The counts are real ones: read as type 0 they would give 2 * 125 = 250 instances and as
        // type 1 they would give 10, so a type wrongly taken for either changes the count.
        float v[32] = {5, 5, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        InstanceList *in = make_list({identity, transform(1, 2, 3, 4, 5, 6, 7, 8, 9)});
        InstanceTransform *items = in->transforms;
        InstanceList *out = apply_multiplier(in, type, v);
        ASSERT_EQ(out, in) << type;
        EXPECT_EQ(out->transforms, items);
        ASSERT_EQ(out->count, 2u);
        expect_transform(out->transforms[1], transform(1, 2, 3, 4, 5, 6, 7, 8, 9), 1);
        free_list(out);
    }
}

/* With the address space capped, a full list cannot be had: the input list
 * comes back emptied instead. */
TEST(Multiplier, OutOfMemoryGivesTheInputListEmptied)
{
#ifdef _WIN32
    GTEST_SKIP() << "the memory in use, which the cap must sit just above, is read from Linux's "
                    "/proc here";
#else
    /* qemu's user mode keeps address-space limits to itself: its own
     * mappings answer to the cap, the program's allocations do not. */
    const char *run = getenv("VARNOLT_RUN");
    if (run && *run)
        GTEST_SKIP() << "address-space limits do not reach a program under an emulator";
    /* Room for less than a full list of FRAME_MAX_INSTANCES (36 MB), which
     * must then come fresh from the system rather than from freed heap. */
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    malloc_trim(0);
    unsigned long pages = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    ASSERT_TRUE(statm != NULL);
    // The first field of statm is the program's total virtual size in pages, which is what an
    // address-space limit is measured against.
    ASSERT_EQ(fscanf(statm, "%lu", &pages), 1);
    fclose(statm);
    // The 1 MB on top leaves room for the small allocations below while the full list cannot fit.
    if (!support_cap_address_space((uint64_t)pages * (uint64_t)sysconf(_SC_PAGESIZE) + (1 << 20)))
        GTEST_SKIP() << "the address space cannot be capped here";
#endif
    // Exactly the bound, so the list is as large as it can get without being cut.
    float v[10] = {(float)FRAME_MAX_INSTANCES, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    InstanceList *in = make_list({identity});
    InstanceList *out = apply_multiplier(in, 1, v);
    // Lifted before the checks: a failing ASSERT returns at once and would leave the cap on for
    // later tests, and failure messages need memory too.
    support_restore_address_space();
    ASSERT_EQ(out, in);
    EXPECT_EQ(out->count, 0u);
    EXPECT_EQ(out->transforms, nullptr);
    free_list(out);
}

TEST(Multiplier, NullListStaysNull)
{
    float v[12] = {1, 1, 1};
    EXPECT_EQ(apply_multiplier(nullptr, 0, v), nullptr);
}

TEST(Multiplier, ChainingMultipliesCountsAndKeepsOrder)
{
    float row[10] = {3, 100, 0, 0, 0, 0, 0, 0, 0, 0};
    float grid[12] = {2, 2, 1, 1, 10, 0, 0, 0, 0, 0, 0, 0};
    InstanceList *list = apply_multiplier(make_list({identity}), 1, row);
    // The first result becomes the second call's input, so each of the 3 row instances grows into
    // its own 2 x 2 grid.
    list = apply_multiplier(list, 0, grid);
    ASSERT_EQ(list->count, 12u);
    for (int r = 0; r < 3; r++)
        for (int a = 0; a < 2; a++)
            for (int b = 0; b < 2; b++) {
                // Row instances stay outermost: r = 2, a = 1, b = 0 is at 8 + 2 + 0 = 10, with x =
                // 201 and y = 0.
                size_t i = (size_t)(r * 4 + a * 2 + b);
                EXPECT_EQ(list->transforms[i].position[0], (float)(r * 100 + a)) << i;
                EXPECT_EQ(list->transforms[i].position[1], (float)(b * 10)) << i;
            }
    free_list(list);
}

TEST(Multiplier, StepsOfZeroCopyTheInput)
{
    float v[12] = {2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Nine different values, so a component copied into the wrong place is noticed.
    InstanceTransform base = transform(1, 2, 3, 4, 5, 6, 7, 8, 9);
    InstanceList *out = apply_multiplier(make_list({base}), 0, v);
    ASSERT_EQ(out->count, 8u);
    for (size_t i = 0; i < 8; i++)
        expect_transform(out->transforms[i], base, i);
    free_list(out);
}

} // namespace
