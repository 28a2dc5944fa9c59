/* What the music library's MED loader (OctaMED MMD0 to MMD3) takes in
 * memory for a module: its annotation, each sample at the length its
 * header states, each block as a pattern as wide as the song's channels,
 * and the block names. Past its first checks the loader always takes the
 * module. */
#include "music_walk.h"

#define MED_MIN_FILE 0x200
#define MED_SONG_HEADER 788
#define MED_EXP_HEADER 80
#define MED_SAMPLE_HEADER 21
#define MED_BLOCK_INFO 36
#define MED_MAX_SAMPLES 63
#define MED_PATTERN_NAME 32

int walk_med(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < MED_MIN_FILE)
        return WALK_NOT_TAKEN;
    if ((walk_le32(w, 0) & 0x00ffffffu) != 0x444d4du || !walk_le32(w, 8))
        return WALK_NOT_TAKEN;
    uint32_t song = walk_be32(w, 8);
    if (song >= n || song + MED_SONG_HEADER >= n)
        return WALK_NOT_TAKEN;
    int version = (int8_t)walk_byte(w, 3);
    if (version < '0' || version > '3')
        return WALK_NOT_TAKEN;
    uint32_t block_table = walk_be32(w, 16);
    uint32_t sample_table = walk_be32(w, 24);
    uint32_t exp = walk_be32(w, 32);
    int has_exp = exp && exp < n - MED_EXP_HEADER;
    uint32_t blocks = walk_be16(w, song + 504);
    uint32_t channels = 4;
    uint32_t samples = walk_byte(w, song + 787);
    if (samples > MED_MAX_SAMPLES)
        samples = MED_MAX_SAMPLES;
    uint32_t flags = walk_byte(w, song + 767);
    if (version >= '2') {
        uint32_t tracks = walk_be16(w, song + 520);
        if (tracks >= 4 && tracks <= 32)
            channels = tracks;
        /* The play sequences it reads next stay inside the file. */
    }
    if (has_exp) {
        if (channels == 4 && (flags & 0x40))
            for (uint32_t i = 0; i < 4; i++)
                if (walk_byte(w, exp + 36 + i))
                    channels++;
        uint32_t text = walk_be32(w, exp + 12);
        uint32_t text_length = walk_be32(w, exp + 16);
        if (text && text_length && text + text_length > text && text + text_length <= n)
            walk_allocate(w, (uint64_t)text_length + 1);
        /* Sample and track names are copied from inside the file. */
    }
    if (sample_table > n - 4 * samples)
        return w->outside ? WALK_BROKEN : WALK_TAKEN;
    for (uint32_t s = 0; s < samples; s++) {
        if (!walk_le32(w, sample_table + 4 * s))
            continue;
        uint32_t pos = walk_be32(w, sample_table + 4 * s);
        if (pos >= n || pos + MED_SAMPLE_HEADER >= n)
            continue;
        uint32_t len = walk_be32(w, pos);
        if (len > WALK_MAX_SAMPLE_LENGTH || pos + len + 6 > n)
            len = 0;
        uint32_t format = WALK_RS_PCM8S, type = walk_be16(w, pos + 4);
        uint32_t data = pos + 6;
        if (type & 0x80) {
            data += (type & 0x20) ? 14 : 6;
        } else {
            if (type & 0x10) {
                len /= 2;
                format = (type & 0x20) ? WALK_RS_STPCM16M : WALK_RS_PCM16M;
            } else {
                format = (type & 0x20) ? WALK_RS_STPCM8S : WALK_RS_PCM8S;
            }
            if (type & 0x20)
                len /= 2;
        }
        /* Read from data, up to 14 bytes past the left it is told. */
        walk_read_sample(w, len, format, data, n - pos - 6);
    }
    if (blocks > WALK_MAX_PATTERNS)
        blocks = WALK_MAX_PATTERNS;
    if (!block_table || n < 4 * blocks || block_table > n - 4 * blocks)
        return w->outside ? WALK_BROKEN : WALK_TAKEN;
    uint32_t names = 0;
    for (uint32_t b = 0; b < blocks && !w->outside; b++) {
        uint32_t pos = walk_be32(w, block_table + 4 * b);
        if (!pos || pos >= n || pos >= n - 8)
            continue;
        uint32_t lines, tracks;
        if (version == '0') {
            tracks = walk_byte(w, pos);
            lines = walk_byte(w, pos + 1) + 1;
            if (!tracks)
                tracks = channels;
            walk_allocate(w, (uint64_t)lines * channels * WALK_PATTERN_CELL_BYTES);
            if (tracks * lines * 3 + pos > n - 2)
                break;
        } else {
            /* Its big-endian counts, read as the loader reads them: the
             * second byte of each. */
            tracks = walk_byte(w, pos + 1);
            lines = walk_byte(w, pos + 3) + 1;
            if (!tracks)
                tracks = channels;
            walk_allocate(w, (uint64_t)lines * channels * WALK_PATTERN_CELL_BYTES);
            uint32_t info = walk_be32(w, pos + 4);
            if (info && info < n - MED_BLOCK_INFO && walk_le32(w, info + 4) &&
                walk_le32(w, info + 8)) {
                uint32_t name = walk_be32(w, info + 4);
                uint32_t name_length = walk_be32(w, info + 8);
                /* SetPatternName: a name table grown to hold this block,
                 * the old one freed; an empty name leaves it. */
                if (name < n && name_length < n + name && walk_byte(w, name) && b >= names) {
                    if (names)
                        walk_allocate_freed(w, (uint64_t)names * MED_PATTERN_NAME);
                    names = b + 1;
                }
            }
            if (tracks * lines * 4 + pos > n - 8)
                break;
        }
    }
    if (names)
        walk_allocate(w, (uint64_t)names * MED_PATTERN_NAME);
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
