/* The two packers the music library undoes before it reads a module,
 * MMCMP and PowerPacker, read exactly as libmodplug 0.8.9 reads them: the
 * same tests on the headers, the same walk over blocks and sub-blocks, the
 * same bit readers and the same output size, so that the module the player
 * weighs is byte for byte the one the library will read. Only where the
 * library would go outside its buffers, or take unbounded time, does this
 * reader stop and call the module broken. */
#include "music.h"

#include <string.h>

#define PACKED_MIN_FILE 256
#define PP20_MIN_UNPACKED 512
#define PP20_MAX_UNPACKED 0x400000u
#define MMCMP_MAX_UNPACKED 0x8000000u
#define MMCMP_BLOCK_HEADER 20
#define MMCMP_SUB_BLOCK 8

#define MMCMP_COMP 0x0001
#define MMCMP_DELTA 0x0002
#define MMCMP_16BIT 0x0004
#define MMCMP_ABS16 0x0200

static uint32_t unpack_le16(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}

static uint32_t unpack_le32(const uint8_t *p)
{
    return unpack_le16(p) | unpack_le16(p + 2) << 16;
}

/* The size PowerPacker's trailer states: 24 bits, big-endian. */
static uint32_t pp20_stated_length(const uint8_t *data, uint32_t length)
{
    return (uint32_t)data[length - 4] << 16 | (uint32_t)data[length - 3] << 8 |
           data[length - 2];
}

int music_packed_format(const uint8_t *data, uint32_t length, uint32_t *unpacked_length)
{
    *unpacked_length = 0;
    if (length < PACKED_MIN_FILE)
        return MUSIC_PACKED_NONE;
    if (memcmp(data, "PP20", 4) == 0) {
        uint32_t out = pp20_stated_length(data, length);
        /* 16 times the length, in 32 bits as the library multiplies. */
        if (out >= PP20_MIN_UNPACKED && out <= PP20_MAX_UNPACKED && out <= 16u * length) {
            *unpacked_length = out;
            return MUSIC_PACKED_PP20;
        }
    }
    if (memcmp(data, "ziRCONia", 8) != 0)
        return MUSIC_PACKED_NONE;
    uint32_t header_size = unpack_le16(data + 8);
    uint32_t blocks = unpack_le16(data + 12);
    uint32_t out = unpack_le32(data + 14);
    uint32_t table = unpack_le32(data + 18);
    if (header_size < 14 || !blocks || out < 16 || out > MMCMP_MAX_UNPACKED || table >= length ||
        table + 4 * blocks > length)
        return MUSIC_PACKED_NONE;
    *unpacked_length = out;
    return MUSIC_PACKED_MMCMP;
}

/* ---------------------------------------------------------------------- */
/* PowerPacker                                                             */
/* ---------------------------------------------------------------------- */

/* Bits read backwards from the end, each byte low bit first, the first
 * byte read again and again once reached. */
typedef struct Pp20Bits {
    const uint8_t *start;
    const uint8_t *at;
    uint32_t count;
    uint32_t buffer;
} Pp20Bits;

/* The library gathers up to 255 bits in 32: only the last 32 count. */
static uint32_t pp20_bits(Pp20Bits *b, uint32_t n)
{
    uint32_t result = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (!b->count) {
            b->count = 8;
            if (b->at != b->start)
                b->at--;
            b->buffer = *b->at;
        }
        result = result << 1 | (b->buffer & 1);
        b->buffer >>= 1;
        b->count--;
    }
    return result;
}

/* Fills out from its end: literal runs and copies of earlier output, as
 * the library does; every read and write stays inside its buffers. */
static void pp20_unpack(const uint8_t *src, uint32_t src_length, uint8_t *out, uint32_t out_length)
{
    Pp20Bits b = {src, src + src_length - 4, 0, 0};
    pp20_bits(&b, src[src_length - 1]);
    uint32_t left = out_length;
    while (left > 0) {
        if (!pp20_bits(&b, 1)) {
            uint32_t n = 1;
            while (n < left) {
                uint32_t code = pp20_bits(&b, 2);
                n += code;
                if (code != 3)
                    break;
            }
            for (uint32_t i = 0; i < n; i++) {
                out[left - 1] = (uint8_t)pp20_bits(&b, 8);
                if (!--left)
                    break;
            }
            if (!left)
                break;
        }
        uint32_t n = pp20_bits(&b, 2) + 1;
        uint32_t bits = src[n - 1];
        uint32_t offset;
        if (n == 4) {
            offset = pp20_bits(&b, pp20_bits(&b, 1) ? bits : 7);
            while (n < left) {
                uint32_t code = pp20_bits(&b, 3);
                n += code;
                if (code != 7)
                    break;
            }
        } else {
            offset = pp20_bits(&b, bits);
        }
        for (uint32_t i = 0; i <= n; i++) {
            /* The sum wraps in 32 bits, as the library's does. */
            uint32_t from = left + offset;
            out[left - 1] = from < out_length ? out[from] : 0;
            if (!--left)
                break;
        }
    }
}

