/* What the music library's AMF loader takes in memory for a module, in
 * both the layouts it reads: ASYLUM's (64 samples, 8-channel patterns)
 * and DSMI's, whose patterns are built from shared tracks and whose
 * samples are read in the order of the numbers their headers give. */
#include <string.h>

#include "music_walk.h"

#define AMF_MIN_FILE 2048
#define ASYLUM_MIN_FILE 4096
#define ASYLUM_SAMPLES_AT 294
#define ASYLUM_SAMPLE_HEADER 37
#define ASYLUM_PATTERN_BYTES (64 * 32)
#define AMF_HEADER 41
#define AMF_SAMPLE_HEADER 57
/* The loader steps through every sample number up to the largest, trying
 * each sample at each: past this many tries it would take seconds. */
#define AMF_MAX_SEEK_WORK (1u << 28)

static int walk_asylum(ModuleWalk *w)
{
    const uint32_t n = w->length;
    uint32_t patterns = walk_byte(w, 35);
    uint32_t orders = walk_byte(w, 36);
    if (!patterns || patterns > WALK_MAX_PATTERNS || !orders ||
        patterns * ASYLUM_PATTERN_BYTES + ASYLUM_SAMPLES_AT + ASYLUM_SAMPLE_HEADER * 64 >= n)
        return WALK_NOT_TAKEN;
    uint32_t length[64];
    uint32_t samples = 31;
    uint32_t p = ASYLUM_SAMPLES_AT;
    for (uint32_t s = 0; s < 64; s++, p += ASYLUM_SAMPLE_HEADER) {
        length[s] = walk_le32(w, p + 25);
        if (length[s] && s > 31)
            samples = s + 1;
    }
    for (uint32_t i = 0; i < patterns; i++)
        walk_allocate(w, 64 * 8 * WALK_PATTERN_CELL_BYTES);
    p += patterns * ASYLUM_PATTERN_BYTES;
    for (uint32_t s = 0; s < samples; s++) {
        if (!length[s])
            continue;
        /* Never true, as the test above keeps the patterns inside. */
        if (p > n)
            return WALK_NOT_TAKEN;
        p += walk_read_sample(w, length[s], WALK_RS_PCM8S, p, n - p);
    }
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}

int walk_amf(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < AMF_MIN_FILE)
        return WALK_NOT_TAKEN;
    /* The name with its terminating zero. */
    if (memcmp(w->data, "ASYLUM Music Format V1.0", 25) == 0 && n > ASYLUM_MIN_FILE)
        return walk_asylum(w);
    uint32_t version = walk_byte(w, 3);
    uint32_t samples = walk_byte(w, 36);
    uint32_t orders = walk_byte(w, 37);
    uint32_t tracks = walk_le16(w, 38);
    uint32_t channels = walk_byte(w, 40);
    if (memcmp(w->data, "AMF", 3) != 0 || version < 10 || version > 14 || !tracks || !orders ||
        orders > WALK_MAX_PATTERNS || !samples || samples >= WALK_MAX_SAMPLES || channels < 4 ||
        channels > 32)
        return WALK_NOT_TAKEN;
    uint32_t p = AMF_HEADER;
    if (version >= 11) {
        uint32_t pans = version >= 13 ? 32 : 16;
        walk_byte(w, p + pans - 1);
        p += pans;
    } else {
        walk_byte(w, p + 15);
        p += 16;
    }
    if (version >= 13) {
        walk_byte(w, p + 1);
        p += 2;
    }
    /* Each order states its rows (from version 14) and a track per
     * channel; the track numbers are read when the patterns are built. */
    uint32_t rows[WALK_MAX_PATTERNS];
    uint32_t track_list[WALK_MAX_PATTERNS];
    for (uint32_t i = 0; i < orders; i++) {
        rows[i] = 64;
        if (version >= 14) {
            rows[i] = walk_le16(w, p);
            p += 2;
        }
        track_list[i] = p;
        p += channels * 2;
    }
    if (w->outside)
        return WALK_BROKEN;
    uint32_t header = version >= 11 ? AMF_SAMPLE_HEADER + 8 : AMF_SAMPLE_HEADER + 2;
    if (p + samples * (AMF_SAMPLE_HEADER + 8) > n)
        return WALK_TAKEN;
    uint32_t length[WALK_MAX_SAMPLES], seek[WALK_MAX_SAMPLES];
    uint32_t last_seek = 0;
    for (uint32_t s = 0; s < samples; s++, p += header) {
        uint32_t type = walk_byte(w, p);
        uint32_t offset = walk_le32(w, p + 46);
        length[s] = walk_le32(w, p + 50);
        seek[s] = 0;
        if (type && offset < n - 1) {
            seek[s] = offset;
            if (offset > last_seek)
                last_seek = offset;
        }
    }
    uint32_t track_map = p;
    p += tracks * 2;
    if (p >= n)
        return w->outside ? WALK_BROKEN : WALK_TAKEN;
    uint32_t real_tracks = 0;
    for (uint32_t i = 0; i < tracks; i++) {
        uint32_t t = walk_le16(w, track_map + 2 * i);
        if (t > real_tracks)
            real_tracks = t;
    }
    /* The table of track pointers, freed once the patterns are built. */
    walk_allocate_freed(w, (uint64_t)real_tracks * 8);
    for (uint32_t t = 0; t < real_tracks; t++) {
        if (p > n - 3)
            continue;
        uint32_t size = walk_le16(w, p) + (walk_byte(w, p + 2) << 16);
        p += size * 3 + 3;
    }
    for (uint32_t i = 0; i < orders; i++) {
        walk_allocate(w, (uint64_t)rows[i] * channels * WALK_PATTERN_CELL_BYTES);
        walk_touch(w, track_list[i], channels * 2);
    }
    /* The samples, in the order of their numbers: for each number the
     * first sample that has it, while the offset is inside the file. */
    uint32_t order[WALK_MAX_SAMPLES];
    uint32_t count = 0;
    for (uint32_t s = 0; s < samples; s++) {
        if (!seek[s])
            continue;
        int first = 1;
        for (uint32_t k = 0; k < s; k++)
            if (seek[k] == seek[s])
                first = 0;
        if (first)
            order[count++] = s;
    }
    for (uint32_t i = 1; i < count; i++)
        for (uint32_t k = i; k > 0 && seek[order[k - 1]] > seek[order[k]]; k--) {
            uint32_t t = order[k];
            order[k] = order[k - 1];
            order[k - 1] = t;
        }
    uint32_t reached = last_seek;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t s = order[i];
        if (p >= n) {
            reached = seek[s];
            break;
        }
        p += walk_read_sample(w, length[s], WALK_RS_PCM8U, p, n - p);
    }
    uint64_t tried = (uint64_t)reached * samples;
    if (w->outside)
        return WALK_BROKEN;
    return tried > AMF_MAX_SEEK_WORK ? WALK_SLOW : WALK_TAKEN;
}
