/* What the music library's AMS loaders (Extreme's Tracker, then Velvet
 * Studio's AMS 2) take in memory for a module: the headers are read as
 * they read them, and each pattern, name table, comment, instrument and
 * sample they allocate is added. Packed samples are allocated at their
 * stated length whatever data follows, with a scratch block as large
 * while they are unpacked. */
#include <string.h>

#include "music_walk.h"

#define AMS_MIN_FILE 1024
#define AMS_FILE_HEADER 18
#define AMS_SAMPLE_HEADER 17
#define AMS_NAME 32
#define AMS2_SONG_HEADER 15
#define AMS2_INSTRUMENT 121
#define AMS2_SAMPLE 20
#define AMS2_CHANNELS 32
#define AMS_MAX_CHANNEL_NAME 20
#define AMS_PATTERN_NAME 32

/* A sample through the library's reader; a packed one also unpacks
 * through a scratch block of its unpacked size. The block is freed again,
 * but the next sample's scratch seldom lands on the same pages, and the
 * heap keeps what it was given back: each is counted as kept. */
static uint32_t ams_sample(ModuleWalk *w, uint32_t length, uint32_t format, uint32_t at,
                           uint32_t left)
{
    uint32_t used = walk_read_sample(w, length, format, at, left);
    if ((format == WALK_RS_AMS8 || format == WALK_RS_AMS16) && (int32_t)length >= 4 && left > 9) {
        uint32_t unpacked = length > WALK_MAX_SAMPLE_LENGTH ? WALK_MAX_SAMPLE_LENGTH : length;
        if (format == WALK_RS_AMS16)
            unpacked <<= 1;
        walk_allocate(w, unpacked);
        /* The packed size, added to the 9 header bytes in 32 bits: where
         * that wraps below 9, the unpacker's input length wraps too and it
         * reads on until it has filled the sample, 3 bytes a byte at most. */
        uint32_t packed = 9 + walk_le32(w, at + 4);
        if (packed > left)
            packed = left;
        uint32_t input = packed - 9;
        if (input > left - 9) {
            uint64_t most = 3 * (uint64_t)unpacked + 3;
            walk_touch(w, at + 9, input < most ? input : most);
        }
    }
    return used;
}

/* SetPatternName: the name table grows to hold pattern p, the old table
 * freed once copied. */
static void ams_pattern_name(ModuleWalk *w, uint32_t p, uint32_t *names)
{
    if (p < *names)
        return;
    if (*names)
        walk_allocate_freed(w, (uint64_t)*names * AMS_PATTERN_NAME);
    *names = p + 1;
}

