/* One frame of 200 scene objects with multipliers through render_layers,
 * against a floor: the same meshes, matrices and states drawn by a minimal
 * loop of direct GL calls. Both run in the same process, frame for frame
 * alternately, into a 1024 x 768 window (run under Xvfb). */
#include <benchmark/benchmark.h>
#include <math.h>
#include <time.h>

#include "render_fixture.h"

namespace {

const int kWidth = 1024;
const int kHeight = 768;
const int kObjects = 200;
const int kRowInstances = 4; // each object: an X Multiplier of 4
// Fixed, because bench_create works out the floor's instance values for this one time. If
// engine_frame drew at another time, the turning objects would no longer match.
const uint32_t kTime = 1234;
const float kAspect = 4.0f / 3.0f;

// Inputs of both contestants: the engine draws from the world and timeline, the floor from the
// plain copies below, so a change to one side has to be made on the other too.
struct Bench {
    World w;
    Timeline *timeline;
    Scene *scene;
    Mesh *mesh;
    GLuint texture;
    // What the floor needs: per object its colour, whether it is textured
    // or lit, and its instances' nine values.
    float colour[kObjects][4];
    int textured[kObjects];
    int lit[kObjects];
    // Expanded once in bench_create, so the floor's frame time holds no curve evaluation or
    // instance expansion.
    InstanceTransform instance[kObjects][kRowInstances];
    float camera_roty;
    float light_position[4];
};

// Null until the first run of the benchmark, then shared by all later runs.
Bench *bench;

/* A latitude-longitude sphere of radius 0.4: 24 x 16 quads, 768 triangles. */
Mesh *add_sphere(World *w)
{
    const int slices = 24, stacks = 16;
    Mesh *m = (Mesh *)world_add(w->meshes, nullptr);
    // 25 x 17 = 425 vertices: the first and last column lie at the same place but carry u = 0 and
    // u = 1, so the texture closes without running backwards over the last slice.
    uint32_t n = (slices + 1) * (stacks + 1);
    float *pos = (float *)malloc(n * 3 * sizeof(float));
    float *nrm = (float *)malloc(n * 3 * sizeof(float));
    float *uv = (float *)malloc(n * 2 * sizeof(float));
    uint32_t *idx = (uint32_t *)malloc(slices * stacks * 6 * sizeof(uint32_t));
    uint32_t v = 0;
    for (int j = 0; j <= stacks; j++) {
        float phi = (float)M_PI * j / stacks;
        // v runs on across rows, which puts vertex (j, i) at j * (slices + 1) + i. The index loop
        // below relies on that layout.
        for (int i = 0; i <= slices; i++, v++) {
            float theta = 2.0f * (float)M_PI * i / slices;
            float x = sinf(phi) * cosf(theta), y = cosf(phi), z = sinf(phi) * sinf(theta);
            nrm[3 * v] = x;
            nrm[3 * v + 1] = y;
            nrm[3 * v + 2] = z;
            pos[3 * v] = 0.4f * x;
            pos[3 * v + 1] = 0.4f * y;
            pos[3 * v + 2] = 0.4f * z;
            uv[2 * v] = (float)i / slices;
            uv[2 * v + 1] = (float)j / stacks;
        }
    }
    uint32_t k = 0;
    for (int j = 0; j < stacks; j++)
        for (int i = 0; i < slices; i++) {
            // a is a vertex and b the one below it in the next row. For j = 1, i = 2: a = 27, b =
            // 52, giving triangles 27, 52, 28 and 28, 52, 53.
            uint32_t a = j * (slices + 1) + i, b = a + slices + 1;
            uint32_t quad[6] = {a, b, a + 1, a + 1, b, b + 1};
            for (uint32_t q : quad)
                idx[k++] = q;
        }
    m->vertex_count = n;
    m->index_count = k;
    m->positions = pos;
    m->normals = nrm;
    m->uv1 = uv;
    // Both sets point at one allocation, so it may be freed through only one of them.
    m->uv2 = uv;
    m->uv_sets = 1;
    m->indices = idx;
    // Needs a current GL context and the finished arrays and counts. floor_frame draws from the
    // mesh's vbo fields, not from these arrays.
    mesh_make_buffers(m);
    return m;
}

// Opens the window first, since the mesh and texture below need its GL context, then builds the
// engine's scene and, beside it, the floor's copy of the same values.
void bench_create(void)
{
    support_open_gl(kWidth, kHeight);
    gl_start_state(kWidth, kHeight);
    bench = (Bench *)calloc(1, sizeof(Bench));
    Bench *b = bench;
    b->w = world_create();
    World *w = &b->w;
    b->mesh = add_sphere(w);
    // add_sphere does not hand back its handle; 1 is right only while the sphere is the first mesh
    // added to this world.
    Handle mesh_handle = 1;

    // A 64 x 64 checker bitmap.
    Handle bh;
    BitmapTexture *bt = (BitmapTexture *)world_add(w->bitmaps, &bh);
    bt->width = bt->height = 64;
    bt->components = 3;
    bt->pixels = (uint8_t *)malloc(64 * 64 * 3);
    for (int k = 0; k < 64 * 64; k++) {
        // Squares of 8 x 8 pixels, by row k / 64 and column k % 64. k = 8 gives 0 + 1, odd, so
        // 230; k = 520 (row 8, column 8) gives 1 + 1, even, so 60.
        uint8_t c = ((k / 64 / 8 + k % 64 / 8) & 1) ? 230 : 60;
        bt->pixels[3 * k] = c;
        bt->pixels[3 * k + 1] = c;
        bt->pixels[3 * k + 2] = 255;
    }
    glGenTextures(1, &bt->gl_texture);
    glBindTexture(GL_TEXTURE_2D, bt->gl_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 64, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, bt->pixels);
    // GL's default minifying filter wants mipmaps; with level 0 alone the texture would be
    // incomplete and not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    b->texture = bt->gl_texture;

    // One light, above and in front of the grid.
    Handle lh;
    Light *light = (Light *)world_add(w->lights, &lh);
    const float amb[3] = {0.2f, 0.2f, 0.2f}, dif[3] = {0.9f, 0.9f, 0.8f};
    const float lpos[3] = {0.0f, 10.0f, 5.0f};
    for (int k = 0; k < 3; k++) {
        light->ambient[k].value = amb[k];
        light->diffuse[k].value = dif[k];
        light->position[k].value = lpos[k];
        b->light_position[k] = lpos[k];
    }
    // w = 1 makes this a point light; the 0 left by calloc would make it a directional one.
    b->light_position[3] = 1.0f;

    // Three materials: colour, colour + light, bitmap.
    Handle colour_mh, lit_mh, bitmap_mh;
    add_material(w, 0, 0.9f, 0.3f, 0.2f, 1.0f, &colour_mh);
    Material *lm = add_material(w, 1, 0.3f, 0.8f, 0.3f, 1.0f, &lit_mh);
    // For this material texture[0] holds a light's handle, while the bitmap material below keeps
    // its bitmap's handle in the same field.
    lm->texture[0] = lh;
    Material *bm = add_material(w, 7, 1.0f, 1.0f, 1.0f, 1.0f, &bitmap_mh);
    bm->texture[0] = bh;

    Handle sh;
    b->scene = (Scene *)world_add(w->scenes, &sh);
    Scene *s = b->scene;
    Handle turn = add_curve(w, 1, 0.05f, 0.0f); // rotation y = time / 20
    for (int o = 0; o < kObjects; o++) {
        int kind = o % 3;
        Handle mh = kind == 0 ? colour_mh : kind == 1 ? lit_mh : bitmap_mh;
        // The returned index is ignored: the code below takes o as the object's index, which needs
        // a scene that starts empty.
        scene_add_object(s, OBJECT_MODEL, mesh_handle, mh);
        // A grid of 20 x 10 centred on the origin: object 47 is column 7, row 2, so x = -2.5, y =
        // -2.5.
        float x = (float)(o % 20) - 9.5f, y = (float)(o / 20) - 4.5f;
        s->transform[0][o].value = x;
        s->transform[1][o].value = y;
        s->transform[2][o].value = 0.0f;
        s->transform[3][o].value = (float)(o * 7 % 360);
        scene_set_curve(s, 4, (uint32_t)o, turn);
        s->transform[5][o].value = 0.0f;
        s->multiplier_count[o] = 1;
        Multiplier *mp = &s->multiplier[o][0];
        // Instance a gets the object's transform plus a times each step: the last one, a = 3, sits
        // at z = -4.5, turned 90 degrees further, with x scale 0.7. The loop over kRowInstances
        // below repeats this by hand for the floor, so the steps must agree.
        mp->type = 1;
        mp->value[0].value = (float)kRowInstances;
        mp->value[3].value = -1.5f; // position z step
        mp->value[5].value = 30.0f; // rotation y step
        mp->value[7].value = -0.1f; // scale x step

        const Material *m = (const Material *)pool_get(mh, w->materials);
        for (int k = 0; k < 4; k++)
            b->colour[o][k] = m->value[k].value;
        b->textured[o] = kind == 2;
        b->lit[o] = kind == 1;
        float roty = evaluate_curve((Curve *)pool_get(turn, w->curves), kTime);
        for (int a = 0; a < kRowInstances; a++) {
            InstanceTransform *t = &b->instance[o][a];
            t->position[0] = x;
            t->position[1] = y;
            t->position[2] = a * -1.5f;
            t->rotation[0] = (float)(o * 7 % 360);
            t->rotation[1] = roty + a * 30.0f;
            t->rotation[2] = 0.0f;
            t->scale[0] = 1.0f + a * -0.1f;
            t->scale[1] = 1.0f;
            t->scale[2] = 1.0f;
        }
    }

    // One track, one perspective layer with a turning camera.
    b->timeline = (Timeline *)calloc(1, sizeof(Timeline));
    LayerTrack *t = &b->timeline->track[0];
    t->layer_count = 1;
    t->scene[0] = sh;
    t->type[0] = 0;
    // floor_frame repeats the -14 and the 60 as literals, and camera_roty repeats the 10; change
    // them together.
    t->posz[0] = add_constant(w, -14.0f);
    t->roty[0] = add_constant(w, 10.0f);
    t->pers[0] = add_constant(w, 60.0f);
    // The layer's time range has to include kTime, or the engine would have no layer to draw.
    index_layer_times(0, 100000, 0, 1, b->timeline);
    b->camera_roty = 10.0f;
}

uint32_t engine_frame(void)
{
    Bench *b = bench;
    World *w = &b->w;
    return render_layers(b->timeline, w->scenes, w->materials, w->lights, w->proctex, w->curves,
                         w->effects2d, w->meshes, w->bitmaps, w->genmeshes, kTime, kWidth,
                         kHeight, kAspect, 1, 0);
}

/* The floor: the same projection, camera, light, arrays, colours, textures
 * and instance matrices, set with as few GL calls as the picture needs. */
void floor_frame(void)
{
    Bench *b = bench;
    Mesh *m = b->mesh;
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    set_perspective(60.0f, kAspect, 0.1f, 1000.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // GL applies the last call to the vertices first: the grid is moved away, then swung around
    // the eye. Swapped, it would turn about its own centre.
    glRotatef(b->camera_roty, 0.0f, 1.0f, 0.0f);
    glTranslatef(0.0f, 0.0f, -14.0f);

    glActiveTextureARB(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_2D);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glBindTexture(GL_TEXTURE_2D, b->texture);
    glEnable(GL_LIGHT1);
    // GL transforms the position by the current modelview matrix, so this comes after the camera
    // and before any instance matrix. The light's colours are not set here: they are what the
    // context already holds, and both callers run engine_frame first.
    glLightfv(GL_LIGHT1, GL_POSITION, b->light_position);

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Each pointer call records the buffer bound at that moment, so the bind must precede it; the
    // null pointer then means offset 0 in that buffer.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, m->vbo_positions);
    glVertexPointer(3, GL_FLOAT, 0, (const GLvoid *)0);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, m->vbo_normals);
    glNormalPointer(GL_FLOAT, 0, (const GLvoid *)0);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, m->vbo_uv1);
    glTexCoordPointer(2, GL_FLOAT, 0, (const GLvoid *)0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, m->vbo_indices);

