/* Shared fixture for the drawing tests and benchmark: a document's pools,
 * records built in code (curves, materials, bitmaps, quads), the player's
 * start-up GL state, and pixel read-back. */
#ifndef VARNOLT_RENDER_FIXTURE_H
#define VARNOLT_RENDER_FIXTURE_H

#include <GL/glew.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "engine.h"
#include "startup.h"
#include "support.h"

typedef struct World {
    ResourcePool *scenes;
    ResourcePool *materials;
    ResourcePool *lights;
    ResourcePool *proctex;
    ResourcePool *curves;
    ResourcePool *effects2d;
    ResourcePool *meshes;
    ResourcePool *bitmaps;
    ResourcePool *genmeshes;
} World;

/* Monotonic seconds, for timing frames by hand. */
static inline double seconds_now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static inline World world_create(void)
{
    World w;
    w.scenes = pool_create(sizeof(Scene));
    w.materials = pool_create(sizeof(Material));
    w.lights = pool_create(sizeof(Light));
    w.proctex = pool_create(sizeof(ProceduralTexture));
    w.curves = pool_create(sizeof(Curve));
    w.effects2d = pool_create(sizeof(Effect2DTexture));
    w.meshes = pool_create(sizeof(Mesh));
    w.bitmaps = pool_create(sizeof(BitmapTexture));
    w.genmeshes = pool_create(sizeof(GenmeshObject));
    return w;
}

static inline void world_destroy(World *w)
{
    pool_destroy(w->scenes);
    pool_destroy(w->materials);
    pool_destroy(w->lights);
    pool_destroy(w->proctex);
    pool_destroy(w->curves);
    pool_destroy(w->effects2d);
    pool_destroy(w->meshes);
    pool_destroy(w->bitmaps);
    pool_destroy(w->genmeshes);
}

/* A new zeroed record of a pool (the loader sets every field; zero is the
 * tests' default). */
static inline void *world_add(ResourcePool *pool, Handle *handle)
{
    Handle h = pool_add(pool);
    void *record = pool_get(h, pool);
    memset(record, 0, pool->record_size);
    if (handle)
        *handle = h;
    return record;
}

/* One segment: Constant a (type 0) or Linear a * x + b (type 1), held for
 * the whole 32-bit time range. */
static inline Handle add_curve(World *w, uint32_t segment_type, float a, float b)
{
    Handle h;
    Curve *c = (Curve *)world_add(w->curves, &h);
    c->segment_count = 1;
    c->segment_type[0] = segment_type;
    c->segment_length[0] = 0xffffffffu;
    c->param[0][0] = a;
    c->param[0][1] = b;
    c->cached_time = CURVE_NOT_CACHED;
    return h;
}

static inline Handle add_constant(World *w, float a) { return add_curve(w, 0, a, 0.0f); }

/* A width x height RGBA texture of one colour, with nearest filters so that
 * level 0 alone is complete. */
