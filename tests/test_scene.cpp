/* Scene drawing against real OpenGL: which objects are drawn, at which
 * object time, where their instances land, and the arrays they draw from. */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "render_fixture.h"
#include "support.h"

namespace {

// Side of the drawing surface in pixels. One pixel is 1/64 of the 0..1 layer space, which the
// sample counting test uses to size its quad.
const int kSize = 64;

// Builds a new world with one scene and an opaque red material for each test, on a reset GL state.
// The draw helpers do not clear the surface, so tests that draw several cases clear it themselves
// or compare state instead of pixels.
class SceneTest : public ::testing::Test {
protected:
    World w;
    Scene *scene = nullptr;
    Handle red = 0;

    void SetUp() override
    {
        gl_start_state(kSize, kSize);
        // Unit 1 is switched off first and unit 0 last, which leaves unit 0 active for what
        // follows.
        glActiveTextureARB(GL_TEXTURE1_ARB);
        glDisable(GL_TEXTURE_2D);
        glActiveTextureARB(GL_TEXTURE0_ARB);
        glDisable(GL_TEXTURE_2D);
        // While a buffer is bound, GL reads array pointers as offsets into it. Both bindings go
        // back to 0 so that draws from memory read memory.
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        w = world_create();
        scene = (Scene *)world_add(w.scenes, nullptr);
        add_material(&w, 0, 1, 0, 0, 1, &red);
    }

    void TearDown() override { world_destroy(&w); }

    // Draws without a caller's budget. Time is the layer time in the same units as the objects'
    // offsets, and a vbo of 1 asks for the meshes' buffers instead of their memory arrays.
    void draw(uint32_t time, uint8_t vbo = 0)
    {
        draw_scene(scene, w.materials, w.lights, w.proctex, w.curves, w.effects2d, w.meshes,
                   w.bitmaps, w.genmeshes, time, 0.0f, vbo, 0);
    }

    // Draws against the caller's budget and counts what it used off it, so a test can read
    // afterwards what was left.
    void draw_within(uint32_t time, FrameBudget *budget)
    {
        draw_scene_within(scene, w.materials, w.lights, w.proctex, w.curves, w.effects2d,
                          w.meshes, w.bitmaps, w.genmeshes, time, 0.0f, 0, 0, budget);
    }

