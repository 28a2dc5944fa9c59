/* Writes ProTracker MOD modules for tests, fuzz seeds and sample music:
 * the 31-sample layout under any channel signature, or the older
 * 15-sample one with none; patterns that play a short melody on a looped
 * triangle wave, stored as 8-bit samples or 4-bit ADPCM. Stated sizes and
 * the data written can be made to disagree, as the music charge must
 * read them. Header only. */
#ifndef VARNOLT_MOD_WRITER_H
#define VARNOLT_MOD_WRITER_H

#include <stdint.h>
#include <string.h>

#include <string>

#include "module_bytes.h"

typedef struct ModShape {
    const char *signature;  /* the 4 bytes at offset 1080; NULL: 15 samples, no signature */
    uint32_t channels;      /* channels each pattern holds in the file, 1 to 32 */
    uint32_t patterns;      /* patterns written, 1 to 256 */
    uint32_t song_length;   /* orders played, 1 to 128; 0: the patterns, at most 128 */
    uint32_t stray_order;   /* 0, or a pattern number left in the last order, past the song */
    uint32_t samples;       /* samples with data, from sample 1 */
    uint32_t sample_words;  /* each one's length in 16-bit words, 2 to 65535 */
    int adpcm;              /* stored as "ADPCM", a table and 4-bit deltas */
    uint32_t cut_bytes;     /* sample data left off the end of the file */
} ModShape;

/* One sample, 4 channels, one pattern: the smallest module that plays. */
static inline ModShape mod_shape_minimal(void)
{
    ModShape s;
    memset(&s, 0, sizeof s);
    s.signature = "M.K.";
    s.channels = 4;
    s.patterns = 1;
    s.samples = 1;
    s.sample_words = 16;
    return s;
}

/* One period of the triangle wave, 32 frames from -100 to 100 and back. */
static inline int8_t mod_triangle(uint32_t frame)
{
    uint32_t phase = frame % 32;
    return (int8_t)((phase < 16 ? phase : 32 - phase) * 200 / 16 - 100);
}

/* Builds the module of shape into b (emptied first). Returns 0, or -1 for
 * a shape out of range. */
static inline int mod_build(std::string &b, const ModShape *shape)
{
    const uint32_t max_samples = shape->signature ? 31 : 15;
    if (shape->channels < 1 || shape->channels > 32 || shape->patterns < 1 ||
        shape->patterns > 256 || shape->song_length > 128 || shape->stray_order > 255 ||
        shape->samples > max_samples || shape->sample_words < 2 ||
        shape->sample_words > 65535)
        return -1;
    b.clear();
    mw_text(b, "varnolt mod tune", 20);
    for (uint32_t i = 1; i <= max_samples; i++) {
        int used = i <= shape->samples;
        mw_text(b, used ? "triangle" : "", 22);
        mw_be16(b, (uint16_t)(used ? shape->sample_words : 0));
        mw_u8(b, 0);                     /* finetune */
        mw_u8(b, (uint8_t)(used ? 64 : 0)); /* volume */
        mw_be16(b, 0);                   /* the whole sample loops */
        mw_be16(b, (uint16_t)(used ? shape->sample_words : 1));
    }
    uint32_t song = shape->song_length ? shape->song_length
                    : shape->patterns < 128 ? shape->patterns
                                            : 128;
    mw_u8(b, (uint8_t)song);
    mw_u8(b, 0x7f);
    for (uint32_t i = 0; i < 128; i++) {
        uint32_t order = i < song ? i % shape->patterns : 0;
        if (shape->stray_order && i == 127 && song < 128)
            order = shape->stray_order;
        mw_u8(b, (uint8_t)order);
    }
    if (shape->signature)
        b.append(shape->signature, 4);

    /* Every pattern plays C E G C on channel 0 and a low C on channel 1. */
    static const uint16_t melody[4] = {428, 339, 285, 214};
    for (uint32_t p = 0; p < shape->patterns; p++)
        for (uint32_t row = 0; row < 64; row++)
            for (uint32_t c = 0; c < shape->channels; c++) {
                uint16_t period = 0;
                if (c == 0 && row % 16 == 0)
                    period = melody[row / 16];
                if (c == 1 && row == 0)
                    period = 856;
                uint8_t sample = period && shape->samples ? 1 : 0;
                uint8_t cell[4] = {(uint8_t)((sample & 0x10) | period >> 8), (uint8_t)period,
                                   (uint8_t)((sample & 0x0f) << 4), 0};
                b.append((const char *)cell, 4);
            }

    size_t data_start = b.size();
    const uint32_t frames = shape->sample_words * 2;
    for (uint32_t i = 0; i < shape->samples; i++) {
        if (shape->adpcm) {
            static const int8_t table[16] = {0,  1,  2,  4,   8,   16,  32,  64,
                                             -1, -2, -4, -8, -16, -32, -48, -64};
            b.append("ADPCM", 5);
            b.append((const char *)table, 16);
            /* Up 64 in steps of 8, down 128, up 64: the triangle again. */
            for (uint32_t k = 0; k < (frames + 1) / 2; k++) {
                uint32_t step = k % 16;
                mw_u8(b, step < 4 || step >= 12 ? 0x44 : 0xcc);
            }
        } else {
            for (uint32_t k = 0; k < frames; k++)
                mw_u8(b, (uint8_t)mod_triangle(k));
        }
    }
    if (shape->cut_bytes > b.size() - data_start)
        return -1;
    b.resize(b.size() - shape->cut_bytes);
    return 0;
}

#endif
