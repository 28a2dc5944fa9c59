/* Animated 2D effect textures: pixels computed on the processor from one or
 * two curve-driven parameters, then streamed into a GL texture. Types 1 and 3
 * are cosine interference patterns read through a quantised cosine table,
 * type 2 (Amoba) is a growing cellular image with its own state, type 0 a
 * ramp used for testing. Types 0, 1 and 3 spread their rows over the worker
 * pool; Amoba draws from the process-wide generator in a fixed order and
 * stays on the calling thread. */
#include "effect2d_kernels.h"
#include "exact_math.h"

#include <GL/glew.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

float *cos_table = 0;

const float effect_frequency[6] = {0.12f, 0.15f, 0.13f, 0.14f, 0.10f, 0.08f};
const float effect_phase[6] = {0.18f, 0.20f, 0.17f, 0.22f, 0.12f, 0.20f};
const float effect_modulation[6] = {0.10f, 0.12f, 0.09f, 0.07f, 0.13f, 0.135f};

enum { EFFECT_TEST = 0, EFFECT_ONE = 1, EFFECT_AMOBA = 2, EFFECT_ROTATE = 3 };

/* Column terms are computed for this many columns at a time, so a frame never
 * allocates; textures up to this width get them exactly once per frame. */
#define EFFECT_COLUMN_BLOCK 1024u

/* Bytes per pixel of the layout that rendering writes: 24 bits is RGB, every
 * other depth is one luminance byte. Images and staging buffers are sized by
 * this, so a depth such as 4 or 32 can never make a write or an upload run
 * past its buffer. */
static uint32_t effect_pixel_bytes(uint8_t bpp)
{
    return bpp == 24 ? 3u : 1u;
}

/* Truncation toward zero into a signed 32-bit integer; out-of-range values
 * saturate and NaN gives 0, instead of the undefined conversion. */
static int32_t trunc_to_int32(double v)
{
    if (v != v)
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)v;
}

void build_cos_table(void)
{
    if (!cos_table)
        cos_table = (float *)malloc(COS_TABLE_SIZE * sizeof(float));
    if (!cos_table) {
        printf("Out of memory for the cosine table.\n");
        return;
    }
    for (int k = 0; k < COS_TABLE_SIZE; k++)
        cos_table[k] = (float)math_cos((double)k * 3.14159265 * 0.00048828125);
}

float table_cos(float x)
{
    return cos_lookup(cos_table, x);
}

/* ------------------------------------------------------------------------ */
/* Amoba state                                                              */
/* ------------------------------------------------------------------------ */

void init_effect2d_state(uint32_t type, uint32_t width, uint32_t height, uint32_t bpp,
                         void **state_cell)
{
    if (type != EFFECT_AMOBA)
        return;
    uint8_t depth = (uint8_t)bpp;
    uint32_t pixels = width * height;
    uint32_t bytes = effect_pixel_bytes(depth);

    /* A size whose pixel count wraps 32 bits cannot be grown safely. */
    int fits = width == 0 || pixels / width == height;
    Effect2DState *state = fits ? (Effect2DState *)malloc(sizeof(Effect2DState)) : 0;
    uint8_t *image = state ? (uint8_t *)calloc(pixels ? pixels : 1, bytes) : 0;
    if (!image) {
        free(state);
        state = 0;
        if (fits)
            printf("Out of memory for a %ux%u Amoba effect image.\n", width, height);
        else
            printf("Amoba effect size %ux%u is too large.\n", width, height);
    } else {
        state->image = image;
        state->last_update_value = 0.0f;
    }
    if (state_cell)
        *state_cell = state;

    srand(5);
    /* The seeds are drawn even without an image, so the generator's sequence
     * seen by later users does not depend on whether the allocation worked. */
    uint32_t seeds = pixels / 400;
    for (uint32_t s = 0; s < seeds; s++) {
        float position = rand_unit() * (float)pixels;
        uint32_t p = position >= (float)pixels ? pixels - 1 : (uint32_t)position;
        if (p >= pixels)
            p = pixels - 1;
        if (bytes == 3) {
            uint8_t red = (uint8_t)(int32_t)(rand_unit() * 256.0f);
            uint8_t green = (uint8_t)(int32_t)(rand_unit() * 256.0f);
            uint8_t blue = (uint8_t)(int32_t)(rand_unit() * 256.0f);
            if (image) {
                image[p * 3] = red;
                image[p * 3 + 1] = green;
                image[p * 3 + 2] = blue;
            }
        } else {
            uint8_t value = (uint8_t)(int32_t)(rand_unit() * 192.0f + 64.0f);
            if (image)
                image[p] = value;
        }
    }
}