static int walk_ams2(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (walk_le32(w, 0) != 0x68534d41u || walk_le16(w, 4) != 0x7264 || walk_byte(w, 6) != 0x1a ||
        walk_byte(w, 7) > 30)
        return WALK_NOT_TAKEN;
    uint32_t pos = walk_byte(w, 7) + 8;
    uint32_t version = walk_le16(w, pos);
    uint32_t instruments = walk_byte(w, pos + 2);
    uint32_t patterns = walk_le16(w, pos + 3);
    uint32_t orders = walk_le16(w, pos + 5);
    if ((version & 0xff00) != 0x0200 || !instruments || instruments >= WALK_MAX_INSTRUMENTS ||
        !patterns || !orders)
        return WALK_NOT_TAKEN;
    pos += AMS2_SONG_HEADER;
    uint32_t samples = 0;
    uint32_t length[WALK_MAX_SAMPLES];
    uint8_t packing[WALK_MAX_SAMPLES], wide[WALK_MAX_SAMPLES];
    memset(wide, 0, sizeof wide);
    memset(length, 0, sizeof length);
    memset(packing, 0, sizeof packing);
    for (uint32_t i = 1; i <= instruments; i++) {
        pos += walk_byte(w, pos) + 1;
        uint32_t instrument = pos;
        pos += AMS2_INSTRUMENT;
        if (pos + 1024 >= n || w->outside)
            return w->outside ? WALK_BROKEN : WALK_TAKEN;
        for (int e = 0; e < 3; e++)
            pos += 5 + walk_byte(w, pos + 4) * 3;
        walk_allocate(w, WALK_INSTRUMENT_BYTES);
        uint32_t count = walk_byte(w, instrument);
        uint8_t map[16];
        memset(map, 0, sizeof map);
        for (uint32_t k = 0; k < count; k++) {
            if (k >= 16 || samples + 1 >= WALK_MAX_SAMPLES)
                break;
            map[k] = (uint8_t)++samples;
        }
        /* The fade-out and envelope flags. */
        walk_byte(w, pos + 3);
        pos += 5;
        for (uint32_t k = 0; k < count && !w->outside; k++) {
            uint32_t slot = k < 16 ? map[k] : 0;
            uint32_t name = walk_byte(w, pos);
            if (slot && name && name <= 22)
                walk_touch(w, pos + 1, name);
            pos += name + 1;
            if (slot) {
                walk_touch(w, pos, AMS2_SAMPLE);
                length[slot] = walk_le32(w, pos);
                packing[slot] = (uint8_t)walk_byte(w, pos + 19);
                if (packing[slot] & 0x04)
                    wide[slot] = 1;
            }
            pos += AMS2_SAMPLE;
        }
        if (w->outside)
            return WALK_BROKEN;
    }
    if (pos + 256 >= n)
        return WALK_TAKEN;
    uint32_t composer = walk_byte(w, pos);
    if (composer)
        walk_allocate(w, composer + 1);
    pos += composer + 1;
    for (uint32_t c = 0; c < AMS2_CHANNELS; c++) {
        uint32_t name = walk_byte(w, pos);
        pos += name + 1;
        if (pos + name + 256 >= n)
            return w->outside ? WALK_BROKEN : WALK_TAKEN;
    }
    pos += walk_le32(w, pos);
    if (pos + 256 >= n)
        return w->outside ? WALK_BROKEN : WALK_TAKEN;
    for (uint32_t i = 0; i < WALK_MAX_ORDERS; i++) {
        if (pos + 2 >= n)
            return w->outside ? WALK_BROKEN : WALK_TAKEN;
        if (i < orders)
            pos += 2;
    }
    uint32_t names = 0;
    int ended = 0;
    for (uint32_t p = 0; p < patterns && !w->outside; p++) {
        /* The loader returns here, its samples unread. */
        if (pos + 8 >= n) {
            ended = 1;
            break;
        }
        uint32_t packed = walk_le32(w, pos);
        uint32_t rows = 1 + walk_byte(w, pos + 4);
        uint32_t name = walk_byte(w, pos + 6);
        pos += 4;
        if (p < WALK_MAX_PATTERNS && packed < n - pos && rows >= 8) {
            if (name && name < AMS_PATTERN_NAME) {
                walk_touch(w, pos + 3, name);
                if (walk_byte(w, pos + 3))
                    ams_pattern_name(w, p, &names);
            }
            walk_allocate(w, (uint64_t)rows * AMS2_CHANNELS * WALK_PATTERN_CELL_BYTES);
            /* Its cells: a command chain runs on while bytes have their top
             * bit set, past the pattern's packed length if need be. */
            uint32_t at = 3 + name, row = 0;
            while (at < packed && row < rows && !w->outside) {
                uint32_t first = walk_byte(w, pos + at++);
                if (!(first & 0x40)) {
                    uint32_t second = walk_byte(w, pos + at++);
                    at++;
                    while ((second & 0x80) && !w->outside) {
                        second = walk_byte(w, pos + at++);
                        if (!(second & 0x40))
                            at++;
                    }
                    walk_touch(w, pos + at - 1, 1);
                }
                if (first & 0x80)
                    row++;
            }
        }
        pos += packed;
    }
    if (names)
        walk_allocate(w, (uint64_t)names * AMS_PATTERN_NAME);
    if (w->outside)
        return WALK_BROKEN;
    if (ended)
        return WALK_TAKEN;
    for (uint32_t s = 1; s <= samples; s++) {
        if (!length[s])
            continue;
        if (pos >= n - 9)
            break;
        uint32_t format;
        if (packing[s] & 0x03)
            format = wide[s] ? WALK_RS_AMS16 : WALK_RS_AMS8;
        else
            format = wide[s] ? WALK_RS_PCM16S : WALK_RS_PCM8S;
        pos += ams_sample(w, length[s], format, pos, n - pos);
    }
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}