    for (int o = 0; o < kObjects; o++) {
        if (b->textured[o])
            glEnable(GL_TEXTURE_2D);
        else
            glDisable(GL_TEXTURE_2D);
        if (b->lit[o])
            glEnable(GL_LIGHTING);
        else
            glDisable(GL_LIGHTING);
        glColor4fv(b->colour[o]);
        for (int a = 0; a < kRowInstances; a++) {
            const InstanceTransform *t = &b->instance[o][a];
            // Every instance starts again from the camera matrix. Its vertices are scaled first,
            // then turned about z, y and x, and moved last.
            glPushMatrix();
            glTranslatef(t->position[0], t->position[1], t->position[2]);
            glRotatef(t->rotation[0], 1.0f, 0.0f, 0.0f);
            glRotatef(t->rotation[1], 0.0f, 1.0f, 0.0f);
            glRotatef(t->rotation[2], 0.0f, 0.0f, 1.0f);
            glScalef(t->scale[0], t->scale[1], t->scale[2]);
            glDrawElements(GL_TRIANGLES, (GLsizei)m->index_count, GL_UNSIGNED_INT,
                           (const GLvoid *)0);
            glPopMatrix();
        }
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void clear_frame(void)
{
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

/* Both pictures must match, or the comparison means nothing: share of
 * pixels that differ by more than 8 in some channel. Also the share of
 * pixels the picture covers. */
double picture_difference(double *covered)
{
    size_t n = (size_t)kWidth * kHeight * 4;
    uint8_t *engine = (uint8_t *)malloc(n), *floor = (uint8_t *)malloc(n);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    clear_frame();
    engine_frame();
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, engine);
    clear_frame();
    floor_frame();
    // Reading pixels waits for the drawing to end, so no glFinish is needed here.
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, floor);
    size_t differ = 0, lit = 0;
    for (size_t p = 0; p < n; p += 4)
        lit += (engine[p] | engine[p + 1] | engine[p + 2]) != 0;
    *covered = (double)lit / ((double)kWidth * kHeight);
    for (size_t p = 0; p < n; p += 4)
        for (int c = 0; c < 3; c++)
            if (abs(engine[p + c] - floor[p + c]) > 8) {
                // Counted once per pixel, however many channels differ; the break leaves only the
                // channel loop.
                differ++;
                break;
            }
    free(engine);
    free(floor);
    return (double)differ / ((double)kWidth * kHeight);
}

// Sets up once, refuses to measure unless the pictures agree, then times engine and floor in turn
// within each iteration, so a change in the machine's load falls on both.
void BM_RenderLayersAgainstFloor(benchmark::State &state)
{
    // The library may call this function several times while it settles the iteration count.
    if (!bench)
        bench_create();
    double covered = 0;
    double difference = picture_difference(&covered);
    // Of 786,432 pixels, up to 786 may differ.
    if (difference > 0.001) {
        state.SkipWithError("the engine's picture and the floor's differ");
        return;
    }
    double engine_total = 0, floor_total = 0;
    for (auto _ : state) {
        double t0 = seconds_now();
        clear_frame();
        benchmark::DoNotOptimize(engine_frame());
        // Without waiting here, the engine's unfinished drawing would be charged to the floor's
        // share.
        glFinish();
        double t1 = seconds_now();
        clear_frame();
        floor_frame();
        glFinish();
        double t2 = seconds_now();
        engine_total += t1 - t0;
        floor_total += t2 - t1;
        // The time reported for the benchmark is that of the pair; the counters below split it.
        state.SetIterationTime(t2 - t0);
    }
    double frames = (double)state.iterations();
    state.counters["engine_ms"] = engine_total / frames * 1e3;
    state.counters["floor_ms"] = floor_total / frames * 1e3;
    // Both totals include the clear, which draws the ratio a little towards 1.
    state.counters["ratio"] = engine_total / floor_total;
    state.counters["draws"] = kObjects * kRowInstances;
    state.counters["pixels_differing"] = difference;
    state.counters["coverage"] = covered;
}
BENCHMARK(BM_RenderLayersAgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(5.0);

} // namespace
