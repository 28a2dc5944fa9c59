/* What the music library's DBM (DigiBooster Pro) loader takes in memory for
 * a module: its chunks are walked as the loader walks them, each
 * instrument, pattern and sample it allocates added, a chunk met twice
 * allocating again over the first. */
#include <string.h>

#include "music_walk.h"

#define DBM_FILE_HEADER 132
#define DBM_INSTRUMENT 50
#define DBM_PATTERN_HEADER 8
#define DBM_SAMPLE_HEADER 10

int walk_dbm(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n <= DBM_FILE_HEADER || !walk_le16(w, 76) || memcmp(w->data, "DBM0", 4) != 0 ||
        !walk_le16(w, 72) || memcmp(w->data + 78, "SONG", 4) != 0 ||
        memcmp(w->data + 8, "NAME", 4) != 0 || walk_be32(w, 12) != 44 ||
        memcmp(w->data + 60, "INFO", 4) != 0 || walk_be32(w, 64) != 10)
        return WALK_NOT_TAKEN;
    uint32_t orders = walk_be16(w, 130);
    if (DBM_FILE_HEADER + 2 * orders + 8 * 3 >= n)
        return WALK_NOT_TAKEN;
    uint32_t instruments = walk_be16(w, 68);
    uint32_t samples = walk_be16(w, 70);
    uint32_t patterns = walk_be16(w, 74);
    uint32_t channels = walk_be16(w, 76);
    if (channels < 4)
        channels = 4;
    if (channels > WALK_MAX_BASECHANNELS)
        channels = WALK_MAX_BASECHANNELS;
    /* Whether each sample place holds 16 bits: the loader sets it from the
     * sample chunk, and the sample reader sets it again for its format. */
    uint8_t wide[WALK_MAX_SAMPLES];
    memset(wide, 0, sizeof wide);
    int seen[3] = {0, 0, 0};
    uint32_t pos = DBM_FILE_HEADER + 2 * orders;
    while (pos + 10 < n && !w->outside) {
        uint32_t id = walk_le32(w, pos);
        uint32_t size = walk_be32(w, pos + 4);
        pos += 8;
        uint32_t at = pos;
        if (pos + size > n || size > n)
            break;
        pos += size;
        /* A second instrument, pattern or sample chunk allocates over what
         * the first did, which the library then loses for good: such a
         * module is refused. */
        if (id == 0x54534e49u || id == 0x54544150u || id == 0x4c504d53u) {
            int k = id == 0x54534e49u ? 0 : id == 0x54544150u ? 1 : 2;
            if (seen[k])
                return WALK_BROKEN;
            seen[k] = 1;
        }
        if (id == 0x54534e49u) { /* INST */
            if (instruments >= WALK_MAX_INSTRUMENTS)
                instruments = WALK_MAX_INSTRUMENTS - 1;
            for (uint32_t i = 0; i < instruments; i++) {
                if (at + DBM_INSTRUMENT > pos)
                    break;
                walk_allocate(w, WALK_INSTRUMENT_BYTES);
                at += DBM_INSTRUMENT;
            }
        } else if (id == 0x564e4556u) { /* VENV: reads its count only */
            walk_byte(w, at + 1);
        } else if (id == 0x54544150u) { /* PATT */
            if (patterns > WALK_MAX_PATTERNS)
                patterns = WALK_MAX_PATTERNS;
            for (uint32_t p = 0; p < patterns; p++) {
                if (at + DBM_PATTERN_HEADER > pos)
                    break;
                uint32_t packed = walk_be32(w, at + 2);
                if (at + packed + 6 > pos || packed > pos)
                    break;
                uint32_t rows = walk_be16(w, at);
                /* Its cells are read a few bytes past packed at most. */
                if (rows >= 4 && rows <= 256)
                    walk_allocate(w, (uint64_t)rows * channels * WALK_PATTERN_CELL_BYTES);
                at += 6 + packed;
            }
        } else if (id == 0x4c504d53u) { /* SMPL */
            if (samples >= WALK_MAX_SAMPLES)
                samples = WALK_MAX_SAMPLES - 1;
            for (uint32_t s = 1; s <= samples; s++) {
                if (at + DBM_SAMPLE_HEADER >= pos)
                    break;
                uint32_t flags = walk_be32(w, at);
                uint32_t length = walk_be32(w, at + 4);
                uint32_t bytes = length;
                at += 8;
                if (flags & 2) {
                    wide[s] = 1;
                    bytes <<= 1;
                }
                if (at + bytes > pos || bytes > n)
                    break;
                if (flags & 3) {
                    uint32_t format = wide[s] ? WALK_RS_PCM16M : WALK_RS_PCM8S;
                    walk_read_sample(w, length, format, at, bytes);
                    if ((int32_t)length >= 4)
                        wide[s] = format == WALK_RS_PCM16M;
                }
                at += bytes;
            }
        }
    }
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
