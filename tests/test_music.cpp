/* Music playback and the demo clock: the clock arithmetic in both modes,
 * the audio callback with a real module, playback through SDL's disk
 * audio driver, and the lines for what cannot be played. */
#include <gtest/gtest.h>

#include <SDL.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../tools/xm_writer.h"
#include "demo_clock.h"
#include "document.h"
#include "file_system.h"
#include "music.h"
#include "music_charge.h"
#include "packed_module.h"
#include "support.h"
#include "xm_module.h"

namespace {

std::string write_module(const std::string &dir, int rows, int speed, int bpm)
{
    std::string path = dir + "/tune.xm";
    EXPECT_EQ(xm_write_minimal(path.c_str(), rows, speed, bpm), 0);
    return path;
}

/* The 16-row tune at speed 6, 125 BPM, as bytes in *tune. Returns what
 * xm_build_minimal returns. */
int minimal_tune(std::string *tune)
{
    static XmBuffer xm; /* 8 KB: kept off the stack */
    int built = xm_build_minimal(&xm, 16, 6, 125);
    tune->assign((const char *)xm.bytes, xm.used);
    return built;
}

/* Gives back what load_music kept, so the next load starts clean; after a
 * refused load there is no module, only the file. */
void unload_music()
{
    if (music_module)
        ModPlug_Unload(music_module);
    music_module = NULL;
    free(music_data);
    music_data = NULL;
}

#ifdef _WIN32
const bool WINDOWS = true;
#else
const bool WINDOWS = false;
#endif

/* Each test gets SDL's timer (ticks well past 0) and its own audio driver
 * choice; SDL is shut down again afterwards, which also closes the device. */
class MusicTest : public testing::Test {
protected:
    void SetUp() override
    {
        support_unsetenv("SDL_AUDIODRIVER");
        ASSERT_EQ(SDL_Init(SDL_INIT_TIMER), 0) << SDL_GetError();
        SDL_Delay(2);
        music_module = NULL;
    }
    void TearDown() override
    {
        SDL_Quit();
        support_unsetenv("SDL_AUDIODRIVER");
    }
};

struct ClockCase {
    uint32_t bytes_before, stamp, now, want;
    const char *why;
};

TEST(MusicClock, AudioPositionPlusTimeSinceTheLatestCallback)
{
    const ClockCase cases[] = {
        {0, 0, 5000, 0, "no callback yet: the clock stands at 0"},
        {65536, 0, 5000, 0, "a stamp of 0 counts as no callback"},
        {0, 1, 1, 0, "first callback in SDL's second millisecond"},
        {0, 1000, 1007, 7, "first block: only the time since its request"},
        {32768, 400, 400, 185, "one block is 185.76 ms, truncated"},
        {65536, 1000, 1020, 391, "third callback, 20 ms later: 371.52 + 20"},
        {98304, 1000, 1000, 557, "fourth block starts at 557.28 ms"},
        {16777217, 9, 9, 95108, "2^24 + 1 bytes go through a float: 16777216 / 176.4"},
        {4294967295u, 100, 100, 24347887, "byte count at its 32-bit limit"},
        {0, 2000, 1990, 0, "a tick count that stepped back gives 0, not a huge time"},
    };
    for (const ClockCase &c : cases)
        EXPECT_EQ(demo_clock_music_ms(c.bytes_before, c.stamp, c.now), c.want) << c.why;
}

TEST_F(MusicTest, TimerModeCountsFromItsStart)
{
    demo_time_ms = 0;
    SDL_Delay(20);
    start_timer_clock();
    EXPECT_EQ(demo_time_ms, 0u) << "the first frame is drawn at time 0";
    EXPECT_GE(timer_start_ticks, 20u);

    uint32_t previous = 0;
    for (int i = 0; i < 5; i++) {
        SDL_Delay(10);
        update_demo_clock();
        EXPECT_GE(demo_time_ms, previous);
        previous = demo_time_ms;
    }
    EXPECT_GE(demo_time_ms, 50u);
    EXPECT_LE(demo_time_ms, SDL_GetTicks() - timer_start_ticks);
}

TEST_F(MusicTest, MusicModeStandsAtZeroUntilTheFirstCallback)
{
    audio_bytes_total = 0;
    audio_bytes_before = 0;
    audio_callback_ticks = 0;
    demo_time_ms = 12345;
    start_music_clock();
    EXPECT_EQ(demo_time_ms, 0u);
    SDL_Delay(5);
    update_demo_clock();
    EXPECT_EQ(demo_time_ms, 0u);

    /* Without a module the callback still counts and hands out silence. */
    std::vector<uint8_t> block(32768, 0x55);
    music_callback(NULL, block.data(), (int)block.size());
    EXPECT_EQ(music_pcm_peak(block.data(), block.size()), 0);
    music_callback(NULL, block.data(), (int)block.size());
    uint32_t stamp = audio_callback_ticks;
    update_demo_clock();
    uint32_t now = SDL_GetTicks();
    EXPECT_GE(demo_time_ms, 185u);
    EXPECT_LE(demo_time_ms, 186u + (now - stamp));
}

TEST_F(MusicTest, CallbackRendersTheModuleAndKeepsCountingPastItsEnd)
{
    /* 8 rows at speed 3, 125 BPM: 480 ms, under three blocks of 8192 frames. */
    static XmBuffer xm;
    ASSERT_EQ(xm_build_minimal(&xm, 8, 3, 125), 0);
    music_module = ModPlug_Load(xm.bytes, (int)xm.used);
    ASSERT_NE(music_module, nullptr) << "libmodplug refuses the written module";

    audio_bytes_total = 0;
    audio_bytes_before = 0;
    audio_callback_ticks = 0;
    const int len = 32768;
    std::vector<uint8_t> block(len);
    std::vector<int> peaks;
    uint32_t previous_stamp = 0;
    for (int n = 0; n < 6; n++) {
        memset(block.data(), 0x55, block.size());
        music_callback(NULL, block.data(), len);
        peaks.push_back(music_pcm_peak(block.data(), block.size()));

        uint32_t bytes_before, stamp;
        music_read_clock_pair(&bytes_before, &stamp);
        EXPECT_EQ(bytes_before, (uint32_t)(n * len)) << "block " << n;
        EXPECT_EQ(audio_bytes_total, (uint32_t)((n + 1) * len)) << "block " << n;
        EXPECT_GT(stamp, 0u);
        EXPECT_GE(stamp, previous_stamp);
        previous_stamp = stamp;
    }
    EXPECT_GT(peaks[0], 1000) << "the first block holds the tune";
    EXPECT_EQ(peaks[5], 0) << "long after the module's end the block is silence";

    /* Blocks of any length count exactly what they were asked for. */
    music_callback(NULL, block.data(), 1000);
    EXPECT_EQ(audio_bytes_before.load(), (uint32_t)(6 * len));
    EXPECT_EQ(audio_bytes_total, (uint32_t)(6 * len + 1000));
}

TEST_F(MusicTest, PairReadsWhileTheAudioThreadWritesStayOrdered)
{
    audio_bytes_total = 0;
    audio_bytes_before = 0;
    audio_callback_ticks = 0;
    std::atomic<bool> done(false);
    std::thread audio([&done] {
        uint8_t block[12];
        for (int n = 0; n < 200000; n++)
            music_callback(NULL, block, (int)sizeof block);
        done = true;
    });
    uint32_t last_bytes = 0, last_stamp = 0;
    int reads = 0;
    while (!done) {
        uint32_t bytes_before, stamp;
        music_read_clock_pair(&bytes_before, &stamp);
        ASSERT_EQ(bytes_before % 12, 0u);
        ASSERT_GE(bytes_before, last_bytes);
        ASSERT_GE(stamp, last_stamp);
        last_bytes = bytes_before;
        last_stamp = stamp;
        reads++;
    }
    audio.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(audio_bytes_before.load(), 199999u * 12);
}

TEST_F(MusicTest, PlaysThroughTheDiskDriverAndTheClockFollowsTheBytes)
{
    std::string dir = support_temp_dir("music_disk");
    std::string module = write_module(dir, 16, 6, 125);
    std::string raw = dir + "/out.raw";
    support_setenv("SDL_AUDIODRIVER", "disk");
    support_setenv("SDL_DISKAUDIOFILE", raw.c_str());
    support_setenv("SDL_DISKAUDIODELAY", "186");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();

    demo_time_ms = 777;
    uint64_t spent = 0;
    ASSERT_EQ(start_music(module.c_str(), &spent), 1);
    EXPECT_NE(music_module, nullptr);
    EXPECT_NE(music_data, nullptr);
    EXPECT_LE(demo_time_ms, 200u) << "at most one block can have been requested yet";

    /* Three callbacks take about 0.4 s of real time; wait up to 20 s. */
    uint32_t deadline = SDL_GetTicks() + 20000;
    uint32_t bytes_before = 0, stamp = 0;
    while (SDL_GetTicks() < deadline) {
        music_read_clock_pair(&bytes_before, &stamp);
        if (bytes_before >= 2 * 32768)
            break;
        SDL_Delay(5);
    }
    ASSERT_GE(bytes_before, 2u * 32768) << "the device did not ask for three blocks";

    /* Bounds of one frame's clock, taken between two reads of the same pair. */
    int checked = 0;
    for (int tries = 0; tries < 50 && checked < 5; tries++) {
        uint32_t b1, s1, b2, s2;
        music_read_clock_pair(&b1, &s1);
        update_demo_clock();
        uint32_t now = SDL_GetTicks();
        music_read_clock_pair(&b2, &s2);
        if (b1 != b2 || s1 != s2)
            continue;
        uint32_t position = (uint32_t)(b1 / 176.4);
        EXPECT_GE(demo_time_ms, position);
        EXPECT_LE(demo_time_ms, position + (now - s1) + 1);
        checked++;
        SDL_Delay(3);
    }
    EXPECT_EQ(checked, 5);

    SDL_Quit(); /* stops the device; the driver has written every block */
    uint32_t total = audio_bytes_total;
    std::string pcm = support_read_file(raw);
    EXPECT_GE(pcm.size(), 3u * 32768);
    EXPECT_EQ(pcm.size() % 32768, 0u) << "blocks of 8192 stereo 16-bit frames";
    /* SDL writes silence while the device is still paused; the callback's
     * blocks are the last ones. */
    ASSERT_GE(pcm.size(), (size_t)total);
    size_t first_block = pcm.size() - total;
    EXPECT_EQ(music_pcm_peak((const uint8_t *)pcm.data(), first_block), 0);
    EXPECT_GT(music_pcm_peak((const uint8_t *)pcm.data() + first_block, 32768), 1000)
        << "music came out";
}

struct FailureCase {
    const char *what;
    const char *file_content; /* null: no file; "/": a directory */
    const char *driver;
    std::string want_stdout, want_stderr;
};

TEST_F(MusicTest, WhatCannotBePlayedGetsOneLine)
{
    std::string dir = support_temp_dir("music_fail");
    std::string module = dir + "/tune.xm";
    std::string valid;
    ASSERT_EQ(minimal_tune(&valid), 0);

    const FailureCase cases[] = {
        {"missing file", nullptr, "disk",
         "Cannot open the music file " + module + ": No such file or directory\n", ""},
        // Windows refuses to open a directory as a file at all.
        {"directory", "/", "disk",
         WINDOWS ? "Cannot open the music file " + module + ": Permission denied\n"
                 : "Cannot read the music file " + module + ".\n",
         ""},
        {"empty file", "", "disk",
         "The music file " + module + " is not a module that can be played.\n", ""},
        {"text", "<demo>not music</demo>\n", "disk",
         "The music file " + module + " is not a module that can be played.\n", ""},
        {"no audio device", valid.c_str(), "no_such_driver", "",
         "Couldn't open audio: No available audio device\n"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.what);
        remove(module.c_str());
        rmdir(module.c_str());
        if (c.file_content && strcmp(c.file_content, "/") == 0)
            ASSERT_EQ(fs_make_dir(module.c_str(), 0700), 0);
        else if (c.file_content)
            support_write_file(module, c.file_content,
                               c.file_content == valid.c_str() ? valid.size()
                                                               : strlen(c.file_content));
        support_setenv("SDL_AUDIODRIVER", c.driver);
        support_setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str());

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        uint64_t spent = 0;
        int started = start_music(module.c_str(), &spent);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(started, 0);
        EXPECT_EQ(out, c.want_stdout);
        EXPECT_EQ(err, c.want_stderr);
        EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_STOPPED);
    }
}