    // Pixel at (x, y) of the 0..1 layer space (y down).
    Rgba at(float x, float y) { return read_pixel((int)(x * kSize), (int)((1 - y) * kSize)); }
    // Allows 2 steps of rounding per channel. The point is given with y down while GL reads rows
    // from the bottom, so y = 0.25 is read at row 48 of 64.
    bool red_at(float x, float y) { return near_colour(at(x, y), 255, 0, 0, 2); }
    bool black_at(float x, float y) { return near_colour(at(x, y), 0, 0, 0, 2); }
};

// An object is hidden just when its curve gives a value below 1. NaN is not below 1, so it draws,
// and a handle that names no curve counts as having none.
TEST_F(SceneTest, VisibilityCurveBelowOneHidesTheObject)
{
    Handle mesh;
    add_quad(&w, 0, 0, 1, 1, 0, 1, &mesh);
    const struct {
        const char *name;
        bool has_curve;
        float value;
        Handle handle; // when has_curve is false
        bool drawn;
    } cases[] = {
        {"0.999", true, 0.999f, 0, false},
        {"0.0", true, 0.0f, 0, false},
        {"exactly 1.0", true, 1.0f, 0, true},
        {"2.0", true, 2.0f, 0, true},
        {"NaN", true, nanf(""), 0, true},
        {"no curve", false, 0, 0, true},
        {"a handle naming no curve", false, 0, 3000, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the list this way makes the next added object number 0 again. Materials, meshes
        // and curves stay in the world.
        scene->object_count = 0;
        uint32_t o = scene_add_object(scene, OBJECT_MODEL, mesh, red);
        // In the cases without a curve the handle is stored as it is, so 0 and the unused 3000
        // reach the lookup.
        scene->visibility[o] = c.has_curve ? add_constant(&w, c.value) : c.handle;
        // Depth is cleared along with colour, so that a quad from the previous case can neither
        // show nor hide this one.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw(0);
        EXPECT_EQ(c.drawn, red_at(0.5f, 0.5f));
    }
}

// The sum is made in float, truncated toward zero and then taken as unsigned: 10 - 20.5 = -10.5,
// then -10, then 4294967286. A float cannot hold 16777217, so that layer time becomes 16777216
// even with offset 0.
TEST_F(SceneTest, ObjectTimeIsLayerTimePlusOffsetTruncatedAndWrapped)
{
    Handle mesh;
    add_quad(&w, 0, 0, 1, 1, 0, 1, &mesh);
    const struct {
        uint32_t layer_time;
        float offset;
        uint32_t expect;
    } cases[] = {
        {10, 0.7f, 10},
        {10, -20.5f, 4294967286u}, // -10.5 truncates to -10
        {10, -10.0f, 0},
        {10, -10.5f, 0},           // -0.5 truncates to 0
        {5, 0.0f, 5},
        {100, 250.25f, 350},
        {16777217, 0.0f, 16777216}, // the layer time passes through a float
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.layer_time << " + " << c.offset);
        scene->object_count = 0;
        uint32_t o = scene_add_object(scene, OBJECT_MODEL, mesh, 0);
        // New curves for each case, so a cached_time left by an earlier case cannot pass for this
        // one's.
        Handle visibility = add_constant(&w, 1.0f);
        Handle position = add_constant(&w, 0.0f);
        Handle colour = add_constant(&w, 1.0f);
        scene->visibility[o] = visibility;
        scene->time_offset[o] = c.offset;
        scene_set_curve(scene, 0, o, position);
        Handle mh;
        Material *m = add_material(&w, 0, 0, 0, 0, 1, &mh);
        m->value[0].curve = colour;
        // The top bit stands for value 0 and marks it as driven by its curve. Without it the
        // material would have no need to evaluate the curve, and its cached_time would say
        // nothing.
        m->dynamic_mask[0] = 0x80;
        scene->material[o] = mh;
        draw(c.layer_time);
        // Every value of the object saw the same time.
        EXPECT_EQ(c.expect, ((Curve *)pool_get(visibility, w.curves))->cached_time);
        EXPECT_EQ(c.expect, ((Curve *)pool_get(position, w.curves))->cached_time);
        EXPECT_EQ(c.expect, ((Curve *)pool_get(colour, w.curves))->cached_time);
    }
}

// Transform slots 0 to 2 hold the position, 3 to 5 the turns in degrees and 6 to 8 the scale. In
// the first case scaling gives a bar 0.5 by 0.1, the turn stands it up, and the move puts it at y
// 0.25 to 0.75. Turning first would halve its thickness instead and let it reach the outside point
// (0.47, 0.9).
TEST_F(SceneTest, InstanceTransformScalesThenTurnsZYXThenMoves)
{
    // A bar 1 wide and 0.1 high, halved in x.
    Handle mesh;
    add_quad(&w, 0, 0, 1, 0.1f, 0, 1, &mesh);
    const struct {
        const char *name;
        float transform[9];
        float inside[2];
        float outside[2];
    } cases[] = {
        // scale, then z 90: x in [0.4, 0.5], y in [0.25, 0.75]
        {"scale before turn", {0.5f, 0.25f, 0, 0, 0, 90, 0.5f, 1, 1}, {0.42f, 0.5f}, {0.47f, 0.9f}},
        // z 90, then x 180: x in [0.4, 0.5], y in [0, 0.5]
        {"z before x", {0.5f, 0.5f, 0, 180, 0, 90, 0.5f, 1, 1}, {0.45f, 0.25f}, {0.55f, 0.75f}},
        // z 90, then y 180: x in [0.5, 0.6], y in [0.5, 1.0]
        {"z before y", {0.5f, 0.5f, 0, 0, 180, 90, 0.5f, 1, 1}, {0.55f, 0.75f}, {0.45f, 0.25f}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scene->object_count = 0;
        uint32_t o = scene_add_object(scene, OBJECT_MODEL, mesh, red);
        // The table is indexed by slot first and object second, so one object's transform is
        // spread over nine rows.
        for (int j = 0; j < 9; j++)
            scene->transform[j][o].value = c.transform[j];
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw(0);
        EXPECT_TRUE(red_at(c.inside[0], c.inside[1]));
        EXPECT_TRUE(black_at(c.outside[0], c.outside[1]));
    }
}

// The second multiplier works on what the first produced: three copies along x, each then doubled
// along y, six in all. The first count comes from a curve and the rest from stored values, so one
// chain mixes both sources.
TEST_F(SceneTest, MultipliersExpandInstancesInOrder)
{
    Handle mesh;
    add_quad(&w, 0, 0, 0.2f, 0.2f, 0, 1, &mesh);
    uint32_t o = scene_add_object(scene, OBJECT_MODEL, mesh, red);
    scene->multiplier_count[o] = 2;
    Multiplier *row = &scene->multiplier[o][0];
    row->type = 1; // X Multiplier: three along x
    row->value[0].curve = add_constant(&w, 3.0f);
    // Marks value 0 as curve-driven. The step in value 1 has no bit set and is read from the
    // stored number.
    row->mask[0] = 0x80;
    row->value[1].value = 0.3f; // position x step
    Multiplier *grid = &scene->multiplier[o][1];
    grid->type = 0; // 1 x 2 x 1, y step 0.5
    grid->value[0].value = 1;
    grid->value[1].value = 2;
    grid->value[2].value = 1;
    grid->value[4].value = 0.5f;
    draw(0);
    // Centres of the 0.2 wide squares. The black points below lie in the gap between 0.2 and 0.3,
    // past the last square's edge at 0.8, and between the rows at 0.2 and 0.5.
    const float xs[3] = {0.1f, 0.4f, 0.7f}, ys[2] = {0.1f, 0.6f};
    for (float x : xs)
        for (float y : ys)
            EXPECT_TRUE(red_at(x, y)) << x << " " << y;
    EXPECT_TRUE(black_at(0.25f, 0.1f));
    EXPECT_TRUE(black_at(0.95f, 0.1f));
    EXPECT_TRUE(black_at(0.1f, 0.35f));
}

/* A frame's instances past what it has left, or past the vertices it has
 * left, are not drawn: objects in order, the instances of each in
 * multiplier order, and what is drawn counted off both. */
TEST_F(SceneTest, InstancesPastWhatTheFrameHasLeftAreCut)
{
    // Whole instances are cut, not triangles. 29 indices pay for four instances (24) and the 5
    // over stay unspent. With both bounds set the tighter one decides: 42 indices would allow 7
    // instances, but 5 are left, so the rows get 4 and 1.
    Handle mesh; /* 6 indices an instance */
    add_quad(&w, 0, 0, 0.1f, 0.1f, 0, 1, &mesh);
    Handle four = add_constant(&w, 4.0f);
    const struct {
        const char *name;
        int counts[3]; /* per object, in rows 0, 1, 2: instances along x; 0: no multiplier */
        bool from_curve;
        uint32_t left;
        uint32_t indices_left;
        int drawn[3];
    } cases[] = {
        {"all fit", {4, 3, 0}, false, 100, 1000, {4, 3, 1}},
        {"exactly", {4, 3, 0}, false, 8, 48, {4, 3, 1}},
        {"cut inside the second object", {4, 3, 0}, false, 6, 1000, {4, 2, 0}},
        {"cut inside the first", {4, 3, 0}, false, 2, 1000, {2, 0, 0}},
        {"an object without multipliers", {0, 0, 4}, false, 1, 1000, {1, 0, 0}},
        {"nothing left", {4, 0, 4}, false, 0, 1000, {0, 0, 0}},
        {"counts from a curve", {4, 4, 4}, true, 10, 1000, {4, 4, 2}},
        {"vertices cut inside the second object", {4, 3, 0}, false, 100, 36, {4, 2, 0}},
        {"vertices for part of an instance", {4, 3, 0}, false, 100, 29, {4, 0, 0}},
        {"counts from a curve, cut by vertices", {4, 4, 4}, true, 100, 47, {4, 3, 0}},
        {"no vertices left", {4, 3, 0}, false, 100, 5, {0, 0, 0}},
        {"both bounds, the instances first", {4, 3, 0}, false, 5, 42, {4, 1, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scene->object_count = 0;
        for (int r = 0; r < 3; r++) {
            uint32_t o = scene_add_object(scene, OBJECT_MODEL, mesh, red);
            scene->transform[1][o].value = 0.25f * (float)r;
            // A count of 0 here means no multiplier at all, which draws the object once, unlike a
            // multiplier whose count is 0.
            scene->multiplier_count[o] = c.counts[r] ? 1 : 0;
            Multiplier *m = &scene->multiplier[o][0];
            // Object slots are used again from case to case, so the curve and mask of a
            // curve-driven case must not stay behind in a static one.
            memset(m, 0, sizeof *m);
            m->type = 1;
            if (c.from_curve) {
                m->value[0].curve = four;
                m->mask[0] = 0x80;
            } else {
                m->value[0].value = (float)c.counts[r];
            }
            m->value[1].value = 0.125f; /* position x step */
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Starting from a full budget leaves the effect pixels ample, so the two fields set below
        // are the limits under test.
        FrameBudget budget = frame_budget_full();
        budget.instances_left = c.left;
        budget.indices_left = c.indices_left;
        draw_within(0, &budget);
        uint32_t drawn = 0;
        for (int r = 0; r < 3; r++) {
            // Probes one column more than the largest count of 4, so an instance too many would
            // show. The points are the centres of quads 0.1 wide at steps of 0.125.
            for (int a = 0; a < 5; a++)
                EXPECT_EQ(red_at(0.125f * (float)a + 0.05f, 0.25f * (float)r + 0.05f),
                          a < c.drawn[r])
                    << "row " << r << " instance " << a;
            drawn += (uint32_t)c.drawn[r];
        }
        // What is charged is what was drawn, not what was asked for: six instances out of 1000
        // indices leave 964.
        EXPECT_EQ(budget.instances_left, c.left - drawn);
        EXPECT_EQ(budget.indices_left, c.indices_left - 6 * drawn);
    }
}

/* The load check's count against the real thing: for chains of static and
 * curve-driven counts (the curves at 1) of every kind, what a frame draws,
 * counted in samples of a one-pixel quad, is what the check counts, and
 * never more. */
TEST_F(SceneTest, StaticCountMatchesWhatIsDrawn)
{
    Handle mesh;
    // Less than a pixel on both sides but large enough to cover the centre of the first one, so an
    // instance passes exactly one sample and the query result is the number of instances.
    add_quad(&w, 0, 0, 0.9f / kSize, 0.6f / kSize, 0, 1, &mesh);
    Handle one = add_constant(&w, 1.0f);
    // Entries 1 to 6 are the small counts picked most often. The others try the conversion from
    // float to a count: zero, negatives, NaN, infinity and values around and above integer limits.
    const float values[] = {0,  0.5f, 1, 1.5f, 2, 2.9f, 3,     7,        -0.5f, -1,
                            -3, NAN,  INFINITY, 3e9f, 65536, 1e5f, 2147483648.0f, 4};
    // 0 and 1 are listed twice so that chains lean towards the two kinds the other tests use, with
    // 2 and -1 mixed in.
    const int32_t types[] = {0, 1, 1, 0, 2, -1};
    // A small generator of its own instead of rand(), so a trial number names the same scene with
    // any C library. The shift drops the low bits, which repeat after short cycles in such a
    // generator.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    GLuint query;
    glGenQueries(1, &query);
    int drawn_cases = 0;
    for (int trial = 0; trial < 400; trial++) {
        scene->object_count = 0;
        uint32_t objects = 1 + next(3);
        for (uint32_t k = 0; k < objects; k++) {
            uint32_t o = scene_add_object(scene, OBJECT_MODEL, mesh, red);
            // The + 1 makes the full chain length possible as well as 0, which stands for a plain
            // single instance.
            scene->multiplier_count[o] = (uint8_t)next(OBJECT_MAX_MULTIPLIERS + 1);
            for (uint8_t m = 0; m < scene->multiplier_count[o]; m++) {
                Multiplier *mp = &scene->multiplier[o][m];
                memset(mp, 0, sizeof *mp);
                mp->type = types[next(sizeof types / sizeof types[0])];
                /* The counts; every step stays 0, so all instances land on
                 * the one pixel. */
                for (int v = 0; v < (mp->type == 1 ? 1 : 3); v++) {
                    if (next(4) == 0) {
                        // Bit 0x80 belongs to value 0, 0x40 to value 1 and 0x20 to value 2. The
                        // stored value is left at 0 here, so a count of 1 must come from the
                        // curve.
                        mp->value[v].curve = one;
                        mp->mask[0] |= (uint8_t)(0x80u >> v);
                    } else {
                        /* mostly small counts, so that most chains are drawn */
                        uint32_t pick = next(3) ? 1 + next(6) : next(sizeof values / sizeof values[0]);
                        mp->value[v].value = values[pick];
                    }
                }
            }
        }
        // Taken before the draw from the scene's stored data, without a time, so it can be
        // compared with what the frame then does.
        SceneDemand demand = scene_static_demand(scene, w.meshes, w.genmeshes);
        // The limit of 20000 below keeps a trial far under the frame's own bounds. At 6 indices an
        // instance it needs at most 120000, so the budget cuts nothing and the counts can be
        // compared directly.
        double counted = demand.instances;
        if (counted > 20000)
            continue; /* refused at load, or too long to draw here */
        ASSERT_EQ(demand.indices, 6 * counted)
            << "trial " << trial;
        glBeginQuery(GL_SAMPLES_PASSED, query);
        // The budget is made inside the query, which must enclose the whole draw and nothing else
        // that passes samples.
        FrameBudget budget = frame_budget_full();
        draw_within(0, &budget);
        uint32_t left = budget.instances_left;
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint samples = 0;
        // Asking for the result waits until GL has finished the draw, so no polling is needed.
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
        ASSERT_EQ((double)samples, counted) << "trial " << trial;
        // The draw's own accounting must agree with the samples GL counted, first in instances and
        // then in indices.
        ASSERT_EQ(FRAME_MAX_INSTANCES - left, samples) << "trial " << trial;
        ASSERT_EQ(FRAME_MAX_INDICES - budget.indices_left, 6 * samples) << "trial " << trial;
        // Trials with no instance or a single one prove little. They are left out of this tally,
        // and the check after the loop wants more than 100 of the rest.
        drawn_cases += samples > 1;
    }
    glDeleteQueries(1, &query);
    /* The draws were not all trivial. */
    EXPECT_GT(drawn_cases, 100);
}

/* Objects at their own times each render the effect again, while the
 * frame has pixels left for it; past them the texture keeps the last image
 * it was given and its time, so a later frame brings it up to date. */
TEST_F(SceneTest, EffectFramesPastWhatTheFrameHasLeftKeepTheLastImage)
{
    // The five objects share one effect, and at layer time 100 they see 100, 110, 120, 130 and
    // 140. The expected texel equals the local time of the last render, so it tells which object
    // got through. An 8 x 8 render costs 64 pixels: 202 pay for three, end at 120 and leave 10.
    Handle material;
    Effect2DTexture *e = add_test_effect(&w, &material);
    Handle mesh;
    add_quad(&w, 0, 0, 0.1f, 0.1f, 0, 1, &mesh);
    for (int k = 0; k < 5; k++) {
        uint32_t o = scene_add_object(scene, OBJECT_MODEL, mesh, material);
        scene->time_offset[o] = 10.0f * (float)k;
    }
    const struct {
        const char *name;
        uint32_t pixels_left;
        int texel;            /* 200: the image from before the frame */
        uint32_t last_update; /* local time of the last frame rendered */
        uint32_t left_after;
    } cases[] = {
        {"room for all five", 5 * 64, 140, 140, 0},
        {"room for three", 3 * 64 + 10, 120, 120, 10},
        {"room for one", 64, 100, 100, 0},
        {"less than one", 63, 200, 0xffff, 63},
        {"none", 0, 200, 0xffff, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the texture directly with 200, a value none of the local times 100 to 140
        // gives, so an image that was kept can be recognised.
        std::vector<uint8_t> marker(8 * 8 * 3, 200);
        glBindTexture(GL_TEXTURE_2D, e->gl_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, marker.data());
        // A time that none of the objects has, so the first one finds the texture out of date in
        // each case.
        e->last_update_time = 0xffff;
        FrameBudget budget = frame_budget_full();
        budget.effect_pixels_left = c.pixels_left;
        draw_within(100, &budget);
        EXPECT_EQ(first_texel(e), c.texel);
        EXPECT_EQ(e->last_update_time, c.last_update);
        EXPECT_EQ(budget.effect_pixels_left, c.left_after);
    }
    /* A whole frame's budget, then a frame of its own: every object renders
     * again, and outside a frame nothing is bounded. */
    draw(200);
    // At layer time 200 the last object sees 240. Reaching it shows that the exhausted budgets of
    // the cases above do not carry over.
    EXPECT_EQ(e->last_update_time, 240u);
    EXPECT_EQ(first_texel(e), 240);
    // The pointer is null again once the scene is drawn. The apply_material call below therefore
    // runs outside a frame and renders at 250 with no limit.
    EXPECT_EQ(current_frame_budget, nullptr);
    apply_material(material, w.materials, w.lights, w.proctex, w.curves, w.effects2d, w.bitmaps,
                   250, 0.0f, 0, 0);
    EXPECT_EQ(first_texel(e), 250);
}

/* Run alone in a fresh process by the test below: each cut is said once per
 * process. */
TEST_F(SceneTest, DISABLED_FramesPastEveryBound)
{
    Handle material;
    add_test_effect(&w, &material);
    Handle mesh;
    add_quad(&w, 0, 0, 0.1f, 0.1f, 0, 1, &mesh);
    // Three objects of 3000000 instances at 6 indices each. A single one already passes both the
    // instance and the vertex bound.
    Handle many = add_constant(&w, 3000000.0f);
    for (int k = 0; k < 3; k++) {
        uint32_t o = scene_add_object(scene, OBJECT_MODEL, mesh, material);
        // Different local times make the shared effect due again for the next object, so a budget
        // of 64 pixels runs out after one render.
        scene->time_offset[o] = (float)k;
        scene->multiplier_count[o] = 1;
        scene->multiplier[o][0].type = 1;
        scene->multiplier[o][0].value[0].curve = many;
        scene->multiplier[o][0].mask[0] = 0x80;
    }
    // Two frames, so that a message printed per frame and not per process would appear twice.
    for (int frame = 0; frame < 2; frame++) {
        /* The vertices first: the list is never built past them. */
        FrameBudget budget = frame_budget_full();
        // Lifts the instance bound so that the vertices do the cutting. The second half of the
        // loop does the reverse.
        budget.instances_left = UINT32_MAX;
        budget.effect_pixels_left = 64;
        draw_within(10 * (uint32_t)frame, &budget);
        // What remains is too little for one more instance. A bound of 8000000 would leave 2 after
        // 1333333 instances.
        EXPECT_EQ(budget.indices_left, FRAME_MAX_INDICES % 6);
        budget = frame_budget_full();
        budget.indices_left = UINT32_MAX;
        draw_within(10 * (uint32_t)frame, &budget);
        EXPECT_EQ(budget.instances_left, 0u);
    }
}

// Starts this same executable again for the disabled test above. Messages said once per process
// could already have been used up by other tests in this one.
TEST_F(SceneTest, EachBoundACutFrameMeetsIsSaidOnce)
{
    std::string printed;
    ASSERT_TRUE(support_run_test_alone(testing::internal::GetArgvs()[0],
                                       "SceneTest.DISABLED_FramesPastEveryBound", &printed))
        << printed;
    for (std::string line :
         {"A frame asks for more than 8000000 vertices: only the instances within them are "
          "drawn.\n",
          "A frame asks for more than 16777216 pixels of 2D effects: the textures past them "
          "keep their last image.\n",
          "A frame asks for more than 1000000 instances: only the first 1000000 are drawn.\n"}) {
        // Found once, then searched for again from the next character on, so both a missing and a
        // repeated line fail.
        size_t at = printed.find(line);
        ASSERT_NE(at, std::string::npos) << line << printed;
        EXPECT_EQ(printed.find(line, at + 1), std::string::npos) << line << printed;
    }
    // Counts the shared phrase over the whole output, which also catches a fourth message worded
    // differently from the three above.
    size_t lines = 0;
    for (size_t at = printed.find("asks for"); at != std::string::npos;
         at = printed.find("asks for", at + 1))
        lines++;
    EXPECT_EQ(lines, 3u) << printed;
}

// 4 x 0 x 4 gives no instances. The current colour tells whether the material was applied: white
// before the draw already has blue 1, so it is the alpha going from 1 to 0.5 that shows it.
TEST_F(SceneTest, EmptyInstanceListStillAppliesTheMaterial)
{
    Handle mesh;
    add_quad(&w, 0, 0, 1, 1, 0, 1, &mesh);
    Handle blue;
    add_material(&w, 0, 0, 0, 1, 0.5f, &blue);
    uint32_t o = scene_add_object(scene, OBJECT_MODEL, mesh, blue);
    scene->multiplier_count[o] = 1;
    scene->multiplier[o][0].type = 0;
    scene->multiplier[o][0].value[0].value = 4;
    scene->multiplier[o][0].value[1].value = 0; // no rows
    scene->multiplier[o][0].value[2].value = 4;
    glColor4f(1, 1, 1, 1);
    draw(0);
    EXPECT_TRUE(black_at(0.5f, 0.5f));
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(1.0f, colour[2]);
    EXPECT_FLOAT_EQ(0.5f, colour[3]);
    // The arrays must be off again even though there was no instance to draw from them.
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
}

// Sets a grey colour, an enabled vertex array and a disabled depth test, then expects all three to
// survive. A skipped object must be passed over before its material or arrays are touched, or the
// green of 1 would replace the 0.25.
TEST_F(SceneTest, SkippedObjectsChangeNoState)
{
    Handle mesh;
    add_quad(&w, 0, 0, 1, 1, 0, 1, &mesh);
    Handle green;
    add_material(&w, 0, 0, 1, 0, 1, &green);
    const struct {
        const char *name;
        uint8_t kind;
        Handle object;
        float visibility; // < 0: none
    } cases[] = {
        {"kind 2", 2, mesh, -1},
        {"mesh handle naming no mesh", OBJECT_MODEL, 77, -1},
        {"mesh handle 0", OBJECT_MODEL, 0, -1},
        {"genmesh handle naming no genmesh", OBJECT_GENMESH, 5, -1},
        {"hidden", OBJECT_MODEL, mesh, 0.5f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scene->object_count = 0;
        uint32_t o = scene_add_object(scene, c.kind, c.object, green);
        // A negative entry in the table leaves the object without a visibility curve, so the skip
        // must come from its kind or handle.
        if (c.visibility >= 0)
            scene->visibility[o] = add_constant(&w, c.visibility);
        glColor4f(0.25f, 0.25f, 0.25f, 1);
        glEnableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_DEPTH_TEST);
        glClear(GL_COLOR_BUFFER_BIT);
        draw(0);
        float colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_FLOAT_EQ(0.25f, colour[1]);
        EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_TRUE(black_at(0.5f, 0.5f));
        // Put back before the next case, which builds its object and curve with the array off.
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    // An empty scene: nothing at all.
    scene->object_count = 0;
    glColor4f(0.25f, 0.25f, 0.25f, 1);
    draw(0);
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(0.25f, colour[1]);
}

// A mesh's second set is used just when uv_sets is exactly 2. The values 0 and 3 fall back to the
// first set as 1 does. This is checked through the recorded current arrays: buffer names when
// drawing from buffers, memory pointers otherwise.
TEST_F(SceneTest, SecondCoordinateSetFallsBackToTheFirst)
{
    const struct {
        uint8_t uv_sets;
        bool own_second;
    } cases[] = {{1, false}, {2, true}, {3, false}, {0, false}};
    for (const auto &c : cases) {
        for (uint8_t vbo = 0; vbo <= 1; vbo++) {
            SCOPED_TRACE(testing::Message() << "uv_sets " << int(c.uv_sets) << " vbo " << int(vbo));
            Handle mh;
            Mesh *mesh = add_quad(&w, 0, 0, 1, 1, 0, c.uv_sets, &mh);
            // Made in the memory pass too, so having buffers is not enough to draw from them: the
            // vbo argument decides.
            mesh_make_buffers(mesh);
            scene->object_count = 0;
            scene_add_object(scene, OBJECT_MODEL, mh, red);
            draw(0, vbo);
            if (vbo) {
                EXPECT_EQ(mesh->vbo_uv1, current_texcoords1_vbo);
                EXPECT_EQ(c.own_second ? mesh->vbo_uv2 : mesh->vbo_uv1, current_texcoords2_vbo);
                // The index buffer is still bound after the draw, so its binding can be read
                // straight from GL.
                EXPECT_EQ((GLint)mesh->vbo_indices, [] {
                    GLint v;
                    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &v);
                    return v;
                }());
            } else {
                EXPECT_EQ(mesh->uv1, current_texcoords1);
                EXPECT_EQ(c.own_second ? mesh->uv2 : mesh->uv1, current_texcoords2);
            }
            EXPECT_TRUE(red_at(0.5f, 0.5f));
            // Unbinds what the buffer pass left, or the next memory pass would start with its
            // pointers taken as offsets.
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
            glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        }
    }
}

// The model leaves its buffers bound, and the genmesh has its arrays in memory. Unless both
// bindings return to 0 in between, GL would read the genmesh's pointers as offsets into the
// model's buffers.
TEST_F(SceneTest, GenmeshAfterABufferModelDrawsFromMemory)
{
    Handle model;
    Mesh *m = add_quad(&w, 0, 0, 0.5f, 1, 0, 1, &model);
    mesh_make_buffers(m);
    Handle gh;
    GenmeshObject *g = (GenmeshObject *)world_add(w.genmeshes, &gh);
    // The record keeps the address of this cell, and the world is destroyed in TearDown after the
    // test body has returned. Static storage keeps that address valid until then.
    static void *cell = nullptr;
    g->type = 0;
    g->state_cell = &cell;
    create_genmesh(0, g->state_cell, &g->mesh);
    g->param_curve[0] = 0; // no time curve: a flat surface
    Handle green;
    add_material(&w, 0, 0, 1, 0, 1, &green);
    // A 29 x 29 grid at y = 0, laid into the right half of the layer.
    scene_add_object(scene, OBJECT_MODEL, model, red);
    uint32_t o = scene_add_object(scene, OBJECT_GENMESH, gh, green);
    scene->transform[0][o].value = 0.5f;
    // Turning by -90 about x carries the grid's z direction onto y, which stands the flat surface
    // up to face the view. The scales then bring 29 units to 0.5 in width and 1 in height, and the
    // x position moves it to the right half.
    scene->transform[3][o].value = -90.0f;
    scene->transform[6][o].value = 0.5f / 29.0f;
    scene->transform[8][o].value = 1.0f / 29.0f;

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw(0, 1);
    EXPECT_TRUE(red_at(0.25f, 0.5f));
    EXPECT_TRUE(near_colour(at(0.75f, 0.5f), 0, 255, 0, 2));
    GLint array = -1, element = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element);
    EXPECT_EQ(0, array);
    EXPECT_EQ(0, element);
    // The recorded texture coordinates must be the genmesh's own memory arrays, not something kept
    // from the model drawn before it.
    EXPECT_EQ(g->mesh.uv1, current_texcoords1);
    EXPECT_EQ(g->mesh.uv2, current_texcoords2);

    // A water type without a surface draws nothing.
    Handle empty;
    GenmeshObject *c = (GenmeshObject *)world_add(w.genmeshes, &empty);
    static void *other_cell = nullptr;
    c->type = 1;
    c->state_cell = &other_cell;
    create_genmesh(1, c->state_cell, &c->mesh);
    // Same object, transform and material with another genmesh, so the right half going black can
    // be put down to the missing surface. The model on the left must still draw.
    scene->object[o] = empty;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw(0, 1);
    EXPECT_TRUE(red_at(0.25f, 0.5f));
    EXPECT_TRUE(black_at(0.75f, 0.5f));
}

// Starts from a shifted matrix instead of the identity, so both a leftover object transform and a
// reset to identity would show as a difference.
TEST_F(SceneTest, ArraysOffAndCameraKeptAfterTheScene)
{
    Handle mesh;
    add_quad(&w, 0, 0, 0.2f, 0.2f, 0, 1, &mesh);
    uint32_t o = scene_add_object(scene, OBJECT_MODEL, mesh, red);
    scene->transform[0][o].value = 0.3f;
    scene->transform[5][o].value = 30.0f;
    glLoadIdentity();
    glTranslatef(0.1f, 0.2f, 0.0f);
    float before[16], after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    draw(0);
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    for (int k = 0; k < 16; k++)
        EXPECT_FLOAT_EQ(before[k], after[k]) << k;
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    glLoadIdentity();
}

// Both objects use the same mesh with no transform, so they lie at equal depth and the later one
// must still pass the depth test. Half green over red gives 0.5 x 255 in each of the two channels,
// about 128.
TEST_F(SceneTest, LaterObjectsBlendOverEarlierOnes)
{
    Handle mesh;
    add_quad(&w, 0, 0, 1, 1, 0, 1, &mesh);
    Handle half_green;
    add_material(&w, 0, 0, 1, 0, 0.5f, &half_green);
    scene_add_object(scene, OBJECT_MODEL, mesh, red);
    scene_add_object(scene, OBJECT_MODEL, mesh, half_green);
    draw(0);
    EXPECT_TRUE(near_colour(at(0.5f, 0.5f), 128, 128, 0, 2));
}

} // namespace