/* ---------------------------------------------------------------------- */
/* MMCMP                                                                   */
/* ---------------------------------------------------------------------- */

static const uint32_t mmcmp_commands8[8] = {0x01, 0x03, 0x07, 0x0F, 0x1E, 0x3C, 0x78, 0xF8};
static const uint32_t mmcmp_fetch8[8] = {3, 3, 3, 3, 2, 1, 0, 0};
static const uint32_t mmcmp_commands16[16] = {0x01,  0x03,  0x07,  0x0F,   0x1E,   0x3C,
                                              0x78,  0xF0,  0x1F0, 0x3F0,  0x7F0,  0xFF0,
                                              0x1FF0, 0x3FF0, 0x7FF0, 0xFFF0};
static const uint32_t mmcmp_fetch16[16] = {4, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};

/* Bits low first from at up to end, zeros past it: the same bits the
 * library's reader gives, taken up to 32 at a time. */
typedef struct MmcmpBits {
    const uint8_t *data;
    uint64_t at, end;
    uint64_t buffer;
    uint32_t count;
} MmcmpBits;

/* At least 32 bits in the buffer: more than one code takes. */
static inline void mmcmp_fill(MmcmpBits *b)
{
    if (b->count >= 32)
        return;
    if (b->at + 4 <= b->end) {
        b->buffer |= (uint64_t)unpack_le32(b->data + b->at) << b->count;
        b->at += 4;
        b->count += 32;
        return;
    }
    while (b->count < 32 && b->at < b->end) {
        b->buffer |= (uint64_t)b->data[b->at++] << b->count;
        b->count += 8;
    }
    /* Past the end only zeros follow, and the buffer's top bits are. */
    if (b->at >= b->end)
        b->count = 64;
}

static inline uint32_t mmcmp_take(MmcmpBits *b, uint32_t n)
{
    uint32_t d = (uint32_t)(b->buffer & ((1ull << n) - 1));
    b->buffer >>= n;
    b->count -= n;
    return d;
}

typedef struct MmcmpWalk {
    const uint8_t *data;
    uint32_t length;
    uint64_t readable; /* the input with its padding */
    uint8_t *out;
    uint32_t out_length;
    uint64_t steps, max_steps;
    int broken;
} MmcmpWalk;

/* A sub-block record (position, size) at, as the library copies it, past
 * the end of the table too. */
static void mmcmp_sub_block(MmcmpWalk *w, uint32_t at, uint32_t *pos, uint32_t *size)
{
    if ((uint64_t)at + MMCMP_SUB_BLOCK > w->readable) {
        w->broken = 1;
        *pos = *size = 0;
        return;
    }
    *pos = unpack_le32(w->data + at);
    *size = unpack_le32(w->data + at + 4);
}

/* One step of work: each code the library decodes, or MMCMP_COPY_PER_STEP
 * bytes it copies as they are (a copy is that much quicker). A packer
 * writes each byte once; past a bound the module only writes the same
 * bytes over and over, for as long as it likes. */
#define MMCMP_COPY_PER_STEP 8

static int mmcmp_step(MmcmpWalk *w, uint64_t n)
{
    w->steps += n;
    if (w->steps > w->max_steps)
        w->broken = 1;
    return !w->broken;
}

/* A block stored as it is. The library reloads the record of the
 * sub-block it has just copied, not the next one's, so from the second on
 * each copies with the record before its own. */
