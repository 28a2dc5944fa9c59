/* Minimal modules of the formats the music library reads besides XM, S3M,
 * IT and MOD, for the tests and the fuzz seeds: each holds a pattern and
 * the samples given, whose stated lengths need not match the data that
 * follows, as the music charge must read them. */
#ifndef VARNOLT_MODULE_WRITERS_B_H
#define VARNOLT_MODULE_WRITERS_B_H

#include <stdint.h>

#include <string>
#include <vector>

#include "module_bytes.h"

struct ModuleSample {
    uint32_t stated;     /* the length its header gives, in bytes */
    uint32_t data_bytes; /* what follows in the file */
    bool bits16;         /* stored as 16-bit, where the format has a flag */
};

/* MultiTracker: 4 channels, one track, two patterns. */
static inline std::string mtm_module(const std::vector<ModuleSample> &samples)
{
    std::string b = "MTM\x10" + std::string(20, 'm');
    mw_le16(b, 1);                 /* tracks */
    b += (char)1;                  /* last pattern */
    b += (char)1;                  /* last order */
    mw_le16(b, 0);                 /* comment */
    b += (char)samples.size();
    b += (char)0;
    b += (char)64;
    b += (char)4;                  /* channels */
    b += std::string(32, '\x07');
    for (const ModuleSample &s : samples) {
        b += std::string(22, 's');
        mw_le32(b, s.stated);
        mw_le32(b, 0);
        mw_le32(b, 0);
        b += (char)0;
        b += (char)64;
        b += (char)(s.bits16 ? 1 : 0);
    }
    b += std::string(2, '\0') + std::string(126, '\0');
    std::string track(192, '\0');
    track[0] = (char)(24 << 2); /* a note of instrument 1 */
    track[1] = (char)0x10;
    b += track;
    for (int p = 0; p < 2; p++) {
        mw_le16(b, 1);
        b += std::string(62, '\0');
    }
    /* The loader wants a byte past its headers. */
    b += '\0';
    for (const ModuleSample &s : samples)
        b += mw_saw(s.data_bytes, 3);
    return mw_pad(b, 0x100);
}

/* Composer 669: 8 channels, one pattern. */
static inline std::string s669_module(const std::vector<ModuleSample> &samples)
{
    std::string b = "if" + std::string(108, ' ');
    b += (char)samples.size();
    b += (char)1;  /* patterns */
    b += (char)0;  /* restart */
    b += (char)0 + std::string(127, '\xff');
    b += std::string(128, '\x04');
    b += std::string(128, '\x3f');
    for (const ModuleSample &s : samples) {
        b += std::string(13, 's');
        mw_le32(b, s.stated);
        mw_le32(b, 0);
        mw_le32(b, 0xfffff);
    }
    std::string pattern(0x600, '\xff');
    pattern[0] = (char)(24 << 2);
    pattern[1] = (char)0x0f;
    b += pattern;
    for (const ModuleSample &s : samples)
        b += mw_saw(s.data_bytes, 3);
    return b;
}

/* Scream Tracker 2: 4 channels, one pattern, up to 31 samples stored one
 * after the other from the first 16-byte boundary after the pattern. */
static inline std::string stm_module(const std::vector<ModuleSample> &samples)
{
    std::string b = std::string(20, 't') + "!Scream!";
    b += (char)0x1a;
    b += (char)2;
    b += (char)2;
    b += (char)21;
    b += (char)0x60;
    b += (char)1; /* patterns */
    b += (char)64;
    b += std::string(13, '\0');
    uint32_t at = (1168 + 1024 + 15) & ~15u;
    for (size_t i = 0; i < 31; i++) {
        b += std::string(14, 's');
        const ModuleSample *s = i < samples.size() ? &samples[i] : nullptr;
        mw_le16(b, s ? at >> 4 : 0);
        mw_le16(b, s ? s->stated : 0);
        mw_le16(b, 0);
        mw_le16(b, 0xffff);
        b += (char)(s ? 64 : 0);
        b += (char)0;
        mw_le16(b, 8363);
        b += std::string(6, '\0');
        if (s)
            at = (at + s->data_bytes + 15) & ~15u;
    }
    b += (char)0 + std::string(127, '\x63');
    std::string pattern(1024, '\0');
    for (size_t i = 0; i < 1024; i += 4) {
        pattern[i] = (char)0xff;
        pattern[i + 1] = (char)0x01;
        pattern[i + 2] = (char)0x80;
    }
    pattern[0] = (char)0x40;
    pattern[1] = (char)(1 << 3);
    b += pattern;
    for (const ModuleSample &s : samples) {
        mw_pad(b, (b.size() + 15) & ~(size_t)15);
        b += mw_saw(s.data_bytes, 3);
    }
    return b;
}

