/* What the music library's WAV loader takes in memory for a file: two
 * patterns and one sample per channel, each as long as the data chunk
 * holds. The chunk search is walked as the loader walks it, its offsets
 * wrapping in 32 bits. */
#include "music_walk.h"

#define WAV_FILE_HEADER 12
#define WAV_PATTERN_BYTES (64 * 4 * WALK_PATTERN_CELL_BYTES)

int walk_wav(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < WAV_FILE_HEADER)
        return WALK_NOT_TAKEN;
    /* "RIFF", "WAVE" and "fmt " as the loader compares them, 32 bits each. */
    if (walk_le32(w, 0) != 0x46464952u || walk_le32(w, 8) != 0x45564157u ||
        walk_le32(w, 12) != 0x20746d66u)
        return w->outside ? WALK_BROKEN : WALK_NOT_TAKEN;
    uint32_t pos = WAV_FILE_HEADER + 8 + walk_le32(w, 16);
    uint32_t format = walk_le16(w, 20);
    uint32_t channels = walk_le16(w, 22);
    uint32_t rate = walk_le32(w, 24);
    uint32_t bits = walk_le16(w, 34);
    if (w->outside)
        return WALK_BROKEN;
    if (pos >= n - 8 || (format != 1 && format != 0xfffe) || channels > 4 || !channels ||
        !rate || (bits & 7) || bits < 8 || bits > 32)
        return WALK_NOT_TAKEN;
    /* Each position it stops at lies before the end, so a search longer
     * than the file has positions has come back on itself: the loader
     * would never return. */
    for (uint32_t steps = 0; walk_le32(w, pos) != 0x61746164u; steps++) {
        if (steps > n)
            return WALK_BROKEN;
        pos += walk_le32(w, pos + 4) + 8;
        if (pos >= n - 8)
            return WALK_NOT_TAKEN;
    }
    walk_allocate(w, WAV_PATTERN_BYTES);
    walk_allocate(w, WAV_PATTERN_BYTES);
    uint32_t frame = (channels * bits) >> 3;
    uint32_t len = walk_le32(w, pos + 4);
    if (len > n - 8 - pos)
        len = n - pos - 8;
    len /= frame;
    uint32_t bytes = len;
    if (bits >= 16)
        bytes *= 2;
    if (!len)
        return WALK_TAKEN;
    /* AllocateSample(bytes + 8) for each channel. */
    for (uint32_t c = 0; c < channels; c++)
        walk_allocate(w, (uint64_t)((bytes + 8 + 39) & ~7u));
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