static void mmcmp_stored(MmcmpWalk *w, uint32_t sub_pos, uint32_t count, uint32_t pos,
                         uint32_t size, uint32_t at)
{
    const uint32_t file = w->out_length;
    for (uint32_t i = 0; i < count; i++) {
        if (pos >= file || size >= file || size > file - pos || size > w->length - at)
            return;
        if (!mmcmp_step(w, 1 + (uint64_t)size / MMCMP_COPY_PER_STEP))
            return;
        memcpy(w->out + pos, w->data + at, size);
        at += size;
        mmcmp_sub_block(w, sub_pos + i * MMCMP_SUB_BLOCK, &pos, &size);
        if (w->broken)
            return;
    }
}

/* The codes of one value size: a code of width bits + 1 below its
 * command is a value; from the command up it changes the width, or, when
 * it names the width in use, escapes to the largest values. */
typedef struct MmcmpCodes {
    const uint32_t *commands, *fetch;
    uint32_t width_mask;  /* widths the change leaves */
    uint32_t escape_bits; /* bits of an escaped value below the top */
    uint32_t top;         /* values end below it; it stands for none */
    uint32_t shift;       /* 0: bytes, 1: 16-bit words */
} MmcmpCodes;

static const MmcmpCodes mmcmp_codes8 = {mmcmp_commands8, mmcmp_fetch8, 0x07, 3, 0x100, 0};
static const MmcmpCodes mmcmp_codes16 = {mmcmp_commands16, mmcmp_fetch16, 0x0F, 4, 0x10000, 1};

#define MMCMP_END 0xFFFFFFFFu

/* The next value (c->top for none, MMCMP_END where the codes end the
 * block), changing *bits as the codes say. */
static inline uint32_t mmcmp_value(const MmcmpCodes *c, MmcmpBits *b, uint32_t *bits)
{
    mmcmp_fill(b);
    uint32_t d = mmcmp_take(b, *bits + 1);
    if (d < c->commands[*bits])
        return d;
    uint32_t fetch = c->fetch[*bits];
    uint32_t new_bits = mmcmp_take(b, fetch) + ((d - c->commands[*bits]) << fetch);
    if (new_bits != *bits) {
        *bits = new_bits & c->width_mask;
        return c->top;
    }
    uint32_t all = (1u << c->escape_bits) - 1;
    d = mmcmp_take(b, c->escape_bits);
    if (d != all)
        return c->top - all - 1 + d;
    return mmcmp_take(b, 1) ? MMCMP_END : c->top - 1;
}

/* A block of coded values over its sub-blocks. Bytes are looked up in the
 * table at the block's data (at); words are signed, stored with the top bit
 * flipped unless absolute. Either may be deltas. */
static void mmcmp_coded(MmcmpWalk *w, const MmcmpCodes *c, uint32_t sub_pos, uint32_t count,
                        uint32_t flags, uint32_t bits, MmcmpBits *b, uint32_t pos, uint32_t size,
                        uint32_t at)
{
    const uint32_t file = w->out_length;
    uint32_t out_at = pos, out_size = size >> c->shift, n_out = 0;
    uint32_t old = 0;
    uint32_t sub = 0;
    while (sub < count) {
        if (!mmcmp_step(w, 1))
            return;
        uint32_t value = mmcmp_value(c, b, &bits);
        if (value == MMCMP_END)
            return;
        /* A sub-block outside the output is passed over. */
        if (pos >= file || size >= file || size > file - pos)
            n_out = out_size;
        if (value < c->top && n_out < out_size) {
            if (!c->shift) {
                if (at < w->length - value) {
                    uint32_t n = w->data[at + value];
                    if (flags & MMCMP_DELTA) {
                        n += old;
                        old = n;
                    }
                    w->out[out_at + n_out++] = (uint8_t)n;
                }
            } else {
                value = (value & 1) ? (uint32_t)0 - ((value + 1) >> 1) : value >> 1;
                if (flags & MMCMP_DELTA) {
                    value += old;
                    old = value;
                } else if (!(flags & MMCMP_ABS16)) {
                    value ^= 0x8000;
                }
                uint8_t *to = w->out + out_at + 2 * (uint64_t)n_out++;
                to[0] = (uint8_t)value;
                to[1] = (uint8_t)(value >> 8);
            }
        }
        if (n_out >= out_size) {
            sub++;
            mmcmp_sub_block(w, sub_pos + sub * MMCMP_SUB_BLOCK, &pos, &size);
            if (w->broken)
                return;
            n_out = 0;
            out_size = size >> c->shift;
            if (pos >= file || out_size << c->shift > file)
                return;
            out_at = pos;
        }
    }
}

