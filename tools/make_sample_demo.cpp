/* Writes the bundled sample demo into a directory: the data pack sample.dpk
 * (loading screen, demo, meshes and images, all generated here) and the
 * music module sample.xm that the demo names.
 *
 *   make_sample_demo DIR [--short]
 *
 * --short keeps only the first two parts (about 15 seconds), for tests.
 * Exit status 0, or 1 after one line saying what was wrong. */
#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include "pack.h"
#include "xm_writer.h"

#define COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))

static const double pi = 3.14159265358979323846;

/* One pattern of the music is 64 rows at speed 6 and 125 BPM: 7.68 s, and
 * the demo's parts change with the patterns. */
#define PART 768
#define OUTRO 384
#define DEMO_END (4 * PART + OUTRO)

static void fail(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    printf("make_sample_demo: ");
    vprintf(fmt, args);
    printf("\n");
    va_end(args);
    exit(1);
}

static void *alloc_or_die(size_t n)
{
    void *p = malloc(n ? n : 1);
    if (!p)
        fail("out of memory");
    return p;
}

/* ---- Growing text ---- */

typedef struct Text {
    char *data;
    size_t length;
    size_t capacity;
} Text;

static void text_add(Text *t, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char small[1];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        fail("cannot format document text");
    if (t->length + (size_t)n + 1 > t->capacity) {
        size_t capacity = t->capacity ? t->capacity : 4096;
        while (t->length + (size_t)n + 1 > capacity)
            capacity *= 2;
        char *data = (char *)realloc(t->data, capacity);
        if (!data)
            fail("out of memory");
        t->data = data;
        t->capacity = capacity;
    }
    vsnprintf(t->data + t->length, (size_t)n + 1, fmt, args);
    t->length += (size_t)n;
    va_end(args);
}

static void text_append(Text *t, const Text *other)
{
    if (other->length)
        text_add(t, "%s", other->data);
}

static void text_free(Text *t)
{
    free(t->data);
    t->data = NULL;
    t->length = t->capacity = 0;
}

/* ---- Files ---- */

static void write_file(const char *dir, const char *name, const void *bytes, size_t n)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE *f = fopen(path, "wb");
    if (!f)
        fail("cannot create %s: %s", path, strerror(errno));
    size_t written = fwrite(bytes, 1, n, f);
    if (fclose(f) != 0 || written != n)
        fail("cannot write %s: %s", path, strerror(errno));
}

/* A pack entry that starts with its inflated size, then one zlib stream. */
static void write_compressed(const char *dir, const char *name, const void *bytes, size_t n)
{
    uLongf packed = compressBound((uLong)n);
    uint8_t *out = (uint8_t *)alloc_or_die(4 + packed);
    out[0] = (uint8_t)n;
    out[1] = (uint8_t)(n >> 8);
    out[2] = (uint8_t)(n >> 16);
    out[3] = (uint8_t)(n >> 24);
    if (compress2(out + 4, &packed, (const Bytef *)bytes, (uLong)n, Z_BEST_COMPRESSION) != Z_OK)
        fail("cannot compress %s", name);
    write_file(dir, name, out, 4 + packed);
    free(out);
}

/* ---- Meshes ---- */

typedef struct MeshData {
    uint32_t vertex_count;
    uint32_t index_count;
    uint32_t vertex_capacity;
    uint32_t index_capacity;
    float *positions;
    float *uv1;
    float *uv2;
    float *normals;
    uint32_t *indices;
} MeshData;

static uint32_t mesh_vertex(MeshData *m, float x, float y, float z, float nx, float ny, float nz,
                            float s, float t, float s2, float t2)
{
    if (m->vertex_count == m->vertex_capacity) {
        m->vertex_capacity = m->vertex_capacity ? m->vertex_capacity * 2 : 256;
        m->positions = (float *)realloc(m->positions, m->vertex_capacity * 12);
        m->normals = (float *)realloc(m->normals, m->vertex_capacity * 12);
        m->uv1 = (float *)realloc(m->uv1, m->vertex_capacity * 8);
        m->uv2 = (float *)realloc(m->uv2, m->vertex_capacity * 8);
        if (!m->positions || !m->normals || !m->uv1 || !m->uv2)
            fail("out of memory");
    }
    uint32_t v = m->vertex_count++;
    m->positions[3 * v] = x;
    m->positions[3 * v + 1] = y;
    m->positions[3 * v + 2] = z;
    m->normals[3 * v] = nx;
    m->normals[3 * v + 1] = ny;
    m->normals[3 * v + 2] = nz;
    m->uv1[2 * v] = s;
    m->uv1[2 * v + 1] = t;
    m->uv2[2 * v] = s2;
    m->uv2[2 * v + 1] = t2;
    return v;
}

static void mesh_triangle(MeshData *m, uint32_t a, uint32_t b, uint32_t c)
{
    if (m->index_count + 3 > m->index_capacity) {
        m->index_capacity = m->index_capacity ? m->index_capacity * 2 : 768;
        m->indices = (uint32_t *)realloc(m->indices, m->index_capacity * 4);
        if (!m->indices)
            fail("out of memory");
    }
    m->indices[m->index_count++] = a;
    m->indices[m->index_count++] = b;
    m->indices[m->index_count++] = c;
}

static void put_le32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

/* The mesh as a compressed blob: vertex count, two coordinate sets,
 * positions, both sets, normals, then the indices. */
static void mesh_write(const char *dir, const char *name, MeshData *m)
{
    uint32_t n = m->vertex_count;
    size_t size = 5 + (size_t)n * (12 + 8 + 8 + 12) + (size_t)m->index_count * 4;
    uint8_t *blob = (uint8_t *)alloc_or_die(size);
    put_le32(blob, n);
    blob[4] = 2;
    uint8_t *p = blob + 5;
    memcpy(p, m->positions, (size_t)n * 12);
    p += (size_t)n * 12;
    memcpy(p, m->uv1, (size_t)n * 8);
    p += (size_t)n * 8;
    memcpy(p, m->uv2, (size_t)n * 8);
    p += (size_t)n * 8;
    memcpy(p, m->normals, (size_t)n * 12);
    p += (size_t)n * 12;
    memcpy(p, m->indices, (size_t)m->index_count * 4);
    write_compressed(dir, name, blob, size);
    free(blob);
    free(m->positions);
    free(m->uv1);
    free(m->uv2);
    free(m->normals);
    free(m->indices);
    memset(m, 0, sizeof *m);
}

/* A unit square from (0, 0) to (1, 1) facing +z: full-screen and sprite
 * quads of the orthographic layers, whose y runs downwards like the
 * images' rows. */