void free_effect2d_state(uint32_t type, uint32_t width, uint32_t height, uint32_t bpp,
                         void **state_cell)
{
    (void)width;
    (void)height;
    (void)bpp;
    if (type != EFFECT_AMOBA || !state_cell)
        return;
    Effect2DState *state = (Effect2DState *)*state_cell;
    if (!state)
        return;
    free(state->image);
    free(state);
}

/* One growth step: bright pixels picked at random copy themselves onto their
 * four neighbours. Picks never land on the border, so the neighbours are
 * always inside the image. */
static void amoba_grow(uint8_t *image, uint32_t width, uint32_t height, uint32_t bytes)
{
    if (width < 3 || height < 3)
        return;
    uint32_t picks = (width * height) / 8;
    float row_span = (float)(width - 3);
    float col_span = (float)(height - 3);
    for (uint32_t n = 0; n < picks; n++) {
        uint32_t row = (uint32_t)(rand_unit() * row_span + 1.0f);
        uint32_t col = (uint32_t)(rand_unit() * col_span + 1.0f);
        uint32_t p = row * height + col;
        if (bytes == 3) {
            uint8_t *px = image + p * 3;
            if ((uint32_t)px[0] + px[1] + px[2] > 32) {
                uint8_t *right = image + (p + 1) * 3;
                uint8_t *below = image + (p + height) * 3;
                uint8_t *left = image + (p - 1) * 3;
                uint8_t *above = image + (p - height) * 3;
                memcpy(right, px, 3);
                memcpy(below, px, 3);
                memcpy(left, px, 3);
                memcpy(above, px, 3);
            }
        } else {
            uint8_t v = image[p];
            if (v > 64) {
                image[p + 1] = v;
                image[p + height] = v;
                image[p - 1] = v;
                image[p - height] = v;
            }
        }
    }
}

static void render_amoba(uint32_t width, uint32_t height, uint8_t bpp, const float *params,
                         Effect2DState *state, uint8_t *destination)
{
    uint32_t bytes = effect_pixel_bytes(bpp);
    int32_t q = trunc_to_int32(params[0]);
    if (q != trunc_to_int32(state->last_update_value)) {
        state->last_update_value = (float)q;
        amoba_grow(state->image, width, height, bytes);
    }
    memcpy(destination, state->image, (size_t)(width * height) * bytes);
}

/* ------------------------------------------------------------------------ */
/* Test pattern                                                             */
/* ------------------------------------------------------------------------ */

typedef struct TestFrame {
    uint32_t t;
    uint32_t height;
    int rgb;
    uint8_t *destination;
} TestFrame;

static void test_rows(void *context, uint32_t first, uint32_t end)
{
    const TestFrame *f = (const TestFrame *)context;
    uint32_t t = f->t;
    for (uint32_t i = first; i < end; i++) {
        uint8_t red = (uint8_t)((t + i) % 255u);
        if (f->rgb) {
            uint8_t *out = f->destination + (size_t)i * f->height * 3;
            for (uint32_t j = 0; j < f->height; j++) {
                out[0] = red;
                out[1] = (uint8_t)((t + j) % 255u);
                out[2] = (uint8_t)((t + i + j) % 255u);
                out += 3;
            }
        } else {
            uint8_t *out = f->destination + (size_t)i * f->height;
            for (uint32_t j = 0; j < f->height; j++)
                *out++ = (uint8_t)((t + i + j) % 255u);
        }
    }
}

static void render_test(uint32_t width, uint32_t height, uint8_t bpp, const float *params,
                        uint8_t *destination)
{
    float sum = params[0] + params[1];
    double whole = trunc((double)sum);
    TestFrame f;
    /* Modulo 2^32, also for sums beyond the 64-bit range. */
    f.t = whole == whole ? (uint32_t)(int64_t)fmod(whole, 4294967296.0) : 0u;
    f.height = height;
    f.rgb = bpp == 24;
    f.destination = destination;
    worker_pool_run(test_rows, &f, width);
}

/* ------------------------------------------------------------------------ */
/* Interference patterns (types 1 and 3)                                    */
/* ------------------------------------------------------------------------ */

