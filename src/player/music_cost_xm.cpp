/* What the music library's XM loader takes in memory for a module. The
 * loader allocates each sample at the length its header states, whatever
 * data follows, and its offsets wrap in 32 bits, so a file of a few
 * kilobytes can ask for gigabytes: the walk below reads the headers
 * exactly as that loader does, with its types, and adds up every block it
 * would allocate.
 *
 * Past its table of 239 samples the loader gives a new sample the place
 * of one it holds none in, or else frees one the patterns never play and
 * takes its place, searching the patterns again each time it runs out of
 * such samples. The walk keeps the places, the instruments' keyboards and
 * the notes the patterns play as the loader does, and the most it held at
 * once. That search and the samples read into places freed again are work
 * the module's memory does not bound: past a bound of each the module is
 * called slow. */
#include <stdlib.h>
#include <string.h>

#include "music_walk.h"

/* The library's own limits and record sizes (libmodplug 0.8.9). */
#define XM_MIN_FILE 0x200
#define XM_MAX_ORDERS 256
#define XM_MAX_CHANNELS 64
#define XM_MAX_PATTERNS 240
#define XM_MAX_INSTRUMENTS 240
#define XM_MAX_SAMPLE_LENGTH 16000000u
#define XM_PATTERN_CELL_BYTES 6
#define XM_INSTRUMENT_BYTES 632
#define XM_INSTRUMENT_HEADER 29
#define XM_SAMPLE_HEADER 234
#define XM_SAMPLE_STRUCT 40
#define XM_MAX_SAMPLES 240
#define XM_COMMENT_MAX 16384
#define XM_MIDI_SETUP 4896
#define XM_PATTERN_NAMES_MAX (240 * 32)
#define XM_NOTE_MAX 120 /* the library's NOTE_MAX */
#define XM_KEYS 96      /* keyboard keys 12 to 107: an XM instrument sets no others */
#define XM_FIRST_KEY 12
#define XM_NO_COUNT 0xFFFFu /* the loader's mark for "the patterns play every sample" */

/* What the loader may do past its table on top of what it holds: cells
 * its searches for unused samples visit, and bytes of samples it reads
 * into places it then frees again. At the bounds the library takes about
 * a tenth of a second for the one and a few tenths for the other; no
 * module needs either to get near them. */
#define XM_MAX_SEARCH_WORK (1ull << 28)
#define XM_MAX_FREED_SAMPLE_BYTES (256ull << 20)

/* The loader's state as the walk follows it. */
typedef struct XmLoad {
    uint32_t instruments;              /* m_nInstruments */
    uint32_t samples;                  /* m_nSamples */
    uint64_t block[XM_MAX_SAMPLES];    /* each place's sample block; 0: it holds none */
    uint32_t generation[XM_MAX_SAMPLES]; /* bumped each time a place is given anew */
    uint8_t loaded[XM_MAX_INSTRUMENTS];  /* the instrument's header is allocated */
    /* Each key's place, with the place's generation when set above bit 8:
     * the loader clears the keys of a place it gives anew, here those of
     * an older generation read as cleared. */
    uint32_t keyboard[XM_MAX_INSTRUMENTS][XM_KEYS];
    uint8_t used[XM_MAX_SAMPLES]; /* samples_used */
    uint32_t unused;              /* unused_samples */
    /* The notes the patterns play: each instrument and note once, and
     * the notes played with no instrument (or one past the table), which
     * the search looks up in every instrument. */
    uint8_t played[XM_MAX_INSTRUMENTS][XM_NOTE_MAX + 1];
    uint16_t pairs[XM_MAX_INSTRUMENTS * XM_NOTE_MAX];
    uint32_t pair_count;
    uint8_t free_notes[XM_NOTE_MAX];
    uint32_t free_note_count;
    uint64_t cells;      /* cells of the patterns allocated */
    uint64_t free_cells; /* cells with a note and no instrument */
    uint64_t search_work, freed_sample_bytes;
    uint64_t most_held; /* the most w->bytes held before a sample was freed */
    int slow;
} XmLoad;

static uint32_t xm_le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}


/* The library's pattern table: with more than it holds, the patterns the
 * order list plays come first; the others keep places while there are any. */
static void xm_pattern_map(ModuleWalk *w, uint32_t patterns, uint32_t orders, uint8_t *map)
{
    if (patterns <= XM_MAX_PATTERNS) {
        for (uint32_t i = 0; i < 256; i++)
            map[i] = (uint8_t)i;
        return;
    }
    uint8_t used[256];
    memset(used, 0, sizeof used);
    for (uint32_t i = 0; i < orders; i++) {
        uint32_t order = walk_byte(w, 80 + i);
        if (order < patterns)
            used[order] = 1;
    }
    uint32_t j = 0;
    for (uint32_t i = 0; i < 256; i++)
        if (used[i])
            map[i] = (uint8_t)j++;
    for (uint32_t i = 0; i < 256; i++)
        if (!used[i]) {
            map[i] = j < XM_MAX_PATTERNS ? (uint8_t)j : 0xfe;
            j++;
        }
}

