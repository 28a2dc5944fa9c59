/* What the music library's MTM loader takes in memory for a module: its
 * header is checked whole against the file's length, then come 64-row
 * patterns, a comment and the samples at their stated lengths. */
#include <string.h>

#include "music_walk.h"

#define MTM_MIN_FILE 0x100
#define MTM_HEADER 66
#define MTM_SAMPLE_HEADER 37
#define MTM_ORDERS 128
#define MTM_TRACK 192
#define MTM_SEQUENCE 64

int walk_mtm(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < MTM_MIN_FILE || memcmp(w->data, "MTM", 3) != 0)
        return WALK_NOT_TAKEN;
    uint32_t tracks = walk_le16(w, 24);
    uint32_t last_pattern = walk_byte(w, 26);
    uint32_t comment = walk_le16(w, 28);
    uint32_t samples = walk_byte(w, 30);
    uint32_t channels = walk_byte(w, 33);
    if (channels > 32 || samples >= WALK_MAX_SAMPLES || !samples || !tracks || !channels ||
        !last_pattern || last_pattern >= WALK_MAX_PATTERNS)
        return WALK_NOT_TAKEN;
    uint32_t p = MTM_HEADER;
    if (p + MTM_SAMPLE_HEADER * samples + MTM_ORDERS + MTM_TRACK * tracks +
            MTM_SEQUENCE * (last_pattern + 1) + comment >=
        n)
        return WALK_NOT_TAKEN;
    /* Stated lengths outside 5 bytes to the library's limit leave the
     * sample empty; bit 0 of the attribute halves it to 16-bit frames. */
    uint32_t length[WALK_MAX_SAMPLES];
    int bits16[WALK_MAX_SAMPLES];
    for (uint32_t i = 0; i < samples; i++, p += MTM_SAMPLE_HEADER) {
        uint32_t stated = walk_le32(w, p + 22);
        length[i] = 0;
        bits16[i] = 0;
        if (stated > 4 && stated <= WALK_MAX_SAMPLE_LENGTH) {
            bits16[i] = (walk_byte(w, p + 36) & 1) != 0;
            length[i] = bits16[i] ? stated >> 1 : stated;
        }
    }
    p += MTM_ORDERS + MTM_TRACK * tracks;
    for (uint32_t i = 0; i <= last_pattern; i++)
        walk_allocate(w, (uint64_t)64 * channels * WALK_PATTERN_CELL_BYTES);
    p += MTM_SEQUENCE * (last_pattern + 1);
    if (comment && p + comment < n)
        walk_allocate(w, (uint64_t)comment + 1);
    p += comment;
    for (uint32_t i = 0; i < samples; i++) {
        if (p >= n)
            break;
        uint32_t format = bits16[i] ? WALK_RS_PCM16U : WALK_RS_PCM8U;
        uint32_t used = walk_read_sample(w, length[i], format, p, n - p);
        walk_touch(w, p, used);
        p += used;
    }
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
