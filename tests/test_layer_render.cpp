/* Layer rendering against real OpenGL: current layers and local times, the
 * count of tracks drawn, render-to-texture targets, camera and projection. */
#include <gtest/gtest.h>
#include <math.h>

#include "render_fixture.h"

namespace {

// 128 x 96 matches the default 4:3 aspect of render. It is also larger than the biggest target
// used here, 32 x 32, so pixels can be read outside the corner a target is drawn in.
const int kWidth = 128;
const int kHeight = 96;

// Each test fills a zeroed timeline through add_layer, calls render at a chosen time, and then
// examines the returned count, GL state, pixels or curve caches. Tests that need a fresh timeline
// replace it in place; TearDown frees whichever one is current.
class LayerRenderTest : public ::testing::Test {
protected:
    World w;
    Timeline *timeline = nullptr;
    // Where each track ends so far, so that the next add_layer continues from there. It must be
    // zeroed whenever the timeline is replaced, or new layers would start at the old end.
    uint32_t track_end[TIMELINE_TRACKS] = {0, 0, 0, 0};
    Handle full_quad = 0;
    Handle right_quad = 0;

    void SetUp() override
    {
        gl_start_state(kWidth, kHeight);
        glActiveTextureARB(GL_TEXTURE1_ARB);
        glDisable(GL_TEXTURE_2D);
        // Unit 0 is handled last so that it stays active: the texture binds and readbacks in the
        // tests act on the active unit.
        glActiveTextureARB(GL_TEXTURE0_ARB);
        glDisable(GL_TEXTURE_2D);
        w = world_create();
        // Zeroed memory means no layers, and handle 0 in every scene and curve slot, which the
        // tests use for none.
        timeline = (Timeline *)calloc(1, sizeof(Timeline));
        add_quad(&w, 0, 0, 1, 1, 0, 1, &full_quad);
        add_quad(&w, 0.5f, 0, 1, 1, 0, 1, &right_quad);
    }

    void TearDown() override
    {
        free(timeline);
        world_destroy(&w);
    }

    // Appends a layer to track n (1 to 4) and registers its span.
    uint32_t add_layer(int n, uint32_t gap, uint32_t length, uint32_t kind, Handle scene,
                       float target = 0.0f, uint32_t offset = 0)
    {
        // Tracks are numbered from 1 here and in the index call, but stored from 0.
        LayerTrack *t = &timeline->track[n - 1];
        uint32_t i = t->layer_count++;
        t->scene[i] = scene;
        t->space_before[i] = gap;
        t->length[i] = length;
        t->offset[i] = offset;
        t->type[i] = kind;
        // The render target's bitmap handle travels as a float in the layer's first value.
        t->value[i][0] = target;
        // The registered span includes the gap. After a track end of 380, a gap of 30 and a length
        // of 100 register 380 to 510, though the layer itself only begins at 410.
        uint32_t start = track_end[n - 1];
        track_end[n - 1] = start + gap + length;
        index_layer_times(start, track_end[n - 1], i, (uint8_t)n, timeline);
        return i;
    }

    // A scene of one quad under an untextured colour.
    Handle colour_scene(int r, int g, int b, Handle mesh = 0)
    {
        Handle mh, sh;
        // Dividing by 255 lets a colour given in bytes be compared with the same byte values when
        // read back.
        add_material(&w, 0, r / 255.0f, g / 255.0f, b / 255.0f, 1, &mh);
        Scene *s = (Scene *)world_add(w.scenes, &sh);
        // Mesh 0 selects the full quad. Materials and scenes stay in the world until TearDown,
        // even when a test replaces its timeline.
        scene_add_object(s, OBJECT_MODEL, mesh ? mesh : full_quad, mh);
        return sh;
    }

    // Fixes the pools and the window size so that tests vary only time and aspect. The result is
    // the number of tracks whose current layer drew a scene.
    uint32_t render(uint32_t time, float aspect = 4.0f / 3.0f)
    {
        return render_layers(timeline, w.scenes, w.materials, w.lights, w.proctex, w.curves,
                             w.effects2d, w.meshes, w.bitmaps, w.genmeshes, time, kWidth,
                             kHeight, aspect, 0, 0);
    }