static inline Handle add_bitmap(World *w, uint32_t width, uint32_t height, uint8_t r, uint8_t g,
                                uint8_t b, uint8_t a)
{
    Handle h;
    BitmapTexture *bt = (BitmapTexture *)world_add(w->bitmaps, &h);
    bt->width = width;
    bt->height = height;
    bt->components = 4;
    uint8_t *pixels = (uint8_t *)malloc((size_t)width * height * 4);
    for (uint32_t k = 0; k < width * height; k++) {
        pixels[4 * k] = r;
        pixels[4 * k + 1] = g;
        pixels[4 * k + 2] = b;
        pixels[4 * k + 3] = a;
    }
    bt->pixels = pixels;
    glGenTextures(1, &bt->gl_texture);
    glBindTexture(GL_TEXTURE_2D, bt->gl_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, (GLsizei)width, (GLsizei)height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return h;
}

static inline Handle add_proctex(World *w, uint8_t r, uint8_t g, uint8_t b)
{
    Handle h;
    ProceduralTexture *p = (ProceduralTexture *)world_add(w->proctex, &h);
    uint8_t pixels[4 * 4 * 3];
    for (int k = 0; k < 16; k++) {
        pixels[3 * k] = r;
        pixels[3 * k + 1] = g;
        pixels[3 * k + 2] = b;
    }
    glGenTextures(1, &p->gl_texture);
    glBindTexture(GL_TEXTURE_2D, p->gl_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return p->gl_texture ? h : 0;
}

static inline Material *add_material(World *w, uint32_t type, float r, float g, float b, float a,
                                     Handle *handle)
{
    Material *m = (Material *)world_add(w->materials, handle);
    m->type = type;
    m->value[0].value = r;
    m->value[1].value = g;
    m->value[2].value = b;
    m->value[3].value = a;
    return m;
}

/* An 8 x 8 Test 2d effect (type 0: texel (i, j) is ((t + i) % 255,
 * (t + j) % 255, (t + i + j) % 255) at local time t) under a white material
 * of type 6. Its texture has a name but no image yet. The state cell is one
 * per test file: type 0 keeps no state in it. */
static inline Effect2DTexture *add_test_effect(World *w, Handle *material)
{
    Handle eh;
    Effect2DTexture *e = (Effect2DTexture *)world_add(w->effects2d, &eh);
    e->type = 0;
    e->width = e->height = 8;
    e->bpp = 24;
    e->param_curve[0] = add_curve(w, 1, 1.0f, 0.0f); /* t = local time */
    e->last_update_time = 0xffff;
    static void *cell = NULL;
    e->state_cell = &cell;
    glGenTextures(1, &e->gl_texture);
    Material *m = add_material(w, 6, 1, 1, 1, 1, material);
    m->effect2d[0] = eh;
    return e;
}

/* Red of texel (0, 0) of an effect's texture, read back from GL. */
static inline int first_texel(const Effect2DTexture *e)
{
    uint8_t *pixels = (uint8_t *)malloc((size_t)e->width * e->height * 4);
    glBindTexture(GL_TEXTURE_2D, e->gl_texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    int red = pixels[0];
    free(pixels);
    return red;
}

/* A quad from (x0, y0) to (x1, y1) at depth z, normals towards +z, with
 * texture coordinates 0..1 in set 1 and 1..0 in set 2. The arrays are
 * owned by the mesh for the life of the test process. */
static inline Mesh *add_quad(World *w, float x0, float y0, float x1, float y1, float z,
                             uint8_t uv_sets, Handle *handle)
{
    Mesh *m = (Mesh *)world_add(w->meshes, handle);
    static const uint32_t quad_indices[6] = {0, 1, 2, 0, 2, 3};
    float *pos = (float *)malloc(12 * sizeof(float));
    float *nrm = (float *)malloc(12 * sizeof(float));
    float *uv1 = (float *)malloc(8 * sizeof(float));
    float *uv2 = (float *)malloc(8 * sizeof(float));
    uint32_t *idx = (uint32_t *)malloc(sizeof quad_indices);
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; k++) {
        pos[3 * k] = xs[k];
        pos[3 * k + 1] = ys[k];
        pos[3 * k + 2] = z;
        nrm[3 * k] = 0;
        nrm[3 * k + 1] = 0;
        nrm[3 * k + 2] = 1;
        uv1[2 * k] = us[k];
        uv1[2 * k + 1] = vs[k];
        uv2[2 * k] = 1 - us[k];
        uv2[2 * k + 1] = 1 - vs[k];
    }
    memcpy(idx, quad_indices, sizeof quad_indices);
    m->vertex_count = 4;
    m->index_count = 6;
    m->positions = pos;
    m->normals = nrm;
    m->uv1 = uv1;
    m->uv2 = uv2;
    m->uv_sets = uv_sets;
    m->indices = idx;
    return m;
}

/* Buffer objects of a mesh, as the player makes them when VBO use is on. */
static inline void mesh_make_buffers(Mesh *m)
{
    GLuint names[5];
    glGenBuffersARB(5, names);
    const void *arrays[4] = {m->positions, m->uv1, m->uv2, m->normals};
    const size_t sizes[4] = {m->vertex_count * 3 * sizeof(float),
                             m->vertex_count * 2 * sizeof(float),
                             m->vertex_count * 2 * sizeof(float),
                             m->vertex_count * 3 * sizeof(float)};
    for (int k = 0; k < 4; k++) {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, names[k]);
        glBufferDataARB(GL_ARRAY_BUFFER_ARB, (GLsizeiptrARB)sizes[k], arrays[k],
                        GL_STATIC_DRAW_ARB);
    }
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, names[4]);
    glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, (GLsizeiptrARB)(m->index_count * 4),
                    m->indices, GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    m->vbo_positions = names[0];
    m->vbo_uv1 = names[1];
    m->vbo_uv2 = names[2];
    m->vbo_normals = names[3];
    m->vbo_indices = names[4];
}

/* A scene object of kind 0 at the identity transform (scale 1). */
static inline uint32_t scene_add_object(Scene *s, uint8_t kind, Handle object, Handle material)
{
    uint32_t o = s->object_count++;
    s->kind[o] = kind;
    s->object[o] = object;
    s->material[o] = material;
    for (int j = 0; j < SCENE_TRANSFORMS; j++)
        s->transform[j][o].value = j >= 6 ? 1.0f : 0.0f;
    return o;
}

static inline void scene_set_curve(Scene *s, int j, uint32_t o, Handle curve)
{
    s->transform[j][o].curve = curve;
    s->transform_mask[j][o / 8] |= (uint8_t)(0x80u >> (o % 8));
}

/* The state the player sets once at start-up, plus a clean slate for the
 * state tests look at. */
static inline void gl_start_state(int width, int height)
{
    support_open_gl(width, height);
    set_engine_gl_state();
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 1, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

typedef struct Rgba {
    int r, g, b, a;
} Rgba;

static inline Rgba read_pixel(int x, int y)
{
    uint8_t p[4];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    Rgba c = {p[0], p[1], p[2], p[3]};
    return c;
}

static inline int near_colour(Rgba c, int r, int g, int b, int tolerance)
{
    return abs(c.r - r) <= tolerance && abs(c.g - g) <= tolerance && abs(c.b - b) <= tolerance;
}

#endif
