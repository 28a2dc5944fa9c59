/* Writes small modules in formats the music library loads besides XM: WAV,
 * GUS patch, DigiBooster Pro, OctaMED, DigiTrakker, X-Tracker and Extreme's
 * Tracker, each with a stated sample length that the data may or may not
 * hold, for tests and fuzz seeds. Header only. */
#ifndef VARNOLT_MODULE_WRITERS_A_H
#define VARNOLT_MODULE_WRITERS_A_H

#include <stdint.h>

#include <string>
#include <vector>

#include "module_bytes.h"

/* A sample as a header states it, and how many bytes of data follow. */
typedef struct ModSample {
    uint32_t stated;  /* length in the header, in the format's own unit */
    uint32_t flags;   /* the format's sample flags: 16 bits, stereo, packing */
    uint32_t present; /* bytes of data actually written */
} ModSample;

/* RIFF WAVE: PCM of channels x bits, frames stated in the data chunk,
 * present bytes of it written; a "LIST" chunk first when asked. */
static inline std::string wav_module(uint32_t channels, uint32_t bits, uint32_t stated_bytes,
                                     uint32_t present, bool list_chunk = false)
{
    std::string f = "RIFF";
    mw_le32(f, 0);
    f += "WAVEfmt ";
    mw_le32(f, 16);
    mw_le16(f, 1);
    mw_le16(f, channels);
    mw_le32(f, 22050);
    mw_le32(f, 22050 * channels * bits / 8);
    mw_le16(f, channels * bits / 8);
    mw_le16(f, bits);
    if (list_chunk) {
        f += "LIST";
        mw_le32(f, 6);
        f += "abcdef";
    }
    f += "data";
    mw_le32(f, stated_bytes);
    f += mw_saw(present, 7);
    uint32_t riff = (uint32_t)f.size() - 8;
    for (int i = 0; i < 4; i++)
        f[4 + i] = (char)(riff >> (8 * i));
    return f;
}

/* GUS patch: one instrument, one layer of waves, each wave's stated size
 * in bytes and its modes (1: 16 bits), present bytes after each header. */
static inline std::string pat_module(const std::vector<ModSample> &waves)
{
    std::string f = std::string("GF1PATCH110\0ID#000002\0", 22);
    f += "test patch";
    mw_pad(f, 82);
    f += (char)1; /* instruments */
    f += (char)14;
    f += (char)0;
    mw_le16(f, (uint32_t)waves.size());
    mw_le16(f, 127);
    mw_le32(f, 0);
    mw_pad(f, 129);
    /* Instrument header */
    mw_le16(f, 0);
    f += "piano";
    mw_pad(f, 129 + 18);
    mw_le32(f, 0);
    f += (char)1; /* layers */
    mw_pad(f, 129 + 63);
    /* Layer header */
    f += (char)0;
    f += (char)0;
    mw_le32(f, 0);
    f += (char)waves.size();
    mw_pad(f, 129 + 63 + 47);
    for (const ModSample &s : waves) {
        size_t at = f.size();
        f += "wave";
        mw_pad(f, at + 8);
        mw_le32(f, s.stated);
        mw_le32(f, 0); /* loop start */
        mw_le32(f, s.stated);
        mw_le16(f, 44100);
        mw_le32(f, 20000);
        mw_le32(f, 8000000);
        mw_le32(f, 261626);
        mw_le16(f, 0);
        f += (char)7; /* balance */
        f += std::string(6, '\x3f');
        f += std::string(6, '\xf0');
        f += std::string(6, '\0');
        f += (char)s.flags;
        mw_pad(f, at + 96);
        f += mw_saw(s.present, 7);
    }
    return f;
}

/* DigiBooster Pro: channels, patterns of rows, and samples (flags 1: 8
 * bits, 2: 16 bits) in INST, PATT and SMPL chunks. */
