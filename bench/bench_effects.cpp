/* Per-frame costs of the animated content: the cosine effects and the Amoba
 * growth at the largest texture size, and one water update with its normals. */
#include "engine.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <vector>

namespace {

void ensure_table()
{
    if (!cos_table)
        build_cos_table();
}

/* A fresh frame of effect 1 or 3 at 512 x 512 RGB; the parameter moves every
 * frame as it does in a demo. */
void BM_WaveEffect(benchmark::State &state)
{
    ensure_table();
    uint32_t type = (uint32_t)state.range(0);
    std::vector<uint8_t> pixels(512 * 512 * 3);
    float params[2] = {0.0f, 0.0f};
    for (auto _ : state) {
        params[0] += 0.37f;
        render_effect2d(type, 512, 512, 24, params, 0, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_WaveEffect)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

/* One Amoba growth step per frame at 512 x 512 RGB, with the copy out. */
void BM_AmobaGrowth(benchmark::State &state)
{
    void *cell = 0;
    init_effect2d_state(2, 512, 512, 24, &cell);
    std::vector<uint8_t> pixels(512 * 512 * 3);
    float params[1] = {0.0f};
    for (auto _ : state) {
        params[0] += 1.0f;
        render_effect2d(2, 512, 512, 24, params, &cell, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    free_effect2d_state(2, 512, 512, 24, &cell);
}
BENCHMARK(BM_AmobaGrowth)->Unit(benchmark::kMillisecond);

/* One simulation step, the heights and the normals per call. */
void BM_WaterUpdate(benchmark::State &state)
{
    void *cell = 0;
    Mesh mesh;
    create_genmesh(0, &cell, &mesh);
    srand(1);
    float t = 0.0f;
    for (auto _ : state) {
        t += 1.0f;
        simulate_water(0, &t, &cell, &mesh);
        benchmark::DoNotOptimize(mesh.normals);
    }
    free_genmesh(0, &cell, &mesh);
}
BENCHMARK(BM_WaterUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
