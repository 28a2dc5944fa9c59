/* What the music library's Scream Tracker 3 loader takes in memory for a
 * module. Sample data lies where each sample header's pointer says, in
 * 16-byte paragraphs, and is allocated at the length the header states
 * whatever the file holds there; only a pointer that repeats an earlier
 * one is skipped. The walk reads the headers as that loader does and adds
 * each pattern and sample it allocates. */
#include "music_walk.h"

/* The loader's layout and limits (libmodplug 0.8.9, load_s3m.cpp). */
#define S3M_FILE_HEADER 0x60
#define S3M_SAMPLE_HEADER 0x50
#define S3M_MIN_FILE (S3M_FILE_HEADER + S3M_SAMPLE_HEADER + 64) /* must be passed */
#define S3M_SIGNATURE 0x4d524353u                               /* "SCRM" */
#define S3M_CHANNELS 32
#define S3M_PANNING_PRESENT 252
#define S3M_ROWS 64

int walk_s3m(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n <= S3M_MIN_FILE || walk_le32(w, 44) != S3M_SIGNATURE)
        return WALK_NOT_TAKEN;
    uint32_t orders = walk_le16(w, 32);
    uint32_t nins = walk_le16(w, 34);
    uint32_t npat = walk_le16(w, 36);
    uint32_t version = walk_le16(w, 42);
    uint32_t panning = walk_byte(w, 53);
    uint32_t channels = 4;
    for (uint32_t c = 0; c < S3M_CHANNELS; c++)
        if (walk_byte(w, 64 + c) != 0xff)
            channels = c + 1;
    if (channels < 4)
        channels = 4;

    /* The order list, a pad byte after an odd one, then the pointers. */
    if (orders < 1)
        orders = 1;
    if (orders > WALK_MAX_ORDERS)
        orders = WALK_MAX_ORDERS;
    uint32_t pos = S3M_FILE_HEADER;
    walk_touch(w, pos, orders);
    pos += orders;
    if ((orders & 1) && walk_byte(w, pos) == 0xff)
        pos++;
    uint32_t samples = nins < WALK_MAX_SAMPLES ? nins : WALK_MAX_SAMPLES - 1;
    uint32_t patterns = npat < WALK_MAX_PATTERNS ? npat : WALK_MAX_PATTERNS;
    if (nins + npat > 256)
        return WALK_NOT_TAKEN;
    uint32_t ptr[256] = {0};
    if (nins + npat) {
        for (uint32_t j = 0; j < nins + npat; j++)
            ptr[j] = walk_le16(w, pos + 2 * j);
        pos += 2 * (nins + npat);
        if (panning == S3M_PANNING_PRESENT)
            walk_touch(w, pos, S3M_CHANNELS);
    }

    /* Sample headers: a PCM sample ("SCRS", type 1) keeps its length,
     * bounded as the loader bounds it, and its data pointer unless that
     * lies past the end or repeats an earlier one. */
    uint32_t length[WALK_MAX_SAMPLES] = {0};
    uint32_t at[WALK_MAX_SAMPLES] = {0};
    uint32_t flags[WALK_MAX_SAMPLES] = {0};
    uint32_t pack[WALK_MAX_SAMPLES] = {0};
    for (uint32_t s = 1; s <= samples; s++) {
        uint32_t header = ptr[s - 1] * 16;
        if (!header || header + S3M_SAMPLE_HEADER > n)
            continue;
        flags[s] = walk_byte(w, header + 31);
        pack[s] = walk_byte(w, header + 30);
        if (walk_byte(w, header) != 1 || walk_byte(w, header + 78) != 'R' ||
            walk_byte(w, header + 79) != 'S')
            continue;
        uint32_t stated = walk_le32(w, header + 16);
        length[s] = stated > WALK_MAX_SAMPLE_LENGTH ? WALK_MAX_SAMPLE_LENGTH
                    : stated < 4                    ? 0
                                                    : stated;
        at[s] = (walk_byte(w, header + 13) << 20) + (walk_le16(w, header + 14) << 4);
        if (at[s] > n) {
            at[s] = 0;
        } else if (at[s]) {
            for (uint32_t z = 0; z < s; z++)
                if (at[s] == at[z])
                    at[s] = 0;
        }
    }

    /* Patterns: allocated only when their packed data fits the file; the
     * unpacking reads no further than 5 bytes past it. */
    for (uint32_t p = 0; p < patterns; p++) {
        uint32_t header = ptr[nins + p] << 4;
        if (header + 0x40 > n)
            continue;
        uint32_t packed = walk_le16(w, header);
        header += 2;
        if (!packed || header + packed > n - 6)
            continue;
        walk_allocate(w, (uint64_t)S3M_ROWS * channels * WALK_PATTERN_CELL_BYTES);
    }

    /* Sample data: unsigned unless the module says version 1; 16-bit and
     * stereo (left then right) by their flags; ADPCM when packed so. */
    for (uint32_t s = 1; s <= samples; s++) {
        if (!length[s] || !at[s])
            continue;
        uint32_t format = version == 1 ? WALK_RS_PCM8S : WALK_RS_PCM8U;
        if (flags[s] & 4)
            format += 5;
        if (flags[s] & 2)
            format |= 0x08;
        if (pack[s] == 4)
            format = WALK_RS_ADPCM4;
        if (at[s] < n)
            walk_read_sample(w, length[s], format, at[s], n - at[s]);
    }
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
