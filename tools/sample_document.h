/* Writing a demo-description document: each section collects its items
 * as text, and an item's handle is its position in its section. */
#ifndef VARNOLT_SAMPLE_DOCUMENT_H
#define VARNOLT_SAMPLE_DOCUMENT_H

#include <stdint.h>
#include <string.h>

#include "sample_common.h"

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
    "texturelayers", "proceduraltextures", "meshes",    "curves", "lights", "effects2d",
    "bitmaps",       "materials",          "genmeshes", "scenes",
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

enum {
    OP_ADD = 101,
    OP_MULTIPLY = 102,
    OP_MAXIMUM = 103,
    OP_MINIMUM = 104,
    OP_INVERT = 201,
    OP_SCALE = 202
};

static void proctex_begin(Doc *d)
{
    text_add(&d->section[SEC_PROCTEX], "<proceduraltexture>");
}

static void proctex_combine(Doc *d, int op, uint32_t layer, float s1, float s2)
{
    text_add(&d->section[SEC_PROCTEX],
             "<layer type=\"%d\" id=\"%u\"><s>%.9g</s><s>%.9g</s></layer>", op, layer, s1, s2);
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
    text_add(&d->section[SEC_CURVES],
             "<curve type=\"0\" loop_type=\"%d\" loop_begin=\"%.9g\" loop_end=\"%.9g\">", loop,
             loop_begin, loop_end);
}

/* A formula segment takes up to five parameters a to e; the rest are 0. */
static void curve_segment(Doc *d, int type, uint32_t length, float a, float b, float c, float dd,
                          float e)
{
    text_add(&d->section[SEC_CURVES],
             "<segment type=\"%d\" "
             "length=\"%u\"><a>%.9g</a><b>%.9g</b><c>%.9g</c><d>%.9g</d><e>%.9g</e></segment>",
             type, length, a, b, c, dd, e);
}

/* A spline segment through up to 12 points (x in the segment's time). */
static void curve_spline(Doc *d, uint32_t length, const float (*points)[2], int n)
{
    Text *t = &d->section[SEC_CURVES];
    text_add(t, "<segment type=\"%d\" length=\"%u\">", SEG_SPLINE, length);
    for (int k = 0; k < 12; k++)
        text_add(t, "<x>%.9g</x><y>%.9g</y>", k < n ? points[k][0] : 0.0f,
                 k < n ? points[k][1] : 0.0f);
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

static uint32_t light(Doc *d, Val ar, Val ag, Val ab, Val dr, Val dg, Val db, Val px, Val py,
                      Val pz)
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

static uint32_t effect2d(Doc *d, const char *name, int type, int size, int bpp, uint32_t p1,
                         uint32_t p2)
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
    MAT_COLOR,
    MAT_COLOR_LIGHT,
    MAT_PROC,
    MAT_PROC_LIGHT,
    MAT_PROC_ENV,
    MAT_PROC_ENV_LIGHT,
    MAT_EFFECT2D,
    MAT_BITMAP,
    MAT_MULTITEXTURE,
    MAT_BITMAP_LIGHT,
    MAT_CLAMPED,
    MAT_ENV,
    MAT_ENV_LIGHT,
    MAT_ADDITIVE,
    MAT_SUBTRACTIVE,
    MAT_ALPHA,
    MAT_ADDITIVE_ENV,
    MAT_ALPHA_NO_DEPTH,
    MAT_ADDITIVE_PROC_NO_DEPTH,
    MAT_COLOR_NO_DEPTH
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
    text_add(
        &tr->text,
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

#endif
