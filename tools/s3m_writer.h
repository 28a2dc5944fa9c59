/* Writes Scream Tracker 3 modules for tests, fuzz seeds and sample music:
 * patterns that play a short melody on a looped triangle wave, samples of
 * 8 or 16 bits, mono or stereo, signed or unsigned, or 4-bit ADPCM, whose
 * data pointers may repeat or overlap and whose stated lengths may pass
 * the data written, as the music charge must read them. Header only; the
 * module is built in a malloc'd buffer. */
#ifndef VARNOLT_S3M_WRITER_H
#define VARNOLT_S3M_WRITER_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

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

typedef struct S3mBuffer {
    uint8_t *bytes; /* malloc'd; s3m_buffer_free gives it back */
    size_t used, capacity;
    int failed;
} S3mBuffer;

static inline void s3m_buffer_free(S3mBuffer *b)
{
    free(b->bytes);
    memset(b, 0, sizeof *b);
}

static inline void s3m_put(S3mBuffer *b, const void *data, size_t n)
{
    if (b->failed)
        return;
    if (b->used + n > b->capacity) {
        size_t capacity = b->capacity ? b->capacity : 4096;
        while (capacity < b->used + n)
            capacity *= 2;
        uint8_t *grown = (uint8_t *)realloc(b->bytes, capacity);
        if (!grown) {
            b->failed = 1;
            return;
        }
        b->bytes = grown;
        b->capacity = capacity;
    }
    if (data)
        memcpy(b->bytes + b->used, data, n);
    else
        memset(b->bytes + b->used, 0, n);
    b->used += n;
}

static inline void s3m_u8(S3mBuffer *b, uint8_t v) { s3m_put(b, &v, 1); }

static inline void s3m_u16(S3mBuffer *b, uint16_t v)
{
    uint8_t le[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    s3m_put(b, le, 2);
}

static inline void s3m_u32(S3mBuffer *b, uint32_t v)
{
    s3m_u16(b, (uint16_t)v);
    s3m_u16(b, (uint16_t)(v >> 16));
}

static inline void s3m_set16(S3mBuffer *b, size_t at, uint32_t v)
{
    if (b->failed)
        return;
    b->bytes[at] = (uint8_t)v;
    b->bytes[at + 1] = (uint8_t)(v >> 8);
}

/* Zeros up to the next 16-byte paragraph. */
static inline void s3m_align(S3mBuffer *b)
{
    s3m_put(b, NULL, (16 - b->used % 16) % 16);
}

static inline void s3m_text(S3mBuffer *b, const char *text, size_t n)
{
    size_t length = strlen(text);
    for (size_t i = 0; i < n; i++)
        s3m_u8(b, i < length ? (uint8_t)text[i] : 0);
}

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
static inline int s3m_build(S3mBuffer *b, const S3mShape *shape)
{
    if (shape->channels < 1 || shape->channels > 32 || shape->patterns < 1 ||
        shape->patterns > 240 || shape->patterns + shape->sample_count > 256)
        return -1;
    for (uint32_t i = 0; i < shape->sample_count; i++)
        if (shape->samples[i].shares > i || shape->samples[i].length < 1)
            return -1;
    b->used = 0;
    b->failed = 0;
    const uint32_t orders = (shape->patterns + 1) & ~1u;
    s3m_text(b, "varnolt s3m tune", 28);
    s3m_u8(b, 0x1a);
    s3m_u8(b, 16);
    s3m_u16(b, 0);
    s3m_u16(b, (uint16_t)orders);
    s3m_u16(b, (uint16_t)shape->sample_count);
    s3m_u16(b, (uint16_t)shape->patterns);
    s3m_u16(b, 0);      /* flags */
    s3m_u16(b, 0x1320); /* made by Scream Tracker 3.20 */
    s3m_u16(b, shape->version);
    s3m_put(b, "SCRM", 4);
    s3m_u8(b, 64);   /* global volume */
    s3m_u8(b, 6);    /* speed */
    s3m_u8(b, 125);  /* tempo */
    s3m_u8(b, 0xb0); /* stereo, master volume 48 */
    s3m_u8(b, 0);
    s3m_u8(b, (uint8_t)(shape->panning ? 252 : 0));
    s3m_put(b, NULL, 8 + 2);
    for (uint32_t c = 0; c < 32; c++)
        s3m_u8(b, c < shape->channels ? (uint8_t)((c & 1) * 8 + (c / 2) % 8) : 0xff);
    for (uint32_t i = 0; i < orders; i++)
        s3m_u8(b, (uint8_t)(i < shape->patterns ? i : 0xff));
    const size_t pointers = b->used;
    s3m_put(b, NULL, 2 * (shape->sample_count + shape->patterns));
    if (shape->panning)
        for (uint32_t c = 0; c < 32; c++)
            s3m_u8(b, (uint8_t)(0x20 | ((c & 1) ? 0x0c : 0x03)));
    s3m_align(b);

    /* Sample headers; their data pointers are filled in below. */
    const size_t headers = b->used;
    for (uint32_t i = 0; i < shape->sample_count; i++) {
        const S3mSampleShape *s = &shape->samples[i];
        s3m_set16(b, pointers + 2 * i, (uint32_t)(b->used / 16));
        s3m_u8(b, 1);
        s3m_text(b, "triangle.smp", 12);
        s3m_put(b, NULL, 3); /* data pointer */
        s3m_u32(b, s->length);
        s3m_u32(b, 0);
        s3m_u32(b, s->length);
        s3m_u8(b, 64);
        s3m_u8(b, 0);
        s3m_u8(b, (uint8_t)(s->adpcm ? 4 : 0));
        s3m_u8(b, (uint8_t)(s->flags | S3M_LOOP));
        s3m_u32(b, 8363);
        s3m_put(b, NULL, 12);
        s3m_text(b, "triangle", 28);
        s3m_put(b, "SCRS", 4);
    }

    /* Every pattern plays C E G C on channel 0 and a low C on channel 1. */
    static const uint8_t melody[4] = {0x40, 0x44, 0x47, 0x50};
    for (uint32_t p = 0; p < shape->patterns; p++) {
        s3m_align(b);
        s3m_set16(b, pointers + 2 * (shape->sample_count + p), (uint32_t)(b->used / 16));
        const size_t start = b->used;
        s3m_u16(b, 0);
        for (uint32_t row = 0; row < 64; row++) {
            if (row % 16 == 0 && shape->sample_count) {
                uint8_t note[3] = {0x20, melody[row / 16], 1};
                s3m_put(b, note, 3);
            }
            if (row == 0 && shape->channels > 1 && shape->sample_count) {
                uint8_t bass[3] = {0x21, 0x30, 1};
                s3m_put(b, bass, 3);
            }
            s3m_u8(b, 0);
        }
        s3m_set16(b, start, (uint32_t)(b->used - start));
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
            s3m_align(b);
            at[i] = (uint32_t)b->used;
            uint32_t bytes = s->data_bytes == S3M_ALL_DATA ? s3m_stated_bytes(s) : s->data_bytes;
            for (uint32_t k = 0; k < bytes; k++)
                s3m_u8(b, s3m_data_byte(s, shape->version, k));
        }
        size_t header = headers + (size_t)i * 80;
        if (!b->failed) {
            b->bytes[header + 13] = (uint8_t)(at[i] >> 20);
            s3m_set16(b, header + 14, at[i] >> 4);
        }
    }
    free(at);
    return b->failed ? -1 : 0;
}

#endif
