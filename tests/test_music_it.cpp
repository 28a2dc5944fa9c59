/* IT modules: the charge the player takes for what the music library's IT
 * loader allocates, held against the library's own heap, the loader's
 * refusals, and playback of modules with compressed samples, whose
 * compression is checked against the library's own unpacker. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../tools/it_writer.h"
#include "music.h"
#include "music_charge.h"
#include "support.h"

namespace {

/* The module of spec as bytes; empty when the writer refuses it. */
std::string it_module(const ItModuleSpec &spec)
{
    std::string module;
    if (it_build(module, &spec) != 0)
        return std::string();
    return module;
}

ItSampleSpec sample_of(uint32_t frames, int bits16, int storing, int stereo = 0,
                       uint32_t stated = 0)
{
    ItSampleSpec s;
    s.frames = frames;
    s.stated = stated;
    s.bits16 = bits16;
    s.stereo = stereo;
    s.storing = storing;
    return s;
}

ItModuleSpec spec_of(uint32_t channels, uint32_t patterns, uint32_t rows,
                     const std::vector<ItSampleSpec> &samples, uint32_t instruments = 0,
                     int old_instruments = 0, const char *message = NULL)
{
    ItModuleSpec spec;
    memset(&spec, 0, sizeof spec);
    spec.channels = channels;
    spec.patterns = patterns;
    spec.rows = rows;
    spec.samples = (uint32_t)samples.size();
    for (size_t i = 0; i < samples.size() && i < IT_WRITER_MAX_SAMPLES; i++)
        spec.sample[i] = samples[i];
    spec.instruments = instruments;
    spec.old_instruments = old_instruments;
    spec.message = message;
    return spec;
}

const int MOD_TYPE_IT = 0x20; /* the library's sndfile.h */

/* Everything the library plays of module, to its end (at most 16 MB),
 * mixed plainly so that two modules of the same notes and samples give
 * the same bytes. */
std::vector<uint8_t> played(const std::string &module)
{
    ModPlug_Settings settings;
    ModPlug_GetSettings(&settings);
    settings.mFlags = 0;
    settings.mChannels = 2;
    settings.mBits = 16;
    settings.mFrequency = 44100;
    settings.mResamplingMode = MODPLUG_RESAMPLE_LINEAR;
    settings.mLoopCount = 0;
    ModPlug_SetSettings(&settings);
    std::string padded = module + std::string(MUSIC_DATA_PADDING, '\0');
    ModPlugFile *loaded = ModPlug_Load(padded.data(), (int)module.size());
    std::vector<uint8_t> pcm;
    if (!loaded)
        return pcm;
    std::vector<uint8_t> block(65536);
    for (int k = 0; k < 256; k++) {
        int got = ModPlug_Read(loaded, block.data(), (int)block.size());
        if (got <= 0)
            break;
        pcm.insert(pcm.end(), block.begin(), block.begin() + got);
    }
    ModPlug_Unload(loaded);
    return pcm;
}

/* Compressed samples decode, through the library's own unpacker, to
 * exactly the samples stored plainly: the compressor's every bit width and
 * width change, its blocks, and 2.15's differences of differences. */
