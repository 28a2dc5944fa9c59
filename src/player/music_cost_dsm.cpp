/* What the music library's DSM loader takes in memory for a module: a RIFF
 * file of "PATT" chunks, each a 64-row pattern, and "INST" chunks, each a
 * sample read at its stated length. Chunk sizes move the offset on in 32
 * bits with no test of the pattern count: a chain that wraps back goes on
 * allocating patterns past the loader's table. */
#include "music_walk.h"

#define DSM_MIN_FILE 1024
#define DSM_HEADER 20
#define DSM_INSTRUMENT 72
#define DSM_ID(a, b, c, d) ((uint32_t)(a) | (uint32_t)(b) << 8 | (uint32_t)(c) << 16 | (uint32_t)(d) << 24)

int walk_dsm(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < DSM_MIN_FILE || walk_le32(w, 0) != DSM_ID('R', 'I', 'F', 'F'))
        return WALK_NOT_TAKEN;
    uint32_t riff = walk_le32(w, 4);
    uint32_t song = walk_le32(w, 16);
    if (riff + 8 > n || riff < 1024 || walk_le32(w, 8) != DSM_ID('D', 'S', 'M', 'F') ||
        walk_le32(w, 12) != DSM_ID('S', 'O', 'N', 'G') || song > n)
        return WALK_NOT_TAKEN;
    uint32_t channels = walk_le16(w, DSM_HEADER + 42);
    if (channels < 4)
        channels = 4;
    if (channels > 16)
        channels = 16;
    uint32_t samples = walk_le16(w, DSM_HEADER + 38);
    if (samples >= WALK_MAX_SAMPLES)
        samples = WALK_MAX_SAMPLES - 1;
    uint32_t p = DSM_HEADER + song;
    uint32_t pattern = 0, sample = 1;
    while (p < n - 8 && !w->outside) {
        uint32_t id = walk_le32(w, p);
        if (id == DSM_ID('P', 'A', 'T', 'T')) {
            uint32_t size = walk_le32(w, p + 4);
            p += 8;
            if (p + size >= n)
                break;
            p += size;
            if (pattern >= WALK_MAX_PATTERNS)
                return WALK_BROKEN;
            walk_allocate(w, 64 * channels * WALK_PATTERN_CELL_BYTES);
            pattern++;
        } else if (sample <= samples && id == DSM_ID('I', 'N', 'S', 'T')) {
            uint32_t size = walk_le32(w, p + 4);
            if (p + size >= n - 8)
                break;
            uint32_t at = p + DSM_INSTRUMENT;
            uint32_t length = walk_le32(w, p + 24);
            uint32_t format = walk_byte(w, p + 21) & 2 ? WALK_RS_PCM8S : WALK_RS_PCM8U;
            walk_byte(w, p + DSM_INSTRUMENT - 1);
            p += 8 + size;
            /* The data's length is taken as the rest of the file from the
             * end of the header, which may lie past the end. */
            walk_touch(w, at, walk_read_sample(w, length, format, at, n - at));
            sample++;
        } else {
            break;
        }
    }
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