    void clear_frame()
    {
        // A render that ends with a target still active leaves the viewport at the target's size,
        // so the whole window is restored before the next case.
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
};

// GL fills in x, y, width and height, so the size is in v[2] and v[3].
void viewport(GLint v[4]) { glGetIntegerv(GL_VIEWPORT, v); }

// ---------------------------------------------------------------------------
// Tracks drawn

TEST_F(LayerRenderTest, TrackOneWithoutLayersDrawsNothingAndTouchesNoState)
{
    // Tracks 2 and 3 have drawable layers at time 100, so the count of 0 can only come from track
    // 1 being empty.
    add_layer(2, 0, 1000, 0, colour_scene(255, 0, 0));
    add_layer(3, 0, 1000, 0, colour_scene(255, 0, 0));
    // Unusual viewport, clear colour and matrix mode: the checks below would notice if the
    // viewport or the mode had been set on the way out.
    glViewport(1, 2, 3, 4);
    glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
    glMatrixMode(GL_TEXTURE);
    EXPECT_EQ(0u, render(100));
    GLint v[4];
    viewport(v);
    EXPECT_EQ(1, v[0]);
    EXPECT_EQ(4, v[3]);
    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(GL_TEXTURE, mode);
    glMatrixMode(GL_MODELVIEW);
}

// A gap in track 1 only removes that track from the count, unlike a track 1 with no layers at all,
// which stops the whole render. At 150 the other three still draw; at 520 only tracks 3 and 4,
// ending at 600 and 700, remain.
TEST_F(LayerRenderTest, CountsTracksWhoseCurrentLayerDrewAScene)
{
    const struct {
        const char *name;
        uint32_t time;
        uint32_t expect;
    } cases[] = {
        {"all four drawing", 50, 4},
        {"track 1 in its gap, the others draw", 150, 3},
        {"track 2 on a layer without a scene", 250, 3},
        {"track 3 on a scene handle naming no scene", 350, 3},
        {"tracks 1 and 2 past their ends", 520, 2},
        {"every track past its end", 800, 0},
    };
    Handle s = colour_scene(255, 0, 0);
    // Track 1: 0-100, then a gap to 200 and a layer to 500.
    add_layer(1, 0, 100, 0, s);
    add_layer(1, 100, 300, 0, s);
    // Track 2: 0-200 a scene, 200-300 none, 300-500 a scene.
    add_layer(2, 0, 200, 0, s);
    add_layer(2, 0, 100, 0, 0);
    add_layer(2, 0, 200, 0, s);
    // Track 3: 0-300 a scene, 300-400 a handle naming nothing, 400-600 a scene.
    add_layer(3, 0, 300, 0, s);
    // A handle that names nothing is treated like no scene: the track is left out and the others
    // go on.
    add_layer(3, 0, 100, 0, 999);
    add_layer(3, 0, 200, 0, s);
    // Track 4: 0-700.
    add_layer(4, 0, 700, 0, s);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expect, render(c.time));
    }
}