/* Oktalyzer: 4 channels, one pattern of 64 rows, then the samples. */
static inline std::string okt_module(const std::vector<ModuleSample> &samples)
{
    std::string b = "OKTASONGCMOD";
    mw_be32(b, 8);
    b += std::string(8, '\0');
    b += "SAMP";
    mw_be32(b, (uint32_t)samples.size() * 32);
    for (const ModuleSample &s : samples) {
        b += std::string(20, 's');
        mw_be32(b, s.stated);
        mw_be16(b, 0);
        mw_be16(b, 0);
        b += (char)0;
        b += (char)64;
        b += std::string(2, '\0');
    }
    b += "SPEE";
    mw_be32(b, 2);
    mw_be16(b, 6);
    b += "SLEN";
    mw_be32(b, 2);
    mw_be16(b, 1);
    b += "PLEN";
    mw_be32(b, 2);
    mw_be16(b, 1);
    b += "PATT";
    mw_be32(b, 128);
    b += std::string(128, '\0');
    b += "PBOD";
    mw_be32(b, 2 + 64 * 4 * 4);
    mw_be16(b, 64);
    std::string cells(64 * 4 * 4, '\0');
    cells[0] = (char)13;
    b += cells;
    for (const ModuleSample &s : samples) {
        b += "SBOD";
        mw_be32(b, s.data_bytes);
        b += mw_saw(s.data_bytes, 3);
    }
    return mw_pad(b, 1024);
}

/* PolyTracker: 4 channels, one pattern, delta-coded samples. */
static inline std::string ptm_module(const std::vector<ModuleSample> &samples)
{
    std::string b = std::string(28, 'p');
    b += (char)26;
    b += (char)3;
    b += (char)2;
    b += (char)0;
    mw_le16(b, 1);                         /* orders */
    mw_le16(b, (uint32_t)samples.size());
    mw_le16(b, 1);                         /* patterns */
    mw_le16(b, 4);                         /* channels */
    mw_le16(b, 0);
    mw_le16(b, 0);
    b += "PTMF";
    b += std::string(16, '\0');
    b += std::string(32, '\x07');
    b += (char)0 + std::string(255, '\xff');
    uint32_t pattern_at = (uint32_t)(608 + 80 * samples.size() + 15) & ~15u;
    std::string patseg;
    mw_le16(patseg, pattern_at >> 4);
    b += patseg + std::string(254, '\0');
    uint32_t at = pattern_at + 64 + 5;
    for (const ModuleSample &s : samples) {
        b += (char)(s.bits16 ? 0x11 : 0x01);
        b += std::string(12, 'f');
        b += (char)64;
        mw_le16(b, 8363);
        mw_le16(b, 0);
        mw_le32(b, at);
        mw_le32(b, s.stated);
        mw_le32(b, 0);
        mw_le32(b, 0);
        b += std::string(16, '\0');
        b += std::string(28, 's');
        mw_le16(b, 0); /* the loader steps 80 bytes */
        at += s.data_bytes;
    }
    mw_pad(b, pattern_at);
    b += std::string("\x20\x30\x01", 3);
    b += std::string(66, '\0');
    for (const ModuleSample &s : samples)
        b += mw_saw(s.data_bytes, 3);
    return b;
}

