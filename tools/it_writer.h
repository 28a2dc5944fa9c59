/* Writes small but complete Impulse Tracker modules (IT 2.14 and 2.15) of
 * any shape the tests and fuzz seeds need: sample or instrument mode, old
 * or new instrument records, 8- and 16-bit, mono or stereo samples, stored
 * plainly or compressed as IT 2.14 or 2.15 does, a song message, and
 * patterns whose first row plays every channel. Used to make test music
 * without shipping binary files. Header only. */
#ifndef VARNOLT_IT_WRITER_H
#define VARNOLT_IT_WRITER_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "module_bytes.h"

#define IT_WRITER_MAX_SAMPLES 64
#define IT_WRITER_MAX_INSTRUMENTS 99

enum { IT_STORE_PLAIN, IT_STORE_214, IT_STORE_215 };

typedef struct ItSampleSpec {
    uint32_t frames; /* frames of data written */
    uint32_t stated; /* frames its header states; 0 for frames */
    int bits16;
    int stereo;  /* plain samples store both channels, one after the other;
                    compressed ones only the one channel the library reads */
    int storing; /* IT_STORE_ */
} ItSampleSpec;

typedef struct ItModuleSpec {
    uint32_t channels; /* channels the first row of each pattern plays, 1 to 64 */
    uint32_t patterns; /* stated; those past 240 are written but never read */
    uint32_t rows;     /* rows of each pattern, 4 to 256 */
    uint32_t samples;  /* 1 to IT_WRITER_MAX_SAMPLES */
    ItSampleSpec sample[IT_WRITER_MAX_SAMPLES];
    uint32_t instruments; /* 0 for sample mode; else instrument i plays sample
                             (i - 1) % samples + 1 */
    int old_instruments;  /* instrument records of trackers before 2.00 */
    const char *message;  /* song message, or NULL */
} ItModuleSpec;

/* The PCM value the writer stores in frame k of channel ch of sample s:
 * a triangle whose loudness steps up and down, silent and near-silent
 * stretches, and single-frame jumps, so that a compressed sample goes
 * through every bit width its format has. */
static inline int32_t it_sample_value(uint32_t s, uint32_t k, int ch, int bits16)
{
    const int32_t full = bits16 ? 30000 : 120;
    uint32_t period = 40 + (s * 7 + (uint32_t)ch * 13) % 40;
    uint32_t stretch = (k / 1024) % 6;
    uint32_t hash = (k + 1) * 2654435761u ^ (s * 40503u + (uint32_t)ch);
    if (stretch == 4)
        return 0;
    if (stretch == 5)
        return (int32_t)(hash >> 29) - 4;
    if (k % 701 == 350)
        return hash & 1 ? full : -full;
    int32_t amp = full * (int32_t)((k / 256) % 8 + 1) / 8;
    uint32_t phase = k % period;
    uint32_t half = period / 2;
    int32_t rise = phase < half ? (int32_t)phase : (int32_t)(period - phase);
    return -amp + 2 * amp * rise / (int32_t)half + (int32_t)(hash >> 30) - 2;
}

/* Bits written least significant first, as the IT 2.14 unpacker reads. */
typedef struct ItBits {
    std::string *b;
    uint32_t acc;
    int count;
} ItBits;

static inline void it_bits_put(ItBits *bits, uint32_t value, int width)
{
    for (int i = 0; i < width; i++) {
        bits->acc |= (value >> i & 1) << bits->count;
        if (++bits->count == 8) {
            mw_u8(*bits->b, bits->acc);
            bits->acc = 0;
            bits->count = 0;
        }
    }
}

static inline void it_bits_flush(ItBits *bits)
{
    if (bits->count)
        mw_u8(*bits->b, bits->acc);
    bits->acc = 0;
    bits->count = 0;
}

/* Whether a difference d fits a code of width bits as a value: the widest
 * code (top: 9 for 8-bit samples, 17 for 16-bit) takes any; the others
 * keep their top codes, or the lowest one below 7 bits, for width changes. */
