/* What the music library's XM loader takes in memory for a module. The
 * loader allocates each sample at the length its header states, whatever
 * data follows, and its offsets wrap in 32 bits, so a file of a few
 * kilobytes can ask for gigabytes: the walk below reads the headers
 * exactly as that loader does, with its types, and adds up every block it
 * would allocate. */
#include <string.h>

#include "music_walk.h"

/* The library's own limits and record sizes (libmodplug 0.8.9). */
#define XM_MIN_FILE 0x200
#define XM_MAX_ORDERS 256
#define XM_MAX_CHANNELS 64
#define XM_MAX_PATTERNS 240
#define XM_MAX_INSTRUMENTS 240
#define XM_MAX_SAMPLE_LENGTH 16000000u
#define XM_PATTERN_CELL_BYTES 6
#define XM_INSTRUMENT_BYTES 632
#define XM_INSTRUMENT_HEADER 29
#define XM_SAMPLE_HEADER 234
#define XM_SAMPLE_STRUCT 40
#define XM_MAX_SAMPLES 240
#define XM_COMMENT_MAX 16384
#define XM_MIDI_SETUP 4896
#define XM_PATTERN_NAMES_MAX (240 * 32)
#define XM_MAX_PLUGINS 8
#define XM_PLUGIN_INFO 128


/* The library's pattern table: with more than it holds, the patterns the
 * order list plays come first; the others keep places while there are any. */
static void xm_pattern_map(ModuleWalk *w, uint32_t patterns, uint32_t orders, uint8_t *map)
{
    if (patterns <= XM_MAX_PATTERNS) {
        for (uint32_t i = 0; i < 256; i++)
            map[i] = (uint8_t)i;
        return;
    }
    uint8_t used[256];
    memset(used, 0, sizeof used);
    for (uint32_t i = 0; i < orders; i++) {
        uint32_t order = walk_byte(w, 80 + i);
        if (order < patterns)
            used[order] = 1;
    }
    uint32_t j = 0;
    for (uint32_t i = 0; i < 256; i++)
        if (used[i])
            map[i] = (uint8_t)j++;
    for (uint32_t i = 0; i < 256; i++)
        if (!used[i]) {
            map[i] = j < XM_MAX_PATTERNS ? (uint8_t)j : 0xfe;
            j++;
        }
}

/* The patterns from pos; returns 0 where the loader stops reading. */
static int xm_walk_patterns(ModuleWalk *w, uint32_t *pos, uint32_t patterns, uint32_t channels,
                            const uint8_t *map)
{
    uint32_t p = *pos;
    const uint32_t n = w->length;
    for (uint32_t ipat = 0; ipat < patterns && !w->outside; ipat++) {
        uint32_t size = walk_le32(w, p);
        /* The loader steps byte by byte to a plausible header. */
        while ((uint32_t)(p + size) >= n || (size & 0xffffff00u)) {
            if ((uint32_t)(p + 4) >= n || w->outside)
                break;
            p++;
            size = walk_le32(w, p);
        }
        if ((uint32_t)(p + 9) > n)
            return 0;
        uint32_t rows = walk_le16(w, p + 5);
        if (!rows || rows > 256)
            rows = 64;
        uint32_t packed = walk_le16(w, p + 7);
        if ((uint32_t)(p + size + 4) > n)
            return 0;
        p += size;
        if ((uint32_t)(p + packed + 4) > n)
            return 0;
        if (map[ipat] < XM_MAX_PATTERNS) {
            walk_allocate(w, (uint64_t)rows * channels * XM_PATTERN_CELL_BYTES);
            if (!packed)
                continue;
        }
        /* Its cells are read from p on, past packed by a few bytes at most. */
        if ((uint64_t)p + packed + 5 > w->readable)
            w->outside = 1;
        p += packed;
    }
    *pos = p;
    return !w->outside;
}

/* What the library's sample reader allocates for a sample of length
 * (already halved for 16 bits and stereo) read with these flags from the
 * left bytes after its start. It frees the block again at once when it
 * finds fewer bytes than its format reads, so such blocks count once, at
 * the largest of them. */
