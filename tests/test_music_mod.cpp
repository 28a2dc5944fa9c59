/* ProTracker MOD and Scream Tracker 3 modules: what the music charge
 * predicts for each shape the two loaders read, weighed against the heap
 * the library really takes, and modules of both that load and sound. */
#include <gtest/gtest.h>

#include <SDL.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../tools/mod_writer.h"
#include "../tools/s3m_writer.h"
#include "document.h"
#include "music.h"
#include "music_charge.h"
#include "music_walk.h"
#include "support.h"

namespace {

/* What ModPlug_GetModuleType says (the library's MOD_TYPE_ values). */
const int LIBRARY_TYPE_MOD = 0x01;
const int LIBRARY_TYPE_S3M = 0x02;

std::string mod_bytes(const ModShape &shape)
{
    std::string bytes;
    EXPECT_EQ(mod_build(bytes, &shape), 0);
    return bytes;
}

/* A MOD of the minimal shape, changed by the caller's fields. */
ModShape mod_shape(const char *signature, uint32_t channels, uint32_t patterns,
                   uint32_t samples, uint32_t words)
{
    ModShape s = mod_shape_minimal();
    s.signature = signature;
    s.channels = channels;
    s.patterns = patterns;
    s.samples = samples;
    s.sample_words = words;
    return s;
}

std::string s3m_bytes(uint32_t channels, uint32_t patterns, uint16_t version,
                      const std::vector<S3mSampleShape> &samples, int panning = 0)
{
    S3mShape shape;
    memset(&shape, 0, sizeof shape);
    shape.channels = channels;
    shape.patterns = patterns;
    shape.version = version;
    shape.panning = panning;
    shape.samples = samples.data();
    shape.sample_count = (uint32_t)samples.size();
    std::string bytes;
    EXPECT_EQ(s3m_build(bytes, &shape), 0);
    return bytes;
}

S3mSampleShape s3m_sample(uint32_t length, uint8_t flags = 0, uint32_t data = S3M_ALL_DATA)
{
    S3mSampleShape s = {length, flags, 0, data, 0, 0};
    return s;
}

/* The same sample's data pointer as sample `shares` (counted from 1),
 * moved on by shift paragraphs. */
S3mSampleShape s3m_sharing(uint32_t length, uint32_t shares, uint32_t shift)
{
    S3mSampleShape s = {length, 0, 0, 0, shares, shift};
    return s;
}

struct ChargeCase {
    const char *what;
    std::string module;
    int format;
    bool samples_in_file; /* what the library holds is then what the headers state */
};

std::vector<ChargeCase> mod_cases()
{
    ModShape adpcm = mod_shape("M.K.", 4, 2, 31, 20000);
    adpcm.adpcm = 1;
    ModShape cut = mod_shape("M.K.", 4, 1, 3, 65535);
    cut.cut_bytes = 65535 * 2 + 60000;
    ModShape old_cut = mod_shape(NULL, 4, 1, 2, 30000);
    old_cut.cut_bytes = 50000;
    /* The song plays 100 patterns; an order past it names pattern 249,
     * and the file holds exactly 250: the loader reads them all. */
    ModShape stray = mod_shape("M.K.", 4, 250, 1, 16);
    stray.song_length = 100;
    stray.stray_order = 249;
    ModShape full = mod_shape("32CH", 32, 128, 31, 65535);
    return {
        {"MOD, M.K., one short sample", mod_bytes(mod_shape_minimal()), MUSIC_FORMAT_MOD, true},
        {"MOD, 31 samples of 128 KB, 128 patterns of 32 channels", mod_bytes(full),
         MUSIC_FORMAT_MOD, true},
        {"MOD, 15 samples, no signature", mod_bytes(mod_shape(NULL, 4, 3, 15, 30000)),
         MUSIC_FORMAT_MOD, true},
        {"MOD, 15 samples, one short sample", mod_bytes(mod_shape(NULL, 4, 1, 1, 16)),
         MUSIC_FORMAT_MOD, true},
        {"MOD, M!K!", mod_bytes(mod_shape("M!K!", 4, 2, 4, 1000)), MUSIC_FORMAT_MOD, true},
        {"MOD, 6CHN", mod_bytes(mod_shape("6CHN", 6, 4, 8, 5000)), MUSIC_FORMAT_MOD, true},
        {"MOD, 8CHN", mod_bytes(mod_shape("8CHN", 8, 4, 8, 5000)), MUSIC_FORMAT_MOD, true},
        {"MOD, FLT8", mod_bytes(mod_shape("FLT8", 8, 2, 2, 5000)), MUSIC_FORMAT_MOD, true},
        {"MOD, CD81", mod_bytes(mod_shape("CD81", 8, 2, 2, 5000)), MUSIC_FORMAT_MOD, true},
        {"MOD, OKTA", mod_bytes(mod_shape("OKTA", 8, 2, 2, 5000)), MUSIC_FORMAT_MOD, true},
        {"MOD, TDZ5", mod_bytes(mod_shape("TDZ5", 5, 2, 2, 5000)), MUSIC_FORMAT_MOD, true},
        {"MOD, 12CH", mod_bytes(mod_shape("12CH", 12, 3, 2, 5000)), MUSIC_FORMAT_MOD, true},
        {"MOD, 24CH", mod_bytes(mod_shape("24CH", 24, 3, 2, 5000)), MUSIC_FORMAT_MOD, true},
        {"MOD, 16CN", mod_bytes(mod_shape("16CN", 16, 3, 2, 5000)), MUSIC_FORMAT_MOD, true},
        {"MOD, M.K. of a length that fits 8 channels", mod_bytes(mod_shape("M.K.", 8, 5, 3, 9000)),
         MUSIC_FORMAT_MOD, true},
        {"MOD, 4-bit ADPCM samples", mod_bytes(adpcm), MUSIC_FORMAT_MOD, true},
        {"MOD, samples stated past the end", mod_bytes(cut), MUSIC_FORMAT_MOD, false},
        {"MOD, 15 samples stated past the end", mod_bytes(old_cut), MUSIC_FORMAT_MOD, false},
        {"MOD, 250 patterns from an order past the song", mod_bytes(stray), MUSIC_FORMAT_MOD,
         true},
    };
}

std::vector<ChargeCase> s3m_cases()
{
    std::vector<S3mSampleShape> many(50, s3m_sample(40000));
    S3mSampleShape packed = s3m_sample(300000);
    packed.adpcm = 1;
    return {
        {"S3M, one short unsigned sample", s3m_bytes(4, 1, 2, {s3m_sample(32)}),
         MUSIC_FORMAT_S3M, true},
        {"S3M, signed 8-bit samples", s3m_bytes(8, 2, 1, {s3m_sample(200000), s3m_sample(32)}),
         MUSIC_FORMAT_S3M, true},
        {"S3M, 16-bit samples, signed and unsigned",
         s3m_bytes(4, 1, 2, {s3m_sample(300000, S3M_16BIT), s3m_sample(1000, S3M_16BIT)}),
         MUSIC_FORMAT_S3M, true},
        {"S3M, 16-bit signed samples", s3m_bytes(4, 1, 1, {s3m_sample(300000, S3M_16BIT)}),
         MUSIC_FORMAT_S3M, true},
        {"S3M, stereo 8-bit samples", s3m_bytes(4, 1, 2, {s3m_sample(300000, S3M_STEREO)}),
         MUSIC_FORMAT_S3M, true},
        {"S3M, stereo 16-bit samples",
         s3m_bytes(4, 1, 1, {s3m_sample(200000, S3M_STEREO | S3M_16BIT)}), MUSIC_FORMAT_S3M,
         true},
        {"S3M, 4-bit ADPCM", s3m_bytes(4, 1, 2, {packed}), MUSIC_FORMAT_S3M, true},
        {"S3M, a panning table", s3m_bytes(16, 2, 2, {s3m_sample(32)}, 1), MUSIC_FORMAT_S3M,
         true},
        {"S3M, 8-bit sample stated past the end",
         s3m_bytes(4, 1, 2, {s3m_sample(32), s3m_sample(5000000, 0, 100)}), MUSIC_FORMAT_S3M,
         false},
        {"S3M, 16-bit stereo sample stated past the end",
         s3m_bytes(4, 1, 2, {s3m_sample(32), s3m_sample(3000000, S3M_STEREO | S3M_16BIT, 100)}),
         MUSIC_FORMAT_S3M, false},
        {"S3M, samples sharing one pointer: the repeats are skipped",
         s3m_bytes(4, 1, 2,
                   {s3m_sample(1500000), s3m_sharing(1500000, 1, 0), s3m_sharing(1500000, 1, 0)}),
         MUSIC_FORMAT_S3M, true},
        {"S3M, overlapping pointers: each is read at its full length",
         s3m_bytes(4, 1, 2,
                   {s3m_sample(400000), s3m_sharing(400000, 1, 1), s3m_sharing(400000, 1, 2),
                    s3m_sharing(400000, 2, 3)}),
         MUSIC_FORMAT_S3M, false},
        {"S3M, 200 patterns of 32 channels, 50 samples", s3m_bytes(32, 200, 2, many),
         MUSIC_FORMAT_S3M, true},
    };
}

/* Within 512 KB, above or below, for blocks of a few bytes and heap
 * rounding: the charge never falls short of what the library holds and
 * stays close to it when the samples lie in the file. */
void expect_charge_covers(const ChargeCase &c)
{
    SCOPED_TRACE(c.what);
    uint64_t predicted = 0;
    MusicLoad load;
    music_charge_covers(music_module_cost, c.module, c.format, c.samples_in_file ? 8 : 0, c.what,
                        &predicted, &load);
    EXPECT_EQ(load.type, c.format == MUSIC_FORMAT_MOD ? LIBRARY_TYPE_MOD : LIBRARY_TYPE_S3M)
        << "the library takes it as another format";
}

} // namespace