static inline std::string dbm_module(uint32_t channels, uint32_t patterns, uint32_t rows,
                                     const std::vector<ModSample> &samples)
{
    std::string f = "DBM0";
    mw_be16(f, 0x0215);
    mw_be16(f, 0);
    f += "NAME";
    mw_be32(f, 44);
    f += "dbm test";
    mw_pad(f, 60);
    f += "INFO";
    mw_be32(f, 10);
    mw_be16(f, (uint32_t)samples.size()); /* instruments */
    mw_be16(f, (uint32_t)samples.size());
    mw_be16(f, 1);
    mw_be16(f, patterns);
    mw_be16(f, channels);
    f += "SONG";
    mw_be32(f, 46 + 2 * 1);
    f += "song";
    mw_pad(f, 130);
    mw_be16(f, 1);
    mw_be16(f, 0); /* the one order */
    std::string inst;
    for (size_t i = 0; i < samples.size(); i++) {
        size_t at = inst.size();
        inst += "instrument";
        mw_pad(inst, at + 30);
        mw_be16(inst, (uint32_t)i + 1);
        mw_be16(inst, 64);
        mw_be32(inst, 8363);
        mw_be32(inst, 0);
        mw_be32(inst, 0);
        mw_be16(inst, 128);
        mw_be16(inst, 0);
    }
    f += "INST";
    mw_be32(f, (uint32_t)inst.size());
    f += inst;
    std::string patt;
    for (uint32_t p = 0; p < patterns; p++) {
        std::string cells;
        cells += (char)1; /* channel 1: note and instrument */
        cells += (char)3;
        cells += (char)0x31;
        cells += (char)1;
        cells += std::string(rows, '\0'); /* row ends */
        mw_be16(patt, rows);
        mw_be32(patt, (uint32_t)cells.size());
        patt += cells;
    }
    f += "PATT";
    mw_be32(f, (uint32_t)patt.size());
    f += patt;
    std::string smpl;
    for (const ModSample &s : samples) {
        mw_be32(smpl, s.flags);
        mw_be32(smpl, s.stated);
        smpl += mw_saw(s.present, 7);
    }
    f += "SMPL";
    mw_be32(f, (uint32_t)smpl.size());
    f += smpl;
    return f;
}

/* OctaMED MMD1: samples (type 0: 8 bits, 0x10: 16 bits, 0x20: stereo),
 * blocks of lines on channels, each block named. */
static inline std::string med_module(uint32_t channels, uint32_t blocks, uint32_t lines,
                                     const std::vector<ModSample> &samples)
{
    std::string f = "MMD1";
    mw_pad(f, 52);
    const size_t song = f.size();
    /* Song header: 63 sample entries, then the rest. */
    for (int i = 0; i < 63; i++) {
        mw_be16(f, 0);
        mw_be16(f, 1);
        f += (char)0;
        f += (char)0;
        f += (char)64;
        f += (char)0;
    }
    mw_be16(f, blocks);
    mw_be16(f, 1 << 8); /* songlen, read as its high byte */
    f += std::string(256, '\0');
    mw_be16(f, 125);
    f += (char)0;
    f += (char)0x20;
    f += (char)0;
    f += (char)6;
    f += std::string(16, '\x40');
    f += (char)64;
    f += (char)samples.size();
    mw_pad(f, song + 788 + 4);
    /* Sample table and samples. */
    const size_t sample_table = f.size();
    f += std::string(4 * samples.size(), '\0');
    for (size_t i = 0; i < samples.size(); i++) {
        mw_set_be32(f, sample_table + 4 * i, (uint32_t)f.size());
        mw_be32(f, samples[i].stated);
        mw_be16(f, samples[i].flags);
        f += mw_saw(samples[i].present, 7);
        f += std::string(24, '\0');
    }
    /* Blocks: MMD1 headers, their info naming them, 4 bytes a cell. */
    const size_t block_table = f.size();
    f += std::string(4 * blocks, '\0');
    for (uint32_t b = 0; b < blocks; b++) {
        size_t name = f.size();
        f += "block" + std::to_string(b);
        f += '\0';
        size_t info = f.size();
        mw_be32(f, 0);
        mw_be32(f, (uint32_t)name);
        mw_be32(f, (uint32_t)(info - name));
        f += std::string(24, '\0');
        mw_set_be32(f, block_table + 4 * b, (uint32_t)f.size());
        mw_be16(f, channels);
        mw_be16(f, lines - 1);
        mw_be32(f, (uint32_t)info);
        for (uint32_t c = 0; c < channels * lines; c++) {
            f += (char)(c % channels == 0 ? 25 : 0);
            f += (char)(c % channels == 0 ? 1 : 0);
            f += (char)0;
            f += (char)0;
        }
    }
    f += std::string(64, '\0');
    mw_set_be32(f, 8, (uint32_t)song);
    mw_set_be32(f, 16, (uint32_t)block_table);
    mw_set_be32(f, 24, (uint32_t)sample_table);
    mw_pad(f, 0x200);
    return f;
}

