/* The music charge for the formats read besides XM, S3M, IT and MOD: each
 * module is taken as the format the library takes it as, and what the
 * library holds once it has read the module never passes the charge. */
#include <gtest/gtest.h>

#include <libmodplug/modplug.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "../tools/module_writers_b.h"
#include "xm_module.h"
#include "music.h"
#include "music_charge.h"
#include "support.h"

namespace {

/* The library's own numbers for the formats (its MOD_TYPE_ values). */
enum {
    LIB_MTM = 0x10,
    LIB_669 = 0x40,
    LIB_ULT = 0x80,
    LIB_STM = 0x100,
    LIB_FAR = 0x200,
    LIB_DSM = 0x2000,
    LIB_OKT = 0x8000,
    LIB_PTM = 0x40000,
    LIB_XM = 0x04,
    LIB_AMF = 0x800,
    LIB_MT2 = 0x100000,
    LIB_AMF0 = 0x200000,
    LIB_PSM = 0x400000,
};

struct FormatCase {
    const char *what;
    std::string module;
    int format;       /* MUSIC_FORMAT_ the charge names */
    int library_type; /* what the library reports having read */
    bool samples_in_file;
};

/* A module whose one sample is stated at 6,000,000 bytes with 100 in the
 * file: the library allocates the stated length. */
const uint64_t past_end_stated = 6000000;

std::vector<FormatCase> format_cases()
{
    const std::vector<ModuleSample> two8 = {{3000, 3000, false}, {200000, 200000, false}};
    const std::vector<ModuleSample> two16 = {{4000, 4000, true}, {300000, 300000, true}};
    const std::vector<ModuleSample> past_end = {{(uint32_t)past_end_stated, 100, false}};
    return {
        {"MTM, 8-bit samples", mtm_module(two8), MUSIC_FORMAT_MTM, LIB_MTM, true},
        {"MTM, 16-bit samples", mtm_module(two16), MUSIC_FORMAT_MTM, LIB_MTM, true},
        {"MTM, a sample stated past the end", mtm_module(past_end), MUSIC_FORMAT_MTM, LIB_MTM,
         false},
        {"669", s669_module(two8), MUSIC_FORMAT_669, LIB_669, true},
        {"STM", stm_module({{3000, 3000, false}, {60000, 60000, false}}), MUSIC_FORMAT_STM,
         LIB_STM, true},
        {"STM, a sample stated past the end", stm_module({{65000, 10, false}}),
         MUSIC_FORMAT_STM, LIB_STM, false},
        {"OKT", okt_module(two8), MUSIC_FORMAT_OKT, LIB_OKT, true},
        {"OKT, a sample stated past the end", okt_module(past_end), MUSIC_FORMAT_OKT, LIB_OKT,
         false},
        {"PTM, 8-bit samples", ptm_module(two8), MUSIC_FORMAT_PTM, LIB_PTM, true},
        {"PTM, 16-bit samples", ptm_module(two16), MUSIC_FORMAT_PTM, LIB_PTM, true},
        {"ULT, 8-bit samples", ult_module(two8), MUSIC_FORMAT_ULT, LIB_ULT, true},
        {"ULT, 16-bit samples", ult_module({{4000, 8000, true}, {300000, 600000, true}}),
         MUSIC_FORMAT_ULT, LIB_ULT, true},
        {"ULT, a sample stated past the end", ult_module(past_end), MUSIC_FORMAT_ULT, LIB_ULT,
         false},
        {"DSM", dsm_module(two8), MUSIC_FORMAT_DSM, LIB_DSM, true},
        {"DSM, a sample stated past the end", dsm_module(past_end), MUSIC_FORMAT_DSM, LIB_DSM,
         false},
        {"FAR, 8-bit samples", far_module(two8), MUSIC_FORMAT_FAR, LIB_FAR, true},
        {"FAR, 16-bit samples", far_module(two16), MUSIC_FORMAT_FAR, LIB_FAR, true},
        {"FAR, a sample stated past the end", far_module(past_end), MUSIC_FORMAT_FAR, LIB_FAR,
         false},
        {"AMF", amf_module(two8), MUSIC_FORMAT_AMF, LIB_AMF, true},
        {"AMF, a sample stated past the end", amf_module(past_end), MUSIC_FORMAT_AMF, LIB_AMF,
         false},
        {"ASYLUM AMF", asylum_module(two8), MUSIC_FORMAT_AMF, LIB_AMF0, true},
        {"ASYLUM AMF, a sample stated past the end", asylum_module(past_end), MUSIC_FORMAT_AMF,
         LIB_AMF0, false},
        {"PSM", psm_module(two8), MUSIC_FORMAT_PSM, LIB_PSM, true},
        {"MT2, 8-bit samples", mt2_module(two8), MUSIC_FORMAT_MT2, LIB_MT2, true},
        {"MT2, 16-bit samples", mt2_module(two16), MUSIC_FORMAT_MT2, LIB_MT2, true},
        {"UMX holding XM",
         umx_module(xm_module(4, 2, 64, xm_instruments(4, {300000, 0, 0, 300000})), "XM"),
         MUSIC_FORMAT_UMX, LIB_XM, true},
    };
}

} // namespace