static void make_quad(MeshData *m)
{
    uint32_t a = mesh_vertex(m, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    uint32_t b = mesh_vertex(m, 1, 0, 0, 0, 0, 1, 1, 0, 2, 0);
    uint32_t c = mesh_vertex(m, 1, 1, 0, 0, 0, 1, 1, 1, 2, 2);
    uint32_t d = mesh_vertex(m, 0, 1, 0, 0, 0, 1, 0, 1, 0, 2);
    mesh_triangle(m, a, b, c);
    mesh_triangle(m, a, c, d);
}

/* A box of the given size around (cx, cy, cz), four vertices per face so
 * every face has its own normal and a whole texture; set 2 tiles twice. */
static void make_box(MeshData *m, float cx, float cy, float cz, float size)
{
    static const float faces[6][4][3] = {
        {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},
        {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
        {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},
        {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
        {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
    };
    static const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0},
                                        {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    float h = size * 0.5f;
    for (int f = 0; f < 6; f++) {
        uint32_t v[4];
        for (int k = 0; k < 4; k++)
            v[k] = mesh_vertex(m, cx + faces[f][k][0] * h, cy + faces[f][k][1] * h,
                               cz + faces[f][k][2] * h, normals[f][0], normals[f][1],
                               normals[f][2], uv[k][0], uv[k][1], uv[k][0] * 2, uv[k][1] * 2);
        mesh_triangle(m, v[0], v[1], v[2]);
        mesh_triangle(m, v[0], v[2], v[3]);
    }
}

static void make_sphere(MeshData *m, int stacks, int slices)
{
    for (int i = 0; i <= stacks; i++) {
        double phi = pi * i / stacks;
        for (int j = 0; j <= slices; j++) {
            double theta = 2 * pi * j / slices;
            float x = (float)(sin(phi) * cos(theta));
            float y = (float)cos(phi);
            float z = (float)(sin(phi) * sin(theta));
            float s = (float)j / slices, t = (float)i / stacks;
            mesh_vertex(m, x, y, z, x, y, z, s * 2, t, s * 4, t * 2);
        }
    }
    for (int i = 0; i < stacks; i++)
        for (int j = 0; j < slices; j++) {
            uint32_t a = (uint32_t)(i * (slices + 1) + j), b = a + (uint32_t)slices + 1;
            mesh_triangle(m, a, b, a + 1);
            mesh_triangle(m, a + 1, b, b + 1);
        }
}

static void make_torus(MeshData *m, float major, float minor, int rings, int sides)
{
    for (int i = 0; i <= rings; i++) {
        double u = 2 * pi * i / rings;
        for (int j = 0; j <= sides; j++) {
            double v = 2 * pi * j / sides;
            float nx = (float)(cos(v) * cos(u)), ny = (float)sin(v), nz = (float)(cos(v) * sin(u));
            float x = (float)((major + minor * cos(v)) * cos(u));
            float z = (float)((major + minor * cos(v)) * sin(u));
            float y = minor * ny;
            float s = (float)i / rings, t = (float)j / sides;
            mesh_vertex(m, x, y, z, nx, ny, nz, s * 4, t, s * 8, t * 2);
        }
    }
    for (int i = 0; i < rings; i++)
        for (int j = 0; j < sides; j++) {
            uint32_t a = (uint32_t)(i * (sides + 1) + j), b = a + (uint32_t)sides + 1;
            mesh_triangle(m, a, a + 1, b);
            mesh_triangle(m, a + 1, b + 1, b);
        }
}

/* ---- Images ---- */

typedef struct Image {
    int width;
    int height;
    int components;
    uint8_t *pixels; /* rows top first */
} Image;

static void image_new(Image *img, int width, int height, int components)
{
    img->width = width;
    img->height = height;
    img->components = components;
    img->pixels = (uint8_t *)alloc_or_die((size_t)width * height * components);
    memset(img->pixels, 0, (size_t)width * height * components);
}

static uint8_t clamp_byte(double v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v + 0.5);
}

static void image_set(Image *img, int x, int y, double r, double g, double b, double a)
{
    uint8_t *p = img->pixels + ((size_t)y * img->width + x) * img->components;
    p[0] = clamp_byte(r * 255);
    p[1] = clamp_byte(g * 255);
    p[2] = clamp_byte(b * 255);
    if (img->components == 4)
        p[3] = clamp_byte(a * 255);
}

/* Uncompressed true-colour TGA, rows stored top first. */
static void write_tga(const char *dir, const char *name, Image *img)
{
    size_t n = (size_t)img->width * img->height * img->components;
    uint8_t *out = (uint8_t *)alloc_or_die(18 + n);
    memset(out, 0, 18);
    out[2] = 2;
    out[12] = (uint8_t)img->width;
    out[13] = (uint8_t)(img->width >> 8);
    out[14] = (uint8_t)img->height;
    out[15] = (uint8_t)(img->height >> 8);
    out[16] = (uint8_t)(img->components * 8);
    out[17] = (uint8_t)(0x20 | (img->components == 4 ? 8 : 0));
    for (size_t i = 0; i < (size_t)img->width * img->height; i++) {
        const uint8_t *p = img->pixels + i * img->components;
        uint8_t *q = out + 18 + i * img->components;
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
        if (img->components == 4)
            q[3] = p[3];
    }
    write_file(dir, name, out, 18 + n);
    free(out);
    free(img->pixels);
}

/* 24-bit BMP, rows stored bottom first. */
static void write_bmp(const char *dir, const char *name, Image *img)
{
    size_t row = ((size_t)img->width * 3 + 3) & ~(size_t)3;
    size_t n = 54 + row * img->height;
    uint8_t *out = (uint8_t *)alloc_or_die(n);
    memset(out, 0, n);
    out[0] = 'B';
    out[1] = 'M';
    put_le32(out + 2, (uint32_t)n);
    put_le32(out + 10, 54);
    put_le32(out + 14, 40);
    put_le32(out + 18, (uint32_t)img->width);
    put_le32(out + 22, (uint32_t)img->height);
    out[26] = 1;
    out[28] = 24;
    put_le32(out + 34, (uint32_t)(row * img->height));
    for (int y = 0; y < img->height; y++) {
        const uint8_t *src = img->pixels + (size_t)(img->height - 1 - y) * img->width * img->components;
        uint8_t *dst = out + 54 + row * y;
        for (int x = 0; x < img->width; x++) {
            dst[3 * x] = src[x * img->components + 2];
            dst[3 * x + 1] = src[x * img->components + 1];
            dst[3 * x + 2] = src[x * img->components];
        }
    }
    write_file(dir, name, out, n);
    free(out);
    free(img->pixels);
}

static double smooth(double edge0, double edge1, double x)
{
    double t = (x - edge0) / (edge1 - edge0);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return t * t * (3 - 2 * t);
}

/* The emblem: a glowing ring around a "V", soft-edged on transparency. */
static void make_logo(Image *img)
{
    image_new(img, 128, 128, 4);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            double u = (x + 0.5) / 64 - 1, v = (y + 0.5) / 64 - 1;
            double r = sqrt(u * u + v * v);
            double ring = 1 - smooth(0.0, 0.06, fabs(r - 0.82));
            /* Two strokes meeting at the bottom. */
            double vy = (v + 0.55) / 1.1;
            double stroke = 0;
            if (vy >= 0 && vy <= 1) {
                double half = 0.5 * (1 - vy);
                double d = fabs(fabs(u) - half);
                stroke = 1 - smooth(0.05, 0.11, d);
            }
            double glow = 0.35 * (1 - smooth(0.0, 0.9, r));
            double a = fmax(fmax(ring, stroke), glow);
            double white = fmax(ring, stroke);
            image_set(img, x, y, 0.55 + 0.45 * white, 0.7 + 0.3 * white, 1.0, a);
        }
}

static void make_checker(Image *img)
{
    image_new(img, 128, 128, 3);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            int on = ((x / 16) + (y / 16)) & 1;
            double edge = (x % 16 == 0 || y % 16 == 0) ? 0.7 : 1.0;
            double shade = 0.85 + 0.15 * sin(x * 0.05) * cos(y * 0.05);
            if (on)
                image_set(img, x, y, 0.95 * edge * shade, 0.85 * edge * shade, 0.55 * edge * shade, 1);
            else
                image_set(img, x, y, 0.2 * edge, 0.25 * edge * shade, 0.45 * edge * shade, 1);
        }
}

/* A sphere-map picture of a sky over dark ground with a low sun. */
static void make_environment(Image *img)
{
    image_new(img, 128, 128, 3);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            double u = (x + 0.5) / 64 - 1, v = (y + 0.5) / 64 - 1;
            double r, g, b;
            if (v < 0.1) {
                double k = smooth(-1, 0.1, v);
                r = 0.15 + 0.75 * k;
                g = 0.3 + 0.6 * k;
                b = 0.7 + 0.3 * k;
            } else {
                double k = smooth(0.1, 1, v);
                r = 0.45 - 0.2 * k;
                g = 0.42 - 0.15 * k;
                b = 0.5 - 0.15 * k;
            }
            double sun = exp(-((u - 0.35) * (u - 0.35) + (v + 0.25) * (v + 0.25)) * 40);
            image_set(img, x, y, r + sun, g + 0.9 * sun, b + 0.6 * sun, 1);
        }
}

static void make_flare(Image *img)
{
    image_new(img, 64, 64, 3);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            double u = (x + 0.5) / 32 - 1, v = (y + 0.5) / 32 - 1;
            double r = sqrt(u * u + v * v);
            double core = exp(-r * r * 9);
            double rays = 0.5 * exp(-fabs(u) * 30) * (1 - smooth(0, 1, fabs(v))) +
                          0.5 * exp(-fabs(v) * 30) * (1 - smooth(0, 1, fabs(u)));
            double k = (core + rays) * (1 - smooth(0.8, 1.0, r));
            image_set(img, x, y, k, 0.85 * k, 0.6 * k, 1);
        }
}

/* A sky for the inside of a big sphere: night blue overhead with stars,
 * a warm horizon at the middle row, dark ground below. */
static void make_sky(Image *img)
{
    image_new(img, 128, 128, 3);
    uint32_t seed = 7;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            double v = (y + 0.5) / 128;
            double r, g, b;
            if (v < 0.5) {
                double k = smooth(0.1, 0.5, v);
                r = 0.04 + 0.86 * k * k;
                g = 0.06 + 0.5 * k * k;
                b = 0.22 + 0.25 * k;
            } else {
                double k = smooth(0.5, 0.6, v);
                r = 0.9 - 0.8 * k;
                g = 0.56 - 0.5 * k;
                b = 0.47 - 0.33 * k;
            }
            seed = seed * 1103515245u + 12345u;
            if (v < 0.35 && ((seed >> 16) & 0x7fff) < 300) {
                double star = 0.5 + 0.5 * ((seed >> 8) & 0xff) / 255.0;
                r = g = b = star;
            }
            image_set(img, x, y, r, g, b, 1);
        }
}

/* Dark at the edges: subtracted from the frame it darkens the corners. */
static void make_vignette(Image *img)
{
    image_new(img, 128, 128, 3);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            double u = (x + 0.5) / 64 - 1, v = (y + 0.5) / 64 - 1;
            double k = 0.75 * smooth(0.5, 1.45, sqrt(u * u + v * v));
            double scan = (y & 3) == 0 ? 0.04 : 0;
            image_set(img, x, y, k + scan, k + scan, k * 0.8 + scan, 1);
        }
}

/* ---- Documents ---- */

enum {
    SEC_LAYERS,
    SEC_PROCTEX,
    SEC_MESHES,
    SEC_CURVES,
    SEC_LIGHTS,
    SEC_EFFECTS,
    SEC_BITMAPS,
    SEC_MATERIALS,
    SEC_GENMESHES,
    SEC_SCENES,
    SEC_COUNT
};

static const char *section_names[SEC_COUNT] = {
    "texturelayers", "proceduraltextures", "meshes", "curves", "lights",
    "effects2d", "bitmaps", "materials", "genmeshes", "scenes",
};

typedef struct Track {
    Text text;
    uint32_t end; /* end of the last layer registered */
} Track;

/* One document being written. Each section has its own text so items can
 * be added in any order; an item's handle is its position in its section. */
typedef struct Doc {
    Text section[SEC_COUNT];
    uint32_t count[SEC_COUNT];
    Track track[4];
    uint32_t limit; /* the timeline is cut here */
    int open_scene;
} Doc;

/* A value element: a float, or the handle of a curve. */
typedef struct Val {
    int curve;
    float value;
} Val;

static Val S(float v)
{
    Val x = {0, v};
    return x;
}

static Val D(uint32_t curve)
{
    Val x = {1, (float)curve};
    return x;
}

static void add_val(Text *t, const char *tag, Val v)
{
    if (v.curve)
        text_add(t, "<%s type=\"dynamic\" value=\"%u\"/>", tag, (unsigned)v.value);
    else
        text_add(t, "<%s type=\"static\" value=\"%.9g\"/>", tag, v.value);
}

/* ---- Section 1: texture layers ---- */

enum { GEN_COLOR, GEN_PLASMA, GEN_RADIAL, GEN_MAZE };

/* Returns the layer's 0-based position, by which procedural textures
 * name it. */
static uint32_t texture_layer(Doc *d, int type, const float *values, int n)
{
    Text *t = &d->section[SEC_LAYERS];
    text_add(t, "<texturelayer type=\"%d\">", type);
    for (int k = 0; k < n; k++)
        text_add(t, "<v>%.9g</v>", values[k]);
    text_add(t, "</texturelayer>\n");
    return d->count[SEC_LAYERS]++;
}

/* ---- Section 2: procedural textures ---- */

enum { OP_ADD = 101, OP_MULTIPLY = 102, OP_MAXIMUM = 103, OP_MINIMUM = 104,
       OP_INVERT = 201, OP_SCALE = 202 };

static void proctex_begin(Doc *d)
{
    text_add(&d->section[SEC_PROCTEX], "<proceduraltexture>");
}

static void proctex_combine(Doc *d, int op, uint32_t layer, float s1, float s2)
{
    text_add(&d->section[SEC_PROCTEX], "<layer type=\"%d\" id=\"%u\"><s>%.9g</s><s>%.9g</s></layer>",
             op, layer, s1, s2);
}

static void proctex_filter(Doc *d, int op, float scale)
{
    if (op == OP_INVERT)
        text_add(&d->section[SEC_PROCTEX], "<filter type=\"%d\"/>", op);
    else
        text_add(&d->section[SEC_PROCTEX], "<filter type=\"%d\"><s>%.9g</s></filter>", op, scale);
}