int walk_ams(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < AMS_MIN_FILE)
        return WALK_NOT_TAKEN;
    uint32_t samples = walk_byte(w, 10);
    uint32_t patterns = walk_le16(w, 11);
    uint32_t orders = walk_le16(w, 13);
    if (walk_byte(w, 8) != 0x01 || memcmp(w->data, "Extreme", 7) != 0 || !patterns || !orders ||
        !samples || samples >= WALK_MAX_SAMPLES || patterns > WALK_MAX_PATTERNS ||
        orders > WALK_MAX_ORDERS)
        return walk_ams2(w);
    uint32_t pos = AMS_FILE_HEADER + walk_le16(w, 16);
    if (pos + samples * AMS_SAMPLE_HEADER + 256 >= n)
        return WALK_NOT_TAKEN;
    uint32_t channels = (walk_byte(w, 9) & 0x1f) + 1;
    uint32_t length[WALK_MAX_SAMPLES];
    uint8_t wide[WALK_MAX_SAMPLES];
    for (uint32_t s = 1; s <= samples; s++, pos += AMS_SAMPLE_HEADER) {
        length[s] = walk_le32(w, pos);
        wide[s] = (walk_byte(w, pos + 16) & 0x80) != 0;
    }
    uint32_t skip = walk_byte(w, pos++);
    if (pos + skip + 1 >= n)
        return WALK_TAKEN;
    pos += skip;
    for (uint32_t s = 1; s <= samples; s++) {
        if (pos + AMS_NAME >= n)
            return WALK_TAKEN;
        pos += walk_byte(w, pos) + 1;
    }
    for (uint32_t c = 0; c < channels; c++) {
        if (pos + AMS_NAME >= n)
            return WALK_TAKEN;
        pos += walk_byte(w, pos) + 1;
    }
    walk_allocate(w, (uint64_t)patterns * AMS_PATTERN_NAME);
    for (uint32_t p = 0; p < patterns; p++) {
        if (pos + AMS_NAME >= n)
            return WALK_TAKEN;
        pos += walk_byte(w, pos) + 1;
    }
    uint32_t comment = walk_le16(w, pos);
    pos += 2;
    if (pos + comment >= n)
        return w->outside ? WALK_BROKEN : WALK_TAKEN;
    if (comment) {
        walk_allocate(w, comment + 1);
        pos += comment;
    }
    /* The order list, read whole wherever the file ends. */
    walk_touch(w, pos, 2 * orders);
    pos += 2 * orders;
    for (uint32_t p = 0; p < patterns && !w->outside; p++) {
        if (pos + 4 >= n)
            return WALK_TAKEN;
        uint32_t len = walk_le32(w, pos);
        pos += 4;
        if (len >= n || pos + len > n)
            return WALK_TAKEN;
        /* Its cells are read a couple of bytes past len at most. */
        walk_allocate(w, (uint64_t)64 * channels * WALK_PATTERN_CELL_BYTES);
        pos += len;
    }
    for (uint32_t s = 1; s <= samples && !w->outside; s++) {
        if (!length[s])
            continue;
        if (pos >= n - 9)
            break;
        pos += ams_sample(w, length[s], wide[s] ? WALK_RS_AMS16 : WALK_RS_AMS8, pos, n - pos);
    }
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