/* A pattern's cells as the loader unpacks them, keeping the notes that its
 * search for unused samples will look up. Bytes from src on are readable
 * to packed + 5. */
static void xm_note_cells(XmLoad *L, const uint8_t *src, uint32_t packed, uint32_t rows,
                          uint32_t channels)
{
    uint32_t j = 0;
    for (uint32_t row = 0; row < rows && j < packed; row++)
        for (uint32_t chn = 0; chn < channels && j < packed; chn++) {
            uint32_t b = src[j++], note = 0, instrument = 0;
            if (b & 0x80) {
                if (b & 1)
                    note = src[j++];
                if (b & 2)
                    instrument = src[j++];
                j += !!(b & 4) + !!(b & 8) + !!(b & 16);
            } else {
                note = b;
                instrument = src[j++];
                j += 3;
            }
            if (note == 97)
                note = 0xff;
            else if (note && note < 97)
                note += 12;
            if (instrument == 0xff)
                instrument = 0;
            if (!note || note > XM_NOTE_MAX)
                continue;
            if (!instrument || instrument >= XM_MAX_INSTRUMENTS) {
                L->free_cells++;
                instrument = 0;
            }
            if (L->played[instrument][note])
                continue;
            L->played[instrument][note] = 1;
            if (instrument)
                L->pairs[L->pair_count++] = (uint16_t)(instrument << 7 | note);
            else
                L->free_notes[L->free_note_count++] = (uint8_t)note;
        }
}

/* The patterns from pos; returns 0 where the loader stops reading. */
static int xm_walk_patterns(ModuleWalk *w, XmLoad *L, uint32_t *pos, uint32_t patterns,
                            uint32_t channels, const uint8_t *map)
{
    uint32_t p = *pos;
    const uint32_t n = w->length;
    for (uint32_t ipat = 0; ipat < patterns && !w->outside; ipat++) {
        uint32_t size = walk_le32(w, p);
        /* The loader steps byte by byte to a plausible header. */
        while ((uint32_t)(p + size) >= n || (size & 0xffffff00u)) {
            if ((uint32_t)(p + 4) >= n || w->outside)
                break;
            p++;
            size = xm_le32(w->data + p);
        }
        if ((uint32_t)(p + 9) > n)
            return 0;
        uint32_t rows = walk_le16(w, p + 5);
        if (!rows || rows > 256)
            rows = 64;
        uint32_t packed = walk_le16(w, p + 7);
        if ((uint32_t)(p + size + 4) > n)
            return 0;
        p += size;
        if ((uint32_t)(p + packed + 4) > n)
            return 0;
        int kept = map[ipat] < XM_MAX_PATTERNS;
        if (kept) {
            walk_allocate(w, (uint64_t)rows * channels * XM_PATTERN_CELL_BYTES);
            L->cells += (uint64_t)rows * channels;
            if (!packed)
                continue;
        }
        /* Its cells are read from p on, past packed by a few bytes at most. */
        if ((uint64_t)p + packed + 5 > w->readable)
            w->outside = 1;
        else if (kept)
            xm_note_cells(L, w->data + p, packed, rows, channels);
        p += packed;
    }
    *pos = p;
    return !w->outside;
}

/* The place a key of an instrument names, 0 for none or cleared. */
static uint32_t xm_key_place(const XmLoad *L, uint32_t instrument, uint32_t note)
{
    uint32_t key = note - 1;
    if (key < XM_FIRST_KEY || key >= XM_FIRST_KEY + XM_KEYS)
        return 0;
    uint32_t v = L->keyboard[instrument][key - XM_FIRST_KEY];
    uint32_t place = v & 0xff;
    return place && v >> 8 == L->generation[place] ? place : 0;
}

/* The library's DetectUnusedSamples: marks in used the places the
 * patterns' notes reach through the instruments loaded so far, and
 * returns how many others hold a sample. */
static uint32_t xm_find_unused(XmLoad *L)
{
    L->search_work += L->cells + L->free_cells * L->instruments + L->samples;
    if (L->search_work > XM_MAX_SEARCH_WORK) {
        L->slow = 1;
        return 0;
    }
    memset(L->used, 0, sizeof L->used);
    for (uint32_t i = 0; i < L->pair_count; i++) {
        uint32_t instrument = L->pairs[i] >> 7;
        if (L->loaded[instrument])
            L->used[xm_key_place(L, instrument, L->pairs[i] & 0x7f)] = 1;
    }
    for (uint32_t i = 0; i < L->free_note_count; i++)
        for (uint32_t k = 1; k <= L->instruments; k++)
            if (L->loaded[k])
                L->used[xm_key_place(L, k, L->free_notes[i])] = 1;
    uint32_t count = 0;
    for (uint32_t s = 1; s <= L->samples; s++)
        count += !L->used[s] && L->block[s];
    return count;
}