static uint32_t proctex_end(Doc *d)
{
    text_add(&d->section[SEC_PROCTEX], "</proceduraltexture>\n");
    return ++d->count[SEC_PROCTEX];
}

/* ---- Section 3: meshes ---- */

static uint32_t mesh(Doc *d, const char *entry)
{
    text_add(&d->section[SEC_MESHES], "<mesh filename=\"%s\"/>\n", entry);
    return ++d->count[SEC_MESHES];
}

/* ---- Section 4: curves ---- */

enum { SEG_CONSTANT, SEG_LINEAR, SEG_QUADRATIC, SEG_SINUS, SEG_SPLINE, SEG_SINUS_X };
enum { LOOP_OFF, LOOP_LOOP, LOOP_PINGPONG };

static void curve_begin(Doc *d, int loop, float loop_begin, float loop_end)
{
    text_add(&d->section[SEC_CURVES], "<curve type=\"0\" loop_type=\"%d\" loop_begin=\"%.9g\" loop_end=\"%.9g\">",
             loop, loop_begin, loop_end);
}

/* A formula segment takes up to five parameters a to e; the rest are 0. */
static void curve_segment(Doc *d, int type, uint32_t length, float a, float b, float c, float dd, float e)
{
    text_add(&d->section[SEC_CURVES],
             "<segment type=\"%d\" length=\"%u\"><a>%.9g</a><b>%.9g</b><c>%.9g</c><d>%.9g</d><e>%.9g</e></segment>",
             type, length, a, b, c, dd, e);
}

/* A spline segment through up to 12 points (x in the segment's time). */
static void curve_spline(Doc *d, uint32_t length, const float (*points)[2], int n)
{
    Text *t = &d->section[SEC_CURVES];
    text_add(t, "<segment type=\"%d\" length=\"%u\">", SEG_SPLINE, length);
    for (int k = 0; k < 12; k++)
        text_add(t, "<x>%.9g</x><y>%.9g</y>", k < n ? points[k][0] : 0.0f, k < n ? points[k][1] : 0.0f);
    text_add(t, "</segment>");
}

static uint32_t curve_end(Doc *d)
{
    text_add(&d->section[SEC_CURVES], "</curve>\n");
    return ++d->count[SEC_CURVES];
}

/* Long enough for any part of the demo. */
#define FOREVER 100000u

static uint32_t curve_const(Doc *d, float a)
{
    curve_begin(d, LOOP_OFF, 0, 0);
    curve_segment(d, SEG_CONSTANT, FOREVER, a, 0, 0, 0, 0);
    return curve_end(d);
}

static uint32_t curve_linear(Doc *d, float a, float b)
{
    curve_begin(d, LOOP_OFF, 0, 0);
    curve_segment(d, SEG_LINEAR, FOREVER, a, b, 0, 0, 0);
    return curve_end(d);
}

/* a * sin(x * 2pi / period - phase) + offset */
static uint32_t curve_sinus(Doc *d, float a, float period, float phase, float offset)
{
    curve_begin(d, LOOP_OFF, 0, 0);
    curve_segment(d, SEG_SINUS, FOREVER, a, (float)(2 * pi / period), phase, offset, 0);
    return curve_end(d);
}

/* from until t0, then a straight line to `to` at t1, then held. */
static uint32_t curve_ramp(Doc *d, uint32_t t0, uint32_t t1, float from, float to)
{
    curve_begin(d, LOOP_OFF, 0, 0);
    if (t0 > 0)
        curve_segment(d, SEG_CONSTANT, t0, from, 0, 0, 0, 0);
    curve_segment(d, SEG_LINEAR, t1 - t0, (to - from) / (float)(t1 - t0), from, 0, 0, 0);
    curve_segment(d, SEG_CONSTANT, FOREVER, to, 0, 0, 0, 0);
    return curve_end(d);
}

/* ---- Section 5: lights ---- */

static uint32_t light(Doc *d, Val ar, Val ag, Val ab, Val dr, Val dg, Val db, Val px, Val py, Val pz)
{
    Text *t = &d->section[SEC_LIGHTS];
    text_add(t, "<light><ambient>");
    add_val(t, "r", ar);
    add_val(t, "g", ag);
    add_val(t, "b", ab);
    text_add(t, "</ambient><diffuse>");
    add_val(t, "r", dr);
    add_val(t, "g", dg);
    add_val(t, "b", db);
    text_add(t, "</diffuse><position>");
    add_val(t, "x", px);
    add_val(t, "y", py);
    add_val(t, "z", pz);
    text_add(t, "</position></light>\n");
    return ++d->count[SEC_LIGHTS];
}

/* ---- Section 6: 2D effect textures ---- */

enum { FX_TEST, FX_EFFECT1, FX_AMOBA, FX_ROTATE };

static uint32_t effect2d(Doc *d, const char *name, int type, int size, int bpp, uint32_t p1, uint32_t p2)
{
    Text *t = &d->section[SEC_EFFECTS];
    text_add(t, "<effect2d name=\"%s\" type=\"%d\" resolution=\"%dx%d\" bpp=\"%d\"><p>%u</p>", name,
             type, size, size, bpp, p1);
    if (p2)
        text_add(t, "<p>%u</p>", p2);
    text_add(t, "</effect2d>\n");
    return ++d->count[SEC_EFFECTS];
}

/* ---- Section 7: bitmaps ---- */

static uint32_t bitmap(Doc *d, const char *entry)
{
    text_add(&d->section[SEC_BITMAPS], "<bitmap filename=\"%s\"/>\n", entry);
    return ++d->count[SEC_BITMAPS];
}

/* ---- Section 8: materials ---- */

enum {
    MAT_COLOR, MAT_COLOR_LIGHT, MAT_PROC, MAT_PROC_LIGHT, MAT_PROC_ENV, MAT_PROC_ENV_LIGHT,
    MAT_EFFECT2D, MAT_BITMAP, MAT_MULTITEXTURE, MAT_BITMAP_LIGHT, MAT_CLAMPED, MAT_ENV,
    MAT_ENV_LIGHT, MAT_ADDITIVE, MAT_SUBTRACTIVE, MAT_ALPHA, MAT_ADDITIVE_ENV,
    MAT_ALPHA_NO_DEPTH, MAT_ADDITIVE_PROC_NO_DEPTH, MAT_COLOR_NO_DEPTH
};

typedef struct Colour {
    Val r, g, b, a;
} Colour;

static Colour rgba(float r, float g, float b, float a)
{
    Colour c = {S(r), S(g), S(b), S(a)};
    return c;
}

/* Light types take the light first, then their texture; the two-bitmap
 * type takes both bitmaps; the 2D effect type its effect texture. */
static uint32_t material(Doc *d, int type, Colour c, uint32_t light_handle, uint32_t tex,
                         uint32_t tex2)
{
    Text *t = &d->section[SEC_MATERIALS];
    text_add(t, "<material type=\"%d\">", type);
    add_val(t, "p", c.r);
    add_val(t, "p", c.g);
    add_val(t, "p", c.b);
    add_val(t, "p", c.a);
    if (type == MAT_ENV || type == MAT_ENV_LIGHT || type == MAT_ADDITIVE_ENV)
        add_val(t, "p", S(1)); /* the reflection turns with the camera */
    int lit = type == MAT_COLOR_LIGHT || type == MAT_PROC_LIGHT || type == MAT_PROC_ENV_LIGHT ||
              type == MAT_BITMAP_LIGHT || type == MAT_ENV_LIGHT;
    if (lit)
        text_add(t, "<light value=\"%u\"/>", light_handle);
    if (type == MAT_EFFECT2D)
        text_add(t, "<effect2d value=\"%u\"/>", tex);
    else if (tex)
        text_add(t, "<texture value=\"%u\"/>", tex);
    if (tex2)
        text_add(t, "<texture value=\"%u\"/>", tex2);
    text_add(t, "</material>\n");
    return ++d->count[SEC_MATERIALS];
}

/* ---- Section 9: genmeshes ---- */

static uint32_t lake_water(Doc *d, uint32_t time_curve)
{
    text_add(&d->section[SEC_GENMESHES], "<genmesh type=\"0\"><p>%u</p></genmesh>\n", time_curve);
    return ++d->count[SEC_GENMESHES];
}

/* ---- Section 10: scenes ---- */

enum { KIND_MODEL, KIND_GENMESH };

typedef struct Transform {
    Val v[9]; /* position, rotation (degrees), scale */
} Transform;

static Transform place(float x, float y, float z, float rx, float ry, float rz, float sx, float sy,
                       float sz)
{
    Transform t = {{S(x), S(y), S(z), S(rx), S(ry), S(rz), S(sx), S(sy), S(sz)}};
    return t;
}

static uint32_t scene_begin(Doc *d)
{
    text_add(&d->section[SEC_SCENES], "<scene>\n");
    return ++d->count[SEC_SCENES];
}

static void scene_end(Doc *d)
{
    text_add(&d->section[SEC_SCENES], "</scene>\n");
}

/* Opens an object; multipliers may follow before object_end. */
static void object_begin(Doc *d, int kind, uint32_t object, uint32_t mat, Transform tr,
                         uint32_t visibility, float time_offset)
{
    static const char *names[9] = {"px", "py", "pz", "rx", "ry", "rz", "sx", "sy", "sz"};
    Text *t = &d->section[SEC_SCENES];
    text_add(t, "<object type=\"%d\" object=\"%u\" material=\"%u\">", kind, object, mat);
    for (int j = 0; j < 9; j++)
        add_val(t, names[j], tr.v[j]);
    text_add(t, "<visibility type=\"static\" value=\"%u\"/>", visibility);
    text_add(t, "<timeoffset type=\"static\" value=\"%.9g\"/>", time_offset);
}

static void object_end(Doc *d)
{
    text_add(&d->section[SEC_SCENES], "</object>\n");
}

static void object(Doc *d, int kind, uint32_t obj, uint32_t mat, Transform tr)
{
    object_begin(d, kind, obj, mat, tr, 0, 0);
    object_end(d);
}

/* XYZ Multiplier: counts, position steps, rotation steps, scale steps. */
static void multiply_grid(Doc *d, int nx, int ny, int nz, Val px, Val py, Val pz, float rx,
                          float ry, float rz)
{
    Text *t = &d->section[SEC_SCENES];
    text_add(t, "<multiplier type=\"0\">");
    add_val(t, "v", S((float)nx));
    add_val(t, "v", S((float)ny));
    add_val(t, "v", S((float)nz));
    add_val(t, "v", px);
    add_val(t, "v", py);
    add_val(t, "v", pz);
    add_val(t, "v", S(rx));
    add_val(t, "v", S(ry));
    add_val(t, "v", S(rz));
    for (int k = 0; k < 3; k++)
        add_val(t, "v", S(0));
    text_add(t, "</multiplier>");
}

