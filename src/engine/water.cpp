/* The water genmesh: a 30 x 30 grid whose heights follow an integer ripple
 * simulation driven by a "Time" curve, with random drops, a blend between the
 * last simulation steps and per-vertex normals recomputed on every update.
 * Only Lake water (type 0) has a surface; other types get an empty mesh. */
#include "engine.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { WATER_LAKE = 0 };

// For a 30-cell side this is 2 * 29 * 29 = 1682 triangles, so 5046 indices. The index loops in
// create_genmesh must write exactly that many.
#define WATER_TRIANGLES (2 * (WATER_SIZE - 1) * (WATER_SIZE - 1))
#define WATER_INDICES (3 * WATER_TRIANGLES)

/* A mesh with no vertices and no triangles: drawing it issues nothing and no
 * field holds an unset pointer. */
static void water_empty_mesh(Mesh *mesh)
{
    memset(mesh, 0, sizeof *mesh);
}

// Takes a half-built surface too: state may be null, and free ignores null arrays. The mesh fields
// keep their old values, so a caller that goes on using the mesh has to empty it, as
// create_genmesh does.
static void water_free_arrays(WaterState *state, Mesh *mesh)
{
    if (state) {
        free(state->h0);
        free(state->h1);
        free(state->h2);
        free(state);
    }
    free(mesh->positions);
    free(mesh->indices);
    free(mesh->uv1);
    free(mesh->uv2);
    free(mesh->normals);
}

// For a type without a surface, returns with an empty mesh and leaves *state_cell untouched. A
// failed allocation sets *state_cell to null, which makes later simulate_water calls return early.
void create_genmesh(uint32_t type, void **state_cell, Mesh *mesh)
{
    if (!mesh)
        return;
    water_empty_mesh(mesh);
    if (type != WATER_LAKE)
        return;

    WaterState *state = (WaterState *)calloc(1, sizeof(WaterState));
    if (state) {
        state->h0 = (int32_t *)calloc(WATER_CELLS, sizeof(int32_t));
        state->h1 = (int32_t *)malloc(WATER_CELLS * sizeof(int32_t));
        state->h2 = (int32_t *)malloc(WATER_CELLS * sizeof(int32_t));
    }
    mesh->positions = (float *)malloc(WATER_CELLS * 3 * sizeof(float));
    mesh->indices = (uint32_t *)malloc(WATER_INDICES * sizeof(uint32_t));
    mesh->uv1 = (float *)malloc(WATER_CELLS * 2 * sizeof(float));
    mesh->uv2 = (float *)malloc(WATER_CELLS * 2 * sizeof(float));
    mesh->normals = (float *)malloc(WATER_CELLS * 3 * sizeof(float));
    // One test covers all the allocations, because the cleanup copes with whichever of them came
    // back null.
    if (!state || !state->h0 || !state->h1 || !state->h2 || !mesh->positions ||
        !mesh->indices || !mesh->uv1 || !mesh->uv2 || !mesh->normals) {
        printf("Out of memory for a water surface.\n");
        water_free_arrays(state, mesh);
        water_empty_mesh(mesh);
        if (state_cell)
            *state_cell = 0;
        return;
    }
    if (state_cell)
        *state_cell = state;
    memcpy(state->h1, state->h0, WATER_CELLS * sizeof(int32_t));
    memcpy(state->h2, state->h0, WATER_CELLS * sizeof(int32_t));
    state->step = 0;

    mesh->uv_sets = 2;
    mesh->index_count = WATER_INDICES;
    mesh->vertex_count = WATER_CELLS;

    for (uint32_t a = 0; a < WATER_SIZE; a++) {
        for (uint32_t b = 0; b < WATER_SIZE; b++) {
            uint32_t c = WATER_SIZE * a + b;
            mesh->positions[3 * c] = (float)a;
            mesh->positions[3 * c + 1] = 0.0f;
            mesh->positions[3 * c + 2] = (float)b;
            // Dividing by 30 rather than 29 makes the last row and column end at 29/30, short of
            // 1.
            float u = (float)a / 30.0f;
            float v = (float)b / 30.0f;
            mesh->uv1[2 * c] = u;
            mesh->uv1[2 * c + 1] = v;
            mesh->uv2[2 * c] = u;
            mesh->uv2[2 * c + 1] = v;
        }
    }

    /* Two windings per grid square, each set in row order. */
    uint32_t *out = mesh->indices;
    // Square 0 gives (0, 1, 31) in the first pass and (0, 31, 30) in the second, sharing the
    // diagonal 0-31. On flat water both windings give the normal (0, 1, 0) in compute_normals;
    // reversing one would turn its normals downward.
    for (int pass = 0; pass < 2; pass++) {
        for (uint32_t r = 0; r < WATER_SIZE - 1; r++) {
            for (uint32_t k = 0; k < WATER_SIZE - 1; k++) {
                uint32_t c = WATER_SIZE * r + k;
                *out++ = c;
                if (pass == 0) {
                    *out++ = c + 1;
                    *out++ = c + WATER_SIZE + 1;
                } else {
                    *out++ = c + WATER_SIZE + 1;
                    *out++ = c + WATER_SIZE;
                }
            }
        }
    }

    /* Defined normals from the start, even before the first update. */
    compute_normals(mesh);
}

