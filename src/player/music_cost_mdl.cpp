/* What the music library's MDL (DigiTrakker) loader takes in memory for a
 * module: its blocks are walked as the loader walks them, adding its
 * comment, instruments, samples (packed ones allocated at their stated
 * length whatever data follows) and the patterns it builds from the
 * tracks once all blocks are read. */
#include <stdlib.h>
#include <string.h>

#include "music_walk.h"

#define MDL_MIN_FILE 1024
#define MDL_INFO_BLOCK 347
#define MDL_TRACK_SLOTS (WALK_MAX_PATTERNS * 32 + WALK_MAX_BASECHANNELS)
#define MDL_NOTES 120

typedef struct MdlState {
    uint32_t channels; /* m_nChannels; 0 until an info block sets it */
    int channels_known;
    uint32_t patterns;
    uint32_t tracks, track_pos;
    uint16_t rows[WALK_MAX_PATTERNS];
    uint8_t rows_known[WALK_MAX_PATTERNS];
    uint16_t pattern_tracks[MDL_TRACK_SLOTS];
    uint8_t instrument[WALK_MAX_INSTRUMENTS];
    uint32_t instruments;
    uint32_t samples;
    uint32_t length[WALK_MAX_SAMPLES];
    uint8_t wide[WALK_MAX_SAMPLES];
    uint8_t packing[WALK_MAX_SAMPLES];
    uint8_t loaded[WALK_MAX_SAMPLES];
    uint32_t comment;
} MdlState;

static void mdl_info(ModuleWalk *w, MdlState *m, uint32_t pos)
{
    walk_touch(w, pos, MDL_INFO_BLOCK);
    m->channels = 4;
    m->channels_known = 1;
    for (uint32_t i = 0; i < 32; i++)
        if (!(walk_byte(w, pos + 59 + i) & 0x80))
            m->channels = i + 1;
}

static void mdl_patterns(ModuleWalk *w, MdlState *m, uint32_t pos, int version)
{
    const uint32_t n = w->length;
    m->patterns = walk_byte(w, pos);
    if (m->patterns > WALK_MAX_PATTERNS)
        m->patterns = WALK_MAX_PATTERNS;
    uint32_t at = pos + 1;
    for (uint32_t i = 0; i < m->patterns; i++) {
        uint32_t ch;
        if (version == 0) {
            if (m->channels < 32)
                m->channels = 32;
            ch = 32;
        } else {
            if (at + 18 >= n)
                break;
            ch = walk_byte(w, at);
            if (ch > 32)
                break;
            m->rows[i] = (uint16_t)(walk_byte(w, at + 1) + 1);
            m->rows_known[i] = 1;
            if (m->channels < ch)
                m->channels = ch;
        }
        if (2 * ch >= n - at)
            break;
        /* The track numbers, read from where the pattern header starts. */
        for (uint32_t j = 0; j < ch; j++)
            m->pattern_tracks[i * 32 + j] = (uint16_t)walk_le16(w, at + 2 * j);
        at += 2 * ch;
    }
}

static void mdl_instruments(ModuleWalk *w, MdlState *m, uint32_t pos)
{
    uint32_t count = walk_byte(w, pos);
    uint32_t at = pos + 1;
    for (uint32_t i = 0; i < count && !w->outside; i++) {
        uint32_t ins = walk_byte(w, at);
        if (ins >= WALK_MAX_INSTRUMENTS || !ins)
            break;
        if (m->instruments < ins)
            m->instruments = ins;
        uint32_t ranges = walk_byte(w, at + 1);
        if (!m->instrument[ins]) {
            m->instrument[ins] = 1;
            walk_allocate(w, WALK_INSTRUMENT_BYTES);
            walk_touch(w, at + 2, 32);
            uint32_t note = 12;
            for (uint32_t j = 0; j < ranges && !w->outside; j++) {
                uint32_t ps = at + 34 + 14 * j;
                uint32_t top = walk_byte(w, ps + 1) + 12;
                if (note < top && note < MDL_NOTES) {
                    /* The note loop reads the range's sample, volume, pan,
                     * fade-out and vibrato. */
                    walk_touch(w, ps, walk_byte(w, ps) < WALK_MAX_SAMPLES ? 12 : 8);
                    note = top < MDL_NOTES ? top : MDL_NOTES;
                }
                walk_byte(w, ps + 5);
            }
        }
        at += 34 + 14 * ranges;
    }
    for (uint32_t j = 1; j <= m->instruments; j++)
        if (!m->instrument[j]) {
            m->instrument[j] = 1;
            walk_allocate(w, WALK_INSTRUMENT_BYTES);
        }
}

static void mdl_sample_headers(ModuleWalk *w, MdlState *m, uint32_t pos, uint32_t size,
                               int version)
{
    const uint32_t header = version > 0 ? 59 : 57;
    uint32_t count = walk_byte(w, pos);
    if (size / header < count)
        count = size / header;
    uint32_t at = pos + 1;
    for (uint32_t i = 0; i < count; i++, at += header) {
        uint32_t s = walk_byte(w, at);
        if (s >= WALK_MAX_SAMPLES || !s)
            continue;
        if (m->samples < s)
            m->samples = s;
        m->length[s] = walk_le32(w, at + (version > 0 ? 45 : 43));
        uint32_t flags = walk_byte(w, at + header - 1);
        if (flags & 0x01) {
            m->wide[s] = 1;
            m->length[s] >>= 1;
        }
        m->packing[s] = (uint8_t)((flags >> 2) & 3);
    }
}

