/* Load-time generators at the player's size: every texture layer generator at
 * 256 x 256 (target under 1 ms each) and single procedural operations over
 * 256 x 256 x 3 bytes (target under 0.3 ms each). */
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include "engine.h"

enum { BENCH_SIZE = 256, BENCH_BYTES = BENCH_SIZE * BENCH_SIZE * 3 };

static void bench_layer(benchmark::State &state, int32_t type, const float *values, int count)
{
    static uint8_t pixels[BENCH_BYTES];
    LayerParams params;
    memset(&params, 0, sizeof params);
    params.type = type;
    memcpy(params.values, values, (size_t)count * sizeof(float));
    TextureLayer layer = {&params, pixels};
    build_maze_tiles();
    for (auto _ : state) {
        generate_texture_layer(&layer, BENCH_SIZE);
        benchmark::DoNotOptimize(pixels);
        benchmark::ClobberMemory();
    }
}

static void BM_LayerColor(benchmark::State &state)
{
    const float v[] = {0.8f, 0.5f, 0.2f};
    bench_layer(state, 0, v, 3);
}
BENCHMARK(BM_LayerColor)->Unit(benchmark::kMicrosecond);

static void BM_LayerPlasma(benchmark::State &state)
{
    const float v[] = {1.0f, 0.7f, 0.3f, 3.0f, 2.0f};
    bench_layer(state, 1, v, 5);
}
BENCHMARK(BM_LayerPlasma)->Unit(benchmark::kMicrosecond);

static void BM_LayerRadial(benchmark::State &state)
{
    const float v[] = {1.0f, 1.0f, 0.5f, 0.0f, 0.2f, 0.4f, 1.5f};
    bench_layer(state, 2, v, 7);
}
BENCHMARK(BM_LayerRadial)->Unit(benchmark::kMicrosecond);

/* Argument: the maze size value (cell size 2^arg); small cells are the most work. */
static void BM_LayerMaze(benchmark::State &state)
{
    const float v[] = {1.0f, 0.6f, 0.2f, (float)state.range(0), 42.0f, 0.5f};
    bench_layer(state, 3, v, 6);
}
BENCHMARK(BM_LayerMaze)->Arg(1)->Arg(3)->Arg(7)->Unit(benchmark::kMicrosecond);

/* Argument: operation code. The accumulator is cleared and then gets the
 * operation once, so the time includes the clear (one memset). */
static void BM_ProceduralOperation(benchmark::State &state)
{
    static uint8_t source[BENCH_BYTES], result[BENCH_BYTES];
    srand(7);
    for (int i = 0; i < BENCH_BYTES; i++)
        source[i] = (uint8_t)rand();
    LayerParams params;
    memset(&params, 0, sizeof params);
    TextureLayer layer = {&params, source};
    TextureLayer *layers[1] = {&layer};

    static ProceduralTexture texture;
    memset(&texture, 0, sizeof texture);
    texture.image.texture = &texture;
    texture.image.pixels = result;
    /* First an Add that copies the layer, so the operation sees real data. */
    texture.op_count = 2;
    texture.op[0] = 101;
    texture.param[0][0] = 0.0f;
    texture.param[0][1] = 1.0f;
    texture.op[1] = (uint32_t)state.range(0);
    texture.param[1][0] = 0.75f;
    texture.param[1][1] = 0.5f;
    for (auto _ : state) {
        combine_texture_layers(&texture.image, layers, BENCH_SIZE);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    state.SetLabel("clear + copy + operation");
}
BENCHMARK(BM_ProceduralOperation)->Arg(101)->Arg(102)->Arg(103)->Arg(104)->Arg(201)->Arg(202)
    ->Unit(benchmark::kMicrosecond);

/* The baseline of the above: clear and copy only. */
static void BM_ProceduralCopyOnly(benchmark::State &state)
{
    static uint8_t source[BENCH_BYTES], result[BENCH_BYTES];
    LayerParams params;
    memset(&params, 0, sizeof params);
    TextureLayer layer = {&params, source};
    TextureLayer *layers[1] = {&layer};
    static ProceduralTexture texture;
    memset(&texture, 0, sizeof texture);
    texture.image.texture = &texture;
    texture.image.pixels = result;
    texture.op_count = 1;
    texture.op[0] = 101;
    texture.param[0][1] = 1.0f;
    for (auto _ : state) {
        combine_texture_layers(&texture.image, layers, BENCH_SIZE);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ProceduralCopyOnly)->Unit(benchmark::kMicrosecond);