static inline int it_code_fits(int32_t d, int width, int top)
{
    if (width == top)
        return 1;
    if (width < 7) {
        int32_t most = (1 << (width - 1)) - 1;
        return d >= -most && d <= most;
    }
    int32_t half = 1 << (width - 1);
    int32_t kept = top == 9 ? 4 : 8;
    return d >= -half + kept && d <= half - kept - 1;
}

/* The code that switches from width to next. */
static inline void it_code_width(ItBits *bits, int width, int next, int top)
{
    uint32_t v = (uint32_t)(next < width ? next : next - 1);
    if (width < 7) {
        it_bits_put(bits, 1u << (width - 1), width);
        it_bits_put(bits, v - 1, top == 9 ? 3 : 4);
    } else if (width < top) {
        uint32_t mask = top == 9 ? 0xffu : 0xffffu;
        uint32_t highest = (mask >> (top - width)) + (top == 9 ? 4 : 8);
        it_bits_put(bits, v + highest - (top == 9 ? 8 : 16), width);
    } else {
        it_bits_put(bits, (top == 9 ? 0xffu : 0xffffu) + (uint32_t)next, top);
    }
}

/* Compresses frames values of one channel as IT 2.14 (or 2.15, which codes
 * differences of differences): blocks of 32 KB of samples, each with its
 * packed size and its own running state; within a block every run of 16
 * values takes the narrowest width that holds them all. */
static inline void it_compress(std::string &b, const int32_t *values, uint32_t frames, int bits16,
                               int it215)
{
    const int top = bits16 ? 17 : 9;
    const uint32_t block_frames = bits16 ? 0x4000 : 0x8000;
    const uint32_t wrap = bits16 ? 0xffffu : 0xffu;
    for (uint32_t start = 0; start < frames; start += block_frames) {
        uint32_t count = frames - start < block_frames ? frames - start : block_frames;
        size_t header = b.size();
        mw_le16(b, 0);
        ItBits bits = {&b, 0, 0};
        int width = top;
        uint32_t previous = 0, previous_step = 0;
        for (uint32_t run = 0; run < count; run += 16) {
            uint32_t run_end = run + 16 < count ? run + 16 : count;
            int32_t codes[16];
            int need = 1;
            for (uint32_t k = run; k < run_end; k++) {
                uint32_t value = (uint32_t)values[start + k] & wrap;
                uint32_t step = (value - previous) & wrap;
                uint32_t code = it215 ? (step - previous_step) & wrap : step;
                previous = value;
                previous_step = step;
                int32_t d = bits16 ? (int32_t)(int16_t)code : (int32_t)(int8_t)code;
                codes[k - run] = d;
                while (!it_code_fits(d, need, top))
                    need++;
            }
            if (need != width) {
                it_code_width(&bits, width, need, top);
                width = need;
            }
            for (uint32_t k = run; k < run_end; k++)
                it_bits_put(&bits, (uint32_t)codes[k - run] & ((1u << (width < top ? width : top - 1)) - 1),
                            width);
        }
        it_bits_flush(&bits);
        mw_set_le16(b, header, (uint32_t)(b.size() - header - 2));
    }
}

/* The data of sample s, stored as its description asks. Returns 0, or -1
 * for no memory. */
static inline int it_sample_data(std::string &b, const ItSampleSpec *sample, uint32_t s)
{
    int channels = sample->stereo && sample->storing == IT_STORE_PLAIN ? 2 : 1;
    if (sample->storing != IT_STORE_PLAIN) {
        int32_t *values = (int32_t *)malloc(((size_t)sample->frames + 1) * sizeof *values);
        if (!values)
            return -1;
        for (uint32_t k = 0; k < sample->frames; k++)
            values[k] = it_sample_value(s, k, 0, sample->bits16);
        it_compress(b, values, sample->frames, sample->bits16,
                    sample->storing == IT_STORE_215);
        free(values);
        return 0;
    }
    for (int ch = 0; ch < channels; ch++)
        for (uint32_t k = 0; k < sample->frames; k++) {
            int32_t v = it_sample_value(s, k, ch, sample->bits16);
            if (sample->bits16)
                mw_le16(b, (uint32_t)v & 0xffff);
            else
                mw_u8(b, (uint32_t)v & 0xff);
        }
    return 0;
}

