/* What the music library's 669 loader takes in memory for a module: the
 * header and every pattern must lie inside the file, and the stated
 * sample lengths, added up in 32 bits as the loader adds them, too; then
 * each sample is allocated at its stated length, capped at the library's
 * limit, whatever data follows. */
#include "music_walk.h"

#define S669_HEADER 0x1f1
#define S669_SAMPLE_HEADER 25
#define S669_PATTERN 0x600
#define S669_CHANNELS 8
#define S669_COMMENT 109

int walk_669(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < S669_HEADER)
        return WALK_NOT_TAKEN;
    uint32_t id = walk_le16(w, 0);
    if (id != 0x6669 && id != 0x4e4a)
        return WALK_NOT_TAKEN;
    uint32_t samples = walk_byte(w, 110);
    uint32_t patterns = walk_byte(w, 111);
    uint32_t restart = walk_byte(w, 112);
    if (!samples || samples > 64 || restart >= 128 || !patterns || patterns > 128)
        return WALK_NOT_TAKEN;
    uint32_t need = S669_HEADER + samples * S669_SAMPLE_HEADER + patterns * S669_PATTERN;
    if (need > n)
        return WALK_NOT_TAKEN;
    uint32_t length[64];
    for (uint32_t i = 0; i < samples; i++) {
        length[i] = walk_le32(w, S669_HEADER + i * S669_SAMPLE_HEADER + 13);
        need += length[i];
    }
    if (need > n)
        return WALK_NOT_TAKEN;
    walk_allocate(w, S669_COMMENT);
    for (uint32_t i = 0; i < patterns; i++)
        walk_allocate(w, 64 * S669_CHANNELS * WALK_PATTERN_CELL_BYTES);
    uint32_t p = S669_HEADER + samples * S669_SAMPLE_HEADER + patterns * S669_PATTERN;
    for (uint32_t i = 0; i < samples; i++) {
        uint32_t len = length[i] > WALK_MAX_SAMPLE_LENGTH ? WALK_MAX_SAMPLE_LENGTH : length[i];
        if (p >= n)
            break;
        if (len > 4)
            walk_touch(w, p, walk_read_sample(w, len, WALK_RS_PCM8U, p, n - p));
        p += len;
    }
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