/* ---------------------------------------------------------------------- */
/* Packed modules                                                          */
/* ---------------------------------------------------------------------- */

/* PCM of the first blocks of a module the library loads from bytes. */
/* The library's reverb and filters are globals of its own that carry on
 * from one module to the next: loading at another rate clears them, and so
 * does the next load at the player's rate. */
void mixer_clear()
{
    ModPlug_Settings settings, other;
    ModPlug_GetSettings(&settings);
    other = settings;
    other.mFrequency = settings.mFrequency == 22050 ? 11025 : 22050;
    ModPlug_SetSettings(&other);
    ModPlugFile *none = ModPlug_Load("", 0);
    if (none)
        ModPlug_Unload(none);
    ModPlug_SetSettings(&settings);
}

std::string render_blocks(const std::string &module, int blocks)
{
    mixer_clear();
    std::string padded = module + std::string(MUSIC_DATA_PADDING, '\0');
    ModPlugFile *file = ModPlug_Load(padded.data(), (int)module.size());
    if (!file)
        return "";
    std::string pcm(32768 * (size_t)blocks, '\0');
    for (int k = 0; k < blocks; k++)
        ModPlug_Read(file, &pcm[32768 * (size_t)k], 32768);
    ModPlug_Unload(file);
    return pcm;
}