static inline void it_instrument(std::string &b, int old, uint32_t sample)
{
    b.append("IMPI", 4);
    mw_text(b, "varnolt.iti", 12);
    mw_u8(b, 0);
    if (old) {
        mw_zeros(b, 5);    /* flags, volume loop and sustain points */
        mw_le16(b, 0);
        mw_le16(b, 256);    /* fadeout */
        mw_u8(b, 0);       /* new note action */
        mw_u8(b, 0);       /* duplicate note check */
        mw_le16(b, 0x100);  /* tracker version */
        mw_u8(b, 1);       /* samples */
        mw_u8(b, 0);
        mw_text(b, "old instrument", 26);
        mw_zeros(b, 6);
    } else {
        mw_zeros(b, 3);    /* new note action, duplicate check and action */
        mw_le16(b, 256);    /* fadeout */
        mw_u8(b, 0);       /* pitch-pan separation */
        mw_u8(b, 60);      /* pitch-pan centre */
        mw_u8(b, 128);     /* global volume */
        mw_u8(b, 32 | 0x80); /* default pan, unused */
        mw_zeros(b, 2);    /* random volume and pan */
        mw_le16(b, 0x214);  /* tracker version */
        mw_u8(b, 1);       /* samples */
        mw_u8(b, 0);
        mw_text(b, "instrument", 26);
        mw_zeros(b, 4);    /* filter cut-off and resonance, MIDI channel, program */
        mw_le16(b, 0);      /* MIDI bank */
    }
    /* Every note plays itself on the one sample. */
    for (uint32_t note = 0; note < 120; note++) {
        mw_u8(b, note);
        mw_u8(b, sample);
    }
    if (old) {
        mw_zeros(b, 200);
        for (int i = 0; i < 50; i++)
            mw_u8(b, 0xff); /* no envelope nodes */
    } else {
        mw_zeros(b, 3 * 82 + 4); /* three envelopes, all off */
    }
}

static inline void it_sample_header(std::string &b, const ItSampleSpec *sample, uint32_t data_at)
{
    b.append("IMPS", 4);
    mw_text(b, "varnolt.its", 12);
    mw_u8(b, 0);
    mw_u8(b, 64); /* global volume */
    uint32_t flags = 1;
    if (sample->bits16)
        flags |= 2;
    if (sample->stereo)
        flags |= 4;
    if (sample->storing != IT_STORE_PLAIN)
        flags |= 8;
    mw_u8(b, flags);
    mw_u8(b, 64); /* volume */
    mw_text(b, "sample", 26);
    mw_u8(b, sample->storing == IT_STORE_215 ? 1 | 4 : 1); /* signed, 2.15 deltas */
    mw_u8(b, 32); /* default pan, unused */
    mw_le32(b, sample->stated ? sample->stated : sample->frames);
    mw_le32(b, 0);
    mw_le32(b, 0);
    mw_le32(b, 22050); /* C-5 speed */
    mw_le32(b, 0);
    mw_le32(b, 0);
    mw_le32(b, data_at);
    mw_zeros(b, 4); /* no vibrato */
}

/* A pattern whose first row plays a note on every channel, cycling
 * through the instruments (or samples). */
static inline void it_pattern(std::string &b, const ItModuleSpec *spec, uint32_t pattern)
{
    uint32_t playable = spec->instruments ? spec->instruments : spec->samples;
    size_t header = b.size();
    mw_le16(b, 0);
    mw_le16(b, spec->rows);
    mw_zeros(b, 4);
    for (uint32_t ch = 0; ch < spec->channels; ch++) {
        mw_u8(b, (ch + 1) | 0x80);
        mw_u8(b, 1 | 2); /* note and instrument follow */
        mw_u8(b, 48 + (ch * 5 + pattern) % 24);
        mw_u8(b, (ch + pattern) % playable + 1);
    }
    mw_zeros(b, spec->rows); /* the end of each row */
    mw_set_le16(b, header, (uint32_t)(b.size() - header - 8));
}

/* Builds the module of spec into b (emptied first). Returns 0, or -1 for
 * a spec out of range or no memory. */
