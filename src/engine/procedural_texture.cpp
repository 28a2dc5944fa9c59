/* Procedural textures: an accumulator image, cleared, then run through a list
 * of per-byte operations that mix in texture layers or filter it. */
#include "engine.h"

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

enum {
    COMBINE_ADD = 101,
    COMBINE_MULTIPLY = 102,
    COMBINE_MAXIMUM = 103,
    COMBINE_MINIMUM = 104,
    FILTER_INVERT = 201,
    FILTER_MULTIPLY = 202
};

/* Truncation toward zero to 32 bits. Values beyond the range saturate (so a
 * huge product still counts as "above 255"); NaN gives 0. */
static inline int32_t proctex_trunc(float v)
{
    if (v >= 2147483648.0f)
        return INT32_MAX;
    if (v >= -2147483648.0f)
        return (int32_t)v;
    return v < 0.0f ? INT32_MIN : 0;
}

/* Results above 255 become 255; below 0 only the low 8 bits are kept. */
static inline uint8_t proctex_store(int32_t v)
{
    return v > 255 ? 255 : (uint8_t)v;
}

/* A byte has only 256 values: the products of bytes with a scale come from a
 * table of the same single-precision products. */
static void proctex_scale_table(float scale, float table[256])
{
    for (int b = 0; b < 256; b++)
        table[b] = (float)b * scale;
}

#if defined(__SSE2__)
/* The two-input operations, 16 bytes at a time. Each gives exactly the bytes
 * of the scalar loops: min(v, 255) changes no result of trunc-then-clamp, and
 * max(v, -2^31) turns NaN (the second operand wins) and every value at or
 * below -2^31 into -2^31, whose low byte is 0 like theirs. */
enum { PROCTEX_LANES = 16 };

static inline void proctex_widen(__m128i bytes, __m128 f[4])
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
    const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
    f[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero));
    f[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
    f[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero));
    f[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
}

static inline __m128i proctex_narrow(const __m128 v[4])
{
    const __m128 low = _mm_set1_ps(-2147483648.0f);
    const __m128 high = _mm_set1_ps(255.0f);
    const __m128i mask = _mm_set1_epi32(0xff);
    __m128i q[4];
    for (int j = 0; j < 4; j++)
        q[j] = _mm_and_si128(_mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v[j], low), high)), mask);
    return _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
}

/* NaN becomes 0, as proctex_trunc has it, before two values are compared. */
static inline __m128 proctex_no_nan(__m128 v)
{
    return _mm_and_ps(v, _mm_cmpord_ps(v, v));
}

#if defined(__GNUC__)
#define PROCTEX_INLINE inline __attribute__((always_inline))
#else
#define PROCTEX_INLINE inline
#endif

/* Inlined with a constant code, so that each operation gets its own loop. */
static PROCTEX_INLINE size_t proctex_combine_wide(uint32_t code, uint8_t *acc, const uint8_t *src, size_t n,
                                   float scale1, float scale2)
{
    const __m128 s1 = _mm_set1_ps(scale1);
    const __m128 s2 = _mm_set1_ps(scale2);
    size_t p = 0;
    for (; p + PROCTEX_LANES <= n; p += PROCTEX_LANES) {
        __m128 a[4], s[4], v[4];
        proctex_widen(_mm_loadu_si128((const __m128i *)(acc + p)), a);
        proctex_widen(_mm_loadu_si128((const __m128i *)(src + p)), s);
        for (int j = 0; j < 4; j++) {
            switch (code) {
            case COMBINE_ADD:
                v[j] = _mm_add_ps(_mm_mul_ps(a[j], s1), _mm_mul_ps(s[j], s2));
                break;
            case COMBINE_MULTIPLY:
                v[j] = _mm_mul_ps(_mm_mul_ps(a[j], s1), s[j]);
                break;
            case COMBINE_MAXIMUM:
                /* trunc is monotonic: the larger truncation is the truncated larger value */
                v[j] = _mm_max_ps(proctex_no_nan(_mm_mul_ps(a[j], s1)),
                                  proctex_no_nan(_mm_mul_ps(s[j], s2)));
                break;
            default:
                v[j] = _mm_min_ps(proctex_no_nan(_mm_mul_ps(a[j], s1)),
                                  proctex_no_nan(_mm_mul_ps(s[j], s2)));
                break;
            }
        }
        _mm_storeu_si128((__m128i *)(acc + p), proctex_narrow(v));
    }
    return p;
}
#endif

