/* What the music library's PSM loader takes in memory for a module: a
 * chunked file whose "DSMP" chunks each hold a delta-coded sample read at
 * its stated length, and whose "PBOD" chunks each become a pattern of 64
 * to 256 rows on the channels the "SONG" chunk states. */
#include "music_walk.h"

#define PSM_MIN_FILE 256
#define PSM_SAMPLE_HEADER 0x60
#define PSM_SONG_HEADER 11
#define PSM_ID(a, b, c, d) ((uint32_t)(a) | (uint32_t)(b) << 8 | (uint32_t)(c) << 16 | (uint32_t)(d) << 24)

int walk_psm(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < PSM_MIN_FILE)
        return WALK_NOT_TAKEN;
    uint32_t id = walk_le32(w, 0);
    if (id == PSM_ID('P', 'S', 'M', 0xfe) || id != PSM_ID('P', 'S', 'M', ' ') ||
        walk_le32(w, 4) + 12 > n || walk_le32(w, 8) != PSM_ID('F', 'I', 'L', 'E'))
        return WALK_NOT_TAKEN;
    uint32_t patterns[WALK_MAX_PATTERNS];
    uint32_t pattern_count = 0, sample_count = 0, song = 0;
    uint32_t p = 12;
    while (p + 8 < n && !w->outside) {
        uint32_t chunk = walk_le32(w, p);
        uint32_t len = walk_le32(w, p + 4);
        if (len >= n - 8 || p + len + 8 > n)
            break;
        p += 8;
        if (len) {
            if (chunk == PSM_ID('P', 'B', 'O', 'D')) {
                if (len >= 12 && pattern_count < WALK_MAX_PATTERNS)
                    patterns[pattern_count++] = p - 8;
            } else if (chunk == PSM_ID('S', 'O', 'N', 'G')) {
                if (len >= PSM_SONG_HEADER + 8 && !song)
                    song = p - 8;
            } else if (chunk == PSM_ID('D', 'S', 'M', 'P')) {
                if (len >= PSM_SAMPLE_HEADER && sample_count + 1 < WALK_MAX_SAMPLES) {
                    sample_count++;
                    uint32_t length = walk_le32(w, p + 54);
                    uint32_t left = len - PSM_SAMPLE_HEADER;
                    if (length > 3 && left > 3)
                        walk_read_sample(w, length, WALK_RS_PCM8D, p + PSM_SAMPLE_HEADER, left);
                }
            }
        }
        p += len;
    }
    if (!song)
        return w->outside ? WALK_BROKEN : WALK_TAKEN;
    uint32_t channels = walk_byte(w, song + 8 + 10);
    if (channels < 2 || channels > 32)
        return w->outside ? WALK_BROKEN : WALK_TAKEN;
    /* The song's own chunks set the order list and speed, and allocate
     * nothing; each pattern's reads stay inside its chunk. */
    for (uint32_t i = 0; i < pattern_count; i++) {
        uint32_t rows = walk_le16(w, patterns[i] + 16);
        if (rows < 64 || rows > 256)
            rows = 64;
        walk_allocate(w, (uint64_t)rows * channels * WALK_PATTERN_CELL_BYTES);
    }
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