/* UltraTracker 1.0: 4 channels, one pattern, each track one repeated row. */
static inline std::string ult_module(const std::vector<ModuleSample> &samples)
{
    std::string b = "MAS_UTrack_V001" + std::string(32, 'u');
    b += (char)0; /* comment lines */
    b += (char)samples.size();
    for (const ModuleSample &s : samples) {
        b += std::string(32, 's') + std::string(12, 'd');
        mw_le32(b, 0);
        mw_le32(b, 0);
        mw_le32(b, 100);
        mw_le32(b, 100 + s.stated);
        b += (char)0xff;
        b += (char)(s.bits16 ? 4 : 0);
        mw_le16(b, 0);
    }
    b += (char)0 + std::string(255, '\xff');
    b += (char)3; /* channels - 1 */
    b += (char)0; /* patterns - 1 */
    for (int c = 0; c < 4; c++)
        b += std::string(c ? "\xfc\x40\x00\x00\x00\x00\x00" : "\xfc\x40\x18\x01\x00\x00\x00", 7);
    for (const ModuleSample &s : samples)
        b += mw_saw(s.data_bytes, 3);
    return mw_pad(b, 0x100);
}

/* DSIK: a RIFF file of one pattern and the samples. */
static inline std::string dsm_module(const std::vector<ModuleSample> &samples)
{
    std::string b = "RIFF";
    mw_le32(b, 0);
    b += "DSMFSONG";
    mw_le32(b, 192);
    b += std::string(28, 'd');
    mw_le16(b, 0);
    mw_le16(b, 0);
    mw_le32(b, 0);
    mw_le16(b, 1);                         /* orders */
    mw_le16(b, (uint32_t)samples.size());
    mw_le16(b, 1);                         /* patterns */
    mw_le16(b, 4);                         /* channels */
    b += (char)64;
    b += (char)0x80;
    b += (char)6;
    b += (char)125;
    b += std::string(16, '\x40');
    b += (char)0 + std::string(127, '\xff');
    b += "PATT";
    mw_le32(b, 66);
    b += std::string("\xc0\x30\x01", 3) + std::string(63, '\0');
    for (const ModuleSample &s : samples) {
        b += "INST";
        mw_le32(b, 64 + s.data_bytes);
        b += std::string(13, 'f');
        b += (char)2; /* signed */
        b += (char)0;
        b += (char)64;
        mw_le32(b, s.stated);
        mw_le32(b, 0);
        mw_le32(b, 0);
        mw_le32(b, 0);
        mw_le16(b, 8363);
        mw_le16(b, 0);
        b += std::string(28, 's');
        b += mw_saw(s.data_bytes, 3);
    }
    mw_pad(b, b.size() + 16 < 1040 ? 1040 : b.size() + 16);
    mw_set_le32(b, 4, (uint32_t)b.size() - 8);
    return b;
}

/* Farandole: 16 channels, one 64-row pattern, samples in the first slots. */
static inline std::string far_module(const std::vector<ModuleSample> &samples)
{
    std::string b = "FAR\xfe" + std::string(40, 'f');
    b += std::string("\r\n\x1a", 3);
    mw_le16(b, 869);
    b += (char)0x10;
    b += std::string(16, '\x01');
    b += std::string(9, '\0');
    b += (char)4;
    b += std::string(16, '\x07');
    b += std::string(4, '\0');
    mw_le16(b, 0); /* text */
    b += (char)0 + std::string(255, '\0');
    b += (char)1;
    b += (char)0;
    b += (char)0;
    mw_le16(b, 2 + 64 * 16 * 4);
    b += std::string(255 * 2, '\0');
    std::string pattern(2 + 64 * 16 * 4, '\0');
    pattern[2] = (char)24;
    pattern[4] = (char)0x0f;
    b += pattern;
    uint8_t map[8] = {0};
    for (size_t i = 0; i < samples.size() && i < 64; i++)
        map[i >> 3] |= (uint8_t)(1 << (i & 7));
    b += std::string((const char *)map, 8);
    for (const ModuleSample &s : samples) {
        b += std::string(32, 's');
        mw_le32(b, s.stated);
        b += (char)0;
        b += (char)15;
        mw_le32(b, 0);
        mw_le32(b, 0);
        b += (char)(s.bits16 ? 1 : 0);
        b += (char)0;
        b += mw_saw(s.data_bytes, 3);
    }
    return mw_pad(b, 1024);
}