/* The two-input operations byte by byte, from position p on. */
static void proctex_combine_bytes(uint32_t code, uint8_t *acc, const uint8_t *src, size_t p,
                                  size_t n, float s1, float s2)
{
    float acc_scaled[256], src_scaled[256];
    proctex_scale_table(s1, acc_scaled);
    proctex_scale_table(code == COMBINE_MULTIPLY ? 1.0f : s2, src_scaled);
    for (; p < n; p++) {
        const float a = acc_scaled[acc[p]], s = src_scaled[src[p]];
        int32_t v;
        switch (code) {
        case COMBINE_ADD:
            v = proctex_trunc(a + s);
            break;
        case COMBINE_MULTIPLY:
            v = proctex_trunc(a * s);
            break;
        case COMBINE_MAXIMUM:
            v = proctex_trunc(a) > proctex_trunc(s) ? proctex_trunc(a) : proctex_trunc(s);
            break;
        default:
            v = proctex_trunc(a) < proctex_trunc(s) ? proctex_trunc(a) : proctex_trunc(s);
            break;
        }
        acc[p] = proctex_store(v);
    }
}

/* One-input operations depend on the accumulator byte alone. */
static void proctex_filter(uint8_t *acc, size_t n, uint32_t code, float s1)
{
    uint8_t result[256];
    for (int b = 0; b < 256; b++)
        result[b] = code == FILTER_INVERT ? (uint8_t)(255 - b)
                                          : proctex_store(proctex_trunc((float)b * s1));
    for (size_t p = 0; p < n; p++)
        acc[p] = result[acc[p]];
}

void combine_texture_layers(ProceduralTextureImage *image, TextureLayer **layers, int32_t size)
{
    if (!image || !image->pixels || size < 1)
        return;
    if ((size_t)size > SIZE_MAX / 3 / (size_t)size)
        return; /* no buffer of that many pixels can exist */

    uint8_t *acc = image->pixels;
    const size_t n = (size_t)size * size * 3;
    memset(acc, 0, n);

    const ProceduralTexture *texture = image->texture;
    if (!texture)
        return;
    /* The record holds 32 operations; a larger count cannot name more. */
    const unsigned count = texture->op_count < PROCTEX_MAX_OPS ? texture->op_count : PROCTEX_MAX_OPS;

    for (unsigned i = 0; i < count; i++) {
        const uint32_t code = texture->op[i];
        const float s1 = texture->param[i][0];
        const float s2 = texture->param[i][1];

        if (code == FILTER_INVERT || code == FILTER_MULTIPLY) {
            proctex_filter(acc, n, code, s1);
            continue;
        }
        if (code < COMBINE_ADD || code > COMBINE_MINIMUM)
            continue; /* unknown operation: the accumulator stays as it is */

        /* A two-input operation without a generated layer behind it is skipped. */
        const TextureLayer *layer = layers ? layers[texture->source[i]] : NULL;
        if (!layer || !layer->pixels)
            continue;

        size_t done = 0;
#if defined(__SSE2__)
        switch (code) {
        case COMBINE_ADD:
            done = proctex_combine_wide(COMBINE_ADD, acc, layer->pixels, n, s1, s2);
            break;
        case COMBINE_MULTIPLY:
            done = proctex_combine_wide(COMBINE_MULTIPLY, acc, layer->pixels, n, s1, s2);
            break;
        case COMBINE_MAXIMUM:
            done = proctex_combine_wide(COMBINE_MAXIMUM, acc, layer->pixels, n, s1, s2);
            break;
        default:
            done = proctex_combine_wide(COMBINE_MINIMUM, acc, layer->pixels, n, s1, s2);
            break;
        }
#endif
        proctex_combine_bytes(code, acc, layer->pixels, done, n, s1, s2);
    }
}