/* The library's DestroySample: the place's block is freed. */
static void xm_free_sample(ModuleWalk *w, XmLoad *L, uint32_t place)
{
    if (!L->block[place])
        return;
    if (w->bytes > L->most_held)
        L->most_held = w->bytes;
    w->bytes -= L->block[place];
    L->freed_sample_bytes += L->block[place];
    if (L->freed_sample_bytes > XM_MAX_FREED_SAMPLE_BYTES)
        L->slow = 1;
    L->block[place] = 0;
}

/* The places of an instrument's samples (0: not read), as the loader
 * gives them. */
static void xm_map_samples(ModuleWalk *w, XmLoad *L, uint32_t samples, uint32_t *map)
{
    uint8_t here[XM_MAX_SAMPLES];
    memset(here, 0, sizeof here);
    uint32_t newest = L->samples;
    for (uint32_t m = 0; m < samples && !L->slow; m++) {
        uint32_t place = L->samples + m + 1;
        if (place >= XM_MAX_SAMPLES) {
            /* A place that holds no sample, from the top... */
            place = L->samples;
            while (place > 0 && (L->block[place] || here[place]))
                place--;
            if (place)
                L->generation[place]++;
            /* ... or one the patterns never play, freed. */
            if (!place) {
                if (!L->unused) {
                    L->unused = xm_find_unused(L);
                    if (!L->unused)
                        L->unused = XM_NO_COUNT;
                }
                if (L->unused != XM_NO_COUNT) {
                    for (uint32_t s = L->samples; s >= 1; s--)
                        if (!L->used[s]) {
                            L->unused--;
                            L->used[s] = 1;
                            xm_free_sample(w, L, s);
                            place = s;
                            if (here[s])
                                for (uint32_t k = 0; k < m; k++)
                                    if (map[k] == s)
                                        map[k] = 0;
                            L->generation[s]++;
                            break;
                        }
                }
            }
        }
        if (newest < place)
            newest = place;
        map[m] = place;
        here[place] = 1;
    }
    L->samples = newest;
}

/* One instrument at pos; returns 0 where the loader stops reading. */
static int xm_walk_instrument(ModuleWalk *w, XmLoad *L, uint32_t instrument, uint32_t *pos)
{
    const uint32_t n = w->length;
    uint32_t p = *pos;
    if ((uint32_t)(p + XM_INSTRUMENT_HEADER) >= n)
        return 0;
    uint32_t header_size = walk_le32(w, p);
    if ((uint32_t)(p + header_size) > n)
        return 0;
    walk_allocate(w, XM_INSTRUMENT_BYTES);
    L->loaded[instrument] = 1;
    uint32_t samples = walk_byte(w, p + 27);
    if (samples == 0) {
        *pos = p + (header_size ? header_size : XM_INSTRUMENT_HEADER);
        return !w->outside;
    }
    if ((uint32_t)(p + XM_SAMPLE_HEADER) > n)
        return 0;
    uint32_t sample_header_size = walk_le32(w, p + XM_INSTRUMENT_HEADER);
    /* The whole sample header is copied, past the end if need be. */
    walk_byte(w, p + XM_INSTRUMENT_HEADER + XM_SAMPLE_HEADER - 1);
    if (w->outside)
        return 0;
    const uint8_t *sample_numbers = w->data + p + XM_INSTRUMENT_HEADER + 4;
    p += header_size;
    if (samples > 32)
        return 0;

    uint32_t map[32];
    xm_map_samples(w, L, samples, map);
    if (L->slow)
        return 0;
    for (uint32_t j = 0; j < XM_KEYS; j++)
        if (sample_numbers[j] < samples) {
            uint32_t place = map[sample_numbers[j]];
            L->keyboard[instrument][j] = place | L->generation[place] << 8;
        }

    /* The sample headers: a sample given no place moves the offset by the
     * length it states, even one of 4-bit ADPCM, whose data is half as long. */
    uint32_t stored[32], length[32], format[32];
    for (uint32_t s = 0; s < samples; s++) {
        if ((uint32_t)(p + XM_SAMPLE_STRUCT) > n || (uint32_t)(p + sample_header_size) > n)
            return 0;
        uint32_t samplen = walk_le32(w, p);
        uint32_t type = walk_byte(w, p + 14);
        uint32_t reserved = walk_byte(w, p + 17);
        walk_byte(w, p + XM_SAMPLE_STRUCT - 1);
        p += sample_header_size;
        format[s] = type & 0x10 ? WALK_RS_PCM16D : WALK_RS_PCM8D;
        if (type & 0x20)
            format[s] = type & 0x10 ? WALK_RS_STPCM16D : WALK_RS_STPCM8D;
        stored[s] = samplen;
        length[s] = 0;
        if (!map[s])
            continue;
        if (type & 0x10)
            samplen >>= 1;
        if (type & 0x20)
            samplen >>= 1;
        length[s] = samplen > XM_MAX_SAMPLE_LENGTH ? XM_MAX_SAMPLE_LENGTH : samplen;
        if (reserved == 0xad && !(type & 0x30)) {
            format[s] = WALK_RS_ADPCM4;
            stored[s] = (stored[s] + 1) / 2 + 16;
        }
    }
    /* Each sample with a place whose data starts inside the file is read
     * at its stated length; the offset moves on by its stated size, in 32
     * bits. */
    for (uint32_t s = 0; s < samples; s++) {
        if (map[s] && stored[s] && p < n) {
            uint64_t before = w->bytes;
            walk_read_sample(w, length[s], format[s], p, n - p);
            L->block[map[s]] = w->bytes - before;
        }
        p += stored[s];
        if (p >= n)
            break;
    }
    *pos = p;
    return !w->outside;
}