static inline int it_build(std::string &b, const ItModuleSpec *spec)
{
    b.clear();
    if (spec->channels < 1 || spec->channels > 64 || spec->patterns < 1 ||
        spec->patterns > 0xffff || spec->rows < 4 || spec->rows > 256 || spec->samples < 1 ||
        spec->samples > IT_WRITER_MAX_SAMPLES || spec->instruments > IT_WRITER_MAX_INSTRUMENTS)
        return -1;
    int uses215 = 0;
    for (uint32_t s = 0; s < spec->samples; s++)
        uses215 |= spec->sample[s].storing == IT_STORE_215;
    if (spec->old_instruments && uses215)
        return -1; /* the library reads 2.15 data only from 2.15 modules */
    uint32_t orders = 2;
    uint32_t ordered = spec->patterns < 200 ? spec->patterns : 200;

    b.append("IMPM", 4);
    mw_text(b, "varnolt it writer", 26);
    mw_le16(b, 0x1004);
    mw_le16(b, orders + ordered - 1);
    mw_le16(b, spec->instruments);
    mw_le16(b, spec->samples);
    mw_le16(b, spec->patterns);
    mw_le16(b, spec->old_instruments ? 0x100 : 0x217);   /* made with */
    mw_le16(b, spec->old_instruments ? 0x100 : 0x215);   /* compatible with */
    mw_le16(b, 1 | 8 | (spec->instruments ? 4 : 0));     /* stereo, linear slides */
    mw_le16(b, spec->message ? 1 : 0);
    mw_u8(b, 128); /* global volume */
    mw_u8(b, 48);  /* mix volume */
    mw_u8(b, 6);   /* speed */
    mw_u8(b, 125); /* tempo */
    mw_u8(b, 128); /* separation */
    mw_u8(b, 0);
    size_t message_fields = b.size();
    mw_le16(b, 0);
    mw_le32(b, 0);
    mw_le32(b, 0);
    for (int ch = 0; ch < 64; ch++)
        mw_u8(b, 32); /* centre */
    for (int ch = 0; ch < 64; ch++)
        mw_u8(b, 64);
    for (uint32_t i = 0; i < ordered; i++)
        mw_u8(b, i);
    mw_u8(b, 255);

    size_t instrument_table = b.size();
    mw_zeros(b, 4 * (size_t)spec->instruments);
    size_t sample_table = b.size();
    mw_zeros(b, 4 * (size_t)spec->samples);
    size_t pattern_table = b.size();
    mw_zeros(b, 4 * (size_t)spec->patterns);
    mw_le16(b, 0); /* no edit history */

    if (spec->message) {
        size_t length = strlen(spec->message) + 1;
        mw_set_le16(b, message_fields, (uint32_t)length);
        mw_set_le32(b, message_fields + 2, (uint32_t)b.size());
        b.append(spec->message, length);
    }
    for (uint32_t i = 0; i < spec->instruments; i++) {
        mw_set_le32(b, instrument_table + 4 * i, (uint32_t)b.size());
        it_instrument(b, spec->old_instruments, i % spec->samples + 1);
    }
    size_t sample_headers = b.size();
    for (uint32_t s = 0; s < spec->samples; s++) {
        mw_set_le32(b, sample_table + 4 * s, (uint32_t)b.size());
        it_sample_header(b, &spec->sample[s], 0);
    }
    for (uint32_t p = 0; p < spec->patterns; p++) {
        mw_set_le32(b, pattern_table + 4 * p, (uint32_t)b.size());
        it_pattern(b, spec, p);
    }
    for (uint32_t s = 0; s < spec->samples; s++) {
        mw_set_le32(b, sample_headers + 80 * s + 72, (uint32_t)b.size());
        if (it_sample_data(b, &spec->sample[s], s) != 0)
            return -1;
    }
    return 0;
}

/* Writes the module described to path. Returns 0, or -1 when the
 * description is out of range or the file cannot be written. */
static inline int it_write(const char *path, const ItModuleSpec *spec)
{
    std::string b;
    if (it_build(b, spec) != 0)
        return -1;
    FILE *file = fopen(path, "wb");
    size_t written = file ? fwrite(b.data(), 1, b.size(), file) : 0;
    int closed = file ? fclose(file) : -1;
    int ok = file && written == b.size() && closed == 0;
    return ok ? 0 : -1;
}

#endif
