/* The music charge for the library's WAV, GUS patch, DigiBooster Pro,
 * OctaMED, DigiTrakker, X-Tracker and Extreme's Tracker loaders: each
 * module is told as the format the library takes it as, at no less than
 * the library then holds; ABC and MIDI are refused as unbounded, and what
 * their tests turn away goes on to the next loader. */
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "../tools/module_writers_a.h"
#include "music.h"
#include "music_charge.h"
#include "support.h"

namespace {

struct Case {
    const char *what;
    std::string module;
    int format;
    bool samples_in_file; /* then the charge should be near what is held */
};

std::vector<Case> playable_cases()
{
    const uint32_t far = 6000000;
    return {
        {"WAV, 8-bit mono", wav_module(1, 8, 200000, 200000), MUSIC_FORMAT_WAV, true},
        {"WAV, 16-bit stereo after a LIST chunk", wav_module(2, 16, 400000, 400000, true),
         MUSIC_FORMAT_WAV, true},
        {"WAV, 24-bit, four channels", wav_module(4, 24, 120000, 120000), MUSIC_FORMAT_WAV, true},
        {"WAV, data stated past the end", wav_module(2, 16, far, 4000), MUSIC_FORMAT_WAV, true},
        {"PAT, 8- and 16-bit waves",
         pat_module({{300000, 0, 300000}, {200000, 1, 200000}, {64, 3, 64}}), MUSIC_FORMAT_PAT,
         true},
        {"PAT, a wave stated past the end", pat_module({{far, 1, 100}}), MUSIC_FORMAT_PAT, false},
        {"DBM, 8- and 16-bit samples",
         dbm_module(8, 4, 64, {{300000, 1, 300000}, {100000, 2, 200000}}), MUSIC_FORMAT_DBM,
         true},
        {"DBM, 64 channels of 256 rows", dbm_module(64, 20, 256, {{64, 1, 64}}),
         MUSIC_FORMAT_DBM, true},
        {"DBM, a sample stated past the end", dbm_module(4, 1, 64, {{far, 1, 100}}),
         MUSIC_FORMAT_DBM, true},
        {"MED, 8-bit, 16-bit and stereo samples",
         med_module(4, 6, 64, {{300000, 0, 300000}, {200000, 0x10, 200000}, {80000, 0x20, 80000}}),
         MUSIC_FORMAT_MED, true},
        {"MED, a sample stated past the end", med_module(4, 2, 64, {{far, 0, 100}}),
         MUSIC_FORMAT_MED, true},
        {"MDL, plain samples", mdl_module(8, 4, 64, {{300000, 0, 300000}, {100000, 1, 200000}}),
         MUSIC_FORMAT_MDL, true},
        {"MDL, packed samples stated past their data",
         mdl_module(4, 2, 64, {{far, 0x04, 200}, {far / 2, 0x05, 200}}), MUSIC_FORMAT_MDL, false},
        {"DMF, plain samples",
         dmf_module(8, 4, 64, {{300000, 0, 300000}, {200000, 2, 200000}}), MUSIC_FORMAT_DMF,
         true},
        {"DMF, packed samples stated past their data",
         dmf_module(4, 2, 64, {{far, 4, 200}, {far, 6, 200}}), MUSIC_FORMAT_DMF, false},
        {"AMS, packed samples", ams_module(8, 4, {{200000, 0, 200000}, {100000, 0x80, 200000}}),
         MUSIC_FORMAT_AMS, true},
        {"AMS, packed samples stated past their data",
         ams_module(4, 2, {{far, 0, 100}, {far, 0x80, 100}}), MUSIC_FORMAT_AMS, false},
    };
}

} // namespace

TEST(MusicFormatsA, EachIsChargedNoLessThanTheLibraryHolds)
{
    if (support_heap_bytes() < 0)
        GTEST_SKIP() << "this C library does not tell what its heap holds";
    std::vector<uint8_t> block(32768);
    for (const Case &c : playable_cases()) {
        SCOPED_TRACE(c.what);
        /* The loader's and the mixer's code are in memory before anything
         * is measured. */
        std::string warm = c.module + std::string(MUSIC_DATA_PADDING, '\0');
        ModPlugFile *first = ModPlug_Load(warm.data(), (int)c.module.size());
        ASSERT_NE(first, nullptr);
        ModPlug_Read(first, block.data(), (int)block.size());
        ModPlug_Unload(first);
        uint64_t predicted = 0;
        MusicLoad load;
        music_charge_covers(music_module_cost, c.module, c.format, c.samples_in_file ? 4 : 0,
                            c.what, &predicted, &load);
    }
}

/* A sample stated far past the file's end still costs its stated length
 * where the loader allocates it so. */