/* Each module is named as the format the library reads it as, and the
 * library, given it, holds no more than the charge; where the samples are
 * in the file the charge is not far above. */
TEST(MusicFormatsB, ChargeCoversWhatTheLibraryTakes)
{
    std::string warm = mtm_module({{64, 64, false}});
    ModPlug_Unload(ModPlug_Load(warm.data(), (int)warm.size()));
    for (const FormatCase &c : format_cases()) {
        SCOPED_TRACE(c.what);
        uint64_t predicted = 0;
        MusicLoad load;
        music_charge_covers(music_module_cost, c.module, c.format, c.samples_in_file ? 8 : 0,
                            c.what, &predicted, &load);
        EXPECT_EQ(load.type, c.library_type);
        if (!c.samples_in_file && c.format != MUSIC_FORMAT_STM) {
            EXPECT_GE(predicted, past_end_stated);
        }
    }
}

static void put_be32(std::string &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (char)(v >> (24 - 8 * i) & 0xff);
}

/* Modules the library would never finish reading, or would read by
 * writing past its own tables, are named broken before it sees them. */
TEST(MusicFormatsB, LoadersThatWouldLoopOrOverrunAreRefused)
{
    std::string okt = okt_module({{64, 64, false}});
    /* A pattern chunk whose size takes the offset back onto itself. */
    put_be32(okt, okt.find("PBOD") + 4, 0xfffffff8u);
    std::string dsm = dsm_module({{64, 64, false}});
    mw_set_le32(dsm, dsm.find("PATT") + 4, 0xfffffff8u);
    /* 241 whole patterns: one more than the loader's table holds. */
    std::string stm = stm_module({});
    stm[33] = (char)241;
    mw_pad(stm, 1168 + 241 * 1024);
    struct Row {
        const char *what;
        std::string module;
        int format;
    } rows[] = {
        {"OKT, a chunk that leads back to itself", okt, MUSIC_FORMAT_OKT},
        {"DSM, a pattern chunk that leads back to itself", dsm, MUSIC_FORMAT_DSM},
        {"STM, more patterns than the loader's table", stm, MUSIC_FORMAT_STM},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        uint64_t predicted = 0;
        int format = MUSIC_FORMAT_NONE;
        EXPECT_EQ(music_charge_of(music_module_cost, r.module, &predicted, &format),
                  MUSIC_MODULE_BROKEN);
        EXPECT_EQ(format, r.format);
    }
}

