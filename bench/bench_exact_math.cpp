/* The engine's own sine, cosine and tangent per call, next to the platform's,
 * over arguments of the sizes the callers pass: table and texture arguments
 * (0..8), effect parameters (tens to thousands), large curve times. */
#include <benchmark/benchmark.h>
#include <math.h>

#include "exact_math.h"

namespace {

const int ARGUMENT_COUNT = 1024;

void fill_arguments(double *x, double scale)
{
    for (int i = 0; i < ARGUMENT_COUNT; i++)
        x[i] = scale * (double)((i * 7919) % ARGUMENT_COUNT) / ARGUMENT_COUNT;
}

template <double (*F)(double)> void BM_double(benchmark::State &state)
{
    double x[ARGUMENT_COUNT];
    fill_arguments(x, (double)state.range(0));
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(F(x[i]));
        i = (i + 1) & (ARGUMENT_COUNT - 1);
    }
}

template <float (*F)(float)> void BM_float(benchmark::State &state)
{
    double x[ARGUMENT_COUNT];
    fill_arguments(x, (double)state.range(0));
    float f[ARGUMENT_COUNT];
    for (int i = 0; i < ARGUMENT_COUNT; i++)
        f[i] = (float)x[i];
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(F(f[i]));
        i = (i + 1) & (ARGUMENT_COUNT - 1);
    }
}

double platform_sin(double x)
{
    return sin(x);
}

float platform_tanf(float x)
{
    return tanf(x);
}

BENCHMARK_TEMPLATE(BM_double, math_sin)->Arg(1)->Arg(8)->Arg(100000);
BENCHMARK_TEMPLATE(BM_double, math_cos)->Arg(1)->Arg(8)->Arg(100000);
BENCHMARK_TEMPLATE(BM_double, platform_sin)->Arg(8)->Arg(100000);
BENCHMARK_TEMPLATE(BM_float, math_sinf)->Arg(8)->Arg(4096);
BENCHMARK_TEMPLATE(BM_float, math_cosf)->Arg(8)->Arg(4096);
BENCHMARK_TEMPLATE(BM_float, math_tanf)->Arg(2)->Arg(4096);
BENCHMARK_TEMPLATE(BM_float, platform_tanf)->Arg(2);

} // namespace