static void xm_sample_block(ModuleWalk *w, uint32_t length, int bits16, int stereo, int adpcm,
                            uint32_t left)
{
    if ((int32_t)length < 4)
        return;
    if (length > XM_MAX_SAMPLE_LENGTH)
        length = XM_MAX_SAMPLE_LENGTH;
    uint32_t mem = length + 6;
    if (bits16)
        mem *= 2;
    if (stereo)
        mem *= 2;
    uint64_t block = (uint64_t)((mem + 39) & ~7u) + WALK_HEAP_BLOCK_OVERHEAD;
    uint32_t read = adpcm ? (length + 1) / 2 : bits16 && !stereo ? length * 2 : length;
    if (read <= left)
        w->bytes += block;
    else if (block > w->largest_freed)
        w->largest_freed = block;
}

/* One instrument at pos; returns 0 where the loader stops reading. */
static int xm_walk_instrument(ModuleWalk *w, uint32_t *pos, uint32_t *sample_count,
                              int *too_many)
{
    const uint32_t n = w->length;
    uint32_t p = *pos;
    if ((uint32_t)(p + XM_INSTRUMENT_HEADER) >= n)
        return 0;
    uint32_t header_size = walk_le32(w, p);
    if ((uint32_t)(p + header_size) > n)
        return 0;
    walk_allocate(w, XM_INSTRUMENT_BYTES);
    uint32_t samples = walk_byte(w, p + 27);
    if (samples == 0) {
        *pos = p + (header_size ? header_size : XM_INSTRUMENT_HEADER);
        return !w->outside;
    }
    if ((uint32_t)(p + XM_SAMPLE_HEADER) > n)
        return 0;
    uint32_t sample_header_size = walk_le32(w, p + XM_INSTRUMENT_HEADER);
    /* The whole sample header is copied, past the end if need be. */
    walk_byte(w, p + XM_INSTRUMENT_HEADER + XM_SAMPLE_HEADER - 1);
    p += header_size;
    if (samples > 32)
        return 0;
    /* Past the library's table it reuses the places of samples it finds
     * unplayed in the patterns, and reads the offsets differently: a module
     * that gets there is not walked. */
    *sample_count += samples;
    if (*sample_count >= XM_MAX_SAMPLES) {
        *too_many = 1;
        return 0;
    }

    uint32_t stored[32];
    int bits16[32], stereo[32], adpcm[32];
    uint32_t length[32];
    for (uint32_t s = 0; s < samples; s++) {
        if ((uint32_t)(p + XM_SAMPLE_STRUCT) > n || (uint32_t)(p + sample_header_size) > n)
            return 0;
        uint32_t samplen = walk_le32(w, p);
        uint32_t type = walk_byte(w, p + 14);
        uint32_t reserved = walk_byte(w, p + 17);
        walk_byte(w, p + XM_SAMPLE_STRUCT - 1);
        p += sample_header_size;
        bits16[s] = (type & 0x10) != 0;
        stereo[s] = (type & 0x20) != 0;
        stored[s] = samplen;
        if (bits16[s])
            samplen >>= 1;
        if (stereo[s])
            samplen >>= 1;
        length[s] = samplen > XM_MAX_SAMPLE_LENGTH ? XM_MAX_SAMPLE_LENGTH : samplen;
        adpcm[s] = reserved == 0xad && !(type & 0x30);
        if (adpcm[s])
            stored[s] = (stored[s] + 1) / 2 + 16;
    }
    /* Each sample whose data starts inside the file is allocated at its
     * stated length; the offset moves on by its stated size, in 32 bits. */
    for (uint32_t s = 0; s < samples; s++) {
        if (stored[s] && p < n)
            xm_sample_block(w, length[s], bits16[s] && !adpcm[s], stereo[s] && !adpcm[s],
                            adpcm[s], n - p);
        p += stored[s];
        if (p >= n)
            break;
    }
    *pos = p;
    return !w->outside;
}

/* Mix plugin chunks from p, the last thing the loader reads: each "FXnn"
 * chunk of one of the 8 plugins copies its data. */
