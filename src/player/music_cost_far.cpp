/* What the music library's FAR loader takes in memory for a module: a
 * comment, the patterns whose stated sizes fit in the file (16 to 256 rows
 * of 16 channels), then up to 64 samples at their stated lengths. The
 * offset moves on by each stated sample size in 32 bits. */
#include "music_walk.h"

#define FAR_MIN_FILE 1024
#define FAR_HEADER1 98
#define FAR_HEADER2 771
#define FAR_SAMPLE_HEADER 48
#define FAR_CHANNELS 16

int walk_far(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < FAR_MIN_FILE || walk_le32(w, 0) != 0xfe524146u || walk_byte(w, 44) != 13 ||
        walk_byte(w, 45) != 10 || walk_byte(w, 46) != 26)
        return WALK_NOT_TAKEN;
    uint32_t header_length = walk_le16(w, 47);
    uint32_t text = walk_le16(w, 96);
    if (header_length >= n || FAR_HEADER1 + text + FAR_HEADER2 >= n)
        return WALK_NOT_TAKEN;
    uint32_t p = FAR_HEADER1;
    if (text) {
        uint32_t kept = text > n - p ? n - p : text;
        walk_allocate(w, (uint64_t)kept + 1);
        p += text;
    }
    uint32_t second = p;
    /* Past the second header the offset is the stated header length. */
    p = header_length;
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t size = walk_le16(w, second + 259 + 2 * i);
        if (!size)
            continue;
        if (i >= WALK_MAX_PATTERNS || size < 2) {
            p += size;
            continue;
        }
        if (p + size >= n)
            return w->outside ? WALK_BROKEN : WALK_TAKEN;
        uint32_t rows = (size - 2) >> 6;
        if (rows) {
            if (rows > 256)
                rows = 256;
            if (rows < 16)
                rows = 16;
            walk_allocate(w, (uint64_t)rows * FAR_CHANNELS * WALK_PATTERN_CELL_BYTES);
        }
        p += size;
    }
    if (p + 8 >= n)
        return w->outside ? WALK_BROKEN : WALK_TAKEN;
    uint8_t map[8];
    for (int i = 0; i < 8; i++)
        map[i] = (uint8_t)walk_byte(w, p + i);
    p += 8;
    for (uint32_t s = 0; s < 64; s++) {
        if (!(map[s >> 3] & (1 << (s & 7))))
            continue;
        if (p + FAR_SAMPLE_HEADER > n)
            return w->outside ? WALK_BROKEN : WALK_TAKEN;
        uint32_t stated = walk_le32(w, p + 32);
        uint32_t type = walk_byte(w, p + 46);
        walk_byte(w, p + FAR_SAMPLE_HEADER - 1);
        if (w->outside)
            return WALK_BROKEN;
        p += FAR_SAMPLE_HEADER;
        uint32_t length = stated;
        if (length > 3 && p + 4 < n) {
            if (type & 1)
                length >>= 1;
            uint32_t format = type & 1 ? WALK_RS_PCM16S : WALK_RS_PCM8S;
            walk_touch(w, p, walk_read_sample(w, length, format, p, n - p));
        }
        p += stated;
    }
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
