/* Engine core hot paths: record lookup, curve evaluation per segment kind
 * (cache hit and miss), and instance expansion of a 10 x 10 x 10 grid. */
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include "engine.h"

namespace {

void BM_pool_get(benchmark::State &state)
{
    ResourcePool *pool = pool_create(64);
    for (uint32_t i = 0; i < POOL_CAPACITY; i++)
        pool_add(pool);
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pool_get((i & (POOL_CAPACITY - 1)) + 1, pool));
        i += 17;
    }
    pool_destroy(pool);
}
BENCHMARK(BM_pool_get);

Curve bench_curve(uint32_t type)
{
    Curve c;
    memset(&c, 0, sizeof c);
    c.segment_count = 3;
    for (int i = 0; i < 3; i++) {
        c.segment_type[i] = (i == 2) ? type : 0;
        c.segment_length[i] = (i == 2) ? 1000 : 100;
    }
    if (type == 4) {
        const float points[12] = {0, 1, 90, 4, 200, -2, 310, 0, 450, 3, 600, 1};
        for (int k = 0; k < 12; k++)
            c.param[2][k] = points[k];
        /* the other six points are left at 0: a flat tail */
    } else {
        const float p[5] = {0.5f, 0.01f, 0.3f, 2.0f, 1.5f};
        memcpy(c.param[2], p, sizeof p);
    }
    c.loop_type = 1;
    c.loop_begin = 0.0f;
    c.loop_end = 1200.0f;
    c.cached_time = CURVE_NOT_CACHED;
    c.cached_value = 0.0f;
    return c;
}

/* Every iteration asks a different time within the segment, past the loop end
 * so looping runs too: never a cache hit. */
void BM_evaluate_curve_uncached(benchmark::State &state)
{
    Curve c = bench_curve((uint32_t)state.range(0));
    uint32_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluate_curve(&c, 1400 + t));
        t = (t + 7) % 1000;
    }
    state.SetLabel(curve_types[state.range(0)].name);
}
BENCHMARK(BM_evaluate_curve_uncached)->DenseRange(0, 5);

void BM_evaluate_curve_cached(benchmark::State &state)
{
    Curve c = bench_curve((uint32_t)state.range(0));
    evaluate_curve(&c, 1650);
    for (auto _ : state) {
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(evaluate_curve(&c, 1650));
    }
    state.SetLabel(curve_types[state.range(0)].name);
}
BENCHMARK(BM_evaluate_curve_cached)->DenseRange(0, 5);

/* One object's turn: a one-instance list expanded to 1000 instances, then
 * freed, as draw_scene does per object. */
void BM_apply_multiplier_grid_10x10x10(benchmark::State &state)
{
    const float values[12] = {10, 10, 10, 1.5f, 2.0f, 2.5f, 5, 10, 15, 0.01f, 0.02f, 0.03f};
    for (auto _ : state) {
        InstanceList *list = (InstanceList *)malloc(sizeof(InstanceList));
        list->transforms = (InstanceTransform *)malloc(sizeof(InstanceTransform));
        list->count = 1;
        InstanceTransform one = {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
        list->transforms[0] = one;
        list = apply_multiplier(list, 0, values);
        benchmark::DoNotOptimize(list->transforms[999].scale[2]);
        free(list->transforms);
        free(list);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_apply_multiplier_grid_10x10x10);

} // namespace