static uint32_t effect_vector_limit = EFFECT_VECTOR_AVX2;

uint32_t effect2d_set_vector_limit(uint32_t limit)
{
    effect_vector_limit = limit;
    return effect2d_kernel_level(limit);
}

/* Everything a row of effect 1 or 3 needs, computed once per frame on the
 * calling thread and only read by the workers. */
typedef struct WaveFrame {
    const float *table;
    const EffectKernels *kernels;
    uint32_t height;
    int rgb;
    uint8_t *destination;
    /* Channel k multiplies the cosines of waves 2k and 2k + 1. */
    WaveChannelTerms channel[3];
    float ox, oy;
    /* Effect 1; kq and lq are its column terms for the first block of
     * columns, made once per frame rather than once per range of rows. */
    float kcc, ksc, k1c, a, b;
    float kq[EFFECT_COLUMN_BLOCK], lq[EFFECT_COLUMN_BLOCK];
    /* Rotate */
    float G, beta, gamma, st, ct, w1;
} WaveFrame;

/* Frequencies and phases of the six cosines; F drives the even ones, H the
 * odd ones. */
static void wave_channels(float c, float F, float H, WaveFrame *f)
{
    float frequency[6], phase[6];
    for (int m = 0; m < 6; m++) {
        float M = (m & 1) ? H : F;
        frequency[m] = ((1.0f - effect_modulation[m]) + effect_modulation[m] * M) *
                       effect_frequency[m];
        phase[m] = effect_phase[m] * c;
    }
    for (int k = 0; k < 3; k++) {
        f->channel[k].k_frequency = frequency[2 * k];
        f->channel[k].k_phase = phase[2 * k];
        f->channel[k].l_frequency = frequency[2 * k + 1];
        f->channel[k].l_phase = phase[2 * k + 1];
    }
}

/* Channels of one run of pixels from their K and L terms. Each channel is
 * done over the whole run before the next, which keeps many independent
 * table reads in flight. */
static void write_wave_run(const WaveFrame *f, const float *K, const float *L, uint32_t n,
                           uint8_t *out)
{
    if (!f->rgb) {
        f->kernels->channel_run(f->table, &f->channel[0], K, L, n, out);
        return;
    }
    uint8_t red[EFFECT_COLUMN_BLOCK], green[EFFECT_COLUMN_BLOCK], blue[EFFECT_COLUMN_BLOCK];
    f->kernels->channel_run(f->table, &f->channel[0], K, L, n, red);
    f->kernels->channel_run(f->table, &f->channel[1], K, L, n, green);
    f->kernels->channel_run(f->table, &f->channel[2], K, L, n, blue);
    for (uint32_t j = 0; j < n; j++, out += 3) {
        out[0] = red[j];
        out[1] = green[j];
        out[2] = blue[j];
    }
}

/* kcc * Q[j] and ksc * Q[j] for columns j0 .. j0 + n - 1 of effect 1. */
static void effect1_columns(const WaveFrame *f, const float *table, uint32_t j0, uint32_t n,
                            float *kq, float *lq)
{
    for (uint32_t j = 0; j < n; j++) {
        float q = (1.0f - cos_lookup(table, (float)(j0 + j) * f->b)) * 63.0f + f->oy;
        kq[j] = f->kcc * q;
        lq[j] = f->ksc * q;
    }
}

/* Rows first .. end - 1 of effect 1. Columns past the first block, in
 * textures wider than it, get their terms again for each range. */
static void effect1_rows(void *context, uint32_t first, uint32_t end)
{
    const WaveFrame *f = (const WaveFrame *)context;
    const float *table = f->table;
    uint32_t height = f->height;
    size_t bytes = f->rgb ? 3 : 1;
    float kq_block[EFFECT_COLUMN_BLOCK];
    float lq_block[EFFECT_COLUMN_BLOCK];
    float K[EFFECT_COLUMN_BLOCK];
    float L[EFFECT_COLUMN_BLOCK];
    for (uint32_t j0 = 0; j0 < height; j0 += EFFECT_COLUMN_BLOCK) {
        uint32_t n = height - j0 < EFFECT_COLUMN_BLOCK ? height - j0 : EFFECT_COLUMN_BLOCK;
        const float *kq = f->kq, *lq = f->lq;
        if (j0 > 0) {
            effect1_columns(f, table, j0, n, kq_block, lq_block);
            kq = kq_block;
            lq = lq_block;
        }
        /* ksc * R and k1c * R per row. */
        for (uint32_t i = first; i < end; i++) {
            float R = (1.0f - cos_lookup(table, (float)i * f->a)) * 63.0f + f->ox;
            float kr = f->ksc * R;
            float lr = f->k1c * R;
            for (uint32_t j = 0; j < n; j++) {
                K[j] = kq[j] + kr;
                L[j] = lq[j] + lr;
            }
            write_wave_run(f, K, L, n, f->destination + ((size_t)i * height + j0) * bytes);
        }
    }
}

