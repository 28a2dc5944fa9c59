/* What the music library's DMF (X-Tracker) loader takes in memory for a
 * module: its chunks are walked as the loader walks them, adding its
 * comment, patterns and samples (packed ones allocated at their stated
 * length whatever data follows). */
#include <string.h>

#include "music_walk.h"

#define DMF_MIN_FILE 1024
#define DMF_FILE_HEADER 66
#define DMF_SAMPLE_HEADER 16

int walk_dmf(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < DMF_MIN_FILE || walk_le32(w, 0) != 0x464d4444u)
        return WALK_NOT_TAKEN;
    uint32_t version = walk_byte(w, 4);
    if (!version || (version & 0xf0))
        return WALK_NOT_TAKEN;
    uint32_t channels = 0, samples = 0;
    int has_comment = 0, has_sample_info = 0;
    uint32_t length[WALK_MAX_SAMPLES];
    uint8_t wide[WALK_MAX_SAMPLES], flags[WALK_MAX_SAMPLES], loaded[WALK_MAX_SAMPLES];
    memset(loaded, 0, sizeof loaded);
    memset(length, 0, sizeof length);
    memset(wide, 0, sizeof wide);
    memset(flags, 0, sizeof flags);
    uint32_t pos = DMF_FILE_HEADER;
    while (pos < n - 7 && !w->outside) {
        uint32_t id = walk_le32(w, pos);
        uint32_t next;
        if (id == 0x4f464e49u || id == 0x47534d43u) { /* INFO, CMSG */
            uint32_t size = walk_le32(w, pos + 4);
            if (id == 0x47534d43u)
                pos++;
            if (size > n || size + pos + 8 > n)
                break;
            if (size >= 8 && !has_comment) {
                has_comment = 1;
                walk_allocate(w, size);
            }
            next = pos + size + 8 - 1;
        } else if (id == 0x55514553u) { /* SEQU */
            uint32_t size = walk_le32(w, pos + 4);
            if (size >= n || pos + size + 12 > n)
                break;
            next = pos + size + 8;
        } else if (id == 0x54544150u) { /* PATT */
            /* Once the channels are set the loader stays on a second
             * pattern chunk for ever. */
            if (channels)
                return WALK_BROKEN;
            uint32_t size = walk_le32(w, pos + 4);
            uint32_t at = pos + 11;
            if (size >= n || pos + size + 8 > n)
                break;
            uint32_t patterns = walk_le16(w, pos + 8);
            if (patterns > WALK_MAX_PATTERNS)
                patterns = WALK_MAX_PATTERNS;
            channels = walk_byte(w, pos + 10);
            if (channels < walk_byte(w, pos + 11))
                channels = walk_byte(w, pos + 11);
            if (channels > 32)
                channels = 32;
            if (channels < 4)
                channels = 4;
            for (uint32_t p = 0; p < patterns && !w->outside; p++) {
                uint32_t rows = walk_le16(w, at + 2);
                uint32_t jump = walk_le32(w, at + 4);
                if (rows > 256)
                    rows = 256;
                if (rows < 16)
                    rows = 16;
                at += 8;
                if (jump >= n || at + jump + 4 >= n)
                    break;
                walk_allocate(w, (uint64_t)rows * channels * WALK_PATTERN_CELL_BYTES);
                /* Its rows are read to a few bytes past the jump at most. */
                at += jump;
                if (at + 8 >= n)
                    break;
            }
            next = pos + size + 8;
        } else if (id == 0x49504d53u) { /* SMPI */
            has_sample_info = 1;
            uint32_t size = walk_le32(w, pos + 4);
            if (size <= n - pos) {
                uint32_t at = pos + 9;
                samples = walk_byte(w, pos + 8);
                if (samples >= WALK_MAX_SAMPLES)
                    samples = WALK_MAX_SAMPLES - 1;
                for (uint32_t s = 1; s <= samples; s++) {
                    uint32_t name = walk_byte(w, at);
                    flags[s] = 0;
                    if (at + name + 1 + DMF_SAMPLE_HEADER > pos + size + 8)
                        break;
                    at += name + 1;
                    /* A sample given a new length once read: the mixer
                     * would play it past the block it was read into. */
                    if (loaded[s])
                        return WALK_BROKEN;
                    uint32_t sample_flags = walk_byte(w, at + 15);
                    length[s] = walk_le32(w, at);
                    wide[s] = (sample_flags & 2) != 0;
                    if (wide[s])
                        length[s] >>= 1;
                    flags[s] = (uint8_t)sample_flags;
                    at += version < 8 ? 22 : 30;
                }
            }
            next = pos + size + 8;
        } else if (id == 0x44504d53u) { /* SMPD */
            uint32_t at = pos + 8;
            for (uint32_t s = 1; s <= samples; s++) {
                if (at + 4 >= n)
                    break;
                uint32_t packed = walk_le32(w, at);
                at += 4;
                if (packed > n - at)
                    packed = n - at;
                if (packed) {
                    uint32_t format = wide[s] ? WALK_RS_PCM16S : WALK_RS_PCM8S;
                    if (has_sample_info && (flags[s] & 4))
                        format = wide[s] ? WALK_RS_DMF16 : WALK_RS_DMF8;
                    /* A sample read a second time is allocated over the
                     * first, which the library then loses for good: such
                     * a module is refused. */
                    uint64_t kept = w->bytes;
                    walk_read_sample(w, length[s], format, at, packed);
                    if (w->bytes != kept && loaded[s])
                        return WALK_BROKEN;
                    if (w->bytes != kept)
                        loaded[s] = 1;
                    if ((int32_t)length[s] >= 4)
                        wide[s] = format == WALK_RS_PCM16S || format == WALK_RS_DMF16;
                }
                at += packed;
            }
            next = at;
        } else if (id == 0x45444e45u) { /* ENDE */
            break;
        } else {
            next = pos + 4;
        }
        /* Only a size that wraps the offset round moves it back, and the
         * loader may then go round for ever: such a module is refused. */
        if (next <= pos)
            return WALK_BROKEN;
        pos = next;
    }
    if (w->outside)
        return WALK_BROKEN;
    if (!channels && !samples)
        return WALK_NOT_TAKEN;
    return WALK_TAKEN;
}
