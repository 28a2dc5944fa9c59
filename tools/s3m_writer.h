/* Writes Scream Tracker 3 modules for tests, fuzz seeds and sample music:
 * patterns that play a short melody on a looped triangle wave, samples of
 * 8 or 16 bits, mono or stereo, signed or unsigned, or 4-bit ADPCM, whose
 * data pointers may repeat or overlap and whose stated lengths may pass
 * the data written, as the music charge must read them. Header only. */
#ifndef VARNOLT_S3M_WRITER_H
#define VARNOLT_S3M_WRITER_H

#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "module_bytes.h"

/* Sample flags, as the sample header holds them. */
#define S3M_LOOP 1
#define S3M_STEREO 2
#define S3M_16BIT 4
/* A sample's data_bytes for all the data its header states. */
#define S3M_ALL_DATA 0xffffffffu

typedef struct S3mSampleShape {
    uint32_t length;     /* frames its header states */
    uint8_t flags;       /* S3M_ flags */
    uint8_t adpcm;       /* packed as 4-bit ADPCM */
    uint32_t data_bytes; /* bytes written at its pointer, or S3M_ALL_DATA */
    uint32_t shares;     /* 0, or 1 + an earlier sample its pointer points into */
    uint32_t shift;      /* with shares: paragraphs past that sample's pointer */
} S3mSampleShape;

typedef struct S3mShape {
    uint32_t channels; /* 1 to 32 */
    uint32_t patterns; /* 1 to 240 */
    uint16_t version;  /* 1: signed samples, 2: unsigned */
    int panning;       /* a channel panning table follows the pointers */
    const S3mSampleShape *samples;
    uint32_t sample_count; /* patterns + samples at most 256 */
} S3mShape;

/* What a sample's header says its data takes. */
static inline uint32_t s3m_stated_bytes(const S3mSampleShape *s)
{
    if (s->adpcm)
        return 16 + (s->length + 1) / 2;
    return s->length * (s->flags & S3M_16BIT ? 2 : 1) * (s->flags & S3M_STEREO ? 2 : 1);
}

/* Byte k of a sample's data: a triangle of 32 frames in its format,
 * stereo as the whole left channel, then the right. */
static inline uint8_t s3m_data_byte(const S3mSampleShape *s, uint16_t version, uint32_t k)
{
    if (s->adpcm) {
        static const int8_t table[16] = {0, 1, 2, 4, 8, 16, 32, 64,
                                         -1, -2, -4, -8, -16, -32, -48, -64};
        if (k < 16)
            return (uint8_t)table[k];
        uint32_t step = (k - 16) % 16;
        return step < 4 || step >= 12 ? 0x44 : 0xcc; /* up 64, down 128, up 64 */
    }
    uint32_t width = s->flags & S3M_16BIT ? 2 : 1;
    uint32_t frame = (k / width) % s->length;
    uint32_t phase = frame % 32;
    int32_t value = (int32_t)((phase < 16 ? phase : 32 - phase) * 200 / 16) - 100;
    if (width == 2) {
        uint32_t sample = (uint32_t)(value * 256) + (version == 1 ? 0 : 0x8000);
        return (uint8_t)(k % 2 ? sample >> 8 : sample);
    }
    return (uint8_t)(value + (version == 1 ? 0 : 0x80));
}

/* Builds the module of shape into b (emptied first). Returns 0, or -1 for
 * a shape out of range or no memory. */
