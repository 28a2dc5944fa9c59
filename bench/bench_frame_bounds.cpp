/* Frames at what one frame may draw, through render_layers into a 1024 x
 * 768 window (run under Xvfb; without antialiasing, which
 * bench/frame_bounds.sh measures from outside): the water surface as
 * instances up to the vertex bound, a million small squares (the instance
 * bound), and 1,024 objects under one 512 x 512 effect at their own times
 * on all four tracks, each asking to render it again (the effect-pixel
 * bound). Each frame ends with glFinish, so its time is what it costs. */
#include <benchmark/benchmark.h>

#include "render_fixture.h"

namespace {

const int kWidth = 1024;
const int kHeight = 768;

enum { WATER_AT_VERTEX_BOUND, SQUARES_AT_INSTANCE_BOUND, EFFECTS_PAST_PIXEL_BOUND,
       WATER_AND_EFFECTS_PAST_BOUNDS };

struct Frame {
    World w;
    Timeline *timeline;
};

/* A layer over the whole time range showing scene `scene` on track k. */
void show_on_track(Timeline *timeline, int k, Handle scene)
{
    LayerTrack *t = &timeline->track[k];
    t->layer_count = 1;
    t->scene[0] = scene;
    index_layer_times(0, TRACK_SLOTS * 100 - 1, 0, (uint8_t)(k + 1), timeline);
}

/* The water, 100 pixels wide, as `count` instances (a curve's, when
 * from_curve). */
void add_water(Frame *f, uint32_t count, bool from_curve, int track)
{
    Handle gh;
    GenmeshObject *g = (GenmeshObject *)world_add(f->w.genmeshes, &gh);
    g->state_cell = (void **)calloc(1, sizeof(void *));
    create_genmesh(0, g->state_cell, &g->mesh);
    Handle sh;
    Scene *s = (Scene *)world_add(f->w.scenes, &sh);
    uint32_t o = scene_add_object(s, OBJECT_GENMESH, gh, 0);
    s->transform[0][o].value = 0.1f;
    s->transform[1][o].value = 0.1f;
    s->transform[3][o].value = -90.0f;
    for (int j = 6; j < 9; j++)
        s->transform[j][o].value = 0.1f / 29.0f;
    s->multiplier_count[o] = 1;
    Multiplier *m = &s->multiplier[o][0];
    m->type = 1;
    if (from_curve) {
        m->value[0].curve = add_constant(&f->w, (float)count);
        m->mask[0] = 0x80;
    } else {
        m->value[0].value = (float)count;
    }
    show_on_track(f->timeline, track, sh);
}

void add_squares(Frame *f, uint32_t count, int track)
{
    Handle mh;
    Mesh *mesh = add_quad(&f->w, 0.1f, 0.1f, 0.112f, 0.116f, 0, 1, &mh);
    mesh_make_buffers(mesh);
    Handle sh;
    Scene *s = (Scene *)world_add(f->w.scenes, &sh);
    uint32_t o = scene_add_object(s, OBJECT_MODEL, mh, 0);
    s->multiplier_count[o] = 1;
    s->multiplier[o][0].type = 1;
    s->multiplier[o][0].value[0].value = (float)count;
    show_on_track(f->timeline, track, sh);
}

/* 1,024 small squares under one 512 x 512 Effect 1, each at its own time
 * offset, on the given tracks. */
void add_effect_objects(Frame *f, int first_track, int last_track)
{
    Handle eh;
    Effect2DTexture *e = (Effect2DTexture *)world_add(f->w.effects2d, &eh);
    e->type = 1;
    e->width = e->height = 512;
    e->bpp = 24;
    e->param_curve[0] = add_curve(&f->w, 1, 1.0f, 0.0f);
    e->last_update_time = 0xffff;
    e->state_cell = (void **)calloc(1, sizeof(void *));
    glGenTextures(1, &e->gl_texture);
    glBindTexture(GL_TEXTURE_2D, e->gl_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 512, 512, 0, GL_RGB, GL_UNSIGNED_BYTE, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    Handle matter;
    Material *m = add_material(&f->w, 6, 1, 1, 1, 1, &matter);
    m->effect2d[0] = eh;
    Handle mh;
    Mesh *mesh = add_quad(&f->w, 0.3f, 0.3f, 0.35f, 0.35f, 0, 1, &mh);
    mesh_make_buffers(mesh);
    Handle sh;
    Scene *s = (Scene *)world_add(f->w.scenes, &sh);
    for (uint32_t k = 0; k < SCENE_MAX_OBJECTS; k++) {
        uint32_t o = scene_add_object(s, OBJECT_MODEL, mh, matter);
        s->time_offset[o] = (float)k;
    }
    for (int t = first_track; t <= last_track; t++)
        show_on_track(f->timeline, t, sh);
}

void BM_FrameAtTheBounds(benchmark::State &state)
{
    support_open_gl(kWidth, kHeight);
    gl_start_state(kWidth, kHeight);
    build_cos_table();
    Frame f;
    f.w = world_create();
    f.timeline = (Timeline *)calloc(1, sizeof(Timeline));
    int what = (int)state.range(0);
    if (what == WATER_AT_VERTEX_BOUND)
        add_water(&f, FRAME_MAX_INDICES / 5046, false, 0);
    else if (what == SQUARES_AT_INSTANCE_BOUND)
        add_squares(&f, FRAME_MAX_INSTANCES, 0);
    else if (what == EFFECTS_PAST_PIXEL_BOUND)
        add_effect_objects(&f, 0, 3);
    else {
        add_water(&f, 100000, true, 0);
        add_effect_objects(&f, 1, 3);
    }
    uint32_t time = 0;
    for (auto _ : state) {
        double t0 = seconds_now();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        benchmark::DoNotOptimize(render_layers(f.timeline, f.w.scenes, f.w.materials, f.w.lights,
                                               f.w.proctex, f.w.curves, f.w.effects2d,
                                               f.w.meshes, f.w.bitmaps, f.w.genmeshes, time,
                                               kWidth, kHeight, 4.0f / 3.0f, 1, 0));
        glFinish();
        double t1 = seconds_now();
        state.SetIterationTime(t1 - t0);
        /* A new time: every object asks for its effect frame again. */
        time += 2000;
    }
    free(f.timeline);
}
BENCHMARK(BM_FrameAtTheBounds)
    ->ArgName("case")
    ->Arg(WATER_AT_VERTEX_BOUND)
    ->Arg(SQUARES_AT_INSTANCE_BOUND)
    ->Arg(EFFECTS_PAST_PIXEL_BOUND)
    ->Arg(WATER_AND_EFFECTS_PAST_BOUNDS)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
