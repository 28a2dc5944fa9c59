/* What the music library's PAT loader takes in memory for a GUS patch: an
 * instrument and a sample for each wave in its first layer, each sample
 * read through a scratch block of the length its wave header states, and
 * a canon of patterns with a channel per wave. The loader reads through a
 * cursor of its own (a signed 32-bit position, a failed seek flag that
 * stays set, short reads padded with zeros): the walk moves that cursor as
 * the loader does. */
#include <string.h>

#include "music_walk.h"

#define PAT_PATCH_HEADER 129
#define PAT_INSTRUMENT_HEADER 63
#define PAT_LAYER_HEADER 47
#define PAT_WAVE_HEADER 96
#define PAT_HANDLE_BYTES 20
#define PAT_16BIT 1
#define PAT_UNSIGNED 2
#define PAT_SUSTAIN 32
/* The channels the library keeps settings for. */
#define PAT_MAX_CHANNELS 64

typedef struct PatCursor {
    int32_t size;
    int32_t pos;
    int error;
} PatCursor;

static void pat_seek(PatCursor *c, int32_t pos)
{
    if (pos < c->size)
        c->pos = pos;
    else
        c->error = 1;
}

/* mmreadUBYTES: copies what lies before the end, zeros after it; a copy
 * from before the start, or of a negative count, leaves the module. */
static void pat_read(ModuleWalk *w, PatCursor *c, uint8_t *buf, int32_t want)
{
    int32_t got = want;
    if (want > (int32_t)((uint32_t)c->size - (uint32_t)c->pos))
        got = (int32_t)((uint32_t)c->size - (uint32_t)c->pos);
    memset(buf, 0, (size_t)want);
    if (got < 0 || (got > 0 && c->pos < 0)) {
        w->outside = 1;
    } else if (got > 0) {
        if ((uint64_t)(uint32_t)c->pos + (uint32_t)got > w->readable)
            w->outside = 1;
        else
            memcpy(buf, w->data + c->pos, (size_t)got);
    }
    c->pos = (int32_t)((uint32_t)c->pos + (uint32_t)want);
}

static uint32_t pat_le32(const uint8_t *b)
{
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

/* The first layer's sample count, leaving the cursor after its header. */
static uint32_t pat_layer_samples(ModuleWalk *w, PatCursor *c)
{
    uint8_t header[PAT_INSTRUMENT_HEADER];
    pat_seek(c, PAT_PATCH_HEADER);
    pat_read(w, c, header, PAT_INSTRUMENT_HEADER);
    pat_read(w, c, header, PAT_LAYER_HEADER);
    return header[6];
}

/* pat_get_waveheader for wave `layer` (from 1): its stated size and mode. */
static void pat_wave(ModuleWalk *w, PatCursor *c, uint32_t layer, uint32_t *size,
                     uint32_t *modes)
{
    uint8_t wave[PAT_WAVE_HEADER];
    uint32_t samples = pat_layer_samples(w, c);
    if (samples > 1) {
        if (layer > samples)
            layer = samples;
        for (uint32_t i = 1; i < layer && !w->outside; i++) {
            pat_read(w, c, wave, PAT_WAVE_HEADER);
            pat_seek(c, (int32_t)((uint32_t)c->pos + pat_le32(wave + 8)));
            if (c->error) {
                *size = 0;
                *modes = wave[55];
                return;
            }
        }
    }
    pat_read(w, c, wave, PAT_WAVE_HEADER);
    *size = pat_le32(wave + 8);
    *modes = wave[55];
}

int walk_pat(ModuleWalk *w)
{
    if (w->length < PAT_PATCH_HEADER || memcmp(w->data, "GF1PATCH110", 12) != 0 ||
        memcmp(w->data + 12, "ID#000002", 10) != 0)
        return WALK_NOT_TAKEN;
    walk_allocate_freed(w, PAT_HANDLE_BYTES);
    PatCursor c = {(int32_t)w->length, 0, 0};
    uint8_t header[PAT_INSTRUMENT_HEADER];
    pat_seek(&c, PAT_PATCH_HEADER);
    pat_read(w, &c, header, PAT_INSTRUMENT_HEADER);
    uint32_t samples = pat_layer_samples(w, &c);
    if (w->outside)
        return WALK_BROKEN;
    /* A channel per wave: past the library's 64 it writes beyond its
     * channel settings. */
    if (samples > PAT_MAX_CHANNELS)
        return WALK_BROKEN;
    uint32_t slots = samples >= WALK_MAX_INSTRUMENTS - 1 ? WALK_MAX_INSTRUMENTS - 1 : samples + 1;
    int32_t rows = ((int32_t)samples - 1) * 16 + 128;
    if (rows % 64)
        rows += 64;
    uint32_t patterns = (uint32_t)(rows / 64);
    if (patterns > WALK_MAX_PATTERNS)
        patterns = WALK_MAX_PATTERNS;
    uint32_t size, modes;
    for (uint32_t t = 1; t < slots && !w->outside; t++) {
        walk_allocate(w, WALK_INSTRUMENT_BYTES);
        pat_wave(w, &c, t, &size, &modes);
        /* A sustained 16-bit wave of one byte has no frames, and the
         * loader divides its envelope by their count. */
        if (size == 1 && (modes & PAT_16BIT) && (modes & PAT_SUSTAIN))
            return WALK_BROKEN;
    }
    for (uint32_t t = 1; t < slots && !w->outside; t++) {
        pat_wave(w, &c, t, &size, &modes);
        if (!size)
            continue;
        uint32_t format = modes & PAT_UNSIGNED ? WALK_RS_PCM16U : WALK_RS_PCM16S;
        /* The scratch block the wave is read into, 8-bit waves widened to
         * 16 bits in one twice as large. It is freed after each wave, but
         * the heap keeps the pages it touched: each is counted as kept. */
        walk_allocate(w, modes & PAT_16BIT ? (uint64_t)size : (uint64_t)size * 2);
        /* mmreadSBYTES: as much as is left, none from before the start. */
        int64_t left = (int64_t)c.size - c.pos;
        int64_t got = (int64_t)size > left ? left : (int64_t)size;
        if (got < 0 || (got > 0 && c.pos < 0))
            w->outside = 1;
        else
            c.pos = (int32_t)((uint32_t)c.pos + (uint32_t)got);
        if (modes & PAT_16BIT)
            walk_read_sample(w, size >> 1, format, 0, size);
        else
            walk_read_sample(w, size, format, 0, size * 2);
    }
    walk_allocate(w, WALK_INSTRUMENT_BYTES);
    for (uint32_t p = 0; p < patterns; p++)
        walk_allocate(w, (uint64_t)64 * samples * WALK_PATTERN_CELL_BYTES);
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