/* X Multiplier: n copies, each stepped by the nine values. */
static void multiply_row(Doc *d, int n, const float steps[9])
{
    Text *t = &d->section[SEC_SCENES];
    text_add(t, "<multiplier type=\"1\">");
    add_val(t, "v", S((float)n));
    for (int k = 0; k < 9; k++)
        add_val(t, "v", S(steps[k]));
    text_add(t, "</multiplier>");
}

/* ---- Section 11: timeline ---- */

enum { LAYER_SIMPLE, LAYER_TO_TEXTURE, LAYER_LINK, LAYER_CLEAR_Z, LAYER_TO_TEXTURE_16_9 };

typedef struct Camera {
    uint32_t posx, posy, posz, rotx, roty, rotz, pers; /* curve handles; pers 0: orthographic */
} Camera;

static const Camera ortho = {0, 0, 0, 0, 0, 0, 0};

/* Adds a layer to a track (1 to 4) from start to start + length on the
 * demo's clock; the gap before it follows from the track's last layer. */
static void layer(Doc *d, int track, uint32_t start, uint32_t length, uint32_t scene, int type,
                  uint32_t rtex, const Camera *cam, uint32_t offset)
{
    Track *tr = &d->track[track - 1];
    if (start >= d->limit)
        return;
    if (start + length > d->limit)
        length = d->limit - start;
    if (start < tr->end)
        fail("layers overlap on track %d at %u", track, start);
    text_add(&tr->text,
             "<layer id=\"%u\" space_before=\"%u\" length=\"%u\" offset=\"%u\" type=\"%d\" rtex=\"%u\" "
             "posx=\"%u\" posy=\"%u\" posz=\"%u\" rotx=\"%u\" roty=\"%u\" rotz=\"%u\" pers=\"%u\"/>\n",
             scene, start - tr->end, length, offset, type, rtex, cam->posx, cam->posy, cam->posz,
             cam->rotx, cam->roty, cam->rotz, cam->pers);
    tr->end = start + length;
}

/* The whole document text: a declaration as the skipped first node, the
 * eleven sections, and the music element when a module is named. */
static void doc_text(Doc *d, Text *out, const char *music)
{
    text_add(out, "<?xml version=\"1.0\" ?>\n");
    for (int s = 0; s < SEC_COUNT; s++) {
        text_add(out, "<%s>\n", section_names[s]);
        text_append(out, &d->section[s]);
        text_add(out, "</%s>\n", section_names[s]);
    }
    text_add(out, "<timeline>\n");
    for (int k = 0; k < 4; k++) {
        text_add(out, "<track>\n");
        text_append(out, &d->track[k].text);
        text_add(out, "</track>\n");
    }
    text_add(out, "</timeline>\n");
    if (music)
        text_add(out, "<music file=\"%s\"/>\n", music);
}

static void doc_free(Doc *d)
{
    for (int s = 0; s < SEC_COUNT; s++)
        text_free(&d->section[s]);
    for (int k = 0; k < 4; k++)
        text_free(&d->track[k].text);
}

/* ---- The loading screen: a bar that fills and a spinning cube ---- */

static void build_loading(Doc *d)
{
    d->limit = FOREVER;
    uint32_t quad = mesh(d, "quad.mshz");
    uint32_t cube = mesh(d, "cube.mshz");

    uint32_t fill = curve_linear(d, 0.0058f, 0.001f); /* 0.58 wide at 100 */
    uint32_t spin = curve_linear(d, 3.6f, 0);
    uint32_t tilt = curve_sinus(d, 25, 100, 0, 20);
    uint32_t fov = curve_const(d, 50);
    uint32_t back = curve_const(d, -4);
    uint32_t up = curve_const(d, 0.4f);

    uint32_t lamp = light(d, S(0.2f), S(0.2f), S(0.3f), S(1), S(0.9f), S(0.8f), S(3), S(4), S(5));

    uint32_t frame_mat = material(d, MAT_COLOR_NO_DEPTH, rgba(0.15f, 0.17f, 0.25f, 1), 0, 0, 0);
    uint32_t bar_mat = material(d, MAT_COLOR_NO_DEPTH, rgba(0.35f, 0.65f, 1, 1), 0, 0, 0);
    uint32_t cube_mat = material(d, MAT_COLOR_LIGHT, rgba(0.4f, 0.7f, 1, 1), lamp, 0, 0);

    uint32_t bar_scene = scene_begin(d);
    object(d, KIND_MODEL, quad, frame_mat, place(0.2f, 0.78f, 0, 0, 0, 0, 0.6f, 0.05f, 1));
    Transform bar = place(0.21f, 0.7925f, 0, 0, 0, 0, 1, 0.022f, 1);
    bar.v[6] = D(fill);
    object(d, KIND_MODEL, quad, bar_mat, bar);
    scene_end(d);

    uint32_t cube_scene = scene_begin(d);
    Transform c = place(0, 0, 0, 0, 0, 0, 1, 1, 1);
    c.v[3] = D(tilt);
    c.v[4] = D(spin);
    object(d, KIND_MODEL, cube, cube_mat, c);
    scene_end(d);

    Camera persp = {0, up, back, 0, 0, 0, fov};
    layer(d, 1, 0, 101, bar_scene, LAYER_SIMPLE, 0, &ortho, 0);
    layer(d, 2, 0, 101, cube_scene, LAYER_CLEAR_Z, 0, &persp, 0);
}

/* ---- The demo ---- */

/* A camera circling the origin at distance r and height h, once per
 * period, looking at the origin. */
static Camera orbit(Doc *d, float r, float h, float period, float fov)
{
    Camera c;
    c.posx = curve_sinus(d, -r, period, 0, 0);
    c.posy = curve_const(d, -h);
    c.posz = curve_sinus(d, -r, period, (float)(-pi / 2), 0);
    c.rotx = curve_const(d, (float)(atan2(h, r) * 180 / pi));
    c.roty = curve_linear(d, (float)(-360.0 / period), 0);
    c.rotz = 0;
    c.pers = curve_const(d, fov);
    return c;
}

