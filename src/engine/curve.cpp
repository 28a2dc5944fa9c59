/* Animation curves: up to 16 segments laid end to end from time 0, an
 * optional loop over a span, and a one-entry cache keyed by the time asked. */
#include <math.h>

#include "engine.h"
#include "exact_math.h"

/* A loop bound truncated toward zero and taken modulo 2^32, the way the loop
 * arithmetic uses it. Values that have no integer (NaN, beyond 64 bits)
 * count as 0. */
static uint32_t curve_loop_bound(float bound)
{
    if (!(bound > -9.2233720e18f && bound < 9.2233720e18f))
        return 0;
    return (uint32_t)(int64_t)bound;
}

/* Maps a time past the loop end back into the loop span. All in unsigned
 * 32-bit arithmetic, so bounds below zero wrap like any other value. */
static uint32_t curve_loop_time(const Curve *curve, uint32_t t)
{
    if (curve->loop_type == 0)
        return t;
    uint32_t end = curve_loop_bound(curve->loop_end);
    if (t <= end)
        return t;
    uint32_t begin = curve_loop_bound(curve->loop_begin);
    uint32_t span = end - begin;
    if (curve->loop_type != 1 && curve->loop_type != 2)
        return t;
    /* An empty or reversed span has nothing to repeat: hold the value at the
     * loop end instead of dividing by zero. */
    if ((int32_t)span <= 0)
        return end;
    if (curve->loop_type == 1)
        return begin + (t - begin) % span;
    uint32_t r = (t - begin) % (2u * span);
    if (r <= span)
        return begin + r;
    return begin + (2u * span - r);
}

static float curve_spline(const float *p, float x)
{
    float X[16];
    float Y[16];
    X[0] = -999999.0f;
    Y[0] = p[1];
    X[1] = p[0] - 1.0f;
    Y[1] = p[1];
    for (int k = 1; k <= 12; k++) {
        X[k + 1] = p[2 * k - 2];
        Y[k + 1] = p[2 * k - 1];
    }
    /* Every point at least one unit after its predecessor; one that is not
     * moves there and repeats its predecessor's y. */
    for (int k = 2; k <= 12; k++) {
        if (X[k] + 1.0f > X[k + 1]) {
            X[k + 1] = X[k] + 1.0f;
            Y[k + 1] = Y[k];
        }
    }
    X[14] = X[13] + 1.0f;
    Y[14] = Y[13];
    X[15] = 9999999.0f;
    Y[15] = Y[13];

    if (x <= X[1])
        return p[1];
    if (x > X[14])
        return Y[13];
    int j = 2;
    while (j < 14 && !(x <= X[j]))
        j++;

    float P1 = Y[j - 1];
    float P2 = Y[j];
    float w = X[j] - X[j - 1];
    float u = (x - X[j - 1]) / w;
    float P0 = P1 - w * (Y[j - 1] - Y[j - 2]) / (X[j - 1] - X[j - 2]);
    float P3 = P2 + w * (Y[j + 1] - Y[j]) / (X[j + 1] - X[j]);
    float u2 = u * u;
    float u3 = u * u * u;
    return 0.5f * (2.0f * P1 + (P2 - P0) * u + (2.0f * P0 - 5.0f * P1 + 4.0f * P2 - P3) * u2 +
                   (3.0f * P1 - P0 - 3.0f * P2 + P3) * u3);
}

static float curve_segment_value(uint32_t type, const float *p, float x)
{
    float a = p[0], b = p[1], c = p[2], d = p[3], e = p[4];
    switch (type) {
    case 0:
        return a;
    case 1:
        return x * a + b;
    case 2:
        return a * (x - b) * (x - b) + c;
    case 3: {
        /* Argument in single precision, sine and sum in double. */
        float arg = x * b - c;
        return (float)((double)a * math_sin((double)arg) + (double)d);
    }
    case 4:
        return curve_spline(p, x);
    case 5: {
        float arg = x * b - c;
        float factor = a * x + e;
        return (float)((double)factor * math_sin((double)arg) + (double)d);
    }
    default:
        /* Unknown segment kind: a plain, defined 0. */
        return 0.0f;
    }
}

float evaluate_curve(Curve *curve, uint32_t time)
{
    uint32_t count = curve->segment_count;
    if (count == 0)
        return 1.0f;
    if (time == curve->cached_time)
        return curve->cached_value;
    curve->cached_time = time;
    /* The record holds 16 segments; a larger count cannot index past them. */
    if (count > CURVE_MAX_SEGMENTS)
        count = CURVE_MAX_SEGMENTS;

    uint32_t x = curve_loop_time(curve, time);
    uint32_t i = 0;
    while (x > curve->segment_length[i]) {
        if (i == count - 1) {
            x = curve->segment_length[i];
            break;
        }
        x -= curve->segment_length[i];
        i++;
    }

    float value = curve_segment_value(curve->segment_type[i], curve->param[i], (float)x);
    curve->cached_value = value;
    return value;
}

float evaluate_dynamic_value(DynamicValue cell, int is_curve, const ResourcePool *curves,
                             uint32_t time)
{
    if (!is_curve)
        return cell.value;
    /* A handle that names no curve reads as 0.0, like an unset camera curve. */
    if (!curves)
        return 0.0f;
    Curve *curve = (Curve *)pool_get(cell.curve, curves);
    if (!curve)
        return 0.0f;
    return evaluate_curve(curve, time);
}