/* Truncation of a time value into the step counter; NaN and values outside
 * the 32-bit range saturate instead of converting undefinedly. */
static int32_t water_trunc(float t)
{
    if (t != t)
        return 0;
    // 2^31 is exact in single precision while INT32_MAX is not, so the test is made against the
    // former.
    if (t >= 2147483648.0f)
        return INT32_MAX;
    if (t <= -2147483648.0f)
        return INT32_MIN;
    return (int32_t)t;
}

/* One ripple step on the newest buffer, reading the one before it. Sums and
 * differences wrap in 32 bits like the hardware does, without undefined
 * overflow. */
static void water_step(WaterState *state, float t)
{
    // The buffers rotate: h0 receives a copy of the old h1, h1 becomes the old h2, and h2 becomes
    // the old h1 buffer, whose heights are read and overwritten in place below. The copy must come
    // first, or those heights would be lost to the blend.
    memcpy(state->h0, state->h1, WATER_CELLS * sizeof(int32_t));
    int32_t *swap = state->h1;
    state->h1 = state->h2;
    state->h2 = swap;
    state->step = water_trunc(t);

    const int32_t *h1 = state->h1;
    int32_t *h2 = state->h2;
    // Skipping the first and last rows keeps c - WATER_SIZE and c + WATER_SIZE inside the array.
    // Edge columns read neighbours from the adjoining row, but their results are zeroed
    // afterwards.
    for (uint32_t c = WATER_SIZE; c < WATER_CELLS - WATER_SIZE; c++) {
        uint32_t sum = (uint32_t)h1[c - WATER_SIZE] + (uint32_t)h1[c - 1] + (uint32_t)h1[c + 1] +
                       (uint32_t)h1[c + WATER_SIZE];
        // Half the neighbour sum minus the cell's older height, then damped by v >> 5. That shift
        // rounds down, so small negatives also shrink: with a sum of 0 and an older height of 4, v
        // is -4, the shift gives -1 and the result is -3. Positive values below 32 are not damped.
        int32_t v = (int32_t)((uint32_t)((int32_t)sum >> 1) - (uint32_t)h2[c]);
        v = (int32_t)((uint32_t)v - (uint32_t)(v >> 5));
        if (v > 4) /* above 4.8 */
            v = 4;
        h2[c] = v;
    }
    for (uint32_t a = 0; a < WATER_SIZE; a++) {
        h2[WATER_SIZE * a] = 0;
        h2[WATER_SIZE * a + WATER_SIZE - 1] = 0;
    }

    static const int32_t drops[4] = {-6, -5, -6, -5};
    // Drops go into h1 after the new heights are computed, so the next step subtracts them as
    // older heights. A -6 among calm neighbours then yields 0 + 6 = 6, capped to 4: the dent
    // rebounds as a bump.
    for (int k = 0; k < 4; k++) {
        uint32_t cell = (uint32_t)(rand_unit() * (float)WATER_CELLS);
        // rand_unit can return exactly 1, which would give a cell one past the end.
        if (cell >= WATER_CELLS)
            cell = WATER_CELLS - 1;
        state->h1[cell] = drops[k];
    }
}

// Advances at most one ripple step per call, then blends and rebuilds the normals. With step at 5,
// a time of 5.4 only blends, 6.3 runs one step, and 7.0 moves the counter to 7 without rippling.
void simulate_water(uint32_t type, const float *time, void **state_cell, Mesh *mesh)
{
    if (type != WATER_LAKE || !time || !state_cell || !mesh)
        return;
    WaterState *state = (WaterState *)*state_cell;
    if (!state || !mesh->positions || mesh->vertex_count < WATER_CELLS)
        return;
    float t = *time;

    // Widened to 64 bits so that adding or subtracting 2 cannot overflow when the counter is
    // saturated.
    int64_t step = state->step;
    if (t >= (float)(step + 2) || t <= (float)(step - 2)) {
        state->step = water_trunc(t);
    } else if (t >= (float)(step + 1)) {
        water_step(state, t);
    }

    // The weights add up to 1, with h1 fixed at one half: f = 0.25 gives 0.375, 0.5 and 0.125. At
    // f = 1 the blend is the mean of h1 and h2, which is what f = 0 gives after the buffers
    // rotate, so apart from new drops the surface moves without a jump.
    float f = fabsf(t - (float)state->step);
    if (f > 1.0f)
        f = f - truncf(f);
    float w0 = (1.0f - f) * 0.5f;
    float w2 = f * 0.5f;
    const int32_t *h0 = state->h0;
    const int32_t *h1 = state->h1;
    const int32_t *h2 = state->h2;
    float *positions = mesh->positions;
    for (uint32_t c = 0; c < WATER_CELLS; c++) {
        float p0 = (float)h0[c] * w0;
        float p2 = (float)h2[c] * w2;
        double height = ((double)p0 + (double)h1[c] * 0.5 + (double)p2) / 5.0;
        positions[3 * c + 1] = (float)height;
    }

    compute_normals(mesh);
}

