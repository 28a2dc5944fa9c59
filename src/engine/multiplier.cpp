/* Instance multipliers: expand a list of instance transforms into a row or a
 * grid, stepping position, rotation and scale per index. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine.h"

/* An instance count as stored: truncated toward zero. Negative, NaN and
 * values beyond 32 bits are not counts; they give -1. */
static int64_t multiplier_count(float value)
{
    if (!(value > -1.0f && value < 2147483648.0f))
        return -1;
    return (int64_t)(int32_t)value;
}

/* Multiplies counts, giving -1 once the product leaves 32 bits or a factor is
 * not a count. */
static int64_t multiplier_product(int64_t a, int64_t b)
{
    if (a < 0 || b < 0)
        return -1;
    if (a != 0 && b > (int64_t)UINT32_MAX / a)
        return -1;
    return a * b;
}

int64_t multiplier_instances(int64_t in, int32_t type, const float *values)
{
    int64_t count;
    if (type == 0)
        count = multiplier_product(
            multiplier_product(multiplier_product(in, multiplier_count(values[0])),
                               multiplier_count(values[1])),
            multiplier_count(values[2]));
    else if (type == 1)
        count = multiplier_product(in, multiplier_count(values[0]));
    else
        return in;
    return count < 0 ? 0 : count;
}

/* Both expansions write out->count transforms in their order and stop
 * there: a clamped list holds the first ones. */
static void multiplier_expand_xyz(const InstanceList *in, InstanceList *out, int32_t nx, int32_t ny,
                                  int32_t nz, const float *values)
{
    InstanceTransform *dst = out->transforms;
    InstanceTransform *end = dst + out->count;
    for (uint32_t i = 0; i < in->count && dst < end; i++) {
        const InstanceTransform *src = &in->transforms[i];
        for (int32_t a = 0; a < nx && dst < end; a++) {
            float fa = (float)a;
            for (int32_t b = 0; b < ny && dst < end; b++) {
                float fb = (float)b;
                for (int32_t c = 0; c < nz && dst < end; c++) {
                    float fc = (float)c;
                    dst->position[0] = src->position[0] + fa * values[3];
                    dst->position[1] = src->position[1] + fb * values[4];
                    dst->position[2] = src->position[2] + fc * values[5];
                    dst->rotation[0] = src->rotation[0] + fa * values[6];
                    dst->rotation[1] = src->rotation[1] + fb * values[7];
                    dst->rotation[2] = src->rotation[2] + fc * values[8];
                    dst->scale[0] = src->scale[0] + fa * values[9];
                    dst->scale[1] = src->scale[1] + fb * values[10];
                    dst->scale[2] = src->scale[2] + fc * values[11];
                    dst++;
                }
            }
        }
    }
}

static void multiplier_expand_x(const InstanceList *in, InstanceList *out, int32_t n,
                                const float *values)
{
    InstanceTransform *dst = out->transforms;
    InstanceTransform *end = dst + out->count;
    for (uint32_t i = 0; i < in->count && dst < end; i++) {
        const InstanceTransform *src = &in->transforms[i];
        for (int32_t a = 0; a < n && dst < end; a++) {
            float fa = (float)a;
            dst->position[0] = src->position[0] + fa * values[1];
            dst->position[1] = src->position[1] + fa * values[2];
            dst->position[2] = src->position[2] + fa * values[3];
            dst->rotation[0] = src->rotation[0] + fa * values[4];
            dst->rotation[1] = src->rotation[1] + fa * values[5];
            dst->rotation[2] = src->rotation[2] + fa * values[6];
            dst->scale[0] = src->scale[0] + fa * values[7];
            dst->scale[1] = src->scale[1] + fa * values[8];
            dst->scale[2] = src->scale[2] + fa * values[9];
            dst++;
        }
    }
}

/* Empties the list in place: the fallback when no new list can be had, so the
 * caller always gets a list it can free. */
static InstanceList *multiplier_empty(InstanceList *list)
{
    free(list->transforms);
    list->transforms = 0;
    list->count = 0;
    return list;
}

void announce_instance_cut(void)
{
    static int announced;
    if (!announced) {
        announced = 1;
        printf("A frame asks for more than %u instances: only the first %u are drawn.\n",
               FRAME_MAX_INSTANCES, FRAME_MAX_INSTANCES);
    }
}

InstanceList *apply_multiplier(InstanceList *list, int32_t type, const float *values)
{
    if (list && multiplier_instances(list->count, type, values) > (int64_t)FRAME_MAX_INSTANCES)
        announce_instance_cut();
    return apply_multiplier_within(list, type, values, FRAME_MAX_INSTANCES);
}

/* Returns the expanded list and frees the input one. Unknown types return the
 * input list itself, unchanged. Counts that are negative, NaN or whose
 * product leaves 32 bits give an empty list; a product above the limit gives
 * its first instances (the caller, who knows why, says so). When memory runs out the
 * input list comes back emptied, so the caller always holds exactly one
 * list. */
InstanceList *apply_multiplier_within(InstanceList *list, int32_t type, const float *values,
                                      uint32_t limit)
{
    if (!list || (type != 0 && type != 1))
        return list;

    int64_t count = multiplier_instances(list->count, type, values);
    /* Only read when count > 0, where every factor is a count. */
    int32_t nx = (int32_t)multiplier_count(values[0]);
    int32_t ny = type == 0 ? (int32_t)multiplier_count(values[1]) : 1;
    int32_t nz = type == 0 ? (int32_t)multiplier_count(values[2]) : 1;
    /* Instances past what the frame has left cost memory and time for
     * nothing anybody could watch: they are cut. */
    if (limit > FRAME_MAX_INSTANCES)
        limit = FRAME_MAX_INSTANCES;
    if (count > (int64_t)limit)
        count = limit;

    InstanceList *out = (InstanceList *)malloc(sizeof(InstanceList));
    if (!out)
        return multiplier_empty(list);
    out->transforms = 0;
    out->count = 0;
    if (count > 0) {
        out->transforms = (InstanceTransform *)malloc((size_t)count * sizeof(InstanceTransform));
        if (!out->transforms) {
            free(out);
            return multiplier_empty(list);
        }
        out->count = (uint32_t)count;
        if (type == 0)
            multiplier_expand_xyz(list, out, nx, ny, nz, values);
        else
            multiplier_expand_x(list, out, nx, values);
    }

    free(list->transforms);
    free(list);
    return out;
}
