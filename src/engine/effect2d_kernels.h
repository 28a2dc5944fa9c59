/* The per-pixel loops of the cosine effects, in plain code and in vector
 * instructions; shared by effect2d.cpp and effect2d_kernels.cpp only. Every
 * variant gives the same bytes: the same single-precision operations in the
 * same order, no fused multiply-adds, the same table entries. */
#ifndef VARNOLT_EFFECT2D_KERNELS_H
#define VARNOLT_EFFECT2D_KERNELS_H

#include "engine.h"

#include <math.h>

/* cos(x) quantised to 4096 steps per turn. The table holds two periods and
 * the signed remainder keeps the index within 1 .. 8191. */
static inline float cos_lookup(const float *table, float x)
{
    double scaled = (double)x * 651.8986469;
    int32_t r;
    if (__builtin_expect(fabs(scaled) < 2147483648.0, 1)) {
        r = (int32_t)scaled % 4096;
    } else {
        /* Beyond 32 bits (and -2^31 itself): the same quantised angle,
         * reduced in double; infinities and NaN read entry 4096. */
        double m = fmod(scaled, 4096.0);
        r = m == m ? (int32_t)m : 0;
    }
    return table[4096 + r];
}

/* The two cosines of one channel: frequency and phase applied to K, then
 * those applied to L. */
typedef struct WaveChannelTerms {
    float k_frequency;
    float k_phase;
    float l_frequency;
    float l_phase;
} WaveChannelTerms;

/* Terms of one row of the Rotate effect. */
typedef struct RotateRowTerms {
    float su;  /* sin(theta) * i */
    float wv;  /* i * (1 - cos(theta)) */
    float beta;
    float gamma;
    float G;
    float ox;
    float oy;
} RotateRowTerms;

typedef struct EffectKernels {
    /* out[j] = trunc((table_cos(K[j] * kf + kp) + 1) *
     *                (table_cos(L[j] * lf + lp) + 1) * 63) for j < n. */
    void (*channel_run)(const float *table, const WaveChannelTerms *terms, const float *K,
                        const float *L, uint32_t n, uint8_t *out);
    /* K[j] = (1 - table_cos((U[j] + su) * beta)) * G + ox and
     * L[j] = (1 - table_cos((V[j] + wv) * gamma)) * G + oy for j < n. */
    void (*rotate_run)(const float *table, const RotateRowTerms *row, const float *U,
                       const float *V, uint32_t n, float *K, float *L);
} EffectKernels;

/* The best level this processor runs, at most `limit`. */
uint32_t effect2d_kernel_level(uint32_t limit);
/* The loops of a level that effect2d_kernel_level returned. */
const EffectKernels *effect2d_kernels(uint32_t level);

#endif
