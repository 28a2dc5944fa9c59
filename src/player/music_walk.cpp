/* The readers and the sample model shared by the loaders' walks. */
#include "music_walk.h"

void walk_begin(ModuleWalk *w, const uint8_t *data, uint32_t length, uint32_t padding)
{
    w->data = data;
    w->length = length;
    // Added in 64 bits, since a length near 4 GB plus its padding would wrap in 32 and make the
    // readable range tiny.
    w->readable = (uint64_t)length + padding;
    w->outside = 0;
    w->bytes = 0;
    w->largest_freed = 0;
}

uint32_t walk_byte(ModuleWalk *w, uint32_t at)
{
    // None of the readers clears the flag once it is set, so a caller may read a whole header and
    // test outside once at the end.
    if ((uint64_t)at >= w->readable) {
        w->outside = 1;
        return 0;
    }
    return w->data[at];
}

uint32_t walk_le16(ModuleWalk *w, uint32_t at)
{
    // Widened before the addition: at 0xFFFFFFFF, a 32-bit sum would wrap to 1 and pass the test.
    if ((uint64_t)at + 2 > w->readable) {
        w->outside = 1;
        return 0;
    }
    return (uint32_t)w->data[at] | (uint32_t)w->data[at + 1] << 8;
}

uint32_t walk_le32(ModuleWalk *w, uint32_t at)
{
    // All four bytes are tested first, so a word that straddles the end gives 0 and not its lower
    // half alone.
    if ((uint64_t)at + 4 > w->readable) {
        w->outside = 1;
        return 0;
    }
    return walk_le16(w, at) | walk_le16(w, at + 2) << 16;
}

uint32_t walk_be16(ModuleWalk *w, uint32_t at)
{
    if ((uint64_t)at + 2 > w->readable) {
        w->outside = 1;
        return 0;
    }
    return (uint32_t)w->data[at] << 8 | (uint32_t)w->data[at + 1];
}

uint32_t walk_be32(ModuleWalk *w, uint32_t at)
{
    if ((uint64_t)at + 4 > w->readable) {
        w->outside = 1;
        return 0;
    }
    return walk_be16(w, at) << 16 | walk_be16(w, at + 2);
}

void walk_touch(ModuleWalk *w, uint32_t at, uint64_t bytes)
{
    // A copy of no bytes touches nothing, even from an offset past the end.
    if (bytes && (uint64_t)at + bytes > w->readable)
        w->outside = 1;
}

void walk_allocate(ModuleWalk *w, uint64_t bytes)
{
    w->bytes += bytes + WALK_HEAP_BLOCK_OVERHEAD;
}

// Blocks freed again are not summed: of two such blocks only the larger stays, and walk_total adds
// it once.
void walk_allocate_freed(ModuleWalk *w, uint64_t bytes)
{
    bytes += WALK_HEAP_BLOCK_OVERHEAD;
    if (bytes > w->largest_freed)
        w->largest_freed = bytes;
}