// Each vertex gets the mean of the unit normals of the triangles using it. The mean is not
// normalized again, so it is shorter than 1 where those triangles tilt differently; a vertex no
// triangle uses gets zero.
void compute_normals(Mesh *mesh)
{
    if (!mesh || !mesh->normals)
        return;
    uint32_t count = mesh->vertex_count;
    uint32_t *uses = (uint32_t *)calloc(count ? count : 1, sizeof(uint32_t));
    if (!uses)
        return; /* keep the previous normals */
    float *normals = mesh->normals;
    memset(normals, 0, (size_t)count * 3 * sizeof(float));

    const float *pos = mesh->positions;
    const uint32_t *indices = mesh->indices;
    // The loop below compares what remains rather than e + 2, so the unsigned arithmetic cannot
    // wrap: e only grows while at least 3 indices are left.
    uint32_t index_count = pos && indices ? mesh->index_count : 0;
    /* A trailing partial triangle or an index past the vertices is skipped. */
    for (uint32_t e = 0; index_count - e >= 3; e += 3) {
        uint32_t i0 = indices[e];
        uint32_t i1 = indices[e + 1];
        uint32_t i2 = indices[e + 2];
        if (i0 >= count || i1 >= count || i2 >= count)
            continue;
        uses[i0]++;
        uses[i1]++;
        uses[i2]++;
        const float *p0 = pos + 3 * (size_t)i0;
        const float *p1 = pos + 3 * (size_t)i1;
        const float *p2 = pos + 3 * (size_t)i2;
        float ux = p0[0] - p1[0], uy = p0[1] - p1[1], uz = p0[2] - p1[2];
        float vx = p1[0] - p2[0], vy = p1[1] - p2[1], vz = p1[2] - p2[2];
        float nx = uy * vz - uz * vy;
        float ny = uz * vx - ux * vz;
        float nz = ux * vy - uy * vx;
        float l = sqrtf(nx * nx + ny * ny + nz * nz);
        // Keeps a degenerate triangle from dividing by zero. It adds almost nothing to the sums
        // but still counts as a use.
        if (l < 0.001f)
            l = 1.0f;
        nx = nx / l;
        ny = ny / l;
        nz = nz / l;
        float *n0 = normals + 3 * (size_t)i0;
        float *n1 = normals + 3 * (size_t)i1;
        float *n2 = normals + 3 * (size_t)i2;
        n0[0] += nx;
        n0[1] += ny;
        n0[2] += nz;
        n1[0] += nx;
        n1[1] += ny;
        n1[2] += nz;
        n2[0] += nx;
        n2[1] += ny;
        n2[2] += nz;
    }

    for (uint32_t v = 0; v < count; v++) {
        if (uses[v] > 1) {
            float k = (float)uses[v];
            normals[3 * v] = normals[3 * v] / k;
            normals[3 * v + 1] = normals[3 * v + 1] / k;
            normals[3 * v + 2] = normals[3 * v + 2] / k;
        }
    }
    free(uses);
}

// draw_scene_within calls this for each visible genmesh object before drawing it. Objects naming
// the same genmesh share one ripple state, each call moving it to that object's time. Without a
// curve the water time stays 0.
void update_genmesh(Handle handle, const ResourcePool *genmeshes, const ResourcePool *curves,
                    uint32_t time)
{
    GenmeshObject *object = genmeshes ? (GenmeshObject *)pool_get(handle, genmeshes) : 0;
    if (!object)
        return;
    float value = 0.0f;
    Handle h = object->param_curve[0];
    Curve *curve = h && curves ? (Curve *)pool_get(h, curves) : 0;
    if (curve) {
        float at = (float)time;
        // Times near the top of the 32-bit range round up to 2^32 as a float, which does not fit
        // back into uint32_t, so they are held at the maximum.
        value = evaluate_curve(curve, at >= 4294967296.0f ? 0xffffffffu : (uint32_t)at);
    }
    simulate_water(object->type, &value, object->state_cell, &object->mesh);
}

// The type must be the one given to create_genmesh; other types own no arrays, so nothing is freed
// for them.
void free_genmesh(uint32_t type, void **state_cell, Mesh *mesh)
{
    if (type != WATER_LAKE || !mesh)
        return;
    water_free_arrays(state_cell ? (WaterState *)*state_cell : 0, mesh);
}
