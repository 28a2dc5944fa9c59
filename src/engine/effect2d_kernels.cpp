/* Per-pixel loops of the cosine effects. The plain loops are the reference;
 * on x86 an SSE2 variant (the 64-bit baseline, and 32-bit builds with
 * -msse2) and an AVX2 variant chosen at run time do four or eight pixels at
 * a time with the same arithmetic:
 *   - x = K * f + p as a single-precision multiply, then add;
 *   - x widened to double and multiplied by 2048/pi in double;
 *   - truncation to a 32-bit integer, whose out-of-range result (0x80000000)
 *     sends the whole group through the plain lookup, as does -2^31 itself;
 *   - the remainder modulo 4096 with the sign of the dividend, as C's %;
 *   - (a + 1) * (b + 1) * 63 in single precision, truncated.
 * No fused multiply-add is enabled in any variant. */
#include "effect2d_kernels.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && defined(__GNUC__)
#define EFFECT_HAVE_SSE2 1
#include <emmintrin.h>
/* AVX2 needs 32-byte stack alignment for spills, which GCC does not provide
 * on Windows. */
#if !defined(_WIN32)
#define EFFECT_HAVE_AVX2 1
#include <immintrin.h>
#endif
#endif

#include <string.h>

/* ------------------------------------------------------------------------ */
/* Plain loops                                                              */
/* ------------------------------------------------------------------------ */

static inline uint8_t channel_value(const float *table, const WaveChannelTerms *t, float K,
                                    float L)
{
    float a = cos_lookup(table, K * t->k_frequency + t->k_phase);
    float b = cos_lookup(table, L * t->l_frequency + t->l_phase);
    return (uint8_t)(int32_t)((a + 1.0f) * (b + 1.0f) * 63.0f);
}

static void channel_run_plain(const float *table, const WaveChannelTerms *terms, const float *K,
                              const float *L, uint32_t n, uint8_t *out)
{
    for (uint32_t j = 0; j < n; j++)
        out[j] = channel_value(table, terms, K[j], L[j]);
}

static inline void rotate_value(const float *table, const RotateRowTerms *r, float U, float V,
                                float *K, float *L)
{
    float u = U + r->su;
    float v = V + r->wv;
    *K = (1.0f - cos_lookup(table, u * r->beta)) * r->G + r->ox;
    *L = (1.0f - cos_lookup(table, v * r->gamma)) * r->G + r->oy;
}

static void rotate_run_plain(const float *table, const RotateRowTerms *row, const float *U,
                             const float *V, uint32_t n, float *K, float *L)
{
    for (uint32_t j = 0; j < n; j++)
        rotate_value(table, row, U[j], V[j], &K[j], &L[j]);
}

static const EffectKernels plain_kernels = {channel_run_plain, rotate_run_plain};

/* ------------------------------------------------------------------------ */
/* SSE2: four at a time                                                     */
/* ------------------------------------------------------------------------ */

#ifdef EFFECT_HAVE_SSE2

static inline __m128 sse2_lookup(const float *table, __m128 x)
{
    const __m128d scale = _mm_set1_pd(651.8986469);
    __m128d lo = _mm_mul_pd(_mm_cvtps_pd(x), scale);
    __m128d hi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), scale);
    __m128i n = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
    __m128i out_of_range = _mm_cmpeq_epi32(n, _mm_set1_epi32(INT32_MIN));
    float v[4];
    if (__builtin_expect(_mm_movemask_epi8(out_of_range) != 0, 0)) {
        float xs[4];
        _mm_storeu_ps(xs, x);
        for (int k = 0; k < 4; k++)
            v[k] = cos_lookup(table, xs[k]);
        return _mm_loadu_ps(v);
    }
    /* |n| mod 4096 with n's sign put back. */
    __m128i sign = _mm_srai_epi32(n, 31);
    __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(n, sign), sign);
    __m128i low = _mm_and_si128(magnitude, _mm_set1_epi32(4095));
    __m128i r = _mm_sub_epi32(_mm_xor_si128(low, sign), sign);
    int32_t index[4];
    _mm_storeu_si128((__m128i *)index, _mm_add_epi32(r, _mm_set1_epi32(4096)));
    return _mm_setr_ps(table[index[0]], table[index[1]], table[index[2]], table[index[3]]);
}

