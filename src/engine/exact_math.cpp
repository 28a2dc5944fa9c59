/* Platform-independent sine, cosine and tangent.
 *
 * The maths libraries of the builds disagree in the last bit for a fraction
 * of a percent of inputs, so the engine computes these itself from IEEE
 * additions and multiplications, which every build rounds the same way (the
 * build forbids fused multiply-adds and x87 extended precision).
 *
 * Method: x - k pi/2 with pi/2 in ten 24-bit pieces, so that every k * piece
 * is exact for |k| < 2^29 and the reduced argument is the exact sum of up to
 * eleven doubles, added exactly (expansion sum), then read as a double-double.
 * The pieces give pi/2 to 2^-239, so k pi/2 is off by less than 2^-210,
 * while no double below 2^29 comes closer than about 2^-61 to a multiple of
 * pi/2: the reduced argument keeps its full precision. Taylor series in
 * double-double (high orders in plain double where they are below 2^-110 of
 * the result), then one rounding to double or float. The result is within
 * about 2^-100 relative of the exact value, so it is the correctly rounded
 * one unless the exact value lies that close to a rounding boundary.
 * Arguments from 2^29 on are first reduced modulo the double nearest 2 pi
 * (see math_reduce). */

#include "exact_math.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

/* x87 extended precision would round differently from every other build. */
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "exact_math.cpp needs float and double evaluated in their own precision (SSE2 on 32-bit x86)"
#endif

struct DoubleDouble {
    double hi;
    double lo;
};

static inline DoubleDouble dd_two_sum(double a, double b)
{
    DoubleDouble r;
    r.hi = a + b;
    double bb = r.hi - a;
    r.lo = (a - (r.hi - bb)) + (b - bb);
    return r;
}

/* Requires |a| >= |b| or a == 0. */
static inline DoubleDouble dd_fast_two_sum(double a, double b)
{
    DoubleDouble r;
    r.hi = a + b;
    r.lo = b - (r.hi - a);
    return r;
}

/* Veltkamp split into two 26-bit halves, then Dekker's exact product. */
static inline void dd_split(double a, double *hi, double *lo)
{
    double c = 134217729.0 * a;
    *hi = c - (c - a);
    *lo = a - *hi;
}

static inline DoubleDouble dd_two_prod(double a, double b)
{
    double ah, al, bh, bl;
    dd_split(a, &ah, &al);
    dd_split(b, &bh, &bl);
    DoubleDouble r;
    r.hi = a * b;
    r.lo = ((ah * bh - r.hi) + ah * bl + al * bh) + al * bl;
    return r;
}