/* DSMI AMF (version 10): 4 channels, one pattern of four tracks, samples
 * numbered in order. */
static inline std::string amf_module(const std::vector<ModuleSample> &samples)
{
    std::string b = "AMF";
    b += (char)10;
    b += std::string(32, 'a');
    b += (char)samples.size();
    b += (char)1;  /* orders */
    mw_le16(b, 4); /* tracks */
    b += (char)4;  /* channels */
    b += std::string(16, '\0');
    for (uint32_t t = 1; t <= 4; t++)
        mw_le16(b, t);
    uint32_t number = 1;
    for (const ModuleSample &s : samples) {
        b += (char)1;
        b += std::string(32, 's') + std::string(13, 'f');
        mw_le32(b, number++);
        mw_le32(b, s.stated);
        mw_le16(b, 8363);
        b += (char)64;
        mw_le16(b, 0);
    }
    for (uint32_t t = 1; t <= 4; t++)
        mw_le16(b, t);
    /* Track 1: instrument 1, then a note; the others empty. */
    mw_le16(b, 2);
    b += (char)0;
    b += std::string("\x00\x80\x00\x00\x30\x40", 6);
    for (int t = 1; t < 4; t++)
        b += std::string(3, '\0');
    for (const ModuleSample &s : samples)
        b += mw_saw(s.data_bytes, 3);
    return mw_pad(b, 2048);
}

/* ASYLUM: 8 channels, one pattern, up to 64 samples. */
static inline std::string asylum_module(const std::vector<ModuleSample> &samples)
{
    std::string b("ASYLUM Music Format V1.0\0", 25);
    mw_pad(b, 32);
    b += std::string("\x06\x7d\x00\x01\x01\x00", 6); /* speed, tempo, -, patterns, orders */
    b += (char)0;
    mw_pad(b, 294);
    for (size_t i = 0; i < 64; i++) {
        b += std::string(22, 's');
        b += (char)0;
        b += (char)64;
        b += (char)0;
        mw_le32(b, i < samples.size() ? samples[i].stated : 0);
        mw_le32(b, 0);
        mw_le32(b, 0);
    }
    std::string pattern(64 * 32, '\0');
    pattern[0] = (char)36;
    pattern[1] = (char)1;
    b += pattern;
    for (const ModuleSample &s : samples)
        b += mw_saw(s.data_bytes, 3);
    /* The loader wants more than 4096 bytes, and a byte past the pattern. */
    return mw_pad(b, 294 + 37 * 64 + 64 * 32 + 1 > 4097 ? 294 + 37 * 64 + 64 * 32 + 1 : 4097);
}

/* PSM (the newer, chunked layout): a song of 4 channels, the samples,
 * one pattern. */
static inline std::string psm_module(const std::vector<ModuleSample> &samples)
{
    std::string b = "PSM ";
    mw_le32(b, 0);
    b += "FILE";
    b += "SONG";
    mw_le32(b, 19);
    b += "MAINSONG";
    b += (char)0;
    b += (char)0;
    b += (char)4;
    b += std::string(8, '\0');
    uint32_t id = 0;
    for (const ModuleSample &s : samples) {
        b += "DSMP";
        mw_le32(b, 0x60 + s.data_bytes);
        std::string h(0x60, '\0');
        mw_set_le32(h, 9, id++);
        mw_set_le32(h, 54, s.stated);
        h[68] = (char)0x7f;
        mw_set_le32(h, 73, 8363);
        b += h + mw_saw(s.data_bytes, 3);
    }
    b += "PBOD";
    mw_le32(b, 12 + 16);
    mw_le32(b, 12 + 16);
    b += "P0  ";
    mw_le16(b, 64);
    mw_le16(b, 0);
    b += std::string(16, '\0');
    mw_pad(b, 256);
    mw_set_le32(b, 4, (uint32_t)b.size() - 12);
    return b;
}