uint32_t walk_read_sample(ModuleWalk *w, uint32_t length, uint32_t format, uint32_t at,
                          uint32_t left)
{
    // The signed test refuses lengths from 0x80000000 up together with those below 4, and no block
    // is counted for either.
    if ((int32_t)length < 4)
        return 0;
    if (length > WALK_MAX_SAMPLE_LENGTH)
        length = WALK_MAX_SAMPLE_LENGTH;
    // The cap above keeps this in 32 bits: 16000006 times 4 is 64000024. For 1000 samples in
    // 16-bit stereo, mem is 1006 * 4 = 4024 and the block (4024 + 39) & ~7 = 4056 bytes.
    uint32_t mem = length + 6;
    if (format & 0x04)
        mem *= 2;
    if (format & 0x08)
        mem *= 2;
    /* AllocateSample: calloc((mem + 39) & ~7), used from 16 bytes on. */
    uint64_t block = (uint64_t)((mem + 39) & ~7u);
    uint32_t len;
    // Each case sets len to the bytes the format takes from the input. Some cut it to left; those
    // that do not can end above left and have their block freed below.
    switch (format) {
    case WALK_RS_PCM8U:
        len = length < left ? length : left;
        break;
    case WALK_RS_PCM8D:
        len = length;
        break;
    case WALK_RS_ADPCM4:
        len = (length + 1) / 2;
        // The 16 bytes more count only if they fit: for 100 samples len is 50, and becomes 66 when
        // left is 66 but stays 50 when it is 65. The second test is needed because left - 16 wraps
        // when left is below 16.
        if (!(len > left - 16 || left < 16))
            len += 16;
        break;
    case WALK_RS_PCM16D:
    case WALK_RS_PCM16S:
    case WALK_RS_PCM16U:
    case WALK_RS_PTM8DTO16:
        len = length * 2;
        break;
    case WALK_RS_PCM16M:
        len = length * 2;
        if (len > left)
            len = left & ~1u;
        break;
    case WALK_RS_STPCM16M:
        len = length * 2;
        // Both channels are taken only if they fit whole: with 100 samples, 400 bytes left give
        // 400, but 399 give 200.
        if (len * 2 <= left)
            len *= 2;
        break;
    case WALK_RS_STPCM8S:
    case WALK_RS_STPCM8U:
    case WALK_RS_STPCM8D:
        len = length;
        if (len * 2 <= left)
            len *= 2;
        break;
    case WALK_RS_STPCM16S:
    case WALK_RS_STPCM16U:
    case WALK_RS_STPCM16D:
        len = length;
        // With 100 samples, 400 bytes left give 400, but 399 drop len to 100, not to the nearest
        // whole frame.
        if (len * 4 <= left)
            len *= 4;
        break;
    case WALK_RS_IT2148:
    case WALK_RS_IT21416:
    case WALK_RS_IT2158:
    case WALK_RS_IT21516:
    case WALK_RS_MDL8:
    case WALK_RS_MDL16:
    case WALK_RS_DMF8:
    case WALK_RS_DMF16:
        len = left;
        break;
    case WALK_RS_STIPCM8S:
    case WALK_RS_STIPCM8U:
        len = length;
        if (len * 2 > left)
            len = left >> 1;
        len *= 2;
        break;
    case WALK_RS_STIPCM16S:
    case WALK_RS_STIPCM16U:
        len = length;
        // Cut to whole frames of 4 bytes: 200 samples with 401 bytes left give 100 frames, so 400
        // bytes.
        if (len * 4 > left)
            len = left >> 2;
        len *= 4;
        break;
    case WALK_RS_AMS8:
    case WALK_RS_AMS16:
        // Nine bytes are needed even when left is smaller, which then ends in the freed branch.
        // With more than nine left, the size stored at offset 4 is added and the sum cut to left.
        len = 9;
        if (left > 9) {
            len += walk_le32(w, at + 4);
            if (len > left)
                len = left;
        }
        break;
    default:
        /* 8-bit signed, and the 24- and 32-bit and big-endian interleaved
         * formats this build of the library leaves out and reads as it. */
        len = length < left ? length : left;
        break;
    }
    // The block exists before the data is found too short, so it still counts towards the peak
    // although the caller gets 0.
    if (len > left) {
        walk_allocate_freed(w, block);
        return 0;
    }
    walk_allocate(w, block);
    return len;
}

/* The library's mix plugin records (sndfile.h): MAX_MIXPLUGINS, and the
 * size of SNDMIXPLUGININFO, which leads each plugin's chunk. */
#define WALK_MAX_MIXPLUGINS 8
#define WALK_MIXPLUGIN_INFO 128
#define WALK_CHANNEL_PLUGINS_ID 0x58464843u /* "CHFX" */

void walk_mix_plugins(ModuleWalk *w, uint32_t p, uint32_t left)
{
    uint32_t at = 0;
    while (at + 8 < left && !w->outside) {
        uint32_t size = walk_le32(w, p + at + 4);
        // The loop condition keeps left - at - 8 from wrapping. This test in turn keeps at from
        // passing left when the chunk is stepped over.
        if (size > left - at - 8)
            return;
        if (walk_le32(w, p + at) == WALK_CHANNEL_PLUGINS_ID) {
            /* A whole word for each of the 64 channels whose first byte
             * is inside the chunk: up to 3 bytes past it. */
            if (size) {
                // Only the farthest word matters, so it alone is read, and just for its effect on
                // outside. A size of 5 gives last = 4, which reads bytes 4 to 7; sizes above 252
                // stop at the 64th word.
                uint32_t last = (size - 1) & ~3u;
                walk_le32(w, p + at + 8 + (last < 63 * 4 ? last : 63 * 4));
            }
        } else {
            uint32_t f = walk_byte(w, p + at), x = walk_byte(w, p + at + 1);
            uint32_t tens = walk_byte(w, p + at + 2), ones = walk_byte(w, p + at + 3);
            if (f != 'F' || x != 'X' || tens < '0' || ones < '0')
                return;
            uint32_t plugin = (tens - '0') * 10 + (ones - '0');
            // A plugin number of 8 or more is skipped, not refused, and the walk goes on with the
            // next chunk. The size must hold the record and the 4-byte length after it.
            if (plugin < WALK_MAX_MIXPLUGINS && size >= WALK_MIXPLUGIN_INFO + 4) {
                uint32_t extra = walk_le32(w, p + at + 8 + WALK_MIXPLUGIN_INFO);
                // A chunk of 200 bytes leaves room for 200 - 128 - 4 = 68; a larger stated length
                // allocates nothing.
                if (extra && extra <= size - WALK_MIXPLUGIN_INFO - 4)
                    walk_allocate(w, extra);
            }
        }
        at += size + 8;
    }
}

uint64_t walk_total(const ModuleWalk *w)
{
    // The largest freed block is counted as if it were held beside every kept one, whatever the
    // real order was.
    return w->bytes + w->largest_freed;
}