/* The chunks after the instruments: a comment, the MIDI set-up, pattern
 * and channel names, then mix plugins. */
static void xm_walk_trailer(ModuleWalk *w, uint32_t p)
{
    const uint32_t n = w->length;
    static const uint32_t chunk_ids[4] = {0x74786574u, 0x4944494du, 0x4d414e50u, 0x4d414e43u};
    for (int c = 0; c < 4; c++) {
        if ((uint32_t)(p + 8) >= n)
            return;
        if (walk_le32(w, p) != chunk_ids[c])
            continue;
        uint32_t len = walk_le32(w, p + 4);
        p += 8;
        if (c == 1 && len == XM_MIDI_SETUP) {
            /* Copied whole, wherever the file ends; the offset stays. */
            walk_byte(w, p + XM_MIDI_SETUP - 1);
        } else if (c == 0 && (uint32_t)(p + len) <= n && len < XM_COMMENT_MAX) {
            walk_allocate(w, (uint64_t)len + 1);
            p += len;
        } else if (c == 2 && (uint32_t)(p + len) <= n && len <= XM_PATTERN_NAMES_MAX &&
                   len >= 32) {
            walk_allocate(w, len);
            p += len;
        } else if (c == 3 && (uint32_t)(p + len) <= n && len <= 64 * 20) {
            p += len;
        }
    }
    if ((uint32_t)(p + 8) >= n || w->outside)
        return;
    walk_mix_plugins(w, p, n - p);
}

int walk_xm(ModuleWalk *w)
{
    const uint32_t length = w->length;
    /* The loader's own tests; past them it takes the file as XM. */
    if (length < XM_MIN_FILE || memcmp(w->data, "Extended Module:", 16) != 0)
        return WALK_NOT_TAKEN;
    uint32_t header_size = walk_le32(w, 60);
    uint32_t orders = walk_le16(w, 64);
    uint32_t channels = walk_le16(w, 68);
    uint32_t patterns = walk_le16(w, 70);
    uint32_t instruments = walk_le16(w, 72);
    if (!header_size || header_size > length - 60)
        return WALK_NOT_TAKEN;
    if (!orders || orders > XM_MAX_ORDERS)
        return WALK_NOT_TAKEN;
    if (!channels || channels > XM_MAX_CHANNELS)
        return WALK_NOT_TAKEN;
    if (patterns > 256)
        patterns = 256;
    if (instruments >= XM_MAX_INSTRUMENTS)
        instruments = XM_MAX_INSTRUMENTS - 1;
    uint8_t map[256];
    xm_pattern_map(w, patterns, orders, map);

    XmLoad *load = (XmLoad *)calloc(1, sizeof(XmLoad));
    if (!load)
        return WALK_UNBOUNDED;
    load->instruments = instruments;
    uint32_t p = header_size + 60;
    if (p + 8 < length && xm_walk_patterns(w, load, &p, patterns, channels, map)) {
        /* The loader skips anything that does not look like an instrument
         * header: p + 4 < length keeps each read inside the module. */
        while ((uint32_t)(p + 4) < length && xm_le32(w->data + p) >= 0x300)
            p++;
        int reading = 1;
        for (uint32_t i = 1; i <= instruments && reading; i++)
            reading = xm_walk_instrument(w, load, i, &p);
        if (reading)
            xm_walk_trailer(w, p);
    }
    /* What was held before samples were freed may be more than is held
     * at the end. */
    if (load->most_held > w->bytes)
        w->bytes = load->most_held;
    int slow = load->slow;
    free(load);
    if (w->outside)
        return WALK_BROKEN;
    return slow ? WALK_SLOW : WALK_TAKEN;
}

