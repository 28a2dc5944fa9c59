/* Per-frame costs of the animated content: the cosine effects and the Amoba
 * growth at the largest texture size, and one water update with its normals.
 * The cosine effects report their cost against a memset of the same bytes and
 * the speed-up of all workers over one, both measured in the same run. */
#include "engine.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <chrono>

#include <vector>

namespace {

void ensure_table()
{
    if (!cos_table)
        build_cos_table();
}

typedef std::chrono::steady_clock Clock;

double seconds_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

/* Seconds per memset of `size` bytes, in a tight loop over one buffer: the
 * fastest way to write those bytes, so a frame measured against it looks
 * slowest. */
double memset_seconds(std::vector<uint8_t> &buffer, int reps)
{
    Clock::time_point t0 = Clock::now();
    for (int r = 0; r < reps; r++) {
        memset(buffer.data(), r, buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    return seconds_between(t0, Clock::now()) / reps;
}

/* The yardstick on its own line: writing a 512 x 512 frame's bytes. */
void BM_FrameMemset(benchmark::State &state)
{
    std::vector<uint8_t> plain((size_t)512 * 512 * (state.range(0) == 24 ? 3 : 1));
    int r = 0;
    for (auto _ : state) {
        memset(plain.data(), r++, plain.size());
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)plain.size());
}
BENCHMARK(BM_FrameMemset)->ArgName("bpp")->Arg(24)->Arg(8)->Unit(benchmark::kMicrosecond);

/* A fresh frame of the Test 2d effect, Effect 1 or Rotate at 512 x 512 in
 * either layout, with all workers (0) or one; the parameter moves every frame
 * as it does in a demo. "per_memset" is the mean frame time over the time of
 * a memset of as many bytes, measured in the same run just before and after
 * the frames. */
void BM_CosineEffect(benchmark::State &state)
{
    ensure_table();
    uint32_t type = (uint32_t)state.range(0);
    uint8_t bpp = (uint8_t)state.range(1);
    worker_pool_set_count((uint32_t)state.range(2));
    size_t size = (size_t)512 * 512 * (bpp == 24 ? 3 : 1);
    std::vector<uint8_t> pixels(size), plain(size);
    float params[2] = {0.0f, 0.0f};
    double before = memset_seconds(plain, 200);
    double frames = 0.0;
    for (auto _ : state) {
        params[0] += 0.37f;
        Clock::time_point t0 = Clock::now();
        render_effect2d(type, 512, 512, bpp, params, 0, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
        double t = seconds_between(t0, Clock::now());
        frames += t;
        state.SetIterationTime(t);
    }
    double memset_time = (before + memset_seconds(plain, 200)) / 2.0;
    state.counters["workers"] = worker_pool_count();
    state.counters["per_memset"] = state.iterations() ? frames / state.iterations() / memset_time
                                                      : 0.0;
    worker_pool_set_count(0);
}
BENCHMARK(BM_CosineEffect)
    ->ArgNames({"type", "bpp", "workers"})
    ->ArgsProduct({{0, 1, 3}, {24, 8}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

/* Frames of `type` at 512 x 512 RGB from parameter step `from` on; returns
 * the seconds they took. */
double cosine_frames(uint32_t type, int from, int count, std::vector<uint8_t> &pixels)
{
    float params[2] = {0.0f, 0.0f};
    Clock::time_point t0 = Clock::now();
    for (int k = from; k < from + count; k++) {
        params[0] = 0.37f * (float)(k + 1);
        render_effect2d(type, 512, 512, 24, params, 0, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    return seconds_between(t0, Clock::now());
}

/* The same frames with one worker, then with all, in every iteration so that
 * a change in the machine's load falls on both alike. "speedup" is the
 * one-worker time over the all-worker time once the other cores are busy, as
 * they are while a demo draws; "speedup_cold" is the same for the first
 * frames after the other cores sat idle through the one-worker frames. In a
 * virtual machine the cores then come back slowly, for tens of
 * milliseconds: the warm-up frames in between are not counted. "all_us" and
 * "one_us" are a warm frame's time with all workers and with one. */
void BM_CosineScaling(benchmark::State &state)
{
    ensure_table();
    const int frames = 16, cold = 4, warm_up = 64;
    uint32_t type = (uint32_t)state.range(0);
    std::vector<uint8_t> pixels(512 * 512 * 3);
    double one = 0.0, all = 0.0, one_cold = 0.0, all_cold = 0.0;
    uint32_t workers = 0;
    for (auto _ : state) {
        worker_pool_set_count(1);
        double t = cosine_frames(type, 0, frames, pixels);
        one += t;
        one_cold += t * cold / frames;
        worker_pool_set_count(0);
        workers = worker_pool_count();
        all_cold += cosine_frames(type, 0, cold, pixels);
        cosine_frames(type, cold, warm_up, pixels);
        all += cosine_frames(type, 0, frames, pixels);
    }
    double count = (double)state.iterations() * frames;
    state.counters["workers"] = workers;
    state.counters["all_us"] = count > 0.0 ? all / count * 1e6 : 0.0;
    state.counters["one_us"] = count > 0.0 ? one / count * 1e6 : 0.0;
    state.counters["speedup"] = all > 0.0 ? one / all : 0.0;
    state.counters["speedup_cold"] = all_cold > 0.0 ? one_cold / all_cold : 0.0;
}
BENCHMARK(BM_CosineScaling)
    ->ArgName("type")
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);

/* One frame of Effect 1 or Rotate at 512 x 512 RGB on the calling thread
 * with each instruction set up to the processor's best (0 none, 1 SSE2, 2
 * AVX2). */
void BM_CosineVectorLevel(benchmark::State &state)
{
    ensure_table();
    uint32_t type = (uint32_t)state.range(0);
    uint32_t level = effect2d_set_vector_limit((uint32_t)state.range(1));
    worker_pool_set_count(1);
    std::vector<uint8_t> pixels(512 * 512 * 3);
    float params[2] = {0.0f, 0.0f};
    for (auto _ : state) {
        params[0] += 0.37f;
        render_effect2d(type, 512, 512, 24, params, 0, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["level"] = level;
    worker_pool_set_count(0);
    effect2d_set_vector_limit(EFFECT_VECTOR_AVX2);
}
BENCHMARK(BM_CosineVectorLevel)
    ->ArgNames({"type", "limit"})
    ->ArgsProduct({{1, 3}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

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
