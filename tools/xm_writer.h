/* Writes a small but complete FastTracker 2 module (XM 1.04): one pattern
 * on two channels, one instrument with one looped 8-bit sample, a short
 * melody. Enough for libmodplug to load and play; used to make test and
 * sample music without shipping binary files. Header only. */
#ifndef VARNOLT_XM_WRITER_H
#define VARNOLT_XM_WRITER_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Wave length of the sample in bytes: one period of a triangle, played at
 * 8363 Hz for C-4 this sounds near 261 Hz. */
#define XM_SAMPLE_LENGTH 32

typedef struct XmBuffer {
    uint8_t bytes[8192];
    size_t used;
    int overflow;
} XmBuffer;

static inline void xm_put(XmBuffer *b, const void *data, size_t n)
{
    if (b->used + n > sizeof b->bytes) {
        b->overflow = 1;
        return;
    }
    memcpy(b->bytes + b->used, data, n);
    b->used += n;
}

static inline void xm_u8(XmBuffer *b, uint8_t v) { xm_put(b, &v, 1); }

static inline void xm_u16(XmBuffer *b, uint16_t v)
{
    uint8_t le[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    xm_put(b, le, 2);
}

static inline void xm_u32(XmBuffer *b, uint32_t v)
{
    uint8_t le[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    xm_put(b, le, 4);
}

/* A text field of exactly n bytes, padded with zeros. */
static inline void xm_text(XmBuffer *b, const char *text, size_t n)
{
    for (size_t i = 0; i < n; i++)
        xm_u8(b, i < strlen(text) ? (uint8_t)text[i] : 0);
}

static inline void xm_zeros(XmBuffer *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        xm_u8(b, 0);
}

/* Builds the module in b. rows: 1 to 256 rows in the one pattern; speed:
 * ticks per row (1 to 31); bpm: 32 to 255. The module lasts
 * rows * speed * 2500 / bpm milliseconds. Returns 0, or -1 for arguments
 * out of range. */
static inline int xm_build_minimal(XmBuffer *b, int rows, int speed, int bpm)
{
    if (rows < 1 || rows > 256 || speed < 1 || speed > 31 || bpm < 32 || bpm > 255)
        return -1;
    memset(b, 0, sizeof *b);
    const int channels = 2;

    /* Module header. */
    xm_put(b, "Extended Module: ", 17);
    xm_text(b, "varnolt test tune", 20);
    xm_u8(b, 0x1a);
    xm_text(b, "varnolt xm writer", 20);
    xm_u16(b, 0x0104);
    xm_u32(b, 276); /* header size, counted from this field */
    xm_u16(b, 1);   /* song length in patterns */
    xm_u16(b, 0);   /* restart position */
    xm_u16(b, (uint16_t)channels);
    xm_u16(b, 1); /* patterns */
    xm_u16(b, 1); /* instruments */
    xm_u16(b, 1); /* linear frequency table */
    xm_u16(b, (uint16_t)speed);
    xm_u16(b, (uint16_t)bpm);
    xm_zeros(b, 256); /* order table: pattern 0 */

    /* The pattern, unpacked: note, instrument, volume, effect, parameter.
     * Channel 0 plays C-4 E-4 G-4 C-5 every four rows; channel 1 holds a
     * low C from the first row. */
    static const uint8_t melody[4] = {49, 53, 56, 61};
    xm_u32(b, 9);
    xm_u8(b, 0);
    xm_u16(b, (uint16_t)rows);
    xm_u16(b, (uint16_t)(rows * channels * 5));
    for (int row = 0; row < rows; row++) {
        uint8_t lead = row % 4 == 0 ? melody[(row / 4) % 4] : 0;
        uint8_t cell[5] = {lead, (uint8_t)(lead ? 1 : 0), 0, 0, 0};
        xm_put(b, cell, 5);
        uint8_t bass = row == 0 ? 37 : 0;
        uint8_t low[5] = {bass, (uint8_t)(bass ? 1 : 0), (uint8_t)(bass ? 0x30 : 0), 0, 0};
        xm_put(b, low, 5);
    }

    /* The instrument: every note maps to sample 0, no envelopes. */
    xm_u32(b, 263);
    xm_text(b, "triangle", 22);
    xm_u8(b, 0);
    xm_u16(b, 1);       /* samples */
    xm_u32(b, 40);      /* sample header size */
    xm_zeros(b, 96);    /* note to sample map */
    xm_zeros(b, 48 * 2); /* volume and panning envelope points */
    xm_zeros(b, 2 + 3 + 3 + 2 + 4);
    xm_u16(b, 0); /* fadeout */
    xm_zeros(b, 22);

    /* Sample header: the whole sample loops forward. */
    xm_u32(b, XM_SAMPLE_LENGTH);
    xm_u32(b, 0);
    xm_u32(b, XM_SAMPLE_LENGTH);
    xm_u8(b, 64);   /* volume */
    xm_u8(b, 0);    /* finetune */
    xm_u8(b, 1);    /* forward loop, 8-bit */
    xm_u8(b, 0x80); /* panning */
    xm_u8(b, 0);    /* relative note */
    xm_u8(b, 0);
    xm_text(b, "triangle", 22);

    /* Sample data, stored as differences between neighbours. */
    int8_t previous = 0;
    for (int i = 0; i < XM_SAMPLE_LENGTH; i++) {
        int phase = i < XM_SAMPLE_LENGTH / 2 ? i : XM_SAMPLE_LENGTH - i;
        int8_t value = (int8_t)(phase * 200 / XM_SAMPLE_LENGTH * 2 - 100);
        xm_u8(b, (uint8_t)(int8_t)(value - previous));
        previous = value;
    }
    return b->overflow ? -1 : 0;
}

/* Writes the module of xm_build_minimal to path. Returns 0, or -1 when the
 * arguments are out of range or the file cannot be written. */
static inline int xm_write_minimal(const char *path, int rows, int speed, int bpm)
{
    static XmBuffer b;
    if (xm_build_minimal(&b, rows, speed, bpm) != 0)
        return -1;
    FILE *file = fopen(path, "wb");
    if (!file)
        return -1;
    size_t written = fwrite(b.bytes, 1, b.used, file);
    int closed = fclose(file);
    return written == b.used && closed == 0 ? 0 : -1;
}

#endif