/* The block at the table's index; 0 where the library stops, with
 * *format_error set where it gives up on the whole file. */
static int mmcmp_block(MmcmpWalk *w, uint32_t at, int *format_error)
{
    const uint32_t n = w->length;
    if (at >= n - MMCMP_BLOCK_HEADER)
        return 0;
    /* The library copies the header and the first sub-block record. */
    if ((uint64_t)at + MMCMP_BLOCK_HEADER + MMCMP_SUB_BLOCK > w->readable) {
        w->broken = 1;
        return 0;
    }
    const uint8_t *h = w->data + at;
    uint32_t packed_size = unpack_le32(h + 4);
    uint32_t sub_blocks = unpack_le16(h + 12);
    uint32_t flags = unpack_le16(h + 14);
    uint32_t table_entries = unpack_le16(h + 16);
    uint32_t bits = unpack_le16(h + 18);
    uint32_t pos = unpack_le32(h + 20);
    uint32_t size = unpack_le32(h + 24);
    if (at + MMCMP_BLOCK_HEADER + sub_blocks * MMCMP_SUB_BLOCK >= n)
        return 0;
    uint32_t sub_pos = at + MMCMP_BLOCK_HEADER;
    at += MMCMP_BLOCK_HEADER + sub_blocks * MMCMP_SUB_BLOCK;
    if (!mmcmp_step(w, 1))
        return 0;

    if (!(flags & MMCMP_COMP)) {
        mmcmp_stored(w, sub_pos, sub_blocks, pos, size, at);
        return !w->broken;
    }
    int wide = (flags & MMCMP_16BIT) && bits < 16;
    if (!wide && bits >= 8) {
        *format_error = 1;
        return 0;
    }
    if (wide ? (size >> 1) * 2 > w->out_length - pos : size > w->out_length - pos)
        return 0;
    if (pos > n - at)
        return 0;
    /* The library ends the bits at the packed size, cut at the file's end.
     * Its pointer to that end stays inside the padded input, or it may
     * wrap around a 32-bit address space, where the cut depends on where
     * the input lies. */
    uint64_t end = (uint64_t)at + packed_size;
    if (end > w->readable) {
        w->broken = 1;
        return 0;
    }
    MmcmpBits b = {w->data, (uint64_t)at + table_entries, end < n ? end : n, 0, 0};
    mmcmp_coded(w, wide ? &mmcmp_codes16 : &mmcmp_codes8, sub_pos, sub_blocks, flags, bits, &b,
                pos, size, at);
    return !w->broken;
}

static int mmcmp_unpack(const uint8_t *data, uint32_t length, uint32_t padding, uint8_t *out,
                        uint32_t out_length)
{
    MmcmpWalk walk = {data, length, (uint64_t)length + padding, out, out_length, 0, 0, 0};
    /* What a packer needs: a code for each output byte, each written once;
     * width changes for a quarter of them at most (each costs the packer
     * bits, and it changes width far less often); a step per block
     * header and per few bytes it stores. The work no longer grows with
     * the input: the largest module the library unpacks, 128 MB, is
     * unpacked here and again in the library in some two seconds. */
    walk.max_steps = (uint64_t)out_length + out_length / 4 + (1u << 20);
    uint32_t blocks = unpack_le16(data + 12);
    uint32_t table = unpack_le32(data + 18);
    for (uint32_t i = 0; i < blocks; i++) {
        int format_error = 0;
        if (!mmcmp_block(&walk, unpack_le32(data + table + 4 * i), &format_error)) {
            if (format_error)
                return MUSIC_UNPACK_NOT_PACKED;
            break;
        }
    }
    return walk.broken ? MUSIC_UNPACK_BROKEN : MUSIC_UNPACK_DONE;
}

int music_unpack(const uint8_t *data, uint32_t length, uint32_t padding, uint8_t *out)
{
    uint32_t out_length = 0;
    switch (music_packed_format(data, length, &out_length)) {
    case MUSIC_PACKED_PP20:
        pp20_unpack(data + 4, length - 4, out, out_length);
        return MUSIC_UNPACK_DONE;
    case MUSIC_PACKED_MMCMP:
        return mmcmp_unpack(data, length, padding, out, out_length);
    default:
        return MUSIC_UNPACK_NOT_PACKED;
    }
}