static inline void mdl_block(std::string &f, const char *id, const std::string &body)
{
    f += id[0];
    f += id[1];
    mw_le32(f, (uint32_t)body.size());
    f += body;
}

/* DigiTrakker 1.1: an info block, patterns of rows over channels made of
 * one track each, and samples (flags 1: 16 bits, 4: packed; present bytes
 * of packed data then follow a length word). */
static inline std::string mdl_module(uint32_t channels, uint32_t patterns, uint32_t rows,
                                     const std::vector<ModSample> &samples)
{
    std::string f = "DMDL";
    f += (char)0x11;
    std::string in = "mdl test";
    mw_pad(in, 52);
    mw_le16(in, 1);
    mw_le16(in, 0);
    in += (char)255;
    in += (char)6;
    in += (char)125;
    for (uint32_t c = 0; c < 32; c++)
        in += (char)(c < channels ? 64 : 0x80);
    in += std::string(256, '\0');
    mdl_block(f, "IN", in);
    std::string pa;
    pa += (char)patterns;
    /* The library reads a pattern's track numbers from where its header
     * starts, and steps on by those alone: the first channel's number is
     * the header's first word, the others play track 1. */
    for (uint32_t p = 0; p < patterns; p++) {
        pa += (char)channels;
        pa += (char)(rows - 1);
        for (uint32_t c = 1; c < channels; c++)
            mw_le16(pa, 1);
    }
    pa += std::string(18, '\0');
    mdl_block(f, "PA", pa);
    std::string tr;
    mw_le16(tr, 1);
    mw_le16(tr, 3);
    tr += (char)(0x03 | (0x03 << 2)); /* a note and an instrument */
    tr += (char)49;
    tr += (char)1;
    mdl_block(f, "TR", tr);
    std::string ii;
    ii += (char)1;
    ii += (char)1;
    ii += (char)1;
    ii += "instrument";
    mw_pad(ii, 35);
    ii += (char)1;  /* sample 1 */
    ii += (char)96; /* up to the top note */
    ii += (char)64;
    ii += (char)0;
    ii += (char)128;
    ii += (char)0;
    ii += std::string(8, '\0');
    mdl_block(f, "II", ii);
    std::string is;
    is += (char)samples.size();
    for (size_t i = 0; i < samples.size(); i++) {
        size_t at = is.size();
        is += (char)(i + 1);
        is += "sample";
        mw_pad(is, at + 41);
        mw_le32(is, 8363);
        mw_le32(is, samples[i].stated);
        mw_le32(is, 0);
        mw_le32(is, 0);
        is += (char)64;
        is += (char)samples[i].flags;
    }
    mdl_block(f, "IS", is);
    std::string sa;
    for (const ModSample &s : samples) {
        if (s.flags & 0x0c)
            mw_le32(sa, s.present);
        sa += mw_saw(s.present, 7);
    }
    mdl_block(f, "SA", sa);
    mw_pad(f, 1024);
    return f;
}

/* X-Tracker DMF: patterns of rows over channels, samples (flags 2: 16
 * bits, 4: packed). */