static void xm_walk_plugins(ModuleWalk *w, uint32_t p, uint32_t left)
{
    uint32_t at = 0;
    while (at + 8 < left && !w->outside) {
        uint32_t size = walk_le32(w, p + at + 4);
        if (size > left - at - 8)
            return;
        if (walk_le32(w, p + at) != 0x58464843u) {
            uint32_t f = walk_byte(w, p + at), x = walk_byte(w, p + at + 1);
            uint32_t tens = walk_byte(w, p + at + 2), ones = walk_byte(w, p + at + 3);
            if (f != 'F' || x != 'X' || tens < '0' || ones < '0')
                return;
            uint32_t plugin = (tens - '0') * 10 + (ones - '0');
            if (plugin < XM_MAX_PLUGINS && size >= XM_PLUGIN_INFO + 4) {
                uint32_t extra = walk_le32(w, p + at + 8 + XM_PLUGIN_INFO);
                if (extra && extra <= size - XM_PLUGIN_INFO - 4)
                    walk_allocate(w, extra);
            }
        }
        at += size + 8;
    }
}

/* The chunks after the instruments: a comment, the MIDI set-up, pattern
 * and channel names, then mix plugins. */
static void xm_walk_trailer(ModuleWalk *w, uint32_t p)
{
    const uint32_t n = w->length;
    static const uint32_t chunk_ids[4] = {0x74786574u, 0x4944494du, 0x4d414e50u, 0x4d414e43u};
    for (int c = 0; c < 4; c++) {
        if ((uint32_t)(p + 8) >= n)
            return;
        if (walk_le32(w, p) != chunk_ids[c])
            continue;
        uint32_t len = walk_le32(w, p + 4);
        p += 8;
        if (c == 1 && len == XM_MIDI_SETUP) {
            /* Copied whole, wherever the file ends; the offset stays. */
            walk_byte(w, p + XM_MIDI_SETUP - 1);
        } else if (c == 0 && (uint32_t)(p + len) <= n && len < XM_COMMENT_MAX) {
            walk_allocate(w, (uint64_t)len + 1);
            p += len;
        } else if (c == 2 && (uint32_t)(p + len) <= n && len <= XM_PATTERN_NAMES_MAX &&
                   len >= 32) {
            walk_allocate(w, len);
            p += len;
        } else if (c == 3 && (uint32_t)(p + len) <= n && len <= 64 * 20) {
            p += len;
        }
    }
    if ((uint32_t)(p + 8) >= n || w->outside)
        return;
    xm_walk_plugins(w, p, n - p);
}

int walk_xm(ModuleWalk *w)
{
    const uint32_t length = w->length;
    int too_many = 0;
    /* The loader's own tests; past them it takes the file as XM. */
    if (length < XM_MIN_FILE || memcmp(w->data, "Extended Module:", 16) != 0)
        return WALK_NOT_TAKEN;
    uint32_t header_size = walk_le32(w, 60);
    uint32_t orders = walk_le16(w, 64);
    uint32_t channels = walk_le16(w, 68);
    uint32_t patterns = walk_le16(w, 70);
    uint32_t instruments = walk_le16(w, 72);
    if (!header_size || header_size > length - 60)
        return WALK_NOT_TAKEN;
    if (!orders || orders > XM_MAX_ORDERS)
        return WALK_NOT_TAKEN;
    if (!channels || channels > XM_MAX_CHANNELS)
        return WALK_NOT_TAKEN;
    if (patterns > 256)
        patterns = 256;
    if (instruments >= XM_MAX_INSTRUMENTS)
        instruments = XM_MAX_INSTRUMENTS - 1;
    uint8_t map[256];
    xm_pattern_map(w, patterns, orders, map);

    uint32_t p = header_size + 60;
    if (p + 8 < length && xm_walk_patterns(w, &p, patterns, channels, map)) {
        /* The loader skips anything that does not look like an instrument
         * header. */
        while ((uint32_t)(p + 4) < length && !w->outside && walk_le32(w, p) >= 0x300)
            p++;
        int reading = 1;
        uint32_t sample_count = 0;
        for (uint32_t i = 1; i <= instruments && reading; i++)
            reading = xm_walk_instrument(w, &p, &sample_count, &too_many);
        if (reading)
            xm_walk_trailer(w, p);
    }
    if (w->outside)
        return WALK_BROKEN;
    return too_many ? WALK_UNBOUNDED : WALK_TAKEN;
}