TEST(MusicModCharge, CoversWhatTheLibraryTakes)
{
    if (support_heap_bytes() < 0)
        GTEST_SKIP() << "this C library does not tell what its heap holds";
    /* The library's code and tables are in memory before anything is
     * measured. */
    std::string warm = mod_bytes(mod_shape_minimal());
    ModPlug_Unload(ModPlug_Load(warm.data(), (int)warm.size()));
    for (const ChargeCase &c : mod_cases())
        expect_charge_covers(c);
    for (const ChargeCase &c : s3m_cases())
        expect_charge_covers(c);
}

uint64_t module_cost(const std::string &module)
{
    uint64_t bytes = 0;
    int format = MUSIC_FORMAT_NONE;
    EXPECT_EQ(music_charge_of(music_module_cost, module, &bytes, &format),
              MUSIC_MODULE_PLAYABLE);
    EXPECT_EQ(format, MUSIC_FORMAT_MOD);
    return bytes;
}

/* The channels each signature gives, as the library counts them: one
 * pattern more costs one block of 64 rows of that many cells. The heap
 * comparison above cannot tell such small blocks apart. */
TEST(MusicModWalk, APatternMoreCostsOneOfTheSignaturesChannels)
{
    struct Signature {
        const char *signature;
        uint32_t channels;
    } cases[] = {
        {"M.K.", 4}, {"M!K!", 4}, {"M&K!", 4}, {"N.T.", 4}, {"CD81", 8}, {"OKTA", 8},
        {"FLT4", 4}, {"FLT6", 6}, {"FLT9", 9}, {"2CHN", 2}, {"5CHN", 5}, {"9CHN", 9},
        {"10CH", 10}, {"19CH", 19}, {"20CH", 20}, {"29CH", 29}, {"30CH", 30}, {"32CH", 32},
        {"TDZ4", 4}, {"TDZ7", 7}, {"16CN", 16}, {"32CN", 32},
        /* A 4-channel signature on a file whose length fits 8 channels. */
        {"M.K.", 8},
    };
    for (const Signature &c : cases) {
        SCOPED_TRACE(std::string(c.signature) + ", " + std::to_string(c.channels));
        std::string two = mod_bytes(mod_shape(c.signature, c.channels, 2, 2, 300));
        std::string three = mod_bytes(mod_shape(c.signature, c.channels, 3, 2, 300));
        ModPlugFile *module = ModPlug_Load(three.data(), (int)three.size());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(ModPlug_NumChannels(module), (int)c.channels);
        EXPECT_EQ(ModPlug_NumPatterns(module), 3);
        ModPlug_Unload(module);
        EXPECT_EQ(module_cost(three) - module_cost(two),
                  64u * c.channels * WALK_PATTERN_CELL_BYTES + WALK_HEAP_BLOCK_OVERHEAD);
    }
}