static void mdl_sample_data(ModuleWalk *w, MdlState *m, uint32_t pos)
{
    const uint32_t n = w->length;
    uint32_t at = pos;
    for (uint32_t s = 1; s <= m->samples; s++) {
        if (!m->length[s] || m->loaded[s] || m->packing[s] == 3 || at >= n)
            continue;
        if (!m->packing[s]) {
            uint32_t format = m->wide[s] ? WALK_RS_PCM16S : WALK_RS_PCM8S;
            uint64_t kept = w->bytes;
            at += walk_read_sample(w, m->length[s], format, at, n - at);
            if (w->bytes != kept)
                m->loaded[s] = 1;
            else if ((int32_t)m->length[s] >= 4)
                m->length[s] = 0; /* allocated, found short and freed */
        } else {
            uint32_t len = walk_le32(w, at);
            at += 4;
            if (len <= n && at <= n - len && len > 4) {
                uint64_t kept = w->bytes;
                walk_read_sample(w, m->length[s], m->wide[s] ? WALK_RS_MDL16 : WALK_RS_MDL8, at,
                                 len);
                if (w->bytes != kept)
                    m->loaded[s] = 1;
            }
            at += len;
        }
    }
}

/* The patterns, built once every block is read, and the tracks they read:
 * the loader finds track k by stepping over the k - 1 before it. */
static void mdl_build(ModuleWalk *w, MdlState *m)
{
    const uint32_t n = w->length;
    /* Without an info block the channel count is whatever the library
     * held before, raised by the pattern headers: at most 64. */
    uint32_t channels = m->channels_known ? m->channels : WALK_MAX_BASECHANNELS;
    if (!m->track_pos || !m->patterns || !channels || !m->tracks)
        return;
    uint32_t *track_at = (uint32_t *)malloc(sizeof(uint32_t) * (m->tracks + 1));
    uint32_t *track_len = (uint32_t *)malloc(sizeof(uint32_t) * (m->tracks + 1));
    if (!track_at || !track_len) {
        free(track_at);
        free(track_len);
        w->outside = 1;
        return;
    }
    /* State k: where the stepping stands after k steps, and whether it
     * may step again. */
    uint32_t steps = 0;
    int64_t at = (int64_t)m->track_pos + 2;
    uint32_t len = walk_le16(w, m->track_pos);
    track_at[0] = (uint32_t)at;
    track_len[0] = len;
    while (steps + 1 < m->tracks && at < (int64_t)n - len && !w->outside) {
        at += len;
        len = walk_le16(w, (uint32_t)at);
        at += 2;
        steps++;
        track_at[steps] = (uint32_t)at;
        track_len[steps] = len;
    }
    /* The first word of the file where the loader meant the track's. */
    int reads = (uint32_t)(walk_le16(w, 0) + m->track_pos) < n - m->track_pos;
    for (uint32_t p = 0; p < m->patterns && !w->outside; p++) {
        /* A row count no pattern header here gave is whatever the library
         * held: at most 256. */
        uint32_t rows = m->rows_known[p] ? m->rows[p] : 256;
        walk_allocate(w, (uint64_t)rows * channels * WALK_PATTERN_CELL_BYTES);
        for (uint32_t c = 0; c < channels && reads; c++) {
            uint32_t track = m->pattern_tracks[p * 32 + c];
            if (!track || track > m->tracks)
                continue;
            uint32_t k = track - 1 < steps ? track - 1 : steps;
            uint32_t bytes = track_len[k];
            if (bytes > n - m->track_pos)
                bytes = 0;
            /* A cell reads up to 6 bytes past the track's length. */
            if (bytes)
                walk_touch(w, track_at[k], (uint64_t)bytes + 6);
        }
    }
    free(track_at);
    free(track_len);
}

int walk_mdl(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < MDL_MIN_FILE || walk_le32(w, 0) != 0x4c444d44u || (walk_byte(w, 4) & 0xf0) > 0x10)
        return WALK_NOT_TAKEN;
    int version = (int)walk_byte(w, 4);
    MdlState *m = (MdlState *)calloc(1, sizeof(MdlState));
    if (!m)
        return WALK_UNBOUNDED;
    uint32_t pos = 5;
    int result = WALK_TAKEN;
    while (pos + 6 < n && !w->outside) {
        uint32_t block = walk_le16(w, pos);
        uint32_t size = walk_le32(w, pos + 2);
        pos += 6;
        if (size > n - pos) {
            if (pos == 11)
                result = WALK_NOT_TAKEN;
            break;
        }
        switch (block) {
        case 0x4e49: /* IN */
            mdl_info(w, m, pos);
            break;
        case 0x454d: /* ME: a comment replacing any before it */
            if (size) {
                if (m->comment)
                    walk_allocate_freed(w, m->comment);
                m->comment = size;
            }
            break;
        case 0x4150: /* PA */
            mdl_patterns(w, m, pos, version);
            break;
        case 0x5254: /* TR */
            if (!m->track_pos) {
                m->tracks = walk_le16(w, pos);
                m->track_pos = pos + 2;
            }
            break;
        case 0x4949: /* II */
            mdl_instruments(w, m, pos);
            break;
        case 0x5349: /* IS */
            mdl_sample_headers(w, m, pos, size, version);
            break;
        case 0x4153: /* SA */
            mdl_sample_data(w, m, pos);
            break;
        }
        pos += size;
    }
    if (m->comment)
        walk_allocate(w, m->comment);
    if (result == WALK_TAKEN)
        mdl_build(w, m);
    free(m);
    if (w->outside)
        return WALK_BROKEN;
    return result;
}