namespace {

/* The library's MOD_TYPE_ for each MUSIC_FORMAT_ (ASYLUM's AMF aside). */
const int library_types[MUSIC_FORMAT_COUNT] = {
    0,       0x04,   0x02,   0x20,    0x400,  0x1000000, 0x10000, 0x2000000, 0x100,
    0x08,    0x10,   0x4000, 0x80000, 0x40,   0x200,     0x1000,  0x8000,    0x40000,
    0x80,    0x20000, 0x2000, 0x04,   0x800,  0x400000,  0x100000, 0x01,
};

uint32_t next_random(uint32_t *state)
{
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

} // namespace

/* Modules of each format with a few header bytes or words changed, some
 * to the values that wrap offsets or overflow counts: whatever the charge
 * names, the library takes as that format at no more than the charge, and
 * what no walk takes, the library takes as none of these formats. */
TEST(MusicFormatsB, ChangedModulesAreNamedAsTheLibraryTakesThem)
{
    const std::vector<ModuleSample> some = {{300, 300, false}, {400, 400, true}, {6000, 50, false}};
    const std::string bases[] = {
        mtm_module(some), s669_module({{300, 300, false}, {200, 200, false}}), stm_module(some),
        okt_module(some), ptm_module(some), ult_module(some), dsm_module(some), far_module(some),
        amf_module(some), asylum_module(some), psm_module(some), mt2_module(some),
        umx_module(xm_module(2, 1, 64, xm_instruments(1, {32, 0, 0, 32})), "XM"),
    };
    const int walked[] = {MUSIC_FORMAT_MTM, MUSIC_FORMAT_669, MUSIC_FORMAT_STM, MUSIC_FORMAT_OKT,
                          MUSIC_FORMAT_PTM, MUSIC_FORMAT_ULT, MUSIC_FORMAT_DSM, MUSIC_FORMAT_FAR,
                          MUSIC_FORMAT_AMF, MUSIC_FORMAT_PSM, MUSIC_FORMAT_MT2};
    static const uint8_t special[] = {0, 1, 2, 0x7f, 0x80, 0xfe, 0xff, 0x10, 0x40};
    bool measured = support_heap_bytes() >= 0;
    uint32_t state = 12345;
    for (const std::string &base : bases) {
        for (int round = 0; round < 1000; round++) {
            std::string m = base;
            for (uint32_t k = 1 + next_random(&state) % 4; k > 0; k--) {
                static const size_t reach[3] = {64, 700, 0};
                size_t within = reach[next_random(&state) % 3];
                size_t at = next_random(&state) % (within ? within : m.size());
                uint32_t how = next_random(&state) % 3;
                if (how == 0) {
                    m[at] = (char)special[next_random(&state) % 9];
                } else if (how == 1) {
                    m[at] = (char)(m[at] ^ (1 << next_random(&state) % 8));
                } else {
                    uint32_t v = next_random(&state) % 3 ? next_random(&state) : 0xfffffff8u;
                    for (size_t b = 0; b < 4 && at + b < m.size(); b++)
                        m[at + b] = (char)(v >> (8 * b));
                }
            }
            SCOPED_TRACE(testing::Message() << "round " << round << " of a module of "
                                            << base.size() << " bytes");
            std::string padded = m + std::string(MUSIC_DATA_PADDING, '\0');
            uint64_t predicted = 0;
            int format = MUSIC_FORMAT_NONE;
            int kind = music_module_cost((const uint8_t *)padded.data(), (uint32_t)m.size(),
                                         MUSIC_DATA_PADDING, &predicted, &format);
            /* Broken ones are never given to the library; huge ones would
             * only take the test's time. */
            if ((kind != MUSIC_MODULE_PLAYABLE && kind != MUSIC_MODULE_OTHER) ||
                predicted > (64u << 20))
                continue;
            int64_t before = support_heap_bytes();
            ModPlugFile *module = ModPlug_Load(padded.data(), (int)m.size());
            int64_t held = support_heap_bytes() - before;
            int type = module ? ModPlug_GetModuleType(module) : 0;
            if (module)
                ModPlug_Unload(module);
            if (kind == MUSIC_MODULE_OTHER) {
                for (int f : walked)
                    EXPECT_TRUE(!module || type != library_types[f]) << "taken as " << type;
                continue;
            }
            ASSERT_NE(module, nullptr) << "named " << music_format_name(format);
            EXPECT_TRUE(type == library_types[format] ||
                        (format == MUSIC_FORMAT_AMF && type == LIB_AMF0))
                << "named " << music_format_name(format) << ", taken as " << type;
            if (measured) {
                EXPECT_LE(held, (int64_t)(predicted + MUSIC_LIBRARY_FIXED_BYTES));
            }
        }
    }
}