/* Our unpacking gives the plain module back byte for byte, and the
 * library's own plays it as the plain one. */
TEST(MusicPacked, UnpacksToThePlainModuleAndPlaysAsIt)
{
    std::string tune;
    ASSERT_EQ(minimal_tune(&tune), 0);
    /* Samples of every format, with runs and with steps. */
    std::string samples = xm_module(4, 2, 64, {{{3000, 0, 0, 3000}, {2000, 0x10, 0, 2000}}});
    for (size_t k = samples.size() - 1500; k < samples.size() - 700; k++)
        samples[k] = (char)(k / 50);
    /* The last block's bits said to run on 4,000 bytes past the file's
     * end: the library cuts them there. */
    std::string long_bits = mmcmp_pack(tune, 300, MMCMP_CODES);
    {
        uint32_t blocks = (uint8_t)long_bits[12] | (uint8_t)long_bits[13] << 8;
        uint32_t last = 0;
        memcpy(&last, &long_bits[24 + 4 * (blocks - 1)], 4);
        std::string size;
        mw_le32(size, (uint32_t)long_bits.size() - (last + 28) + 4000);
        long_bits.replace(last + 4, 4, size);
    }
    struct Case {
        const char *what;
        std::string plain, packed;
        int format;
    } cases[] = {
        {"MMCMP, bits said to run past the end", tune, long_bits, MUSIC_PACKED_MMCMP},
        {"MMCMP, stored blocks", tune, mmcmp_pack(tune, 100, MMCMP_STORED), MUSIC_PACKED_MMCMP},
        {"MMCMP, 8-bit codes", tune, mmcmp_pack(tune, 300, MMCMP_CODES), MUSIC_PACKED_MMCMP},
        {"MMCMP, 8-bit deltas", tune, mmcmp_pack(tune, 500, MMCMP_DELTA_CODES),
         MUSIC_PACKED_MMCMP},
        {"PowerPacker", tune, pp20_pack(tune), MUSIC_PACKED_PP20},
        {"MMCMP deltas of samples", samples, mmcmp_pack(samples, 2048, MMCMP_DELTA_CODES),
         MUSIC_PACKED_MMCMP},
        {"MMCMP codes of samples", samples, mmcmp_pack(samples, 4000, MMCMP_CODES),
         MUSIC_PACKED_MMCMP},
        {"PowerPacker of samples", samples, pp20_pack(samples), MUSIC_PACKED_PP20},
        {"MMCMP, 16-bit codes", tune, mmcmp_pack(tune, 200, MMCMP_CODES16), MUSIC_PACKED_MMCMP},
        {"MMCMP, 16-bit deltas of samples", samples,
         mmcmp_pack(samples, 1024, MMCMP_DELTA_CODES16), MUSIC_PACKED_MMCMP},
        {"MMCMP, 16-bit codes of samples, an odd tail stored", samples + "odd",
         mmcmp_pack(samples + "odd", 2000, MMCMP_CODES16), MUSIC_PACKED_MMCMP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t unpacked = 0;
        ASSERT_EQ(music_packed_format((const uint8_t *)c.packed.data(), (uint32_t)c.packed.size(),
                                      &unpacked),
                  c.format);
        ASSERT_EQ(unpacked, c.plain.size());
        std::string padded = c.packed + std::string(MUSIC_DATA_PADDING, '\0');
        std::vector<uint8_t> out((size_t)MUSIC_UNPACKED_BLOCK(unpacked), 0);
        ASSERT_EQ(music_unpack((const uint8_t *)padded.data(), (uint32_t)c.packed.size(),
                               MUSIC_DATA_PADDING, out.data()),
                  MUSIC_UNPACK_DONE);
        EXPECT_TRUE(std::string((const char *)out.data(), unpacked) == c.plain);

        std::string plain_pcm = render_blocks(c.plain, 4);
        std::string packed_pcm = render_blocks(c.packed, 4);
        ASSERT_EQ(plain_pcm.size(), 4u * 32768) << "the library refuses the plain module";
        EXPECT_TRUE(packed_pcm == plain_pcm) << "the packed module plays otherwise";
    }
    EXPECT_GT(music_pcm_peak((const uint8_t *)render_blocks(tune, 1).data(), 32768), 1000);
}

/* ---------------------------------------------------------------------- */
/* The module's memory                                                     */
/* ---------------------------------------------------------------------- */

/* The charge against what libmodplug really takes: never less, and for a
 * module whose samples lie in the file, not much more. */
TEST(MusicCharge, CoversWhatTheLibraryTakes)
{
    if (support_heap_bytes() < 0)
        GTEST_SKIP() << "this C library does not tell what its heap holds";
    std::string plugins;
    for (int k = 0; k < 3; k++) {
        plugins += "FX0" + std::to_string(k);
        mw_le32(plugins, 132 + 20000);
        plugins += std::string(128, '\0');
        mw_le32(plugins, 20000);
        plugins += std::string(20000, 'p');
    }
    std::string comment = "text";
    mw_le32(comment, 9000);
    comment += std::string(9000, 'c');
    /* Past the library's 239 samples: the first instrument's samples but
     * one are empty, so the 240th, of 4 MB, takes the place of one, and
     * the highest sample, of 8 MB, stays. */
    std::vector<XmInstrument> reused = xm_instruments(10, {32, 0, 0, 32}, 24);
    for (size_t k = 1; k < 24; k++)
        reused[0][k] = {0, 0, 0, 0};
    reused[8][23] = {8000000, 0, 0, 8000000};
    reused[9][23] = {4000000, 0, 0, 4000000};
    std::string places_reused = xm_module(2, 1, 64, reused);
    /* All places hold samples: the 240th takes the place of the highest
     * one no pattern plays, of 8 MB, once that is freed: the most held is
     * before, not after. */
    std::vector<XmInstrument> freed = xm_instruments(10, {32, 0, 0, 32}, 24);
    freed[8][23] = {8000000, 0, 0, 8000000};
    std::string large_freed = xm_module(2, 1, 64, freed);
    struct Case {
        const char *what;
        std::string module;
        bool samples_in_file;
    } cases[] = {
        {"one short sample", xm_module(2, 1, 64, xm_instruments(1, {32, 0, 0, 32})), true},
        {"64 channels, 240 patterns of 256 rows",
         xm_module(64, 240, 256, xm_instruments(1, {32, 0, 0, 32})), true},
        {"more patterns than the library holds",
         xm_module(8, 256, 256, xm_instruments(1, {32, 0, 0, 32})), true},
        {"8-bit samples", xm_module(4, 2, 64, xm_instruments(20, {300000, 0, 0, 300000})), true},
        {"16-bit stereo samples",
         xm_module(4, 2, 64, xm_instruments(6, {800000, 0x30, 0, 800000}, 3)), true},
        {"4-bit ADPCM samples, twice their bytes",
         xm_module(4, 2, 64, xm_instruments(8, {400000, 0, 0xad, 200016})), true},
        {"a sample stated past the end", xm_module(4, 1, 64, {{{6000000, 0x10, 0, 100}}}), false},
        {"offsets that wrap back, too short to keep",
         xm_module(4, 1, 64, {xm_wrapping_samples(0x10, 5, 300)}), false},
        {"offsets that wrap back over 16 MB of stereo samples",
         xm_module(4, 1, 64, {xm_wrapping_samples(0x20, 3, 16001000)}), false},
        {"comment and plugin data",
         xm_module(4, 1, 64, xm_instruments(1, {32, 0, 0, 32}), comment + plugins), true},
        {"instruments without samples", xm_module(4, 1, 64, xm_instruments(200, {})), true},
        {"240 samples, the last in the place of one the patterns never play",
         xm_module(2, 1, 64, xm_instruments(10, {20000, 0, 0, 20000}, 24)), true},
        {"past the table, a place that holds no sample given again", places_reused, true},
        {"past the table, a large sample freed for a small one", large_freed, false},
        {"MMCMP, stored, of 8-bit samples",
         mmcmp_pack(xm_module(4, 2, 64, xm_instruments(20, {300000, 0, 0, 300000})), 1 << 16,
                    MMCMP_STORED),
         true},
        {"MMCMP, 8-bit deltas, of 16-bit stereo samples",
         mmcmp_pack(xm_module(4, 2, 64, xm_instruments(2, {400000, 0x30, 0, 400000}, 2)),
                    100000, MMCMP_DELTA_CODES),
         true},
        {"PowerPacker of 8-bit samples",
         pp20_pack(xm_module(4, 2, 64, xm_instruments(6, {300000, 0, 0, 300000}))), true},
        {"MMCMP of a sample stated past the end",
         mmcmp_pack(xm_module(4, 1, 64, {{{6000000, 0x10, 0, 100}}}), 300, MMCMP_CODES), false},
    };
    /* The library's code and tables are in memory before anything is
     * measured. */
    std::string warm = xm_module(2, 1, 64, xm_instruments(1, {32, 0, 0, 32}));
    ModPlug_Unload(ModPlug_Load(warm.data(), (int)warm.size()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t unpacked = 0;
        bool packed = music_packed_format((const uint8_t *)c.module.data(),
                                          (uint32_t)c.module.size(),
                                          &unpacked) != MUSIC_PACKED_NONE;
        /* The library lets its unpacked copy go once it has read it: a
         * packed module's charge is close to the peak, not to what stays. */
        uint64_t predicted = 0;
        MusicLoad load;
        if (!music_charge_covers(music_library_cost, c.module, MUSIC_FORMAT_XM,
                                 c.samples_in_file && !packed ? 8 : 0, c.what, &predicted,
                                 &load))
            continue;
        if (packed) {
            EXPECT_LE(music_unpacked_charge(unpacked), predicted) << "the library's copy counts";
        }
        predicted += MUSIC_LIBRARY_FIXED_BYTES;
        if (c.samples_in_file && packed && load.peak >= 0) {
            EXPECT_LE(predicted, (uint64_t)load.peak + load.peak / 8 + (2u << 20))
                << "peak " << load.peak;
        }
    }
}

/* What a module would cost is told before the library sees it, and any
 * that does not fit, or cannot be told, ends with one line. */
TEST_F(MusicTest, ModulesPastTheBudgetOrUnreadableAreRefusedWithOneLine)
{
    std::string dir = support_temp_dir("music_budget");
    std::string module = dir + "/tune.xm";
    /* 9 samples of 16,000,000 16-bit stereo frames, read again and again
     * from the same 16 MB: 576 MB from a file of 16 MB. */
    std::string hostile = xm_module(4, 1, 64, {xm_wrapping_samples(0x30, 9, 16001000)});
    /* 240 samples, and 240 patterns of notes with no instrument in each of
     * 64 channels and 256 rows, which the loader's search for samples no
     * pattern plays looks up in each of 239 instruments: 944 million
     * lookups. */
    std::string free_notes;
    for (int k = 0; k < 256 * 64; k++)
        free_notes += "\x81\x01";
    std::string slow = xm_module(64, 240, 256, xm_instruments(10, {32, 0, 0, 32}, 24), "",
                                 free_notes, 239);
    /* The top five places hold 272 MB, read from the same 16 MB (the last
     * sample's size takes the offset past it again); six samples past the
     * table free them one by one. */
    std::vector<XmInstrument> churning = xm_instruments(11, {32, 0, 0, 32}, 24);
    churning[9].resize(18);
    for (const XmSample &s : xm_wrapping_samples(0x30, 4, 16001000))
        churning[9].push_back(s);
    churning[9].push_back({16001000 + 4 * 16, 0x30, 0, 0});
    churning[10].resize(6);
    std::string churn = xm_module(2, 1, 64, churning);
    /* A sample whose stated size takes the offset to 4 bytes short of 4
     * GiB, where the loader, its test wrapping, reads the next chunk. */
    uint32_t data_at = 336 + 14 + 263 + 40;
    std::string broken =
        xm_module(4, 1, 64, {{{0xfffffffcu - data_at, 0, 0, 0}}}, std::string(1000, '\0'));
    uint64_t budget = DOCUMENT_MEMORY_BUDGET;
    /* An MMCMP header stating 128 MB unpacked, one block. */
    std::string large;
    mmcmp_header(large, 1, 0x8000000);
    mw_le32(large, 28);
    large += std::string(600, '\0');
    /* A block whose bits run on past the file's end and its padding. */
    std::string tune;
    ASSERT_EQ(minimal_tune(&tune), 0);
    std::string past_end = mmcmp_pack(tune, 300, MMCMP_CODES);
    for (int i = 0; i < 4; i++)
        past_end[28 + 4 * ((tune.size() + 299) / 300) + i] = (char)0xf0;
    /* One block of 60,000 sub-blocks, each over the whole 4 MB but a byte,
     * coded in bits that run out: zeros written 240 GB over. */
    std::string over = large;
    over.replace(14, 4, "\x00\x00\x40\x00", 4);
    over.resize(28);
    mw_le32(over, 4 << 20);
    mw_le32(over, 0);
    mw_le32(over, 0);
    mw_le16(over, 60000);
    mw_le16(over, 1);
    mw_le16(over, 0);
    mw_le16(over, 7);
    for (int k = 0; k < 60000; k++) {
        mw_le32(over, 0);
        mw_le32(over, (4 << 20) - 1);
    }
    over += std::string(64, '\0');
    /* 16 MB packed read as two samples of 64 MB. */
    std::string wrapping = mmcmp_pack(xm_module(4, 1, 64, {xm_wrapping_samples(0x30, 2, 16001000)}),
                                      1 << 20, MMCMP_STORED);
    struct Case {
        const char *what;
        std::string content;
        uint64_t spent;
        std::string line; /* after "The music file <path>" */
    } cases[] = {
        {"file larger than what is left", std::string(100000, 'x'), budget - 50000,
         " (100000 bytes) would take the documents and the music to 513 MB, past their memory "
         "budget of 512 MB.\n"},
        {"a module past the budget on its own", hostile, 0,
         " once loaded would take the documents and the music to 5"},
        {"a module past what the documents left",
         xm_module(4, 1, 64, {xm_wrapping_samples(0x30, 2, 16001000)}), budget - (100u << 20),
         " once loaded would take the documents and the music to 5"},
        {"packed, past what is left once unpacked", large, budget - (100u << 20),
         " once unpacked would take the documents and the music to 5"},
        {"packed, past what is left once loaded", wrapping, budget - (100u << 20),
         " once loaded would take the documents and the music to 5"},
        {"packed, bits past the end", past_end, 0,
         " is a broken packed module: its blocks lead past its end or write the same bytes "
         "again and again.\n"},
        {"packed, the same bytes written over and over", over, 0,
         " is a broken packed module: its blocks lead past its end or write the same bytes "
         "again and again.\n"},
        {"packed, a width change for each byte, past the unpacker's bound",
         mmcmp_width_changes(std::string(64, 'h'), 4 << 20, 8), 0,
         " is a broken packed module: its blocks lead past its end or write the same bytes "
         "again and again.\n"},
        {"packed, offsets past the end", pp20_pack(broken), 0,
         " is a broken XM module: its offsets lead past its end."},
        {"packed, no module inside", pp20_pack(std::string(3000, 'x')), 0,
         " is not a module that can be played."},
        {"packed, a block the library does not know", large.substr(0, 28) +
         "\0\0\0\0\0\0\0\0\0\0\0\0\1\0\1\0\0\0\x08\0" + std::string(600, '\0'), 0,
         " is not a module that can be played."},
        {"past the table, its search for unused samples far too long", slow, 0,
         " is a module in XM format that would take the library far too long to load.\n"},
        {"past the table, samples of 64 MB read and freed again and again", churn, 0,
         " is a module in XM format that would take the library far too long to load.\n"},
        {"offsets past the end", broken, 0,
         " is a broken XM module: its offsets lead past its end."},
        {"a MOD module", std::string(1080, '\0') + "M.K." + std::string(2000, '\0'), 0,
         " is not a module that can be played."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        support_write_file(module, c.content.data(), c.content.size());
        uint64_t spent = c.spent;
        music_module = NULL;
        testing::internal::CaptureStdout();
        int loaded = load_music(module.c_str(), &spent);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded, 0);
        EXPECT_TRUE(music_module == NULL);
        std::string head = "The music file " + module + c.line;
        EXPECT_EQ(out.compare(0, head.size(), head), 0) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        unload_music();
    }

    /* A packed module refused once weighed leaves the most it took charged:
     * the file and the unpacked copy. */
    support_write_file(module, wrapping.data(), wrapping.size());
    uint64_t left_100 = budget - (100u << 20);
    uint64_t spent_refused = left_100;
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_music(module.c_str(), &spent_refused), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_GE(spent_refused, left_100 + 2 * (uint64_t)wrapping.size() - 4096);
    unload_music();

    /* What fits is charged: the file, its padding and the library's share. */
    std::string fits = xm_module(4, 1, 64, xm_instruments(3, {1000000, 0x10, 0, 1000000}));
    support_write_file(module, fits.data(), fits.size());
    uint64_t spent = 1000;
    ASSERT_EQ(load_music(module.c_str(), &spent), 1);
    EXPECT_GT(spent, 1000 + fits.size() + 3000000);
    EXPECT_LT(spent, 1000 + fits.size() + 3000000 + (1u << 20));
    unload_music();

    /* Past the library's 239 samples: it keeps 239 and plays. */
    std::string many = xm_module(2, 1, 64, xm_instruments(10, {20000, 0, 0, 20000}, 24));
    support_write_file(module, many.data(), many.size());
    spent = 1000;
    ASSERT_EQ(load_music(module.c_str(), &spent), 1);
    EXPECT_EQ(ModPlug_NumSamples(music_module), 239u);
    EXPECT_GT(spent, 1000 + many.size() + 240 * 20000);
    std::vector<uint8_t> block(32768);
    music_callback(NULL, block.data(), (int)block.size());
    EXPECT_GT(music_pcm_peak(block.data(), block.size()), 1000) << "it plays";
    unload_music();

    /* Packed with width changes for a quarter of its bytes: the most work
     * the unpacker lets through. */
    std::string changing = mmcmp_width_changes(
        xm_module(4, 1, 64, xm_instruments(1, {4 << 20, 0, 0, 0})), 4 << 20, 2);
    support_write_file(module, changing.data(), changing.size());
    spent = 1000;
    ASSERT_EQ(load_music(module.c_str(), &spent), 1);
    EXPECT_EQ(ModPlug_NumSamples(music_module), 1u);
    unload_music();

    /* Packed, the library's unpacked copy too. */
    std::string packed = mmcmp_pack(fits, 1 << 20, MMCMP_STORED);
    support_write_file(module, packed.data(), packed.size());
    spent = 1000;
    ASSERT_EQ(load_music(module.c_str(), &spent), 1);
    EXPECT_GT(spent, 1000 + packed.size() + fits.size() + 3000000);
    EXPECT_LT(spent, 1000 + packed.size() + fits.size() + 3000000 + (1u << 20));
    unload_music();
}

} // namespace
