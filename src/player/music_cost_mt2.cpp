/* What the music library's MT2 loader takes in memory for a module: a
 * comment, patterns of up to 256 lines, instrument headers, and samples
 * at their stated lengths. Stated sizes move the offset on in 32 bits at
 * every step, so the walk reads each size as the loader does; a chunk
 * chain that wraps back onto itself keeps the loader going for ever. */
#include "music_walk.h"

#define MT2_HEADER 382
#define MT2_INSTRUMENT_HEADER 148
#define MT2_ENVELOPE 72
#define MT2_SAMPLE_HEADER 62
#define MT2_COMMENT_MAX 32000
// The first letter goes in the lowest byte, so an id built here compares directly with what
// walk_le32 reads from the file.
#define MT2_ID(a, b, c, d) ((uint32_t)(a) | (uint32_t)(b) << 8 | (uint32_t)(c) << 16 | (uint32_t)(d) << 24)

/* A packed pattern whose stated size wraps past 4 GiB: its cells are read
 * until the channels run out, wherever that takes the reads. */
static void mt2_packed_reads(ModuleWalk *w, uint32_t at, uint32_t size, uint32_t lines,
                             uint32_t channels)
{
    // Cells run down one channel before the next begins, so row counts within channel ch. The
    // caller must pass lines above 0, or the carry loop below would never end.
    uint32_t pos = 0, row = 0, ch = 0;
    while (pos < size && !w->outside) {
        uint32_t info = walk_byte(w, at + pos++);
        uint32_t repeat = 0;
        // 0xff is a repeat marker: the repeat count follows, then the real mask byte. Each of the
        // mask's low seven bits that is set stands for one more byte to read.
        if (info == 0xff) {
            repeat = walk_byte(w, at + pos++);
            info = walk_byte(w, at + pos++);
        }
        if (info & 0x7f)
            for (int bit = 0; bit < 7; bit++)
                if (info & (1u << bit))
                    walk_byte(w, at + pos++);
        // A run may spill into the next channel: with 64 lines, row 60 and repeat 9 give 70, which
        // becomes row 6 of the following channel.
        row += repeat + 1;
        while (row >= lines) {
            row -= lines;
            ch++;
        }
        if (ch >= channels)
            break;
    }
}