/* MadTracker 2 (version 2.00): 4 channels, one unpacked pattern, one
 * instrument whose one group plays sample 1, 8- or 16-bit samples. */
static inline std::string mt2_module(const std::vector<ModuleSample> &samples)
{
    std::string b = "MT20";
    mw_le32(b, 0);
    mw_le16(b, 0x200);
    b += std::string(32, 't') + std::string(64, 's');
    mw_le16(b, 1);  /* orders */
    mw_le16(b, 0);
    mw_le16(b, 1);  /* patterns */
    mw_le16(b, 4);  /* channels */
    mw_le16(b, 0);
    b += (char)6;
    b += (char)4;
    mw_le32(b, 0);  /* flags: unpacked patterns */
    mw_le16(b, 1);  /* instruments */
    mw_le16(b, (uint32_t)samples.size());
    b += std::string(256, '\0');
    mw_le16(b, 0);  /* no drums */
    mw_le32(b, 4);  /* extra data */
    b += std::string(4, '\0');
    mw_le16(b, 64);
    mw_le32(b, 64 * 4 * 7);
    std::string cells(64 * 4 * 7, '\0');
    cells[0] = (char)49;
    cells[1] = (char)1;
    b += cells;
    std::string instrument(148, '\0');
    mw_set_le32(instrument, 32, 148 - 36);
    instrument[36] = (char)1; /* one group */
    b += instrument;
    for (int i = 2; i <= 255; i++)
        b += std::string(36, '\0');
    for (const ModuleSample &s : samples) {
        std::string h(62, '\0');
        mw_set_le32(h, 32, 62 - 36);
        mw_set_le32(h, 36, s.stated);
        mw_set_le32(h, 40, 44100);
        h[44] = (char)(s.bits16 ? 2 : 1);
        h[45] = (char)1;
        h[57] = (char)0x80;
        h[58] = (char)0x80;
        h[59] = (char)49;
        b += h;
    }
    for (size_t i = samples.size(); i < 256; i++)
        b += std::string(36, '\0');
    b += std::string(8, '\0'); /* the group: sample 1 */
    for (const ModuleSample &s : samples)
        b += mw_saw(s.data_bytes, 3);
    return b + std::string(8, '\0');
}

/* An FCompactIndex, as Unreal packages store their indices. */
static inline std::string umx_index(uint32_t v)
{
    std::string out;
    uint8_t first = (uint8_t)(v & 0x3f);
    v >>= 6;
    out += (char)(first | (v ? 0x40 : 0));
    for (int i = 0; v && i < 4; i++) {
        uint8_t next = (uint8_t)(v & 0x7f);
        v >>= 7;
        out += (char)(next | (v ? 0x80 : 0));
    }
    return out;
}

/* An Unreal package (version 61) whose one export is inner, named by
 * type ("XM", "IT", "S3M" or "MOD"). */
static inline std::string umx_module(const std::string &inner, const char *type)
{
    std::string names = std::string(type) + '\0';
    mw_le32(names, 0);
    const uint32_t name_at = 64;
    const uint32_t export_at = name_at + (uint32_t)names.size();
    const uint32_t data_at = 128;
    std::string b;
    mw_le32(b, 0x9e2a83c1u);
    mw_le32(b, 61);
    mw_le32(b, 0);
    mw_le32(b, 1);
    mw_le32(b, name_at);
    mw_le32(b, 1);
    mw_le32(b, export_at);
    mw_le32(b, 0);
    mw_le32(b, 0);
    mw_pad(b, 64);
    b += names;
    std::string object = std::string(1, '\0') + umx_index(0) + umx_index((uint32_t)inner.size());
    b += umx_index(0) + umx_index(0);
    mw_le32(b, 0);
    b += umx_index(0);
    mw_le32(b, 0);
    b += umx_index((uint32_t)(object.size() + inner.size())) + umx_index(data_at);
    mw_pad(b, data_at);
    b += object + inner;
    return mw_pad(b, 0x800);
}

#endif