static inline std::string dmf_module(uint32_t channels, uint32_t patterns, uint32_t rows,
                                     const std::vector<ModSample> &samples)
{
    std::string f = "DDMF";
    f += (char)8;
    f += "XTRACKER";
    f += "dmf test";
    mw_pad(f, 66);
    f += "SEQU";
    mw_le32(f, 6);
    mw_le16(f, 0);
    mw_le16(f, 0);
    mw_le16(f, 0);
    std::string patt;
    mw_le16(patt, patterns);
    patt += (char)channels;
    for (uint32_t p = 0; p < patterns; p++) {
        std::string data;
        for (uint32_t r = 0; r < rows; r++) {
            data += (char)0; /* no global event */
            for (uint32_t c = 0; c < channels; c++) {
                data += (char)(c == 0 && r == 0 ? 0x60 : 0);
                if (c == 0 && r == 0) {
                    data += (char)1;
                    data += (char)49;
                }
            }
        }
        patt += (char)channels;
        patt += (char)0;
        mw_le16(patt, rows);
        mw_le32(patt, (uint32_t)data.size());
        patt += data;
    }
    f += "PATT";
    mw_le32(f, (uint32_t)patt.size());
    f += patt;
    std::string smpi;
    smpi += (char)samples.size();
    for (const ModSample &s : samples) {
        smpi += (char)0; /* no name */
        mw_le32(smpi, s.stated);
        mw_le32(smpi, 0);
        mw_le32(smpi, 0);
        mw_le16(smpi, 8363);
        smpi += (char)0;
        smpi += (char)s.flags;
        smpi += std::string(14, '\0');
    }
    f += "SMPI";
    mw_le32(f, (uint32_t)smpi.size());
    f += smpi;
    std::string smpd;
    for (const ModSample &s : samples) {
        mw_le32(smpd, s.present);
        smpd += mw_saw(s.present, 7);
    }
    f += "SMPD";
    mw_le32(f, (uint32_t)smpd.size());
    f += smpd;
    f += "ENDE";
    mw_pad(f, 1024);
    return f;
}

/* Extreme's Tracker AMS: patterns over channels, samples (flags 0x80: 16
 * bits), each sample's data packed: a 9-byte header giving the packed
 * size, present bytes of data after it. */
static inline std::string ams_module(uint32_t channels, uint32_t patterns,
                                     const std::vector<ModSample> &samples)
{
    std::string f = "Extreme";
    f += (char)0x30;
    f += (char)0x01;
    f += (char)(channels - 1);
    f += (char)samples.size();
    mw_le16(f, patterns);
    mw_le16(f, 1);
    f += (char)0;
    mw_le16(f, 0);
    for (const ModSample &s : samples) {
        mw_le32(f, s.stated);
        mw_le32(f, 0);
        mw_le32(f, 0);
        f += (char)0x08;
        mw_le16(f, 8363);
        f += (char)64;
        f += (char)s.flags;
    }
    f += (char)4;
    f += "song";
    for (size_t i = 0; i < samples.size(); i++)
        f += (char)0;
    for (uint32_t c = 0; c < channels; c++)
        f += (char)0;
    for (uint32_t p = 0; p < patterns; p++)
        f += (char)0;
    mw_le16(f, 0); /* no comment */
    mw_le16(f, 0); /* order list */
    for (uint32_t p = 0; p < patterns; p++) {
        std::string cells;
        cells += (char)0x80; /* channel 0, last on the row */
        cells += (char)37;
        cells += (char)1;
        cells += std::string(63, '\xc0'); /* empty rows */
        mw_le32(f, (uint32_t)cells.size());
        f += cells;
    }
    for (const ModSample &s : samples) {
        mw_le32(f, s.stated);
        mw_le32(f, s.present);
        f += (char)0xe5; /* the pack character */
        f += mw_saw(s.present, 7);
    }
    mw_pad(f, 1024);
    return f;
}

#endif
