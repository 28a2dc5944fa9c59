/* What the music library's PTM loader takes in memory for a module: each
 * delta-coded sample is allocated at its stated length where its stated
 * offset lies inside the file, and each pattern whose offset does so takes
 * 64 rows. */
#include "music_walk.h"

#define PTM_HEADER 608
#define PTM_SAMPLE_HEADER 80

int walk_ptm(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < PTM_HEADER)
        return WALK_NOT_TAKEN;
    uint32_t orders = walk_le16(w, 32);
    uint32_t samples = walk_le16(w, 34);
    uint32_t patterns = walk_le16(w, 36);
    uint32_t channels = walk_le16(w, 38);
    if (walk_le32(w, 44) != 0x464d5450u || !channels || channels > 32 || orders > 256 ||
        !orders || !samples || samples > 255 || !patterns || patterns > 128 ||
        (int32_t)(PTM_HEADER + samples * PTM_SAMPLE_HEADER) >= (int32_t)n)
        return WALK_NOT_TAKEN;
    if (samples >= WALK_MAX_SAMPLES)
        samples = WALK_MAX_SAMPLES - 1;
    uint32_t p = PTM_HEADER;
    for (uint32_t s = 0; s < samples; s++, p += PTM_SAMPLE_HEADER) {
        uint32_t type = walk_byte(w, p);
        if ((type & 3) != 1)
            continue;
        uint32_t length = walk_le32(w, p + 22);
        uint32_t at = walk_le32(w, p + 18);
        uint32_t format = WALK_RS_PCM8D;
        if (type & 16) {
            length >>= 1;
            format = WALK_RS_PTM8DTO16;
        }
        if (length && at && at < n)
            walk_touch(w, at, walk_read_sample(w, length, format, at, n - at));
    }
    for (uint32_t i = 0; i < patterns; i++) {
        uint32_t at = walk_le16(w, 352 + 2 * i) << 4;
        if (at && at < n)
            walk_allocate(w, 64 * channels * WALK_PATTERN_CELL_BYTES);
    }
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