TEST_F(LayerRenderTest, TimesPastTheSlotTableStillFindTheirLayer)
{
    Handle s = colour_scene(255, 0, 0);
    LayerTrack *t = &timeline->track[0];
    // The layers are written directly and not through add_layer, so no slots are registered for
    // them and they must be found by their end times.
    t->layer_count = 2;
    t->scene[0] = s;
    t->scene[1] = s;
    t->end_time[0] = 100;
    t->end_time[1] = 0xfffffff0u; // a span far past 4096 seconds
    const struct {
        uint32_t time;
        // At 100 ticks a second, 409599 is the last time within 4096 seconds and 409600 the first
        // beyond. The end time itself still belongs to the layer; one tick later nothing draws.
        uint32_t expect;
    } cases[] = {{409599, 1}, {409600, 1}, {500000, 1}, {0xfffffff0u, 1}, {0xfffffff1u, 0},
                 {0xffffffffu, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(c.expect, render(c.time));
    }
}

TEST_F(LayerRenderTest, CurrentLayerAndLocalTime)
{
    // The camera's x curve records the local time it was asked for.
    Handle x1 = add_constant(&w, 0), x2 = add_constant(&w, 0), x3 = add_constant(&w, 0);
    // Local time is the offset plus the time since the layer began, not counting its gap. The
    // third layer begins at 380 + 30 = 410, so time 420 gives 5 + 10 = 15.
    uint32_t a = add_layer(1, 0, 250, 0, 0, 0, 7);
    uint32_t b = add_layer(1, 0, 130, 0, 0, 0, 1000);
    uint32_t c = add_layer(1, 30, 100, 0, 0, 0, 5);
    timeline->track[0].posx[a] = x1;
    timeline->track[0].posx[b] = x2;
    timeline->track[0].posx[c] = x3;
    const struct {
        const char *name;
        uint32_t time;
        Handle curve; // 0: no layer drawn
        uint32_t local;
    } cases[] = {
        {"start", 0, x1, 7},
        {"the shared end belongs to the earlier layer", 250, x1, 257},
        {"just after it", 251, x2, 1001},
        {"end of the second layer", 380, x2, 1130},
        {"in the gap", 400, 0, 0},
        {"after the gap", 420, x3, 15},
        {"end of the track", 510, x3, 105},
        {"past the end", 511, 0, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // Clearing all three caches first means that a time found afterwards was written by this
        // render. The layers have no scene, so this also shows that the camera is evaluated
        // without one.
        for (Handle h : {x1, x2, x3})
            ((Curve *)pool_get(h, w.curves))->cached_time = CURVE_NOT_CACHED;
        render(k.time);
        for (Handle h : {x1, x2, x3}) {
            uint32_t cached = ((Curve *)pool_get(h, w.curves))->cached_time;
            // Curves of the other layers must stay uncached. Where the case names curve 0, no
            // handle matches and all three must.
            EXPECT_EQ(h == k.curve ? k.local : CURVE_NOT_CACHED, cached) << h;
        }
    }

    // Spans 0-200 and 200-300: second 2 names the second layer.
    free(timeline);
    timeline = (Timeline *)calloc(1, sizeof(Timeline));
    // The new timeline starts empty, so the track's end must go back to zero with it.
    track_end[0] = 0;
    add_layer(1, 0, 200, 0, 0, 0, 0);
    uint32_t second = add_layer(1, 0, 100, 0, 0, 0, 40);
    timeline->track[0].posx[second] = x2;
    ((Curve *)pool_get(x2, w.curves))->cached_time = CURVE_NOT_CACHED;
    // 200 is a shared end like 250 above, but it falls on a whole second, and there the later
    // layer wins: its local time is 40 + 0.
    render(200);
    EXPECT_EQ(40u, ((Curve *)pool_get(x2, w.curves))->cached_time);
}

// ---------------------------------------------------------------------------
// Render targets

struct TargetLayer {
    // Copied unchanged into the layer's type, except for 99, which makes the test skip the track.
    uint32_t kind;
    int target;     // 0: none, 1: A, 2: B, 3: a handle naming no bitmap
    int colour;     // 0: no scene, 1 red, 2 green, 3 blue
};

// One timeline of up to four layers and the state expected after a single render. Colour numbers
// index the colours table. The linear flags choose between GL_LINEAR and GL_NEAREST for both
// filters of a bitmap.
struct TargetCase {
    const char *name;
    TargetLayer track[4]; // kind 99: the track has no layer
    int expect_a;         // first texel of A afterwards: 0 unchanged (yellow), else colour
    bool a_linear;
    int expect_b;
    bool b_linear;
    int viewport;         // 0: window, 1: A's 16 x 16, 2: B's 8 x 8
    int window;           // colour outside the corner, 0: black
};

// A target that is finished is copied and left with linear filters. One that is switched away from
// is copied too, but keeps nearest filters, as does a bitmap that was never copied to.
TEST_F(LayerRenderTest, RenderTargetsBeginSwitchAndFinish)
{
    const int none = 99;
    // In the link case, track 1 draws red for A and track 2 draws green over it in the same
    // target, so A ends up green. Track 3 finishes the target, and the blue of track 4 reaches the
    // window.
    const TargetCase cases[] = {
        {"begun on track 1, finished by a simple render",
         {{1, 1, 1}, {0, 0, 2}, {none, 0, 0}, {none, 0, 0}}, 1, true, 0, false, 0, 2},
        {"finished on track 2 by a clear-depth layer",
         {{1, 1, 1}, {3, 0, 2}, {none, 0, 0}, {none, 0, 0}}, 1, true, 0, false, 0, 2},
        {"carried over a link and a later clear-depth layer",
         {{4, 1, 1}, {2, 0, 2}, {3, 0, 0}, {0, 0, 3}}, 2, true, 0, false, 0, 3},
        {"switched to a second target, then finished",
         {{1, 1, 1}, {4, 2, 2}, {0, 0, 0}, {none, 0, 0}}, 1, false, 2, true, 0, 0},
        {"left active: nothing copied",
         {{1, 1, 1}, {none, 0, 0}, {none, 0, 0}, {none, 0, 0}}, 0, false, 0, false, 1, 0},
        {"switch to a layer naming no target draws to the window",
         {{1, 1, 1}, {1, 0, 2}, {none, 0, 0}, {none, 0, 0}}, 1, false, 0, false, 0, 2},
        {"track 1 of kind 1 without a target",
         {{1, 0, 1}, {0, 0, 0}, {none, 0, 0}, {none, 0, 0}}, 0, false, 0, false, 0, 1},
        {"track 1 naming no bitmap",
         {{4, 3, 1}, {0, 0, 0}, {none, 0, 0}, {none, 0, 0}}, 0, false, 0, false, 0, 1},
        {"kind 1 on track 2 starts no target",
         {{0, 0, 1}, {1, 1, 2}, {none, 0, 0}, {none, 0, 0}}, 0, false, 0, false, 0, 2},
    };
    const int colours[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (const TargetCase &c : cases) {
        SCOPED_TRACE(c.name);
        free(timeline);
        timeline = (Timeline *)calloc(1, sizeof(Timeline));
        for (uint32_t &e : track_end)
            e = 0;
        // Yellow is none of the three scene colours, so a bitmap that received no copy can be told
        // from one that did.
        Handle a = add_bitmap(&w, 16, 16, 255, 255, 0, 255);
        Handle b = add_bitmap(&w, 8, 8, 255, 255, 0, 255);
        Handle scenes[4] = {0, colour_scene(255, 0, 0), colour_scene(0, 255, 0),
                            colour_scene(0, 0, 255)};
        for (int n = 0; n < 4; n++) {
            const TargetLayer &l = c.track[n];
            if (l.kind == 99)
                continue;
            float target = l.target == 1 ? (float)a : l.target == 2 ? (float)b
                           : l.target == 3 ? 3000.0f : 0.0f;
            // Every layer spans 0 to 1000, so all the tracks present are current at time 500.
            add_layer(n + 1, 0, 1000, l.kind, scenes[l.colour], target);
        }
        clear_frame();
        render(500);

        GLint v[4];
        viewport(v);
        int vw = c.viewport == 1 ? 16 : c.viewport == 2 ? 8 : kWidth;
        int vh = c.viewport == 1 ? 16 : c.viewport == 2 ? 8 : kHeight;
        EXPECT_EQ(vw, v[2]);
        EXPECT_EQ(vh, v[3]);

        const struct {
            Handle h;
            int expect;
            bool linear;
        } checks[2] = {{a, c.expect_a, c.a_linear}, {b, c.expect_b, c.b_linear}};
        for (const auto &k : checks) {
            const BitmapTexture *bt = (const BitmapTexture *)pool_get(k.h, w.bitmaps);
            glBindTexture(GL_TEXTURE_2D, bt->gl_texture);
            // Sized for A, the larger bitmap; B at 8 x 8 fills only the first quarter.
            uint8_t texels[16 * 16 * 4];
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
            const int *e = k.expect ? colours[k.expect] : nullptr;
            // The first and last texels are opposite corners, so a copy that covered only part of
            // the bitmap would be noticed.
            uint32_t last = bt->width * bt->height - 1;
            for (uint32_t texel : {0u, last}) {
                if (e) {
                    EXPECT_EQ(e[0], texels[4 * texel]) << k.h;
                    EXPECT_EQ(e[1], texels[4 * texel + 1]) << k.h;
                    EXPECT_EQ(e[2], texels[4 * texel + 2]) << k.h;
                } else {
                    EXPECT_EQ(255, texels[4 * texel]) << k.h;
                    EXPECT_EQ(255, texels[4 * texel + 1]) << k.h;
                    EXPECT_EQ(0, texels[4 * texel + 2]) << k.h;
                }
            }
            GLint min_filter, mag_filter;
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
            EXPECT_EQ(k.linear ? GL_LINEAR : GL_NEAREST, min_filter) << k.h;
            EXPECT_EQ(k.linear ? GL_LINEAR : GL_NEAREST, mag_filter) << k.h;
        }
        // Pixel (100, 80) lies outside the corner used by either target, so it shows only what was
        // drawn to the window. Colour 0 is the black of clear_frame.
        const int *wc = colours[c.window];
        EXPECT_TRUE(near_colour(read_pixel(100, 80), wc[0], wc[1], wc[2], 1));
    }
}

TEST_F(LayerRenderTest, TargetCornerIsCopiedAndShownByALaterTrack)
{
    // Track 1 draws the right half of its layer into A's 32 x 32 corner;
    // track 2 shows A on the right half of the window.
    Handle a = add_bitmap(&w, 32, 32, 0, 0, 255, 255);
    const BitmapTexture *bt = (const BitmapTexture *)pool_get(a, w.bitmaps);
    add_layer(1, 0, 1000, 1, colour_scene(255, 0, 0, right_quad), (float)a);
    Handle shown, sh;
    Material *m = add_material(&w, 7, 1, 1, 1, 1, &shown);
    // Track 2 samples the bitmap that track 1 renders into, so it shows the new picture only if
    // the copy is made before track 2 draws.
    m->texture[0] = a;
    Scene *s = (Scene *)world_add(w.scenes, &sh);
    scene_add_object(s, OBJECT_MODEL, right_quad, shown);
    add_layer(2, 0, 1000, 0, sh);

    clear_frame();
    // A track drawn into a target counts like one drawn to the window.
    EXPECT_EQ(2u, render(10));

    uint8_t texels[32 * 32 * 4];
    glBindTexture(GL_TEXTURE_2D, bt->gl_texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // Half of 32 texels is 16, so 15 and 16 lie on either side of the quad's left edge, and 0 and
    // 31 are the outer columns.
    for (int x : {0, 15, 16, 31}) {
        SCOPED_TRACE(x);
        bool right = x >= 16;
        EXPECT_EQ(right ? 255 : 0, texels[4 * (5 * 32 + x)]);
        EXPECT_EQ(0, texels[4 * (5 * 32 + x) + 2]); // cleared before the copy: black
    }
    // The corner was cleared after the copy; the window's right half shows
    // A: black on its left, red on its right.
    EXPECT_TRUE(near_colour(read_pixel(20, 20), 0, 0, 0, 1));
    // The window's right half runs from 64 to 128. Pixel 70 is about 0.09 of the way across A, in
    // its black half, and pixel 120 is 0.875 across, in the red.
    EXPECT_TRUE(near_colour(read_pixel(70, 48), 0, 0, 0, 1));
    EXPECT_TRUE(near_colour(read_pixel(120, 48), 255, 0, 0, 1));
    GLint v[4];
    viewport(v);
    EXPECT_EQ(kWidth, v[2]);
    EXPECT_EQ(kHeight, v[3]);
}

// ---------------------------------------------------------------------------
// Camera and projection

TEST_F(LayerRenderTest, OrthographicLayerRunsFromTopLeftToBottomRight)
{
    Handle corner;
    // A quarter of each side covers 32 x 24 pixels, small enough that each of the three pixels
    // read below tells a flipped axis.
    add_quad(&w, 0, 0, 0.25f, 0.25f, 0, 1, &corner);
    add_layer(1, 0, 1000, 0, colour_scene(255, 0, 0, corner));
    glEnable(GL_DEPTH_TEST);
    clear_frame();
    render(0);
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    // Column-major: x maps to 2x - 1 and y to 1 - 2y, so (0, 0) lands at the top left and (1, 1)
    // at the bottom right.
    const float ortho[16] = {2, 0, 0, 0, 0, -2, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    for (int k = 0; k < 16; k++)
        EXPECT_FLOAT_EQ(ortho[k], p[k]) << k;
    // Rows are read from the bottom up, so kHeight - 5 is near the top edge.
    EXPECT_TRUE(near_colour(read_pixel(5, kHeight - 5), 255, 0, 0, 1)); // top left
    EXPECT_TRUE(near_colour(read_pixel(5, 5), 0, 0, 0, 1));
    EXPECT_TRUE(near_colour(read_pixel(kWidth - 5, kHeight - 5), 0, 0, 0, 1));

    // Without a scene the layer's projection leaves the depth test off.
    free(timeline);
    timeline = (Timeline *)calloc(1, sizeof(Timeline));
    track_end[0] = 0;
    add_layer(1, 0, 1000, 0, 0);
    // Switched on beforehand, so finding it off shows that the render itself disabled it.
    glEnable(GL_DEPTH_TEST);
    render(0);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(LayerRenderTest, CameraTurnsZXYThenMoves)
{
    uint32_t i = add_layer(1, 0, 1000, 0, 0);
    LayerTrack *t = &timeline->track[0];
    t->posx[i] = add_constant(&w, 1.0f);
    t->rotz[i] = add_constant(&w, 90.0f);
    t->posz[i] = 4000; // names no curve: 0.0
    render(0);
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // The translation is turned by the rotation that precedes it.
    EXPECT_NEAR(0.0f, m[12], 1e-6f);
    // Turning by 90 degrees about z carries the move (1, 0, 0) to (0, 1, 0). Moving before turning
    // would have left 1 in m[12].
    EXPECT_NEAR(1.0f, m[13], 1e-6f);
    EXPECT_NEAR(0.0f, m[14], 1e-6f);
    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(GL_MODELVIEW, mode);

    // x before y: a point on the y axis turned by rotx 90 then roty 90.
    t->rotz[i] = 0;
    t->posx[i] = 0;
    t->rotx[i] = add_constant(&w, 90.0f);
    t->roty[i] = add_constant(&w, 90.0f);
    render(0);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // Rx(90) * Ry(90) maps x to (0, 1, 0): column 0 is the image of x.
    EXPECT_NEAR(0.0f, m[0], 1e-6f);
    // With the two turns swapped, the x axis would go to (0, 0, -1), putting -1 in m[2] and 0
    // here.
    EXPECT_NEAR(1.0f, m[1], 1e-6f);
    EXPECT_NEAR(0.0f, m[2], 1e-6f);
}

TEST_F(LayerRenderTest, PerspectiveAspectIsForcedForKindFour)
{
    const struct {
        const char *name;
        uint32_t kind;
        float aspect;
        float expect_m0; // f / aspect with f = 1 at 90 degrees
    } cases[] = {
        {"kind 4 forces 1.6", 4, 4.0f / 3.0f, 0.625f},
        {"kind 4 also over 16:9", 4, 1.7777778f, 0.625f},
        {"kind 1 keeps the caller's", 1, 4.0f / 3.0f, 0.75f},
        {"kind 0 keeps the caller's", 0, 1.7777778f, 0.5625f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        free(timeline);
        timeline = (Timeline *)calloc(1, sizeof(Timeline));
        track_end[0] = 0;
        uint32_t i = add_layer(1, 0, 1000, c.kind, 0);
        // A curve for the field of view is what makes the layer a perspective one; without it the
        // projection is orthographic.
        timeline->track[0].pers[i] = add_constant(&w, 90.0f);
        // Off before each render, so the check that it is on tests this render and not the one
        // before.
        glDisable(GL_DEPTH_TEST);
        render(0, c.aspect);
        float p[16];
        glGetFloatv(GL_PROJECTION_MATRIX, p);
        EXPECT_NEAR(c.expect_m0, p[0], 1e-6f);
        EXPECT_NEAR(1.0f, p[5], 1e-6f);
        // Element 11 is -1 in a perspective matrix and 0 in the orthographic one, so it tells the
        // two apart.
        EXPECT_FLOAT_EQ(-1.0f, p[11]);
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    }

    // A perspective handle naming no curve gives the orthographic layer.
    timeline->track[0].pers[0] = 3333;
    render(0);
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    EXPECT_FLOAT_EQ(2.0f, p[0]);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

} // namespace