// One cursor, p, passes through the sections in file order, so an error in one size shifts all
// that follows. WALK_NOT_TAKEN is returned only by the two header tests; after them a module that
// ends early is still WALK_TAKEN with what was added so far, or WALK_BROKEN if w->outside is set.
int walk_mt2(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < MT2_HEADER || walk_le32(w, 0) != MT2_ID('M', 'T', '2', '0'))
        return WALK_NOT_TAKEN;
    uint32_t version = walk_le16(w, 8);
    uint32_t channels = walk_le16(w, 112);
    if (version < 0x200 || version >= 0x300 || channels < 4 || channels > 64)
        return WALK_NOT_TAKEN;
    uint32_t patterns = walk_le16(w, 110);
    uint32_t flags = walk_le32(w, 118);
    uint32_t instruments = walk_le16(w, 122);
    uint32_t samples = walk_le16(w, 124);
    uint32_t p = MT2_HEADER;
    uint32_t drum_length = walk_le16(w, p);
    // 0 can mean no drum data because a real offset here is at least MT2_HEADER + 2.
    uint32_t drums = drum_length >= 2 ? p + 2 : 0;
    p += 2 + drum_length;
    if (p >= n - 12)
        return w->outside ? WALK_BROKEN : WALK_TAKEN;
    if (!walk_le32(w, p))
        p += 4;
    if (!walk_le32(w, p))
        p += 4;
    uint32_t extra_length = walk_le32(w, p);
    uint32_t extra = p + 4;
    p += 4;
    // The sum is taken in 32 bits, so a huge extra_length can wrap and pass. The section's end,
    // computed the same way, then lies before p and the chunk loop doesn't run.
    if (p + extra_length >= n)
        return w->outside ? WALK_BROKEN : WALK_TAKEN;
    int comment = 0;
    uint64_t steps = 0;
    while (p + 8 < extra + extra_length && !w->outside) {
        // A chunk at 400 with len 0xfffffff8 leads from 408 back to 400 and passes the test
        // against n. Where the next step goes depends on p alone, so more steps than readable
        // bytes means an offset has come round again.
        if (++steps > w->readable)
            return WALK_BROKEN;
        uint32_t id = walk_le32(w, p);
        uint32_t len = walk_le32(w, p + 4);
        p += 8;
        if (p + len > n)
            return w->outside ? WALK_BROKEN : WALK_TAKEN;
        // Only the first such chunk is counted. As len is above 3, kept - 1 can't fall below zero.
        if (id == MT2_ID('M', 'S', 'G', 0) && len > 3 && !comment) {
            uint32_t kept = len > MT2_COMMENT_MAX ? MT2_COMMENT_MAX : len;
            walk_allocate(w, kept);
            walk_touch(w, p + 1, kept - 1);
            comment = 1;
        }
        p += len;
    }
    if (w->outside)
        return WALK_BROKEN;
    p = extra + extra_length;
    for (uint32_t i = 0; i < patterns && !w->outside; i++) {
        // p no longer changes once this holds, so the remaining rounds pass without effect.
        if (p >= n - 6)
            continue;
        uint32_t lines = walk_le16(w, p);
        // Rounded up to an even size: 5 becomes 6, 6 stays 6, and 0xffffffff wraps to 0.
        uint32_t size = (walk_le32(w, p + 2) + 1) & ~1u;
        p += 6;
        if (p + size > n)
            break;
        // A pattern that fails this test allocates nothing, but its data is still stepped over
        // below.
        if (i < WALK_MAX_PATTERNS && lines > 0 && lines <= 256) {
            walk_allocate(w, (uint64_t)lines * channels * WALK_PATTERN_CELL_BYTES);
            /* Inside the file unless the size wrapped the test above. */
            if ((uint64_t)p + size > n) {
                if (flags & 1)
                    mt2_packed_reads(w, p, size, lines, channels);
                else
                    walk_touch(w, p, (uint64_t)7 * channels * lines);
            }
        }
        p += size;
    }
    if (w->outside)
        return WALK_BROKEN;
    if (drums) {
        uint32_t drum_patterns = walk_le16(w, drums);
        for (uint32_t i = 0; i < drum_patterns; i++) {
            if (p > n - 2)
                return w->outside ? WALK_BROKEN : WALK_TAKEN;
            // Each drum pattern is a 16-bit count and 32 bytes for each unit of it: a count of 64
            // moves p by 2050.
            p += 2 + walk_le16(w, p) * 32;
        }
    }
    if (flags & 2) {
        uint32_t count = channels;
        if (flags & 0x10)
            count++;
        if ((flags & 0x08) && drums)
            count += 8;
        // With 8 channels, both extra flags, drum data and 10 patterns this gives (8 + 1 + 8) * 10
        // = 170 entries.
        count *= patterns;
        for (uint32_t i = 0; i < count; i++) {
            if (p + 12 >= n)
                return w->outside ? WALK_BROKEN : WALK_TAKEN;
            uint32_t env = walk_le32(w, p);
            if (w->outside)
                return WALK_BROKEN;
            // An entry is its mask, 4 more bytes in versions after 0x201, and 260 bytes for each
            // of the mask's low 14 bits that is set. Mask 5 in version 0x200 takes 4 + 520 bytes.
            p += version <= 0x201 ? 4 : 8;
            for (int e = 0; e < 14; e++)
                if (env & (1u << e))
                    p += 260;
        }
    }
    if (instruments >= WALK_MAX_INSTRUMENTS)
        instruments = WALK_MAX_INSTRUMENTS - 1;
    uint32_t instrument_at[255];
    int instrument_used[255];
    // The file holds 255 slots whatever count the header states, so all are stepped over, while
    // only the first `instruments` of them allocate.
    for (uint32_t i = 1; i <= 255; i++) {
        instrument_used[i - 1] = 0;
        if (p + 36 > n)
            return w->outside ? WALK_BROKEN : WALK_TAKEN;
        if (i <= instruments)
            walk_allocate(w, WALK_INSTRUMENT_BYTES);
        uint32_t len = walk_le32(w, p + 32);
        // The signed test turns away sizes of 2 GiB and up, and p <= n - 40 must come before the
        // subtraction, which would otherwise wrap. A refused slot moves p by 36 bytes only.
        if ((int32_t)len > 0 && p <= n - 40 && len <= n - (p + 40)) {
            instrument_at[i - 1] = p;
            instrument_used[i - 1] = 1;
            if (i <= instruments) {
                /* The envelopes, read from past the header whatever its
                 * stated size. */
                if (version <= 0x201)
                    walk_touch(w, p + MT2_INSTRUMENT_HEADER - 4, 16 + 128);
                else
                    walk_touch(w, p + MT2_INSTRUMENT_HEADER, 4 * MT2_ENVELOPE);
            }
            p += len + 36;
            if (version > 0x201)
                p += 4;
        } else {
            p += 36;
        }
        if (w->outside)
            return WALK_BROKEN;
    }
    if (samples >= WALK_MAX_SAMPLES)
        samples = WALK_MAX_SAMPLES - 1;
    uint32_t sample_at[256];
    // Entries are set only for slots with a sample. The last loop checks sample_at first and stays
    // below `samples`, so it doesn't read an unset one.
    uint32_t length[WALK_MAX_SAMPLES];
    for (uint32_t i = 1; i <= 256; i++) {
        sample_at[i - 1] = 0;
        if (p + 36 > n)
            return w->outside ? WALK_BROKEN : WALK_TAKEN;
        uint32_t len = walk_le32(w, p + 32);
        if (w->outside)
            return WALK_BROKEN;
        if (len > 0) {
            sample_at[i - 1] = p + 1; /* 0 marks no sample */
            if (i < WALK_MAX_SAMPLES) {
                if (p + MT2_SAMPLE_HEADER > n)
                    return w->outside ? WALK_BROKEN : WALK_TAKEN;
                // The stated length is in bytes and becomes frames: 4000 bytes of 16-bit stereo
                // are 1000 frames. p still moves by len, not by this.
                length[i] = walk_le32(w, p + 36);
                if (walk_byte(w, p + 44) == 2)
                    length[i] >>= 1;
                if (walk_byte(w, p + 45) == 2)
                    length[i] >>= 1;
            }
            p += len + 36;
        } else {
            p += 36;
        }
    }
    /* The groups: each instrument's list of 8-byte entries, of which those
     * its note map names are read. */
    for (uint32_t i = 0; i < 255; i++) {
        if (!instrument_used[i])
            continue;
        if (p + 8 > n)
            return w->outside ? WALK_BROKEN : WALK_TAKEN;
        uint32_t at = instrument_at[i];
        uint32_t groups = walk_le16(w, at + 36);
        if (i < instruments)
            for (uint32_t k = 0; k < 96; k++) {
                uint32_t g = walk_byte(w, at + 38 + k);
                if (g < groups)
                    walk_byte(w, p + 8 * g);
            }
        if (w->outside)
            return WALK_BROKEN;
        // Slots past the instrument count have their groups stepped over too, or the sample data
        // would be looked for too early.
        p += 8 * groups;
    }
    for (uint32_t i = 0; i < 256; i++) {
        if (i >= samples || !sample_at[i])
            continue;
        uint32_t at = sample_at[i] - 1;
        uint32_t sample_flags = walk_byte(w, at + 46);
        int stereo = walk_byte(w, at + 45) == 2;
        int bits16 = walk_byte(w, at + 44) == 2;
        // With both bits clear the data lies in the file, and p moves by what the read used.
        // Otherwise a stated size is read and stepped over with 16 bytes more, and nothing is
        // allocated.
        if (!(sample_flags & 5)) {
            if (length[i + 1] > 0 && p < n) {
                uint32_t format = stereo ? (bits16 ? WALK_RS_STPCM16D : WALK_RS_STPCM8D)
                                         : (bits16 ? WALK_RS_PCM16D : WALK_RS_PCM8D);
                p += walk_read_sample(w, length[i + 1], format, p, n - p);
            }
        } else if (p + 4 < n) {
            p += walk_le32(w, p) + 16;
        }
        if (p + 4 >= n)
            break;
    }
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