static inline __m128i sse2_channel4(const float *table, const WaveChannelTerms *t, const float *K,
                                    const float *L)
{
    __m128 x = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(K), _mm_set1_ps(t->k_frequency)),
                          _mm_set1_ps(t->k_phase));
    __m128 y = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(L), _mm_set1_ps(t->l_frequency)),
                          _mm_set1_ps(t->l_phase));
    __m128 one = _mm_set1_ps(1.0f);
    __m128 a = _mm_add_ps(sse2_lookup(table, x), one);
    __m128 b = _mm_add_ps(sse2_lookup(table, y), one);
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(a, b), _mm_set1_ps(63.0f)));
}

static void channel_run_sse2(const float *table, const WaveChannelTerms *terms, const float *K,
                             const float *L, uint32_t n, uint8_t *out)
{
    uint32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        __m128i lo = sse2_channel4(table, terms, K + j, L + j);
        __m128i hi = sse2_channel4(table, terms, K + j + 4, L + j + 4);
        /* Every value is 0 .. 252: the saturating packs keep it. */
        __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128());
        _mm_storel_epi64((__m128i *)(out + j), bytes);
    }
    for (; j < n; j++)
        out[j] = channel_value(table, terms, K[j], L[j]);
}

static void rotate_run_sse2(const float *table, const RotateRowTerms *row, const float *U,
                            const float *V, uint32_t n, float *K, float *L)
{
    __m128 one = _mm_set1_ps(1.0f);
    __m128 G = _mm_set1_ps(row->G);
    uint32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        __m128 u = _mm_add_ps(_mm_loadu_ps(U + j), _mm_set1_ps(row->su));
        __m128 v = _mm_add_ps(_mm_loadu_ps(V + j), _mm_set1_ps(row->wv));
        __m128 cu = sse2_lookup(table, _mm_mul_ps(u, _mm_set1_ps(row->beta)));
        __m128 cv = sse2_lookup(table, _mm_mul_ps(v, _mm_set1_ps(row->gamma)));
        _mm_storeu_ps(K + j, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, cu), G), _mm_set1_ps(row->ox)));
        _mm_storeu_ps(L + j, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, cv), G), _mm_set1_ps(row->oy)));
    }
    for (; j < n; j++)
        rotate_value(table, row, U[j], V[j], &K[j], &L[j]);
}

static const EffectKernels sse2_kernels = {channel_run_sse2, rotate_run_sse2};

#endif

/* ------------------------------------------------------------------------ */
/* AVX2: eight at a time                                                    */
/* ------------------------------------------------------------------------ */

#ifdef EFFECT_HAVE_AVX2

#define AVX2 __attribute__((target("avx2")))

AVX2 static inline __m256 avx2_lookup(const float *table, __m256 x)
{
    const __m256d scale = _mm256_set1_pd(651.8986469);
    __m256d lo = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), scale);
    __m256d hi = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), scale);
    __m256i n = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(lo)),
                                        _mm256_cvttpd_epi32(hi), 1);
    __m256i out_of_range = _mm256_cmpeq_epi32(n, _mm256_set1_epi32(INT32_MIN));
    if (__builtin_expect(_mm256_movemask_epi8(out_of_range) != 0, 0)) {
        float xs[8], v[8];
        _mm256_storeu_ps(xs, x);
        for (int k = 0; k < 8; k++)
            v[k] = cos_lookup(table, xs[k]);
        return _mm256_loadu_ps(v);
    }
    /* |n| mod 4096 with n's sign put back (n = 0 gives 0 either way). */
    __m256i low = _mm256_and_si256(_mm256_abs_epi32(n), _mm256_set1_epi32(4095));
    __m256i index = _mm256_add_epi32(_mm256_sign_epi32(low, n), _mm256_set1_epi32(4096));
    /* Eight plain loads: as fast as a gather on the processors measured, and
     * qemu's 32-bit gather faults on valid indices. */
    int32_t k[8];
    _mm256_storeu_si256((__m256i *)k, index);
    return _mm256_setr_ps(table[k[0]], table[k[1]], table[k[2]], table[k[3]], table[k[4]],
                          table[k[5]], table[k[6]], table[k[7]]);
}