static void build_demo(Doc *d, uint32_t limit)
{
    d->limit = limit;

    /* Meshes. */
    uint32_t quad = mesh(d, "quad.mshz");
    uint32_t cube = mesh(d, "cube.mshz");
    uint32_t sphere = mesh(d, "sphere.mshz");
    uint32_t torus = mesh(d, "torus.mshz");
    uint32_t orbiter = mesh(d, "orbiter.mshz");

    /* Texture layers, one or two of each generator. */
    float l_color[] = {0.05f, 0.1f, 0.25f};
    float l_plasma[] = {1, 0.55f, 0.2f, 3, 2};
    float l_radial[] = {1, 1, 1, 0, 0, 0, 1.2f};
    float l_maze[] = {0.3f, 0.9f, 1, 4, 7, 0.55f};
    float l_plasma2[] = {0.3f, 0.5f, 1, 5, 4};
    float l_sky[] = {1, 0.95f, 0.8f, 0.15f, 0.2f, 0.45f, 0.9f};
    float l_maze2[] = {1, 0.4f, 0.8f, 3, 42, 0.6f};
    float l_glow[] = {1, 0.8f, 0.5f, 0, 0, 0, 1};
    uint32_t dark = texture_layer(d, GEN_COLOR, l_color, COUNT(l_color));
    uint32_t plasma = texture_layer(d, GEN_PLASMA, l_plasma, COUNT(l_plasma));
    uint32_t radial = texture_layer(d, GEN_RADIAL, l_radial, COUNT(l_radial));
    uint32_t maze = texture_layer(d, GEN_MAZE, l_maze, COUNT(l_maze));
    uint32_t plasma2 = texture_layer(d, GEN_PLASMA, l_plasma2, COUNT(l_plasma2));
    uint32_t sky = texture_layer(d, GEN_RADIAL, l_sky, COUNT(l_sky));
    uint32_t maze2 = texture_layer(d, GEN_MAZE, l_maze2, COUNT(l_maze2));
    uint32_t glow_layer = texture_layer(d, GEN_RADIAL, l_glow, COUNT(l_glow));

    /* Procedural textures: every combine and filter operation. */
    proctex_begin(d); /* plasma with the maze's bright lines over it */
    proctex_combine(d, OP_ADD, plasma, 0, 1);
    proctex_combine(d, OP_MAXIMUM, maze, 1, 0.7f);
    uint32_t pt_plasma_maze = proctex_end(d);

    proctex_begin(d); /* blue plasma fading out from the centre */
    proctex_combine(d, OP_ADD, plasma2, 0, 1);
    proctex_combine(d, OP_MULTIPLY, radial, 1.0f / 255, 0);
    proctex_filter(d, OP_SCALE, 1.6f);
    uint32_t pt_blue = proctex_end(d);

    proctex_begin(d); /* dark maze walls, plasma floors */
    proctex_combine(d, OP_ADD, maze2, 0, 1);
    proctex_filter(d, OP_INVERT, 1);
    proctex_combine(d, OP_MINIMUM, plasma, 1, 1);
    proctex_combine(d, OP_ADD, dark, 1, 1);
    uint32_t pt_walls = proctex_end(d);

    proctex_begin(d); /* a reflection: bright sky with blue ripples */
    proctex_combine(d, OP_ADD, sky, 0, 1);
    proctex_combine(d, OP_ADD, plasma2, 1, 0.35f);
    uint32_t pt_env = proctex_end(d);

    proctex_begin(d);
    proctex_combine(d, OP_ADD, glow_layer, 0, 1);
    uint32_t pt_glow = proctex_end(d);

    /* Lights: a steady lamp and one that circles and changes colour. */
    uint32_t lamp = light(d, S(0.25f), S(0.25f), S(0.3f), S(1), S(0.95f), S(0.85f), S(4), S(6), S(8));
    uint32_t swirl_x = curve_sinus(d, 7, 400, 0, 0);
    uint32_t swirl_z = curve_sinus(d, 7, 400, (float)(-pi / 2), 0);
    uint32_t swirl_r = curve_sinus(d, 0.3f, 300, 0, 0.7f);
    uint32_t swirl_b = curve_sinus(d, 0.3f, 300, (float)pi, 0.7f);
    uint32_t swirl = light(d, S(0.3f), S(0.3f), S(0.35f), D(swirl_r), S(0.8f), D(swirl_b),
                           D(swirl_x), S(5), D(swirl_z));

    /* 2D effect textures, one of each kind. */
    uint32_t fx_effect1 = effect2d(d, "interference", FX_EFFECT1, 256, 24, curve_linear(d, 0.3f, 0), 0);
    uint32_t fx_amoba = effect2d(d, "amoba", FX_AMOBA, 128, 24, curve_linear(d, 0.15f, 0), 0);
    uint32_t fx_test = effect2d(d, "ramps", FX_TEST, 128, 24, curve_linear(d, 1, 0),
                                curve_sinus(d, 40, 300, 0, 40));
    uint32_t fx_rotate = effect2d(d, "rotor", FX_ROTATE, 128, 8, curve_linear(d, 0.4f, 0), 0);

    /* Bitmaps: images of the pack and two render targets. */
    uint32_t bm_logo = bitmap(d, "logo.tga");
    uint32_t bm_checker = bitmap(d, "checker.bmp");
    uint32_t bm_env = bitmap(d, "env.tga");
    uint32_t bm_flare = bitmap(d, "flare.tga");
    uint32_t bm_vignette = bitmap(d, "vignette.bmp");
    uint32_t bm_sky = bitmap(d, "sky.bmp");
    uint32_t bm_rt1 = bitmap(d, "target1.tga");
    uint32_t bm_rt2 = bitmap(d, "target2.bmp");

    /* The water's clock: one ripple step per 5 hundredths. */
    uint32_t water = lake_water(d, curve_linear(d, 0.2f, 0));

    Colour white = rgba(1, 1, 1, 1);
    uint32_t m_sky = material(d, MAT_BITMAP, white, 0, bm_sky, 0);
    uint32_t m_night = material(d, MAT_BITMAP, rgba(0.45f, 0.4f, 0.75f, 1), 0, bm_sky, 0);
    Transform dome = place(0, 0, 0, 0, 0, 0, 60, 60, 60);

    /* Part 1: an interference backdrop, a torus in a ring of cubes, the
     * emblem. */
    Colour backdrop = rgba(0.55f, 0.5f, 0.8f, 1);
    backdrop.a = D(curve_ramp(d, 0, 150, 0, 1));
    uint32_t m_backdrop = material(d, MAT_EFFECT2D, backdrop, 0, fx_effect1, 0);
    uint32_t m_torus = material(d, MAT_PROC_ENV_LIGHT, white, lamp, pt_env, 0);
    uint32_t m_ring = material(d, MAT_PROC_LIGHT, white, swirl, pt_plasma_maze, 0);
    uint32_t m_core = material(d, MAT_PROC_ENV, rgba(1, 0.8f, 0.6f, 1), 0, pt_blue, 0);
    uint32_t m_logo = material(d, MAT_ALPHA_NO_DEPTH, white, 0, bm_logo, 0);
    uint32_t m_halo = material(d, MAT_ADDITIVE_PROC_NO_DEPTH, rgba(0.7f, 0.6f, 1, 1), 0, pt_glow, 0);

    uint32_t s_backdrop = scene_begin(d);
    object(d, KIND_MODEL, quad, m_backdrop, place(0, 0, 0, 0, 0, 0, 1, 1, 1));
    scene_end(d);

    uint32_t s_intro = scene_begin(d);
    Transform t = place(0, 0, 0, 0, 0, 0, 1, 1, 1);
    t.v[3] = D(curve_linear(d, 0.5f, 20));
    t.v[4] = D(curve_sinus(d, 40, 700, 0, 0));
    object(d, KIND_MODEL, torus, m_torus, t);
    t = place(0, 0, 0, 0, 0, 0, 0.45f, 0.45f, 0.45f);
    t.v[4] = D(curve_linear(d, -0.8f, 0));
    object(d, KIND_MODEL, sphere, m_core, t);
    t = place(0, 0, 0, 20, 0, 10, 1, 1, 1);
    t.v[4] = D(curve_linear(d, 0.6f, 0));
    object_begin(d, KIND_MODEL, orbiter, m_ring, t, 0, 0);
    float ring_steps[9] = {0, 0, 0, 0, 30, 0, 0, 0, 0};
    multiply_row(d, 12, ring_steps);
    object_end(d);
    scene_end(d);

    /* Shown from two seconds on. */
    curve_begin(d, LOOP_OFF, 0, 0);
    curve_segment(d, SEG_CONSTANT, 200, 0, 0, 0, 0, 0);
    curve_segment(d, SEG_CONSTANT, FOREVER, 1, 0, 0, 0, 0);
    uint32_t later = curve_end(d);

    uint32_t s_logo = scene_begin(d);
    object_begin(d, KIND_MODEL, quad, m_halo, place(0.66f, 0.56f, 0, 0, 0, 0, 0.34f, 0.4533f, 1), later, 0);
    object_end(d);
    object_begin(d, KIND_MODEL, quad, m_logo, place(0.74f, 0.6667f, 0, 0, 0, 0, 0.18f, 0.24f, 1), later, 0);
    object_end(d);
    scene_end(d);

    Camera cam_intro;
    cam_intro.posx = curve_sinus(d, 1.5f, 600, 0, 0);
    cam_intro.posy = curve_const(d, -2);
    cam_intro.posz = curve_const(d, -9);
    cam_intro.rotx = curve_const(d, (float)(atan2(2.0, 9.0) * 180 / pi));
    cam_intro.roty = 0;
    cam_intro.rotz = 0;
    cam_intro.pers = curve_const(d, 55);

    /* Part 2: a small scene rendered into a texture, shown on a lit box,
     * on a row of two-bitmap boxes, under flares and a darkened frame. */
    uint32_t m_ball = material(d, MAT_PROC, white, 0, pt_walls, 0);
    uint32_t m_wall = material(d, MAT_PROC, rgba(0.8f, 0.8f, 0.8f, 1), 0, pt_plasma_maze, 0);
    uint32_t m_amoba = material(d, MAT_EFFECT2D, rgba(1, 1, 1, 1), 0, fx_amoba, 0);
    uint32_t m_screen = material(d, MAT_BITMAP_LIGHT, white, lamp, bm_rt1, 0);
    uint32_t m_tiles = material(d, MAT_MULTITEXTURE, white, 0, bm_checker, bm_rt1);
    uint32_t m_floor = material(d, MAT_BITMAP, rgba(0.7f, 0.7f, 0.8f, 1), 0, bm_checker, 0);
    uint32_t m_flare = material(d, MAT_ADDITIVE, rgba(1, 0.9f, 0.7f, 1), 0, bm_flare, 0);
    uint32_t m_flare2 = material(d, MAT_ADDITIVE, rgba(0.5f, 0.7f, 1, 1), 0, bm_flare, 0);
    uint32_t m_vignette = material(d, MAT_SUBTRACTIVE, white, 0, bm_vignette, 0);

    uint32_t s_source = scene_begin(d);
    object(d, KIND_MODEL, quad, m_wall, place(-8, -6, -6, 0, 0, 0, 16, 12, 1));
    t = place(0, 0, 0, 20, 0, 0, 1.3f, 1.3f, 1.3f);
    t.v[4] = D(curve_linear(d, 0.5f, 0));
    object(d, KIND_MODEL, sphere, m_ball, t);
    t = place(-2.4f, -2.4f, -4, 0, 0, 0, 0.6f, 0.6f, 0.6f);
    t.v[3] = D(curve_linear(d, 0.7f, 0));
    t.v[4] = D(curve_linear(d, 0.9f, 0));
    object_begin(d, KIND_MODEL, cube, m_amoba, t, 0, 0);
    multiply_grid(d, 3, 3, 3, S(2.4f), S(2.4f), S(-2), 0, 0, 0);
    object_end(d);
    scene_end(d);

    Camera cam_source = {0, 0, curve_const(d, -4.5f), 0, 0, 0, curve_const(d, 50)};

    /* Swings a quarter turn and back. */
    curve_begin(d, LOOP_PINGPONG, 0, 300);
    curve_segment(d, SEG_LINEAR, 300, 0.3f, -45, 0, 0, 0);
    uint32_t swing = curve_end(d);

    uint32_t s_tv = scene_begin(d);
    object(d, KIND_MODEL, sphere, m_sky, dome);
    t = place(0, 0.3f, 0, 0, 0, 0, 3, 3, 3);
    t.v[4] = D(swing);
    object(d, KIND_MODEL, cube, m_screen, t);
    t = place(-4.4f, -2.2f, -4.5f, 0, 0, 0, 1.2f, 1.2f, 1.2f);
    t.v[3] = D(curve_linear(d, 0.4f, 0));
    object_begin(d, KIND_MODEL, cube, m_tiles, t, 0, 0);
    float row_steps[9] = {2.2f, 0, 0, 0, 0, 18, 0, 0, 0};
    multiply_row(d, 5, row_steps);
    object_end(d);
    object(d, KIND_MODEL, cube, m_floor, place(0, -3.3f, 0, 0, 0, 0, 16, 0.2f, 16));
    scene_end(d);

    Camera cam_tv = orbit(d, 10, 3, 900, 55);

    uint32_t s_flares = scene_begin(d);
    t = place(0, 0.08f, 0, 0, 0, 0, 0.25f, 0.3333f, 1);
    t.v[0] = D(curve_sinus(d, 0.35f, 500, 0, 0.38f));
    object(d, KIND_MODEL, quad, m_flare, t);
    t = place(0, 0.6f, 0, 0, 0, 0, 0.18f, 0.24f, 1);
    t.v[0] = D(curve_sinus(d, -0.4f, 640, 1, 0.41f));
    t.v[1] = D(curve_sinus(d, 0.1f, 300, 0, 0.6f));
    object(d, KIND_MODEL, quad, m_flare2, t);
    scene_end(d);

    uint32_t s_vignette = scene_begin(d);
    object(d, KIND_MODEL, quad, m_vignette, place(0, 0, 0, 0, 0, 0, 1, 1, 1));
    scene_end(d);

    /* Part 3: the lake under an orbiting camera, bouncing balls, a
     * floating ring and glows. */
    uint32_t m_water = material(d, MAT_ENV_LIGHT, rgba(0.55f, 0.75f, 0.95f, 1), swirl, bm_env, 0);
    uint32_t m_red = material(d, MAT_COLOR_LIGHT, rgba(1, 0.3f, 0.2f, 1), swirl, 0, 0);
    uint32_t m_green = material(d, MAT_COLOR_LIGHT, rgba(0.3f, 1, 0.4f, 1), swirl, 0, 0);
    uint32_t m_yellow = material(d, MAT_COLOR_LIGHT, rgba(1, 0.9f, 0.2f, 1), swirl, 0, 0);
    uint32_t m_chrome = material(d, MAT_ADDITIVE_ENV, rgba(0.6f, 0.6f, 0.7f, 1), 0, bm_env, 0);
    uint32_t m_glow_a = material(d, MAT_ADDITIVE_PROC_NO_DEPTH, rgba(0.8f, 0.5f, 0.3f, 1), 0, pt_glow, 0);
    uint32_t m_glow_b = material(d, MAT_ADDITIVE_PROC_NO_DEPTH, rgba(0.3f, 0.5f, 0.9f, 1), 0, pt_glow, 0);
    uint32_t m_glow_c = material(d, MAT_ADDITIVE_PROC_NO_DEPTH, rgba(0.6f, 0.3f, 0.8f, 1), 0, pt_glow, 0);

    /* One bounce per second, over and over. */
    curve_begin(d, LOOP_LOOP, 0, 100);
    curve_segment(d, SEG_QUADRATIC, 100, -0.0016f, 50, 4, 0, 0);
    uint32_t bounce = curve_end(d);

    /* A quarter turn back and forth. */
    curve_begin(d, LOOP_PINGPONG, 0, 180);
    curve_segment(d, SEG_LINEAR, 180, 0.5f, 0, 0, 0, 0);
    uint32_t rock = curve_end(d);

    uint32_t s_lake = scene_begin(d);
    object(d, KIND_MODEL, sphere, m_sky, dome);
    object(d, KIND_GENMESH, water, m_water, place(-7.25f, -1, -7.25f, 0, 0, 0, 0.5f, 1, 0.5f));
    const float balls[3][3] = {{-2.5f, 0, 1.5f}, {1.5f, 0, -2}, {2.5f, 0, 2.5f}};
    const uint32_t ball_mats[3] = {m_red, m_green, m_yellow};
    for (int k = 0; k < 3; k++) {
        t = place(balls[k][0], 0, balls[k][2], 0, 0, 0, 0.6f, 0.6f, 0.6f);
        t.v[1] = D(bounce);
        object_begin(d, KIND_MODEL, sphere, ball_mats[k], t, 0, 33.0f * k);
        object_end(d);
    }
    t = place(0, 3.5f, 0, 0, 0, 0, 1.2f, 1.2f, 1.2f);
    t.v[3] = D(rock);
    t.v[4] = D(curve_linear(d, 0.8f, 0));
    object(d, KIND_MODEL, torus, m_chrome, t);
    scene_end(d);

    Camera cam_lake = orbit(d, 13, 5, 1400, 55);
    const float heights[5][2] = {{0, -4}, {200, -6}, {400, -3.5f}, {600, -5.5f}, {768, -4}};
    const float pitches[5][2] = {{0, 17.1f}, {200, 24.8f}, {400, 15.1f}, {600, 22.9f}, {768, 17.1f}};
    curve_begin(d, LOOP_OFF, 0, 0);
    curve_spline(d, FOREVER, heights, 5);
    cam_lake.posy = curve_end(d);
    curve_begin(d, LOOP_OFF, 0, 0);
    curve_spline(d, FOREVER, pitches, 5);
    cam_lake.rotx = curve_end(d);

    uint32_t s_glows = scene_begin(d);
    const uint32_t glow_mats[3] = {m_glow_a, m_glow_b, m_glow_c};
    for (int k = 0; k < 3; k++) {
        t = place(0, 0, 0, 0, 0, 0, 0.3f, 0.4f, 1);
        t.v[0] = D(curve_sinus(d, 0.3f, 700.0f + 150 * k, 2.0f * k, 0.35f));
        t.v[1] = D(curve_sinus(d, 0.15f, 450.0f + 100 * k, 1.0f * k, 0.2f));
        object(d, KIND_MODEL, quad, glow_mats[k], t);
    }
    scene_end(d);

    /* Part 4: a 16:9 texture of a torus over ramps, a breathing grid of
     * effect boxes and mirror balls around it, flashes on the beat. */
    uint32_t m_ramps = material(d, MAT_EFFECT2D, rgba(0.8f, 0.8f, 0.8f, 1), 0, fx_test, 0);
    uint32_t m_knot = material(d, MAT_PROC_ENV, white, 0, pt_plasma_maze, 0);
    uint32_t m_glass = material(d, MAT_COLOR, rgba(1, 0.6f, 0.2f, 0.6f), 0, 0, 0);
    uint32_t m_rotor = material(d, MAT_EFFECT2D, rgba(0.4f, 1, 0.7f, 1), 0, fx_rotate, 0);
    uint32_t m_mirror = material(d, MAT_ENV, white, 0, bm_env, 0);
    uint32_t m_framed = material(d, MAT_CLAMPED, white, 0, bm_rt2, 0);
    Colour flash = rgba(1, 1, 1, 0);
    curve_begin(d, LOOP_LOOP, 0, 96);
    curve_segment(d, SEG_LINEAR, 96, -0.005f, 0.4f, 0, 0, 0);
    flash.a = D(curve_end(d));
    uint32_t m_flash = material(d, MAT_COLOR_NO_DEPTH, flash, 0, 0, 0);

    uint32_t s_source2 = scene_begin(d);
    object(d, KIND_MODEL, quad, m_ramps, place(-12, -8, -7, 0, 0, 0, 24, 16, 1));
    t = place(0, 0, 0, 0, 0, 0, 1, 1, 1);
    t.v[3] = D(curve_linear(d, 0.9f, 0));
    t.v[5] = D(curve_linear(d, 0.4f, 0));
    object(d, KIND_MODEL, torus, m_knot, t);
    t = place(0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f);
    t.v[0] = D(curve_sinus(d, 1.8f, 300, 0, 0));
    t.v[2] = D(curve_sinus(d, 1.8f, 300, (float)(-pi / 2), 0));
    object(d, KIND_MODEL, sphere, m_glass, t);
    scene_end(d);

    Camera cam_source2 = {0, 0, curve_const(d, -4.5f), 0, 0, 0, curve_const(d, 60)};

    uint32_t s_grid = scene_begin(d);
    object(d, KIND_MODEL, sphere, m_night, dome);
    uint32_t start = curve_sinus(d, -0.6f, 384, 0, -3.75f);
    uint32_t step = curve_sinus(d, 0.4f, 384, 0, 2.5f);
    t = place(0, 0, 0, 0, 0, 0, 0.7f, 0.7f, 0.7f);
    t.v[0] = D(start);
    t.v[1] = D(start);
    t.v[2] = D(start);
    t.v[3] = D(curve_linear(d, 0.6f, 0));
    t.v[4] = D(curve_linear(d, 0.45f, 0));
    object_begin(d, KIND_MODEL, cube, m_rotor, t, 0, 0);
    multiply_grid(d, 4, 4, 4, D(step), D(step), D(step), 0, 0, 0);
    object_end(d);
    object_begin(d, KIND_MODEL, sphere, m_mirror, place(-2.5f, -2.5f, -2.5f, 0, 0, 0, 0.4f, 0.4f, 0.4f), 0, 0);
    multiply_grid(d, 2, 2, 2, S(5), S(5), S(5), 0, 0, 0);
    object_end(d);
    t = place(0, 0, 0, 0, 0, 0, 1.8f, 1.8f, 1.8f);
    t.v[3] = D(curve_linear(d, 0.25f, 0));
    t.v[4] = D(curve_linear(d, 0.35f, 0));
    object(d, KIND_MODEL, cube, m_framed, t);
    scene_end(d);

    Camera cam_fly;
    cam_fly.posx = 0;
    cam_fly.posy = curve_sinus(d, 0.5f, 500, 0, 0);
    cam_fly.posz = curve_linear(d, 13.0f / PART, -16);
    cam_fly.rotx = 0;
    const float turns[5][2] = {{0, 0}, {200, 15}, {400, -10}, {600, 20}, {768, 0}};
    curve_begin(d, LOOP_OFF, 0, 0);
    curve_spline(d, FOREVER, turns, 5);
    cam_fly.roty = curve_end(d);
    /* A roll that grows as the camera closes in. */
    curve_begin(d, LOOP_OFF, 0, 0);
    curve_segment(d, SEG_SINUS_X, FOREVER, 0.01f, (float)(2 * pi / 200), 0, 0, 0);
    cam_fly.rotz = curve_end(d);
    cam_fly.pers = curve_const(d, 60);

    uint32_t s_flash = scene_begin(d);
    object(d, KIND_MODEL, quad, m_flash, place(0, 0, 0, 0, 0, 0, 1, 1, 1));
    scene_end(d);

    /* The end: the torus again over the rotor, the emblem, a fade out. */
    uint32_t m_rotor_back = material(d, MAT_EFFECT2D, rgba(0.3f, 0.45f, 0.9f, 1), 0, fx_rotate, 0);
    uint32_t m_emblem = material(d, MAT_ALPHA, white, 0, bm_logo, 0);
    Colour black = rgba(0, 0, 0, 0);
    black.a = D(curve_ramp(d, OUTRO - 200, OUTRO, 0, 1));
    uint32_t m_fade = material(d, MAT_COLOR_NO_DEPTH, black, 0, 0, 0);

    uint32_t s_rotor = scene_begin(d);
    object(d, KIND_MODEL, quad, m_rotor_back, place(0, 0, 0, 0, 0, 0, 1, 1, 1));
    scene_end(d);

    uint32_t s_emblem = scene_begin(d);
    object(d, KIND_MODEL, quad, m_halo, place(0.25f, 0.1667f, 0, 0, 0, 0, 0.5f, 0.6667f, 1));
    object(d, KIND_MODEL, quad, m_emblem, place(0.35f, 0.3f, 0, 0, 0, 0, 0.3f, 0.4f, 1));
    scene_end(d);

    uint32_t s_fade = scene_begin(d);
    object(d, KIND_MODEL, quad, m_fade, place(0, 0, 0, 0, 0, 0, 1, 1, 1));
    scene_end(d);

    /* The timeline: four parts of one pattern each and the end. */
    layer(d, 1, 0, PART, s_backdrop, LAYER_SIMPLE, 0, &ortho, 0);
    layer(d, 1, PART, PART, s_source, LAYER_TO_TEXTURE, bm_rt1, &cam_source, 0);
    layer(d, 1, 2 * PART, PART, s_lake, LAYER_SIMPLE, 0, &cam_lake, 0);
    layer(d, 1, 3 * PART, PART, s_source2, LAYER_TO_TEXTURE_16_9, bm_rt2, &cam_source2, 0);
    layer(d, 1, 4 * PART, OUTRO, s_rotor, LAYER_SIMPLE, 0, &ortho, 0);

    layer(d, 2, 0, PART, s_intro, LAYER_CLEAR_Z, 0, &cam_intro, 0);
    layer(d, 2, PART, PART, s_tv, LAYER_SIMPLE, 0, &cam_tv, 0);
    layer(d, 2, 2 * PART, PART, s_glows, LAYER_SIMPLE, 0, &ortho, 0);
    layer(d, 2, 3 * PART, PART, s_grid, LAYER_SIMPLE, 0, &cam_fly, 0);
    layer(d, 2, 4 * PART, OUTRO, s_intro, LAYER_CLEAR_Z, 0, &cam_intro, PART);

    layer(d, 3, 0, PART, s_logo, LAYER_SIMPLE, 0, &ortho, 0);
    layer(d, 3, PART, PART, s_flares, LAYER_CLEAR_Z, 0, &ortho, 0);
    layer(d, 3, 3 * PART, PART, s_flash, LAYER_CLEAR_Z, 0, &ortho, 0);
    layer(d, 3, 4 * PART, OUTRO, s_emblem, LAYER_CLEAR_Z, 0, &ortho, 0);

    layer(d, 4, PART, PART, s_vignette, LAYER_CLEAR_Z, 0, &ortho, 0);
    layer(d, 4, 4 * PART, OUTRO, s_fade, LAYER_SIMPLE, 0, &ortho, 0);
}