static inline DoubleDouble dd_mul(DoubleDouble a, DoubleDouble b)
{
    DoubleDouble p = dd_two_prod(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return dd_fast_two_sum(p.hi, p.lo);
}

static inline DoubleDouble dd_mul_double(DoubleDouble a, double b)
{
    DoubleDouble p = dd_two_prod(a.hi, b);
    p.lo += a.lo * b;
    return dd_fast_two_sum(p.hi, p.lo);
}

static inline DoubleDouble dd_add(DoubleDouble a, DoubleDouble b)
{
    DoubleDouble s = dd_two_sum(a.hi, b.hi);
    DoubleDouble t = dd_two_sum(a.lo, b.lo);
    s.lo += t.hi;
    s = dd_fast_two_sum(s.hi, s.lo);
    s.lo += t.lo;
    return dd_fast_two_sum(s.hi, s.lo);
}

static inline DoubleDouble dd_neg(DoubleDouble a)
{
    a.hi = -a.hi;
    a.lo = -a.lo;
    return a;
}

static inline DoubleDouble dd_div(DoubleDouble a, DoubleDouble b)
{
    double q1 = a.hi / b.hi;
    DoubleDouble r = dd_add(a, dd_neg(dd_mul_double(b, q1)));
    double q2 = r.hi / b.hi;
    r = dd_add(r, dd_neg(dd_mul_double(b, q2)));
    double q3 = r.hi / b.hi;
    DoubleDouble q = dd_fast_two_sum(q1, q2);
    DoubleDouble t = {q3, 0.0};
    return dd_add(q, t);
}

/* pi/2 in pieces of at most 24 significant bits each. */
static const double half_pi_pieces[10] = {
    1.570796251296997,      7.549789415861596e-08,  5.390302529957765e-15,
    3.282003415807913e-22,  1.270655753080676e-29,  1.2293330898111133e-36,
    2.7337005381646456e-44, 2.1674168387780482e-51, 2.5462934644319646e-60,
    1.2331683049620876e-65,
};

/* Round-to-nearest floor for the quotient; floor is exact on every library,
 * but it is done here with an integer conversion where that is exact. */
static inline double math_floor(double v)
{
    if (v >= 4503599627370496.0 || v <= -4503599627370496.0)
        return v; /* already an integer */
    double t = (double)(int64_t)v;
    return t > v ? t - 1.0 : t;
}

/* x - k pi/2 as a double-double; returns k mod 4. x must be finite. */
static int math_reduce(double x, DoubleDouble *r)
{
    double ax = x < 0 ? -x : x;
    /* Past 2^29 the products k * piece stop being exact. Such arguments are
     * first taken modulo the double nearest 2 pi (fmod is exact everywhere):
     * not the true sine any more, but bounded and the same on every build. */
    if (ax >= 536870912.0) {
        x = fmod(x, 6.283185307179586);
        ax = x < 0 ? -x : x;
    }
    if (ax <= 0.78539816339744828) {
        r->hi = x;
        r->lo = 0.0;
        return 0;
    }
    double k = math_floor(x * 0.63661977236758138 + 0.5);
    /* Exact sum of x and every -k * piece: a growing expansion of
     * non-overlapping components in increasing magnitude. */
    double e[11];
    int n = 1;
    e[0] = x;
    double ak = k < 0 ? -k : k;
    for (int i = 0; i < 10; i++) {
        /* The pieces left add up to less than two of this one: once that is
         * below 2^-112 of the sum so far, they cannot matter. */
        if (i >= 2 && ak * half_pi_pieces[i] < 9.62964972193618e-35 * (e[n - 1] < 0 ? -e[n - 1] : e[n - 1]))
            break;
        double q = -k * half_pi_pieces[i];
        int m = 0;
        for (int j = 0; j < n; j++) {
            DoubleDouble s = dd_two_sum(q, e[j]);
            q = s.hi;
            if (s.lo != 0.0)
                e[m++] = s.lo;
        }
        e[m++] = q;
        n = m;
    }
    /* Smallest first, so the errors stay below the last component. */
    double hi = e[0], lo = 0.0;
    for (int j = 1; j < n; j++) {
        DoubleDouble s = dd_two_sum(hi, e[j]);
        hi = s.hi;
        lo += s.lo;
    }
    *r = dd_fast_two_sum(hi, lo);
    double quarter = k * 0.25;
    double q = k - 4.0 * math_floor(quarter);
    return (int)q;
}

/* (-1)^n / (2n+1)! and (-1)^n / (2n)! as double-doubles. */
static const DoubleDouble sin_coefficients[14] = {
    {1.0, 0.0},
    {-0.16666666666666666, -9.2518585385429707e-18},
    {0.0083333333333333332, 1.1564823173178714e-19},
    {-0.00019841269841269841, -1.7209558293420705e-22},
    {2.7557319223985893e-06, -1.8583932740464721e-22},
    {-2.505210838544172e-08, 1.448814070935912e-24},
    {1.6059043836821613e-10, 1.2585294588752098e-26},
    {-7.6471637318198164e-13, -7.03872877733453e-30},
    {2.8114572543455206e-15, 1.6508842730861433e-31},
    {-8.2206352466243295e-18, -2.2141894119604265e-34},
    {1.9572941063391263e-20, -1.3643503830087908e-36},
    {-3.8681701706306841e-23, 8.8431776554823438e-40},
    {6.4469502843844736e-26, -1.9330404233703465e-42},
    {-9.183689863795546e-29, -1.4303150396787322e-45},
};

static const DoubleDouble cos_coefficients[15] = {
    {1.0, 0.0},
    {-0.5, 0.0},
    {0.041666666666666664, 2.3129646346357427e-18},
    {-0.0013888888888888889, 5.3005439543735771e-20},
    {2.4801587301587302e-05, 2.1511947866775882e-23},
    {-2.7557319223985888e-07, -2.3767714622250297e-23},
    {2.08767569878681e-09, -1.20734505911326e-25},
    {-1.1470745597729725e-11, -2.0655512752830745e-28},
    {4.7794773323873853e-14, 4.3992054858340813e-31},
    {-1.5619206968586225e-16, -1.1910679660273754e-32},
    {4.1103176233121648e-19, 1.4412973378659527e-36},
    {-8.8967913924505741e-22, 7.9114026148723762e-38},
    {1.6117375710961184e-24, -3.6846573564509766e-41},
    {-2.4795962632247976e-27, 1.2953730964765229e-43},
    {3.2798892370698378e-30, 1.5117542744029879e-46},
};

/* Sum of c[n] z^n for n >= 1, i.e. z * (c[1] + z (c[2] + ...)), with the
 * orders from 9 on in plain double: for |r| <= pi/4 they stay below 2^-60 of
 * the whole, so their rounding errors fall under 2^-110. In each Horner step
 * p z is below 1/20 of c[n] with the coefficients' alternating signs, so the
 * plain double-double addition (no cancellation to guard) is accurate. */
static DoubleDouble dd_series(const DoubleDouble *c, int last, DoubleDouble z)
{
    double t = c[last].hi;
    for (int n = last - 1; n >= 9; n--)
        t = t * z.hi + c[n].hi;
    double zh, zl;
    dd_split(z.hi, &zh, &zl);
    DoubleDouble p = {t, 0.0};
    for (int n = 8; n >= 1; n--) {
        /* p * z, reusing the split of z */
        double ph, pl;
        dd_split(p.hi, &ph, &pl);
        double m = p.hi * z.hi;
        double me = ((ph * zh - m) + ph * zl + pl * zh) + pl * zl;
        me += p.hi * z.lo + p.lo * z.hi;
        /* + c[n] */
        DoubleDouble s = dd_two_sum(c[n].hi, m);
        s.lo += c[n].lo + me;
        p = dd_fast_two_sum(s.hi, s.lo);
    }
    return dd_mul(p, z);
}

static DoubleDouble dd_sin_reduced(DoubleDouble r)
{
    DoubleDouble z = dd_mul(r, r);
    return dd_add(r, dd_mul(r, dd_series(sin_coefficients, 13, z)));
}

static DoubleDouble dd_cos_reduced(DoubleDouble r)
{
    DoubleDouble z = dd_mul(r, r);
    DoubleDouble one = {1.0, 0.0};
    return dd_add(one, dd_series(cos_coefficients, 14, z));
}

/* sin(x) (cosine = 0) or cos(x) (cosine = 1) as a double-double. */
static DoubleDouble dd_sin_cos(double x, int cosine)
{
    DoubleDouble r;
    int quadrant = (math_reduce(x, &r) + cosine) & 3;
    DoubleDouble v = (quadrant & 1) ? dd_cos_reduced(r) : dd_sin_reduced(r);
    return (quadrant & 2) ? dd_neg(v) : v;
}

static inline int math_not_finite(double x)
{
    return !(x - x == 0.0);
}

/* hi + lo to the nearest float. hi alone rounds the same way unless it is
 * exactly half-way between two floats, where lo decides. */
static float dd_to_float(DoubleDouble v)
{
    double h = v.hi;
    if (v.lo != 0.0) {
        uint64_t bits;
        memcpy(&bits, &h, sizeof bits);
        if ((bits & 0x1fffffffu) == 0x10000000u) {
            bits += ((h > 0.0) == (v.lo > 0.0)) ? 1 : (uint64_t)-1;
            memcpy(&h, &bits, sizeof h);
        }
    }
    return (float)h;
}

double math_sin(double x)
{
    if (x == 0.0)
        return x;
    if (math_not_finite(x))
        return x - x;
    return dd_sin_cos(x, 0).hi;
}

double math_cos(double x)
{
    if (math_not_finite(x))
        return x - x;
    return dd_sin_cos(x, 1).hi;
}

float math_sinf(float x)
{
    if (x == 0.0f)
        return x;
    if (math_not_finite(x))
        return x - x;
    return dd_to_float(dd_sin_cos(x, 0));
}

float math_cosf(float x)
{
    if (math_not_finite(x))
        return x - x;
    return dd_to_float(dd_sin_cos(x, 1));
}

float math_tanf(float x)
{
    if (x == 0.0f)
        return x;
    if (math_not_finite(x))
        return x - x;
    DoubleDouble r;
    int quadrant = math_reduce(x, &r);
    DoubleDouble s = dd_sin_reduced(r);
    DoubleDouble c = dd_cos_reduced(r);
    /* tan(r + k pi/2) is tan r for even k and -cot r for odd k. */
    DoubleDouble t = (quadrant & 1) ? dd_neg(dd_div(c, s)) : dd_div(s, c);
    return dd_to_float(t);
}