AVX2 static inline __m256i avx2_channel8(const float *table, const WaveChannelTerms *t,
                                         const float *K, const float *L)
{
    __m256 x = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(K), _mm256_set1_ps(t->k_frequency)),
                             _mm256_set1_ps(t->k_phase));
    __m256 y = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(L), _mm256_set1_ps(t->l_frequency)),
                             _mm256_set1_ps(t->l_phase));
    __m256 one = _mm256_set1_ps(1.0f);
    __m256 a = _mm256_add_ps(avx2_lookup(table, x), one);
    __m256 b = _mm256_add_ps(avx2_lookup(table, y), one);
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_mul_ps(a, b), _mm256_set1_ps(63.0f)));
}

AVX2 static void channel_run_avx2(const float *table, const WaveChannelTerms *terms,
                                  const float *K, const float *L, uint32_t n, uint8_t *out)
{
    uint32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        __m256i lo = avx2_channel8(table, terms, K + j, L + j);
        __m256i hi = avx2_channel8(table, terms, K + j + 8, L + j + 8);
        /* The packs work within 128-bit halves: put the four groups of four
         * back in order afterwards. Every value is 0 .. 252. */
        __m256i words = _mm256_packs_epi32(lo, hi);
        __m256i bytes = _mm256_packus_epi16(words, words);
        bytes = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0));
        _mm_storeu_si128((__m128i *)(out + j), _mm256_castsi256_si128(bytes));
    }
    for (; j < n; j++)
        out[j] = channel_value(table, terms, K[j], L[j]);
}

AVX2 static void rotate_run_avx2(const float *table, const RotateRowTerms *row, const float *U,
                                 const float *V, uint32_t n, float *K, float *L)
{
    __m256 one = _mm256_set1_ps(1.0f);
    __m256 G = _mm256_set1_ps(row->G);
    uint32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        __m256 u = _mm256_add_ps(_mm256_loadu_ps(U + j), _mm256_set1_ps(row->su));
        __m256 v = _mm256_add_ps(_mm256_loadu_ps(V + j), _mm256_set1_ps(row->wv));
        __m256 cu = avx2_lookup(table, _mm256_mul_ps(u, _mm256_set1_ps(row->beta)));
        __m256 cv = avx2_lookup(table, _mm256_mul_ps(v, _mm256_set1_ps(row->gamma)));
        _mm256_storeu_ps(K + j, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, cu), G),
                                              _mm256_set1_ps(row->ox)));
        _mm256_storeu_ps(L + j, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, cv), G),
                                              _mm256_set1_ps(row->oy)));
    }
    for (; j < n; j++)
        rotate_value(table, row, U[j], V[j], &K[j], &L[j]);
}

static const EffectKernels avx2_kernels = {channel_run_avx2, rotate_run_avx2};

#endif

/* ------------------------------------------------------------------------ */
/* Choice                                                                   */
/* ------------------------------------------------------------------------ */

uint32_t effect2d_kernel_level(uint32_t limit)
{
    uint32_t level = EFFECT_VECTOR_NONE;
#ifdef EFFECT_HAVE_SSE2
    level = EFFECT_VECTOR_SSE2;
#endif
#ifdef EFFECT_HAVE_AVX2
    /* Also tells whether the system saves the wide registers. */
    if (__builtin_cpu_supports("avx2"))
        level = EFFECT_VECTOR_AVX2;
#endif
    return level < limit ? level : limit;
}

const EffectKernels *effect2d_kernels(uint32_t level)
{
    switch (level) {
#ifdef EFFECT_HAVE_AVX2
    case EFFECT_VECTOR_AVX2:
        return &avx2_kernels;
#endif
#ifdef EFFECT_HAVE_SSE2
    case EFFECT_VECTOR_SSE2:
        return &sse2_kernels;
#endif
    default:
        return &plain_kernels;
    }
}