/* ---- The music ---- */

enum { CH_LEAD, CH_PAD, CH_BASS, CH_DRUMS, CH_HAT, CH_ECHO, CHANNELS };
enum { INS_LEAD = 1, INS_PAD, INS_BASS, INS_KICK, INS_SNARE, INS_HAT, INSTRUMENTS = INS_HAT };
#define ROWS 64
#define SONG_PATTERNS 5
#define NOTE_OFF 97

typedef struct Cell {
    uint8_t note, instrument, volume, effect, param;
} Cell;

typedef struct Pattern {
    int rows;
    Cell cell[ROWS][CHANNELS];
} Pattern;

/* "C-4", "F#3": the XM note number (C-0 is 1); "===" is a note off. */
static uint8_t note_number(const char *name)
{
    static const char letters[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
    if (name[0] == '=')
        return NOTE_OFF;
    for (int k = 0; k < 12; k++)
        if (letters[2 * k] == name[0] && letters[2 * k + 1] == name[1])
            return (uint8_t)((name[2] - '0') * 12 + k + 1);
    fail("bad note %.3s", name);
    return 0;
}

static void put_note(Pattern *p, int row, int channel, uint8_t note, int instrument, int volume)
{
    Cell *c = &p->cell[row][channel];
    c->note = note;
    c->instrument = note == NOTE_OFF ? 0 : (uint8_t)instrument;
    c->volume = volume >= 0 ? (uint8_t)(0x10 + volume) : 0;
}

/* One bar of 16 rows from a line of 3-character cells ("..." is empty),
 * shifted by delay rows; cells that fall past the pattern are dropped. */
static void put_line(Pattern *p, int bar, int channel, const char *line, int instrument, int volume,
                     int delay)
{
    for (int k = 0; k < 16; k++) {
        const char *cell = line + 4 * k;
        int row = bar * 16 + k + delay;
        if (cell[0] != '.' && row < p->rows)
            put_note(p, row, channel, note_number(cell), instrument, volume);
    }
}

static const char *melody_a[4] = {
    "E-5 ... ... ... C-5 ... D-5 ... E-5 ... ... ... G-5 ... E-5 ...",
    "C-5 ... ... ... A-4 ... C-5 ... F-5 ... ... ... E-5 ... C-5 ...",
    "G-4 ... ... ... C-5 ... E-5 ... G-5 ... ... ... E-5 ... D-5 ...",
    "D-5 ... ... ... B-4 ... D-5 ... G-5 ... ... ... F-5 ... D-5 ...",
};

static const char *melody_b[4] = {
    "A-5 ... ... ... ... ... ... ... G-5 ... ... ... E-5 ... ... ...",
    "F-5 ... ... ... ... ... ... ... E-5 ... ... ... C-5 ... ... ...",
    "E-5 ... ... ... ... ... ... ... D-5 ... ... ... C-5 ... D-5 ...",
    "B-4 ... ... ... ... ... ... ... D-5 ... ... ... G-4 ... ... ...",
};

/* Am F C G: bass roots and the pad's root with its arpeggio (minor or
 * major third, then the fifth). */
static const char *bass_roots[4] = {"A-2", "F-2", "C-3", "G-2"};
static const char *pad_roots[4] = {"A-3", "F-3", "C-4", "G-3"};
static const uint8_t pad_arpeggio[4] = {0x37, 0x47, 0x47, 0x47};

static void put_harmony(Pattern *p, int bars, int pad_volume)
{
    static const int bass_rows[7] = {0, 3, 6, 8, 10, 12, 14};
    static const int bass_steps[7] = {0, 0, 12, 0, 7, 0, 12};
    for (int bar = 0; bar < bars; bar++) {
        uint8_t root = note_number(bass_roots[bar % 4]);
        for (int k = 0; k < 7; k++)
            put_note(p, bar * 16 + bass_rows[k], CH_BASS, (uint8_t)(root + bass_steps[k]), INS_BASS, -1);
        put_note(p, bar * 16, CH_PAD, note_number(pad_roots[bar % 4]), INS_PAD, pad_volume);
        for (int row = bar * 16; row < bar * 16 + 16; row++)
            p->cell[row][CH_PAD].param = pad_arpeggio[bar % 4];
    }
}

static void put_drums(Pattern *p, int from_row)
{
    for (int row = from_row; row < p->rows; row++) {
        int r = row % 16;
        if (r == 0 || r == 8 || (r == 10 && (row / 16) % 2 == 1))
            put_note(p, row, CH_DRUMS, note_number("C-4"), INS_KICK, 60);
        else if (r == 4 || r == 12)
            put_note(p, row, CH_DRUMS, note_number("C-4"), INS_SNARE, 50);
        if (row % 2 == 0)
            put_note(p, row, CH_HAT, note_number("C-5"), INS_HAT, row % 4 == 0 ? 34 : 20);
    }
}

static void compose(Pattern song[SONG_PATTERNS])
{
    memset(song, 0, sizeof(Pattern) * SONG_PATTERNS);
    for (int k = 0; k < SONG_PATTERNS; k++)
        song[k].rows = ROWS;
    song[SONG_PATTERNS - 1].rows = 32;

    /* 0: pad and bass, the hats come in, a kick on every bar. */
    Pattern *p = &song[0];
    put_harmony(p, 4, 30);
    for (int row = 16; row < ROWS; row += 2)
        put_note(p, row, CH_HAT, note_number("C-5"), INS_HAT, row % 4 == 0 ? 30 : 16);
    for (int row = 0; row < ROWS; row += 16)
        put_note(p, row, CH_DRUMS, note_number("C-4"), INS_KICK, 60);

    /* 1: everything, the first tune. */
    p = &song[1];
    put_harmony(p, 4, 26);
    put_drums(p, 0);
    for (int bar = 0; bar < 4; bar++)
        put_line(p, bar, CH_LEAD, melody_a[bar], INS_LEAD, 48, 0);

    /* 2: the long tune with an echo. */
    p = &song[2];
    put_harmony(p, 4, 26);
    put_drums(p, 0);
    for (int bar = 0; bar < 4; bar++) {
        put_line(p, bar, CH_LEAD, melody_b[bar], INS_LEAD, 50, 0);
        put_line(p, bar, CH_ECHO, melody_b[bar], INS_LEAD, 16, 3);
    }

    /* 3: the first tune with its echo, a snare roll at the end. */
    p = &song[3];
    put_harmony(p, 4, 26);
    put_drums(p, 0);
    for (int bar = 0; bar < 4; bar++) {
        put_line(p, bar, CH_LEAD, melody_a[bar], INS_LEAD, 48, 0);
        put_line(p, bar, CH_ECHO, melody_a[bar], INS_LEAD, 16, 3);
    }
    for (int row = 56; row < ROWS; row++)
        put_note(p, row, CH_DRUMS, note_number("C-4"), INS_SNARE, 24 + (row - 56) * 5);

    /* 4: the last chord dies away. */
    p = &song[4];
    put_note(p, 0, CH_DRUMS, note_number("C-4"), INS_KICK, 64);
    put_note(p, 0, CH_BASS, note_number("A-2"), INS_BASS, -1);
    put_note(p, 24, CH_BASS, NOTE_OFF, 0, -1);
    put_note(p, 0, CH_LEAD, note_number("E-5"), INS_LEAD, 48);
    put_note(p, 4, CH_LEAD, note_number("C-5"), INS_LEAD, 44);
    put_note(p, 8, CH_LEAD, note_number("A-4"), INS_LEAD, 40);
    put_note(p, 11, CH_ECHO, note_number("A-4"), INS_LEAD, 16);
    put_note(p, 0, CH_PAD, note_number("A-3"), INS_PAD, 32);
    for (int row = 0; row < 32; row++) {
        p->cell[row][CH_PAD].param = 0x37;
        if (row > 0)
            p->cell[row][CH_PAD].volume = (uint8_t)(0x10 + 32 - row);
    }
}

/* Packed pattern data: a flag byte saying which fields follow. */
static size_t pack_pattern(const Pattern *p, uint8_t *out)
{
    size_t n = 0;
    for (int row = 0; row < p->rows; row++)
        for (int ch = 0; ch < CHANNELS; ch++) {
            const Cell *c = &p->cell[row][ch];
            uint8_t flags = 0x80;
            flags |= c->note ? 1 : 0;
            flags |= c->instrument ? 2 : 0;
            flags |= c->volume ? 4 : 0;
            flags |= c->effect ? 8 : 0;
            flags |= c->param ? 16 : 0;
            out[n++] = flags;
            if (c->note)
                out[n++] = c->note;
            if (c->instrument)
                out[n++] = c->instrument;
            if (c->volume)
                out[n++] = c->volume;
            if (c->effect)
                out[n++] = c->effect;
            if (c->param)
                out[n++] = c->param;
        }
    return n;
}

typedef struct Instrument {
    const char *name;
    int8_t *data;
    uint32_t length;
    int looped;
    uint8_t panning;
    int points;          /* volume envelope points, 0: none */
    uint16_t envelope[6][2]; /* tick, volume */
} Instrument;

static void write_instrument(XmBuffer *b, const Instrument *ins)
{
    xm_u32(b, 263);
    xm_text(b, ins->name, 22);
    xm_u8(b, 0);
    xm_u16(b, 1);
    xm_u32(b, 40);
    xm_zeros(b, 96);
    for (int k = 0; k < 12; k++) {
        xm_u16(b, k < ins->points ? ins->envelope[k][0] : 0);
        xm_u16(b, k < ins->points ? ins->envelope[k][1] : 0);
    }
    xm_zeros(b, 48); /* panning envelope */
    xm_u8(b, (uint8_t)ins->points);
    xm_u8(b, 0);
    xm_zeros(b, 6); /* sustain and loop points */
    xm_u8(b, ins->points ? 1 : 0);
    xm_u8(b, 0);
    xm_zeros(b, 4); /* vibrato */
    xm_u16(b, 0x200); /* fadeout after a note off */
    xm_zeros(b, 22);

    xm_u32(b, ins->length);
    xm_u32(b, 0);
    xm_u32(b, ins->looped ? ins->length : 0);
    xm_u8(b, 64);
    xm_u8(b, 0);
    xm_u8(b, ins->looped ? 1 : 0);
    xm_u8(b, ins->panning);
    xm_u8(b, 0);
    xm_u8(b, 0);
    xm_text(b, ins->name, 22);

    int8_t previous = 0;
    for (uint32_t i = 0; i < ins->length; i++) {
        xm_u8(b, (uint8_t)(int8_t)(ins->data[i] - previous));
        previous = ins->data[i];
    }
}

static int8_t sample_value(double v)
{
    v = v > 1 ? 1 : v < -1 ? -1 : v;
    return (int8_t)lrint(v * 120);
}

/* Single-cycle waves of 32 bytes sound at C-4 when played at 8363 Hz; the
 * drums are short one-shots at that rate. */
static void make_instruments(Instrument ins[INSTRUMENTS], int8_t *store)
{
    memset(ins, 0, sizeof(Instrument) * INSTRUMENTS);
    uint32_t seed = 12345;
    int8_t *p = store;

    Instrument *lead = &ins[0];
    lead->name = "lead";
    lead->data = p;
    lead->length = 32;
    lead->looped = 1;
    lead->panning = 0x70;
    for (int i = 0; i < 32; i++) {
        double square = i < 16 ? 1 : -1;
        double triangle = i < 16 ? i / 8.0 - 1 : 3 - i / 8.0;
        *p++ = sample_value(0.45 * square + 0.35 * triangle);
    }
    lead->points = 5;
    const uint16_t lead_env[5][2] = {{0, 64}, {4, 52}, {16, 36}, {48, 18}, {96, 6}};
    memcpy(lead->envelope, lead_env, sizeof lead_env);

    Instrument *pad = &ins[1];
    pad->name = "pad";
    pad->data = p;
    pad->length = 32;
    pad->looped = 1;
    pad->panning = 0x98;
    for (int i = 0; i < 32; i++) {
        double x = 2 * pi * i / 32;
        *p++ = sample_value(0.6 * sin(x) + 0.2 * sin(2 * x) + 0.12 * sin(3 * x));
    }

    Instrument *bass = &ins[2];
    bass->name = "bass";
    bass->data = p;
    bass->length = 32;
    bass->looped = 1;
    bass->panning = 0x80;
    for (int i = 0; i < 32; i++)
        *p++ = sample_value(0.9 * (i < 16 ? i / 8.0 - 1 : 3 - i / 8.0));
    bass->points = 3;
    const uint16_t bass_env[3][2] = {{0, 64}, {8, 50}, {30, 40}};
    memcpy(bass->envelope, bass_env, sizeof bass_env);

    Instrument *kick = &ins[3];
    kick->name = "kick";
    kick->data = p;
    kick->length = 800;
    kick->panning = 0x80;
    double phase = 0;
    for (uint32_t i = 0; i < kick->length; i++) {
        double t = i / 8363.0;
        phase += 2 * pi * (45 + 120 * exp(-t * 30)) / 8363.0;
        *p++ = sample_value(sin(phase) * exp(-t * 12));
    }

    Instrument *snare = &ins[4];
    snare->name = "snare";
    snare->data = p;
    snare->length = 600;
    snare->panning = 0x70;
    for (uint32_t i = 0; i < snare->length; i++) {
        double t = i / 8363.0;
        seed = seed * 1103515245u + 12345u;
        double noise = ((seed >> 16) & 0x7fff) / 16383.5 - 1;
        *p++ = sample_value((0.6 * noise + 0.4 * sin(2 * pi * 185 * t)) * exp(-t * 22));
    }

    Instrument *hat = &ins[5];
    hat->name = "hat";
    hat->data = p;
    hat->length = 200;
    hat->panning = 0xa0;
    for (uint32_t i = 0; i < hat->length; i++) {
        double t = i / 8363.0;
        seed = seed * 1103515245u + 12345u;
        double noise = ((seed >> 16) & 0x7fff) / 16383.5 - 1;
        *p++ = sample_value(0.7 * noise * exp(-t * 60));
    }
}

static void write_music(const char *dir, const char *name)
{
    static XmBuffer b;
    static Pattern song[SONG_PATTERNS];
    static uint8_t packed[ROWS * CHANNELS * 6];
    static int8_t store[2048];
    Instrument ins[INSTRUMENTS];
    compose(song);
    make_instruments(ins, store);

    memset(&b, 0, sizeof b);
    xm_put(&b, "Extended Module: ", 17);
    xm_text(&b, "varnolt sample", 20);
    xm_u8(&b, 0x1a);
    xm_text(&b, "make_sample_demo", 20);
    xm_u16(&b, 0x0104);
    xm_u32(&b, 276);
    xm_u16(&b, SONG_PATTERNS);
    xm_u16(&b, 0);
    xm_u16(&b, CHANNELS);
    xm_u16(&b, SONG_PATTERNS);
    xm_u16(&b, INSTRUMENTS);
    xm_u16(&b, 1); /* linear frequencies */
    xm_u16(&b, 6);
    xm_u16(&b, 125);
    for (int k = 0; k < 256; k++)
        xm_u8(&b, (uint8_t)(k < SONG_PATTERNS ? k : 0));
    for (int k = 0; k < SONG_PATTERNS; k++) {
        size_t n = pack_pattern(&song[k], packed);
        xm_u32(&b, 9);
        xm_u8(&b, 0);
        xm_u16(&b, (uint16_t)song[k].rows);
        xm_u16(&b, (uint16_t)n);
        xm_put(&b, packed, n);
    }
    for (int k = 0; k < INSTRUMENTS; k++)
        write_instrument(&b, &ins[k]);
    if (b.overflow)
        fail("the music does not fit its buffer");
    write_file(dir, name, b.bytes, b.used);
}

/* ---- Main ---- */

static void write_meshes(const char *dir)
{
    MeshData m;
    memset(&m, 0, sizeof m);
    make_quad(&m);
    mesh_write(dir, "quad.mshz", &m);
    make_box(&m, 0, 0, 0, 1);
    mesh_write(dir, "cube.mshz", &m);
    make_sphere(&m, 24, 32);
    mesh_write(dir, "sphere.mshz", &m);
    make_torus(&m, 1.2f, 0.45f, 48, 20);
    mesh_write(dir, "torus.mshz", &m);
    make_box(&m, 3, 0, 0, 0.45f); /* off centre: turning it swings it round */
    mesh_write(dir, "orbiter.mshz", &m);
}

static void write_images(const char *dir)
{
    Image img;
    make_logo(&img);
    write_tga(dir, "logo.tga", &img);
    make_checker(&img);
    write_bmp(dir, "checker.bmp", &img);
    make_environment(&img);
    write_tga(dir, "env.tga", &img);
    make_flare(&img);
    write_tga(dir, "flare.tga", &img);
    make_vignette(&img);
    write_bmp(dir, "vignette.bmp", &img);
    make_sky(&img);
    write_bmp(dir, "sky.bmp", &img);
    /* Render targets start black; the demo draws into them. */
    image_new(&img, 256, 256, 3);
    write_tga(dir, "target1.tga", &img);
    image_new(&img, 256, 256, 3);
    write_bmp(dir, "target2.bmp", &img);
}

static void write_document(const char *dir, const char *name, Doc *d, const char *music)
{
    Text text;
    memset(&text, 0, sizeof text);
    doc_text(d, &text, music);
    write_compressed(dir, name, text.data, text.length);
    text_free(&text);
    doc_free(d);
}

static const char *entries[] = {
    "loading.xmlz", "demo.xmlz",    "quad.mshz",    "cube.mshz",   "sphere.mshz",
    "torus.mshz",   "orbiter.mshz", "logo.tga",     "checker.bmp", "env.tga",
    "flare.tga",    "vignette.bmp", "sky.bmp",      "target1.tga",  "target2.bmp",
};

static char *copy_string(const char *s)
{
    char *c = (char *)alloc_or_die(strlen(s) + 1);
    strcpy(c, s);
    return c;
}

int main(int argc, char **argv)
{
    int short_demo = 0;
    const char *dir = NULL;
    for (int k = 1; k < argc; k++) {
        if (strcmp(argv[k], "--short") == 0)
            short_demo = 1;
        else if (!dir)
            dir = argv[k];
        else
            dir = NULL, k = argc;
    }
    if (!dir || argc > 3) {
        printf("usage: make_sample_demo DIR [--short]\n");
        return 1;
    }
    if (mkdir(dir, 0755) != 0 && errno != EEXIST)
        fail("cannot create %s: %s", dir, strerror(errno));

    char staging[4096];
    snprintf(staging, sizeof staging, "%s/.sample-XXXXXX", dir);
    if (!mkdtemp(staging))
        fail("cannot create a staging directory in %s: %s", dir, strerror(errno));

    write_meshes(staging);
    write_images(staging);
    static Doc loading, demo;
    build_loading(&loading);
    write_document(staging, "loading.xmlz", &loading, NULL);
    build_demo(&demo, short_demo ? 2 * PART : DEMO_END);
    write_document(staging, "demo.xmlz", &demo, "sample.xm");

    char staged_dir[4200];
    snprintf(staged_dir, sizeof staged_dir, "%s/", staging);
    PackListNode *list = pack_list_new();
    PackListNode *end = list;
    for (int k = 0; k < COUNT(entries); k++)
        end = pack_list_append(end, copy_string(entries[k]), copy_string(staged_dir));
    char pack_path[4200];
    snprintf(pack_path, sizeof pack_path, "%s/sample.dpk", dir);
    int32_t written = pack_write_quiet(list, pack_path, NULL);
    pack_list_free(list);

    for (int k = 0; k < COUNT(entries); k++) {
        char path[4300];
        snprintf(path, sizeof path, "%s%s", staged_dir, entries[k]);
        unlink(path);
    }
    rmdir(staging);
    if (written != 0)
        fail("cannot write %s", pack_path);

    write_music(dir, "sample.xm");
    printf("Wrote %s and %s/sample.xm (%s demo).\n", pack_path, dir, short_demo ? "short" : "whole");
    return 0;
}
