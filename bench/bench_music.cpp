/* The time a module takes to be weighed and loaded, at the bounds the
 * player accepts: a packed module whose unpacking does the most work the
 * unpacker allows, an XM module whose loader searches its patterns for
 * unused samples as often as the walk allows, and the walk over a plain
 * XM of 300 MB. Each iteration weighs the module as the player does
 * (music_library_cost) and then has the library load it, as load_music
 * does after charging it. */
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <libmodplug/modplug.h>

#include "music.h"
#include "packed_module.h"
#include "xm_module.h"

namespace {

/* The module with the zero bytes the player keeps after it. */
struct Padded {
    std::string bytes;
    uint32_t length;
};

Padded padded(const std::string &module)
{
    return Padded{module + std::string(MUSIC_DATA_PADDING, '\0'), (uint32_t)module.size()};
}

/* An XM of 8 samples of 16,000,000 bytes, packed by MMCMP: its headers in
 * a stored block, the samples' bytes in one block of 8-bit codes with
 * changes width changes for each 8 bytes: with none, the largest module
 * the library unpacks, each byte written once; with 2, the most work the
 * unpacker lets through. */
const Padded &packed_module(int changes)
{
    static Padded modules[3];
    Padded &module = modules[changes / 2];
    if (!module.length)
        module = padded(mmcmp_width_changes(
            xm_module(4, 1, 64, xm_instruments(8, {16000000, 0, 0, 0})), 128000000, changes));
    return module;
}

/* 240 samples, and 240 patterns of 256 rows on 64 channels of notes with
 * no instrument, which the loader's search for unused samples looks up in
 * every one of the 67 instruments stated: the most searching the walk
 * lets through. */
const Padded &search_at_bound()
{
    static Padded module;
    if (module.length)
        return module;
    std::string free_notes;
    for (int k = 0; k < 256 * 64; k++)
        free_notes += "\x81\x01";
    module = padded(xm_module(64, 240, 256, xm_instruments(10, {32, 0, 0, 32}, 24), "",
                              free_notes, 67));
    return module;
}

/* A plain XM of 300 MB whose instruments the loader looks for byte by
 * byte over all of it: after its one pattern, bytes no instrument header
 * starts with. */
const Padded &scanned_300mb()
{
    static Padded module;
    if (!module.length)
        module = padded(xm_module(4, 1, 64, {}, std::string(300u << 20, '\xff'),
                                  std::string("\x31\x01\x00\x00\x00", 5), 1));
    return module;
}

/* Weighs the module as the player does. */
void weigh(benchmark::State &state, const Padded &m)
{
    for (auto _ : state) {
        uint64_t bytes = 0;
        int format = MUSIC_FORMAT_NONE;
        int kind = music_library_cost((const uint8_t *)m.bytes.data(), m.length,
                                      MUSIC_DATA_PADDING, &bytes, &format);
        if (kind != MUSIC_MODULE_PLAYABLE) {
            state.SkipWithError("the module is refused");
            return;
        }
        benchmark::DoNotOptimize(bytes);
    }
}

/* Has the library load the module and gives it back. */
void load(benchmark::State &state, const Padded &m)
{
    for (auto _ : state) {
        ModPlugFile *file = ModPlug_Load(m.bytes.data(), (int)m.length);
        if (!file) {
            state.SkipWithError("the library refuses the module");
            return;
        }
        ModPlug_Unload(file);
    }
}

void BM_music_packed_at_work_bound_weigh(benchmark::State &state)
{
    weigh(state, packed_module(2));
}
BENCHMARK(BM_music_packed_at_work_bound_weigh)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_music_packed_at_work_bound_load(benchmark::State &state)
{
    load(state, packed_module(2));
}
BENCHMARK(BM_music_packed_at_work_bound_load)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_music_packed_largest_weigh(benchmark::State &state)
{
    weigh(state, packed_module(0));
}
BENCHMARK(BM_music_packed_largest_weigh)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_music_packed_largest_load(benchmark::State &state)
{
    load(state, packed_module(0));
}
BENCHMARK(BM_music_packed_largest_load)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_music_xm_search_at_bound_weigh(benchmark::State &state)
{
    weigh(state, search_at_bound());
}
BENCHMARK(BM_music_xm_search_at_bound_weigh)->Unit(benchmark::kMillisecond);

void BM_music_xm_search_at_bound_load(benchmark::State &state)
{
    load(state, search_at_bound());
}
BENCHMARK(BM_music_xm_search_at_bound_load)->Unit(benchmark::kMillisecond);

void BM_music_xm_300mb_weigh(benchmark::State &state)
{
    weigh(state, scanned_300mb());
}
BENCHMARK(BM_music_xm_300mb_weigh)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_music_xm_300mb_load(benchmark::State &state)
{
    load(state, scanned_300mb());
}
BENCHMARK(BM_music_xm_300mb_load)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