TEST(ItWriter, CompressedSamplesPlayAsTheirPlainSelves)
{
    struct Case {
        const char *what;
        int bits16;
        int storing;
        uint32_t frames;
    } cases[] = {
        {"8-bit, IT 2.14, three blocks", 0, IT_STORE_214, 70000},
        {"8-bit, IT 2.15", 0, IT_STORE_215, 70000},
        {"16-bit, IT 2.14, five blocks", 1, IT_STORE_214, 70000},
        {"16-bit, IT 2.15", 1, IT_STORE_215, 70000},
        {"16-bit, a block's last run short", 1, IT_STORE_214, 0x4000 + 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string plain =
            it_module(spec_of(1, 1, 64, {sample_of(c.frames, c.bits16, IT_STORE_PLAIN)}));
        std::string packed = it_module(spec_of(1, 1, 64, {sample_of(c.frames, c.bits16, c.storing)}));
        ASSERT_FALSE(plain.empty());
        ASSERT_FALSE(packed.empty());
        EXPECT_LT(packed.size(), plain.size()) << "compressed is smaller";
        std::vector<uint8_t> want = played(plain);
        std::vector<uint8_t> got = played(packed);
        ASSERT_GT(want.size(), 100000u);
        EXPECT_GT(music_pcm_peak(want.data(), want.size()), 2000) << "the sample is heard";
        ASSERT_EQ(got.size(), want.size());
        size_t first = 0;
        while (first < got.size() && got[first] == want[first])
            first++;
        EXPECT_EQ(first, want.size()) << "first differing byte";
    }
}

struct ChargeCase {
    const char *what;
    ItModuleSpec spec;
};

std::vector<ChargeCase> charge_cases()
{
    static const char message[] = "A song message\rof two lines";
    return {
        {"plain 8-bit samples", spec_of(4, 2, 64, std::vector<ItSampleSpec>(4, sample_of(300000, 0, IT_STORE_PLAIN)))},
        {"plain 16-bit samples", spec_of(4, 2, 64, std::vector<ItSampleSpec>(3, sample_of(200000, 1, IT_STORE_PLAIN)))},
        {"plain 8-bit stereo", spec_of(4, 1, 64, {sample_of(300000, 0, IT_STORE_PLAIN, 1)})},
        {"plain 16-bit stereo", spec_of(4, 1, 64, {sample_of(250000, 1, IT_STORE_PLAIN, 1)})},
        {"8-bit IT 2.14", spec_of(4, 1, 64, std::vector<ItSampleSpec>(3, sample_of(300000, 0, IT_STORE_214)))},
        {"8-bit IT 2.15", spec_of(4, 1, 64, std::vector<ItSampleSpec>(3, sample_of(300000, 0, IT_STORE_215)))},
        {"16-bit IT 2.14", spec_of(4, 1, 64, std::vector<ItSampleSpec>(2, sample_of(250000, 1, IT_STORE_214)))},
        {"16-bit IT 2.15", spec_of(4, 1, 64, std::vector<ItSampleSpec>(2, sample_of(250000, 1, IT_STORE_215)))},
        {"compressed with the stereo flag, read as mono",
         spec_of(4, 1, 64, {sample_of(250000, 1, IT_STORE_215, 1), sample_of(250000, 0, IT_STORE_214, 1)})},
        {"16-bit IT 2.15 stated at 16M frames, 64 in the file",
         spec_of(4, 1, 64, {sample_of(64, 1, IT_STORE_215, 0, 16000000)})},
        {"8-bit IT 2.14 stated past the library's longest",
         spec_of(4, 1, 64, {sample_of(64, 0, IT_STORE_214, 0, 0x90000000u)})},
        {"instrument mode", spec_of(8, 4, 64, std::vector<ItSampleSpec>(10, sample_of(50000, 0, IT_STORE_214)), 40)},
        {"old instruments", spec_of(8, 4, 64, std::vector<ItSampleSpec>(5, sample_of(50000, 1, IT_STORE_214)), 30, 1)},
        {"64 channels, 240 patterns of 256 rows",
         spec_of(64, 240, 256, {sample_of(1000, 0, IT_STORE_PLAIN)})},
        {"more patterns than the library holds", spec_of(8, 250, 128, {sample_of(1000, 0, IT_STORE_PLAIN)})},
        {"short patterns, many samples",
         spec_of(32, 20, 4, std::vector<ItSampleSpec>(60, sample_of(5000, 1, IT_STORE_215)))},
        {"song message", spec_of(4, 1, 64, {sample_of(100000, 0, IT_STORE_PLAIN)}, 0, 0, message)},
    };
}

/* Every shape is taken as IT and charged at least what the library's heap
 * holds for it, and not much more. */
TEST(MusicItCharge, CoversWhatTheLibraryTakes)
{
    if (support_heap_bytes() < 0)
        GTEST_SKIP() << "this C library does not tell what its heap holds";
    std::string warm = it_module(spec_of(4, 1, 64, {sample_of(64, 0, IT_STORE_214)}));
    ModPlug_Unload(ModPlug_Load(warm.data(), (int)warm.size()));
    for (const ChargeCase &c : charge_cases()) {
        SCOPED_TRACE(c.what);
        std::string module = it_module(c.spec);
        ASSERT_FALSE(module.empty());
        uint64_t predicted = 0;
        MusicLoad load;
        music_charge_covers(music_module_cost, module, MUSIC_FORMAT_IT, 8, c.what, &predicted,
                            &load);
        EXPECT_EQ(load.type, MOD_TYPE_IT);
    }
}

/* The module of a case, changed at one place. */
struct Edit {
    const char *what;
    uint32_t at;
    uint32_t bytes; /* 1, 2 or 4 */
    uint32_t value;
    bool taken;     /* whether the loader still takes it as IT */
};

void apply(std::string &module, const Edit &e)
{
    for (uint32_t i = 0; i < e.bytes && e.at + i < module.size(); i++)
        module[e.at + i] = (char)(e.value >> (8 * i));
}

/* The loader's refusals are the walk's, to the field; what it takes of a
 * header changed anywhere the walk charges at least as much as it holds. */
TEST(MusicItCharge, TakenExactlyAsTheLoaderTakesIt)
{
    bool heap = support_heap_bytes() >= 0;
    std::string base = it_module(spec_of(4, 3, 64, {sample_of(20000, 0, IT_STORE_214),
                                                    sample_of(20000, 1, IT_STORE_PLAIN)}, 2));
    ASSERT_FALSE(base.empty());
    const uint32_t n = (uint32_t)base.size();
    const uint32_t first_sample = (uint32_t)base.find("IMPS");
    ASSERT_LT(first_sample, n);
    const Edit edits[] = {
        {"as written", 0, 0, 0, true},
        {"another id", 0, 1, 'J', false},
        {"no orders", 32, 2, 0, false},
        {"240 instruments", 34, 2, 240, false},
        {"239 instruments, their offsets read from what follows", 34, 2, 239, true},
        {"no samples", 36, 2, 0, false},
        {"240 samples", 36, 2, 240, false},
        {"239 samples", 36, 2, 239, true},
        {"offset tables one byte past the end", 38, 2, (n - 192 - 4 - 4 * 2 - 4 * 2) / 4 + 1,
         false},
        {"offset tables to the end", 38, 2, (n - 192 - 4 - 4 * 2 - 4 * 2) / 4, true},
        {"orders to the end", 32, 2, n - 192 - 4 * 2 - 4 * 2 - 4 * 3, true},
        {"a message past the end", 46, 2, 1, true},
        {"old instrument records", 42, 2, 0x100, true},
        {"compressed data 2 bytes before the end", first_sample + 72, 4, n - 2, true},
        {"a sample's data offset at the end", first_sample + 72, 4, n, true},
        {"a sample stated past the library's longest", first_sample + 48, 4, 0x80000000u, true},
    };
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.what);
        std::string module = base;
        apply(module, e);
        if (e.at == 46) {
            /* A message stated as 5000 bytes from the header on. */
            apply(module, {"", 54, 2, 5000, true});
            apply(module, {"", 56, 4, n - 4000, true});
        }
        uint64_t predicted = 0;
        int format = MUSIC_FORMAT_NONE;
        int kind = music_charge_of(music_module_cost, module, &predicted, &format);
        EXPECT_EQ(format == MUSIC_FORMAT_IT, e.taken);
        if (!e.taken)
            continue;
        EXPECT_EQ(kind, MUSIC_MODULE_PLAYABLE);
        if (!heap)
            continue;
        MusicLoad load = music_charge_load(module);
        EXPECT_EQ(load.type, MOD_TYPE_IT);
        EXPECT_LE(load.playing, (int64_t)(predicted + MUSIC_LIBRARY_FIXED_BYTES));
    }
}

