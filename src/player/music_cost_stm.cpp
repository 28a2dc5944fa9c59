/* What the music library's STM loader takes in memory for a module: 64-row
 * patterns of 4 channels while whole ones follow the header, then 31
 * samples at their stated lengths, each where its header points or where
 * the last one ended. */
#include <strings.h>

#include "music_walk.h"

#define STM_HEADER 1168
#define STM_SAMPLE_HEADER 32
#define STM_PATTERN_BYTES 1024

int walk_stm(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < STM_HEADER)
        return WALK_NOT_TAKEN;
    if (walk_byte(w, 29) != 2 || walk_byte(w, 28) != 0x1a ||
        (strncasecmp((const char *)w->data + 20, "!SCREAM!", 8) != 0 &&
         strncasecmp((const char *)w->data + 20, "BMOD2STM", 8) != 0))
        return WALK_NOT_TAKEN;
    uint32_t p = STM_HEADER;
    uint32_t patterns = walk_byte(w, 33);
    for (uint32_t i = 0; i < patterns; i++) {
        if (p + STM_PATTERN_BYTES > n)
            return w->outside ? WALK_BROKEN : WALK_TAKEN;
        /* The loader has no test against its pattern table's end: past it,
         * it writes over its own state. */
        if (i >= WALK_MAX_PATTERNS)
            return WALK_BROKEN;
        walk_allocate(w, 64 * 4 * WALK_PATTERN_CELL_BYTES);
        p += STM_PATTERN_BYTES;
    }
    for (uint32_t s = 0; s < 31; s++) {
        uint32_t at = 48 + s * STM_SAMPLE_HEADER;
        uint32_t length = walk_le16(w, at + 16);
        if (length < 4 || !walk_byte(w, at + 22))
            length = 0;
        p = (p + 15) & ~15u;
        if (!length)
            continue;
        uint32_t pos = walk_le16(w, at + 14) << 4;
        if (pos >= STM_HEADER && pos + length <= n)
            p = pos;
        if (p < n)
            p += walk_read_sample(w, length, WALK_RS_PCM8S, p, n - p);
    }
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