/* An order past the song names pattern 249: where the file holds exactly
 * that many patterns, the loader reads them all and allocates the first
 * 240; where it does not, only the song's. */
TEST(MusicModWalk, PatternsNamedPastTheSongCountWhenTheLengthFitsThem)
{
    ModShape song = mod_shape("M.K.", 4, 100, 1, 16);
    song.song_length = 100;
    ModShape stray = song;
    stray.patterns = 250;
    stray.stray_order = 249;
    ModShape short_file = stray;
    short_file.patterns = 249;
    const uint64_t pattern = 64u * 4 * WALK_PATTERN_CELL_BYTES + WALK_HEAP_BLOCK_OVERHEAD;
    std::string module = mod_bytes(stray);
    EXPECT_EQ(module_cost(module) - module_cost(mod_bytes(song)), 140 * pattern);
    EXPECT_EQ(module_cost(mod_bytes(short_file)), module_cost(mod_bytes(song)));
    ModPlugFile *loaded = ModPlug_Load(module.data(), (int)module.size());
    ASSERT_NE(loaded, nullptr);
    ModPlug_Unload(loaded);
}

/* What the library does not take as MOD is not charged as one: each case
 * changes one thing the loader tests in a module it takes. */
TEST(MusicModWalk, RefusesWhatTheLoaderRefuses)
{
    std::string old = mod_bytes(mod_shape(NULL, 4, 1, 1, 16));
    struct Refused {
        const char *what;
        std::string module;
    } cases[] = {
        {"shorter than 1536 bytes", old.substr(0, 1535)},
        {"15 samples, a control character in the title", std::string(old).replace(3, 1, "\x1f")},
        {"15 samples, a byte past 127 in the title", std::string(old).replace(3, 1, "\xe9")},
        {"15 samples, text after the title's end",
         std::string(old).replace(0, 20, std::string("ab\0cd", 5) + std::string(15, '\0'))},
        {"15 samples, a control character in a sample name",
         std::string(old).replace(20 + 30 + 1, 1, "\x0d")},
        {"15 samples, a finetune past 15", std::string(old).replace(20 + 24, 1, "\x10")},
        {"15 samples, a volume past 64", std::string(old).replace(20 + 25, 1, "\x41")},
        {"15 samples, a length past 32768 words", std::string(old).replace(20 + 22, 2, "\x80\x01")},
        {"15 samples, a song length past 128", std::string(old).replace(470, 1, "\x81")},
        {"no pattern below 128 in the orders",
         std::string(old).replace(472, 128, std::string(128, '\x80'))},
        {"no sample data read", mod_bytes(mod_shape("M.K.", 4, 1, 0, 16))},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t bytes = 0;
        int format = MUSIC_FORMAT_NONE;
        EXPECT_EQ(music_charge_of(music_module_cost, c.module, &bytes, &format),
                  MUSIC_MODULE_OTHER);
        int type = music_charge_load(c.module).type;
        EXPECT_EQ(type, -1) << "the library plays it as type " << type;
    }
    /* A title starting with its end may hold anything after it: the loader
     * does not note an end in the first place. */
    std::string odd = std::string(old).replace(0, 3, std::string("\0xy", 3));
    uint64_t bytes = 0;
    int format = MUSIC_FORMAT_NONE;
    EXPECT_EQ(music_charge_of(music_module_cost, odd, &bytes, &format), MUSIC_MODULE_PLAYABLE);
    EXPECT_NE(music_charge_load(odd).type, -1);
}