static inline int s3m_build(std::string &b, const S3mShape *shape)
{
    if (shape->channels < 1 || shape->channels > 32 || shape->patterns < 1 ||
        shape->patterns > 240 || shape->patterns + shape->sample_count > 256)
        return -1;
    for (uint32_t i = 0; i < shape->sample_count; i++)
        if (shape->samples[i].shares > i || shape->samples[i].length < 1)
            return -1;
    b.clear();
    const uint32_t orders = (shape->patterns + 1) & ~1u;
    mw_text(b, "varnolt s3m tune", 28);
    mw_u8(b, 0x1a);
    mw_u8(b, 16);
    mw_le16(b, 0);
    mw_le16(b, (uint16_t)orders);
    mw_le16(b, (uint16_t)shape->sample_count);
    mw_le16(b, (uint16_t)shape->patterns);
    mw_le16(b, 0);      /* flags */
    mw_le16(b, 0x1320); /* made by Scream Tracker 3.20 */
    mw_le16(b, shape->version);
    b.append("SCRM", 4);
    mw_u8(b, 64);   /* global volume */
    mw_u8(b, 6);    /* speed */
    mw_u8(b, 125);  /* tempo */
    mw_u8(b, 0xb0); /* stereo, master volume 48 */
    mw_u8(b, 0);
    mw_u8(b, (uint8_t)(shape->panning ? 252 : 0));
    mw_zeros(b, 8 + 2);
    for (uint32_t c = 0; c < 32; c++)
        mw_u8(b, c < shape->channels ? (uint8_t)((c & 1) * 8 + (c / 2) % 8) : 0xff);
    for (uint32_t i = 0; i < orders; i++)
        mw_u8(b, (uint8_t)(i < shape->patterns ? i : 0xff));
    const size_t pointers = b.size();
    mw_zeros(b, 2 * (shape->sample_count + shape->patterns));
    if (shape->panning)
        for (uint32_t c = 0; c < 32; c++)
            mw_u8(b, (uint8_t)(0x20 | ((c & 1) ? 0x0c : 0x03)));
    mw_align(b, 16);

    /* Sample headers; their data pointers are filled in below. */
    const size_t headers = b.size();
    for (uint32_t i = 0; i < shape->sample_count; i++) {
        const S3mSampleShape *s = &shape->samples[i];
        mw_set_le16(b, pointers + 2 * i, (uint32_t)(b.size() / 16));
        mw_u8(b, 1);
        mw_text(b, "triangle.smp", 12);
        mw_zeros(b, 3); /* data pointer */
        mw_le32(b, s->length);
        mw_le32(b, 0);
        mw_le32(b, s->length);
        mw_u8(b, 64);
        mw_u8(b, 0);
        mw_u8(b, (uint8_t)(s->adpcm ? 4 : 0));
        mw_u8(b, (uint8_t)(s->flags | S3M_LOOP));
        mw_le32(b, 8363);
        mw_zeros(b, 12);
        mw_text(b, "triangle", 28);
        b.append("SCRS", 4);
    }

    /* Every pattern plays C E G C on channel 0 and a low C on channel 1. */
    static const uint8_t melody[4] = {0x40, 0x44, 0x47, 0x50};
    for (uint32_t p = 0; p < shape->patterns; p++) {
        mw_align(b, 16);
        mw_set_le16(b, pointers + 2 * (shape->sample_count + p), (uint32_t)(b.size() / 16));
        const size_t start = b.size();
        mw_le16(b, 0);
        for (uint32_t row = 0; row < 64; row++) {
            if (row % 16 == 0 && shape->sample_count) {
                uint8_t note[3] = {0x20, melody[row / 16], 1};
                b.append((const char *)note, 3);
            }
            if (row == 0 && shape->channels > 1 && shape->sample_count) {
                uint8_t bass[3] = {0x21, 0x30, 1};
                b.append((const char *)bass, 3);
            }
            mw_u8(b, 0);
        }
        mw_set_le16(b, start, (uint32_t)(b.size() - start));
    }

    /* Sample data, each at a paragraph of its own unless it shares one. */
    uint32_t *at = (uint32_t *)calloc(shape->sample_count + 1, sizeof *at);
    if (!at)
        return -1;
    for (uint32_t i = 0; i < shape->sample_count; i++) {
        const S3mSampleShape *s = &shape->samples[i];
        if (s->shares) {
            at[i] = at[s->shares - 1] + s->shift * 16;
        } else {
            mw_align(b, 16);
            at[i] = (uint32_t)b.size();
            uint32_t bytes = s->data_bytes == S3M_ALL_DATA ? s3m_stated_bytes(s) : s->data_bytes;
            for (uint32_t k = 0; k < bytes; k++)
                mw_u8(b, s3m_data_byte(s, shape->version, k));
        }
        size_t header = headers + (size_t)i * 80;
        b[header + 13] = (char)(at[i] >> 20);
        mw_set_le16(b, header + 14, at[i] >> 4);
    }
    free(at);
    return 0;
}

#endif