TEST(MusicFormatsA, StatedLengthIsChargedWhateverDataFollows)
{
    struct Row {
        const char *what;
        std::string module;
        uint64_t at_least;
    } rows[] = {
        {"PAT", pat_module({{8000000, 1, 100}}), 8000000u * 2},
        {"MDL", mdl_module(4, 1, 64, {{8000000, 0x04, 100}}), 8000000u},
        {"DMF", dmf_module(4, 1, 64, {{8000000, 4, 100}}), 8000000u},
        {"AMS", ams_module(4, 1, {{8000000, 0x80, 100}}), 8000000u * 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        uint64_t bytes = 0;
        int format = MUSIC_FORMAT_NONE;
        ASSERT_EQ(music_charge_of(music_module_cost, r.module, &bytes, &format),
                  MUSIC_MODULE_PLAYABLE);
        EXPECT_GE(bytes, r.at_least);
    }
}

/* ABC and MIDI take their instruments from patch files on the disk: a
 * module either takes is refused; one their tests turn away is not. */
TEST(MusicFormatsA, AbcAndMidiAreRefusedAsUnbounded)
{
    std::string midi = std::string("MThd\0\0\0\6\0\1\0\1\0\x60MTrk\0\0\0\4\0\xff\x2f\0", 26);
    struct Row {
        const char *what;
        std::string module;
        int kind;
        int format;
    } rows[] = {
        {"ABC tune", "X:1\nT:scale\nM:4/4\nL:1/8\nK:C\nCDEF GABc|\n", MUSIC_MODULE_UNBOUNDED,
         MUSIC_FORMAT_ABC},
        {"ABC with CRLF lines", "X:1\r\nT:t\r\nK:G\r\nGABc\r\n", MUSIC_MODULE_UNBOUNDED,
         MUSIC_FORMAT_ABC},
        {"text without a K: line", "X:1\nT:no key\nCDEF\n", MUSIC_MODULE_OTHER,
         MUSIC_FORMAT_NONE},
        {"a blank line before any field", "\nX:1\nK:C\nC\n", MUSIC_MODULE_OTHER,
         MUSIC_FORMAT_NONE},
        {"MIDI file", midi, MUSIC_MODULE_UNBOUNDED, MUSIC_FORMAT_MID},
        {"MIDI header of another length", std::string("MThd\0\0\0\7", 8) + midi.substr(8),
         MUSIC_MODULE_OTHER, MUSIC_FORMAT_NONE},
        {"MIDI of no tracks", std::string("MThd\0\0\0\6\0\1\0\0\0\x60", 14) + midi.substr(14),
         MUSIC_MODULE_OTHER, MUSIC_FORMAT_NONE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        uint64_t bytes = 0;
        int format = MUSIC_FORMAT_NONE;
        EXPECT_EQ(music_charge_of(music_module_cost, r.module, &bytes, &format), r.kind);
        EXPECT_EQ(format, r.format) << music_format_name(format);
        /* The library agrees on which it takes at all. */
        if (r.kind == MUSIC_MODULE_OTHER) {
            EXPECT_EQ(music_charge_load(r.module).type, -1);
        }
    }
}

/* What each loader's checks turn away is not taken, and goes on. */
TEST(MusicFormatsA, ModulesTheLoadersTurnAwayAreNotTaken)
{
    std::string wav = wav_module(1, 8, 1000, 1000);
    std::string wav_no_data = wav.substr(0, 36) + "junk" + std::string("\x04\0\0\0", 4) + "abcd";
    wav_no_data += std::string(8, 'x');
    std::string pat = pat_module({{64, 0, 64}});
    pat[11] = ' ';
    std::string dbm = dbm_module(4, 1, 64, {{64, 1, 64}});
    dbm[76] = dbm[77] = 0; /* no channels */
    std::string mdl = mdl_module(4, 1, 64, {{64, 0, 64}});
    mdl[7] = (char)0xff; /* a first block longer than the file */
    mdl[8] = (char)0xff;
    std::string dmf = dmf_module(4, 1, 64, {});
    dmf = dmf.substr(0, 66) + "ENDE" + std::string(1024, '\0'); /* no patterns, no samples */
    std::string med = med_module(4, 1, 64, {{64, 0, 64}});
    med[3] = '4';
    std::string ams = ams_module(4, 1, {{64, 0, 64}});
    ams[8] = 2;
    struct Row {
        const char *what;
        std::string module;
    } rows[] = {
        {"WAV without a data chunk", wav_no_data},
        {"PAT with another magic", pat},
        {"DBM of no channels", dbm},
        {"MDL whose first block runs past the end", mdl},
        {"DMF with neither patterns nor samples", dmf},
        {"MED of version 4", med},
        {"AMS of version 2 without its header", ams},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        uint64_t bytes = 0;
        int format = MUSIC_FORMAT_NONE;
        EXPECT_EQ(music_charge_of(music_module_cost, r.module, &bytes, &format),
                  MUSIC_MODULE_OTHER)
            << music_format_name(format);
        EXPECT_EQ(music_charge_load(r.module).type, -1);
    }
}