/* Spreads a frame's rows over the worker pool. */
static void run_wave_frame(WaveFrame *f, WorkerJob rows, uint32_t width, uint32_t height,
                           uint8_t bpp, uint8_t *destination)
{
    f->table = cos_table;
    f->kernels = effect2d_kernels(effect2d_kernel_level(effect_vector_limit));
    f->height = height;
    f->rgb = effect_pixel_bytes(bpp) == 3;
    f->destination = destination;
    worker_pool_run(rows, f, width);
}

static void render_effect1(uint32_t width, uint32_t height, uint8_t bpp, const float *params,
                           uint8_t *destination)
{
    float c = 0.5f * params[0];
    double d = c;
    float s = (float)(math_sin(0.1 * d) + 1.88);
    float theta = (float)(0.01 * d);
    double ct = math_cos((double)theta);
    double st = math_sin((double)theta);
    WaveFrame f;
    f.kcc = (float)(s * ct);
    f.ksc = (float)(s * st);
    f.k1c = (float)(s * (1.0 - ct));
    float g = (float)math_cos(0.11 * d);
    f.a = (float)((0.2 * g + 0.8) / 50.26544);
    f.b = (float)((0.3 * g + 0.7) / 67.0205866);
    float F = (float)math_cos(0.13 * d + 6.0);
    float H = (float)math_cos(0.17 * d + 8.0);
    f.ox = (float)(0.08 * d);
    f.oy = (float)(0.06 * d);
    wave_channels(c, F, H, &f);
    effect1_columns(&f, cos_table, 0, height < EFFECT_COLUMN_BLOCK ? height : EFFECT_COLUMN_BLOCK,
                    f.kq, f.lq);
    run_wave_frame(&f, effect1_rows, width, height, bpp, destination);
}

static void rotate_rows(void *context, uint32_t first, uint32_t end)
{
    const WaveFrame *f = (const WaveFrame *)context;
    uint32_t height = f->height;
    size_t bytes = f->rgb ? 3 : 1;
    float U[EFFECT_COLUMN_BLOCK];
    float V[EFFECT_COLUMN_BLOCK];
    float K[EFFECT_COLUMN_BLOCK];
    float L[EFFECT_COLUMN_BLOCK];
    RotateRowTerms row;
    row.beta = f->beta;
    row.gamma = f->gamma;
    row.G = f->G;
    row.ox = f->ox;
    row.oy = f->oy;
    for (uint32_t j0 = 0; j0 < height; j0 += EFFECT_COLUMN_BLOCK) {
        uint32_t n = height - j0 < EFFECT_COLUMN_BLOCK ? height - j0 : EFFECT_COLUMN_BLOCK;
        for (uint32_t j = 0; j < n; j++) {
            U[j] = (float)(j0 + j) * f->ct;
            V[j] = (float)(j0 + j) * f->st;
        }
        for (uint32_t i = first; i < end; i++) {
            row.su = f->st * (float)i;
            row.wv = (float)i * f->w1;
            f->kernels->rotate_run(f->table, &row, U, V, n, K, L);
            write_wave_run(f, K, L, n, f->destination + ((size_t)i * height + j0) * bytes);
        }
    }
}

static void render_rotate(uint32_t width, uint32_t height, uint8_t bpp, const float *params,
                          uint8_t *destination)
{
    float c = 0.5f * params[0];
    double d = c;
    float S = (float)((math_sin(0.1 * d) + 1.88) * 20.0);
    WaveFrame f;
    f.G = S * 63.0f;
    f.ox = (float)(0.08 * d * S);
    f.oy = (float)(0.06 * d * S);
    double g = math_cos(0.11 * d);
    f.beta = (float)(0.0024543671875 * g + 0.00981746875);
    f.gamma = (float)(0.0027611630859375 * g + 0.0064427138671875);
    float F = (float)(math_cos(0.13 * d) + 6.0);
    float H = (float)(math_cos(0.17 * d) + 8.0);
    float theta = (float)(0.15 * d);
    f.st = math_sinf(theta);
    f.ct = math_cosf(theta);
    f.w1 = (float)(1.0 - math_cos((double)theta));
    wave_channels(c, F, H, &f);
    run_wave_frame(&f, rotate_rows, width, height, bpp, destination);
}

