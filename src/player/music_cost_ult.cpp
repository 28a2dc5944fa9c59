/* What the music library's ULT loader takes in memory for a module: a
 * comment, every pattern it states at once (64 rows), then the samples at
 * their stated lengths, which a 16-bit sample takes twice over. */
#include <string.h>

#include "music_walk.h"

#define ULT_MIN_FILE 0x100
#define ULT_HEADER 48
#define ULT_16BIT 0x04

int walk_ult(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < ULT_MIN_FILE || memcmp(w->data, "MAS_UTrack_V00", 14) != 0)
        return WALK_NOT_TAKEN;
    /* The version digit, compared as the loader's plain char. */
    int version = (int)(int8_t)w->data[14];
    uint32_t p = ULT_HEADER;
    uint32_t lines = walk_byte(w, 47);
    if (lines && p + lines * 32 < n) {
        walk_allocate(w, lines * 33 + 1);
        p += lines * 32;
    }
    if (p >= n)
        return w->outside ? WALK_BROKEN : WALK_TAKEN;
    uint32_t count = walk_byte(w, p++);
    uint32_t samples = count >= WALK_MAX_SAMPLES ? WALK_MAX_SAMPLES - 1 : count;
    uint32_t header = version >= '4' ? 66 : 64;
    if (p + count * header + 256 + 2 > n)
        return w->outside ? WALK_BROKEN : WALK_TAKEN;
    uint32_t length[WALK_MAX_SAMPLES];
    int bits16[WALK_MAX_SAMPLES];
    for (uint32_t s = 0; s < samples; s++) {
        uint32_t at = p + s * header;
        length[s] = walk_le32(w, at + 56) - walk_le32(w, at + 52);
        bits16[s] = (walk_byte(w, at + 61) & ULT_16BIT) != 0;
    }
    p += count * header + 256;
    uint32_t channels = walk_byte(w, p) + 1;
    uint32_t patterns = walk_byte(w, p + 1) + 1;
    p += 2;
    if (channels > 32)
        channels = 32;
    if (version >= '3') {
        if (p + channels > n)
            return w->outside ? WALK_BROKEN : WALK_TAKEN;
        p += channels;
    }
    for (uint32_t i = 0; i < patterns && i < WALK_MAX_PATTERNS; i++)
        walk_allocate(w, 64 * channels * WALK_PATTERN_CELL_BYTES);
    /* The tracks: one run of 64 rows per channel and pattern, each event
     * 5 bytes or 7 when it repeats. */
    for (uint32_t c = 0; c < channels; c++)
        for (uint32_t i = 0; i < patterns; i++) {
            uint32_t row = 0;
            while (row < 64) {
                if (p + 6 > n)
                    return w->outside ? WALK_BROKEN : WALK_TAKEN;
                uint32_t repeat = 1;
                if (walk_byte(w, p) == 0xfc) {
                    repeat = walk_byte(w, p + 1);
                    p += 2;
                }
                p += 5;
                /* A count of 0 moves no row on. */
                row += repeat;
            }
        }
    for (uint32_t s = 0; s < samples; s++) {
        if (!length[s])
            continue;
        if (p >= n)
            break;
        uint32_t format = bits16[s] ? WALK_RS_PCM16S : WALK_RS_PCM8S;
        uint32_t used = walk_read_sample(w, length[s], format, p, n - p);
        walk_touch(w, p, used);
        p += used;
    }
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
