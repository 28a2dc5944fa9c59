/* What the music library's OKT loader takes in memory for a module: sample
 * headers, then IFF-like chunks whose sizes move the offset on in 32 bits:
 * patterns ("PBOD") and sample data ("SBOD"), each sample allocated at
 * the length its header states. A chain of chunk sizes that wraps back
 * onto itself keeps the loader going round for ever. */
#include "music_walk.h"

#define OKT_MIN_FILE 1024
#define OKT_HEADER 32
#define OKT_SAMPLE_HEADER 32
#define OKT_ID(a, b, c, d) ((uint32_t)(a) | (uint32_t)(b) << 8 | (uint32_t)(c) << 16 | (uint32_t)(d) << 24)

/* Moves p past the chunk there, as the loader does, in 32 bits. */
static uint32_t okt_next(ModuleWalk *w, uint32_t p)
{
    return p + walk_be32(w, p + 4) + 8;
}

int walk_okt(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < OKT_MIN_FILE)
        return WALK_NOT_TAKEN;
    if (walk_le32(w, 0) != OKT_ID('O', 'K', 'T', 'A') ||
        walk_le32(w, 4) != OKT_ID('S', 'O', 'N', 'G') ||
        walk_le32(w, 8) != OKT_ID('C', 'M', 'O', 'D') || walk_byte(w, 16) ||
        walk_byte(w, 18) || walk_byte(w, 20) || walk_byte(w, 22) ||
        walk_le32(w, 12) != 0x08000000u || walk_le32(w, 24) != OKT_ID('S', 'A', 'M', 'P'))
        return WALK_NOT_TAKEN;
    uint32_t channels = 4 + walk_byte(w, 17) + walk_byte(w, 19) + walk_byte(w, 21) +
                        walk_byte(w, 23);
    if (channels > 128)
        channels = 128;
    uint32_t samples = walk_be32(w, 28) >> 5;
    uint32_t length[WALK_MAX_SAMPLES] = {0};
    uint32_t p = OKT_HEADER;
    /* Each header is read while it starts inside the file. */
    for (uint32_t s = 1; s <= samples; s++) {
        if (p >= n)
            return w->outside ? WALK_BROKEN : WALK_TAKEN;
        if (s < WALK_MAX_SAMPLES)
            length[s] = walk_be32(w, p + 20) & ~1u;
        p += OKT_SAMPLE_HEADER;
    }
    static const uint32_t optional[4] = {OKT_ID('S', 'P', 'E', 'E'), OKT_ID('S', 'L', 'E', 'N'),
                                         OKT_ID('P', 'L', 'E', 'N'), OKT_ID('P', 'A', 'T', 'T')};
    for (int c = 0; c < 4; c++) {
        if (p >= n)
            return w->outside ? WALK_BROKEN : WALK_TAKEN;
        if (walk_le32(w, p) != optional[c])
            continue;
        walk_byte(w, c == 3 ? p + 10 + 254 : p + 9);
        p = okt_next(w, p);
    }
    /* Without a wrap each step moves on by 8 bytes at least, and no two
     * steps read the same readable offset before a cycle closes. */
    uint64_t steps = 0;
    uint32_t pattern = 0;
    while (p + 10 < n && !w->outside && walk_le32(w, p) == OKT_ID('P', 'B', 'O', 'D')) {
        if (++steps > w->readable)
            return WALK_BROKEN;
        uint32_t rows = walk_byte(w, p + 9);
        if (!rows)
            rows = 64;
        if (pattern < WALK_MAX_PATTERNS)
            walk_allocate(w, (uint64_t)rows * channels * WALK_PATTERN_CELL_BYTES);
        pattern++;
        p = okt_next(w, p);
    }
    uint32_t sample = 1;
    while (p + 10 < n && !w->outside && walk_le32(w, p) == OKT_ID('S', 'B', 'O', 'D')) {
        if (++steps > w->readable)
            return WALK_BROKEN;
        if (sample < WALK_MAX_SAMPLES) {
            uint32_t used = walk_read_sample(w, length[sample], WALK_RS_PCM8S, p + 8, n - p - 8);
            walk_touch(w, p + 8, used);
        }
        p = okt_next(w, p);
        sample++;
    }
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