/* ------------------------------------------------------------------------ */
/* Frames                                                                   */
/* ------------------------------------------------------------------------ */

/* Whether render_effect2d writes a frame for this type: unknown types, an
 * Amoba effect without its state and the cosine effects before the table
 * exists write nothing. */
static int effect_renders(uint32_t type, void **state_cell)
{
    switch (type) {
    case EFFECT_TEST:
        return 1;
    case EFFECT_ONE:
    case EFFECT_ROTATE:
        return cos_table != 0;
    case EFFECT_AMOBA:
        return state_cell && *state_cell;
    default:
        return 0;
    }
}

void render_effect2d(uint32_t type, uint32_t width, uint32_t height, uint8_t bpp,
                     const float *params, void **state_cell, uint8_t *destination)
{
    if (!destination || !params || !effect_renders(type, state_cell))
        return;
    switch (type) {
    case EFFECT_TEST:
        render_test(width, height, bpp, params, destination);
        break;
    case EFFECT_ONE:
        render_effect1(width, height, bpp, params, destination);
        break;
    case EFFECT_AMOBA:
        render_amoba(width, height, bpp, params, (Effect2DState *)*state_cell, destination);
        break;
    case EFFECT_ROTATE:
        render_rotate(width, height, bpp, params, destination);
        break;
    }
}

void update_effect2d_texture(Handle handle, const ResourcePool *effects,
                             const ResourcePool *curves, uint32_t time, uint8_t use_pbo)
{
    Effect2DTexture *effect = effects ? (Effect2DTexture *)pool_get(handle, effects) : 0;
    if (!effect)
        return;

    uint32_t count = effect->type >= 1 && effect->type <= 3 ? 1u : 2u;
    float at = (float)time;
    uint32_t curve_time = at >= 4294967296.0f ? 0xffffffffu : (uint32_t)at;
    float params[2] = {0.0f, 0.0f};
    for (uint32_t k = 0; k < count; k++) {
        Handle h = effect->param_curve[k];
        Curve *curve = h && curves ? (Curve *)pool_get(h, curves) : 0;
        params[k] = curve ? evaluate_curve(curve, curve_time) : 0.0f;
    }

    uint32_t width = effect->width;
    uint32_t height = effect->height;
    uint8_t bpp = effect->bpp;
    GLenum format = bpp == 24 ? GL_RGB : GL_LUMINANCE;
    uint32_t size = width * height * effect_pixel_bytes(bpp);

    /* A frame that would not be written keeps the texture's current image
     * rather than uploading undefined memory. */
    if (!effect_renders(effect->type, effect->state_cell)) {
        glBindTexture(GL_TEXTURE_2D, effect->gl_texture);
        return;
    }

    int through_pbo = use_pbo == 1 && glBindBufferARB && glBufferDataARB && glMapBufferARB &&
                      glUnmapBufferARB;
    if (!through_pbo) {
        uint8_t *staging = (uint8_t *)calloc(size ? size : 1, 1);
        if (staging)
            render_effect2d(effect->type, width, height, bpp, params, effect->state_cell,
                            staging);
        glBindTexture(GL_TEXTURE_2D, effect->gl_texture);
        if (staging)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, (GLsizei)width, (GLsizei)height, format,
                            GL_UNSIGNED_BYTE, staging);
        free(staging);
        return;
    }

    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, effect->pbo);
    glBufferDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, (GLsizeiptrARB)size, 0, GL_STREAM_DRAW_ARB);
    uint8_t *mapped = (uint8_t *)glMapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, GL_WRITE_ONLY_ARB);
    int filled = 0;
    if (mapped) {
        render_effect2d(effect->type, width, height, bpp, params, effect->state_cell, mapped);
        /* A store lost while mapped holds no frame; keep the old image. */
        filled = glUnmapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB) == GL_TRUE;
    }
    glBindTexture(GL_TEXTURE_2D, effect->gl_texture);
    if (filled)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, (GLsizei)width, (GLsizei)height, format,
                        GL_UNSIGNED_BYTE, (const void *)0);
    glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
}