/* Headers and offset tables changed at random, the walk against the real
 * loader: whatever the walk lets through as IT the library takes as IT,
 * within its charge. */
TEST(MusicItCharge, HoldsUnderChangedHeaders)
{
    if (support_heap_bytes() < 0)
        GTEST_SKIP() << "this C library does not tell what its heap holds";
    std::string base = it_module(spec_of(6, 3, 32, {sample_of(3000, 0, IT_STORE_214),
                                                    sample_of(3000, 1, IT_STORE_215),
                                                    sample_of(3000, 0, IT_STORE_PLAIN, 1)},
                                         3, 0, "message"));
    ASSERT_FALSE(base.empty());
    uint32_t seed = 12345;
    int taken = 0;
    for (int round = 0; round < 400; round++) {
        std::string module = base;
        int changes = 1 + round % 4;
        for (int k = 0; k < changes; k++) {
            seed = seed * 1103515245u + 12345u;
            /* Mostly the header and the tables after it, sometimes anywhere. */
            uint32_t span = (seed >> 8) % 4 ? 192 + 64 : (uint32_t)module.size();
            seed = seed * 1103515245u + 12345u;
            uint32_t at = (seed >> 8) % span;
            seed = seed * 1103515245u + 12345u;
            module[at] = (char)(seed >> 24);
        }
        uint64_t predicted = 0;
        int format = MUSIC_FORMAT_NONE;
        int kind = music_charge_of(music_module_cost, module, &predicted, &format);
        if (kind != MUSIC_MODULE_PLAYABLE || format != MUSIC_FORMAT_IT)
            continue;
        taken++;
        MusicLoad load = music_charge_load(module);
        SCOPED_TRACE(round);
        EXPECT_EQ(load.type, MOD_TYPE_IT);
        EXPECT_LE(load.playing, (int64_t)(predicted + MUSIC_LIBRARY_FIXED_BYTES));
    }
    EXPECT_GT(taken, 100) << "most changed modules are still IT";
}

/* The player loads and plays a module of compressed samples. */
TEST(MusicIt, CompressedModulePlays)
{
    std::string dir = support_temp_dir("music_it");
    std::string path = dir + "/tune.it";
    ItModuleSpec spec = spec_of(4, 2, 32, {sample_of(40000, 1, IT_STORE_215),
                                           sample_of(40000, 0, IT_STORE_214)}, 2);
    ASSERT_EQ(it_write(path.c_str(), &spec), 0);
    uint64_t spent = 1000;
    music_module = NULL;
    ASSERT_EQ(load_music(path.c_str(), &spent), 1);
    ASSERT_TRUE(music_module != NULL);
    /* Both samples, unpacked, and the file are charged. */
    EXPECT_GT(spent, 1000 + 2 * 40000 + 40000u);
    std::vector<uint8_t> block(32768);
    int peak = 0;
    for (int k = 0; k < 8; k++) {
        music_callback(NULL, block.data(), (int)block.size());
        peak = std::max(peak, music_pcm_peak(block.data(), block.size()));
    }
    EXPECT_GT(peak, 1000);
    ModPlug_Unload(music_module);
    music_module = NULL;
    free(music_data);
    music_data = NULL;
}

} // namespace