TEST(MusicModPlay, ModAndS3mLoadAndSound)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_TIMER), 0) << SDL_GetError();
    std::string dir = support_temp_dir("music_mod");
    struct Tune {
        const char *name;
        std::string module;
    } tunes[] = {
        {"tune.mod", mod_bytes(mod_shape_minimal())},
        {"old.mod", mod_bytes(mod_shape(NULL, 4, 1, 1, 16))},
        {"tune.s3m", s3m_bytes(4, 1, 2, {s3m_sample(32)})},
        {"wide.s3m", s3m_bytes(2, 1, 1, {s3m_sample(64, S3M_16BIT | S3M_STEREO)})},
    };
    for (const Tune &t : tunes) {
        SCOPED_TRACE(t.name);
        std::string path = dir + "/" + t.name;
        support_write_file(path, t.module.data(), t.module.size());
        uint64_t spent = 0;
        music_module = NULL;
        ASSERT_EQ(load_music(path.c_str(), &spent), 1);
        EXPECT_GT(spent, (uint64_t)t.module.size());
        std::vector<uint8_t> block(32768);
        music_callback(NULL, block.data(), (int)block.size());
        EXPECT_GT(music_pcm_peak(block.data(), block.size()), 1000) << "the first block is silent";
        ModPlug_Unload(music_module);
        music_module = NULL;
        free(music_data);
        music_data = NULL;
    }
    SDL_Quit();
}
