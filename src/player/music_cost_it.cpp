/* What the music library's IT loader takes in memory for a module. Its
 * samples are allocated at the length their headers state, whatever data
 * follows, and a compressed sample is unpacked to that length from however
 * few bytes: the walk below reads the headers exactly as that loader does,
 * with its types, and adds up every block it allocates. */
#include "music_walk.h"

/* The loader's record sizes (libmodplug 0.8.9, it_defs.h, sndfile.h). */
#define IT_FILE_HEADER 192
#define IT_INSTRUMENT_RECORD 554 /* old and new layouts alike */
#define IT_SAMPLE_RECORD 80
#define IT_PATTERN_HEADER 8
#define IT_MIDI_SETUP 4896
#define IT_PATTERN_NAME 32
#define IT_CHANNEL_NAME 20
/* The most bytes the library's IT 2.14 unpacker reads past the data it is
 * given: one step of up to 127 bits once the data is used up. */
#define IT_UNPACK_OVERRUN 16

#define IT_ID 0x4d504d49u        /* "IMPM" */
#define IT_SAMPLE_ID 0x53504d49u /* "IMPS" */
#define IT_PATTERN_NAMES_ID 0x4d414e50u
#define IT_CHANNEL_NAMES_ID 0x4d414e43u

/* The pattern at p, if the loader reads it: its rows in *rows and its
 * packed bytes in *len. Patterns it leaves out get no block at all. */
static int it_pattern_read(ModuleWalk *w, uint32_t p, uint32_t *len, uint32_t *rows)
{
    const uint32_t n = w->length;
    *len = walk_le16(w, p);
    *rows = walk_le16(w, p + 2);
    if (*rows < 4 || *rows > 256)
        return 0;
    return !(IT_PATTERN_HEADER + *len > n || p > n - (IT_PATTERN_HEADER + *len));
}

/* The channels the loader gives every pattern: 4, or more where channel
 * names or the patterns' cells ask for them. */
static uint32_t it_channels(ModuleWalk *w, const uint32_t *patpos, uint32_t patterns,
                            uint32_t named)
{
    const uint32_t n = w->length;
    uint32_t channels = named > 4 ? named : 4;
    for (uint32_t pat = 0; pat < patterns; pat++) {
        uint32_t len, rows;
        if (!patpos[pat] || patpos[pat] >= n - 4 || !it_pattern_read(w, patpos[pat], &len, &rows))
            continue;
        const uint8_t *cells = w->data + patpos[pat] + IT_PATTERN_HEADER;
        uint8_t mask[64] = {0};
        uint32_t i = 0, row = 0;
        while (row < rows) {
            if (i >= len)
                break;
            uint32_t b = cells[i++];
            if (!b) {
                row++;
                continue;
            }
            uint32_t ch = b & 0x7f;
            if (ch)
                ch = (ch - 1) & 0x3f;
            if (b & 0x80) {
                if (i >= len)
                    break;
                mask[ch] = cells[i++];
            }
            if ((mask[ch] & 0x0f) && ch >= channels)
                channels = ch + 1;
            if (mask[ch] & 1)
                i++;
            if (mask[ch] & 2)
                i++;
            if (mask[ch] & 4)
                i++;
            if (mask[ch] & 8)
                i += 2;
            if (i >= len)
                break;
        }
    }
    return channels;
}

/* The library's sample format for an IT sample header's flags and
 * conversion byte; cmwt is the module's compatible version. */
static uint32_t it_sample_format(uint32_t flags, uint32_t cvt, uint32_t cmwt)
{
    int it215 = cmwt >= 0x215 && (cvt & 4);
    uint32_t format = (cvt & 1) ? WALK_RS_PCM8S : WALK_RS_PCM8U;
    if (flags & 2) {
        format += 5;
        if (flags & 4)
            format |= 0x08;
        if (flags & 8)
            format = it215 ? WALK_RS_IT21516 : WALK_RS_IT21416;
    } else {
        if (flags & 4)
            format |= 0x08;
        if (cvt == 0xff)
            format = WALK_RS_ADPCM4;
        else if (flags & 8)
            format = it215 ? WALK_RS_IT2158 : WALK_RS_IT2148;
    }
    return format;
}

static int it_compressed(uint32_t format)
{
    return format == WALK_RS_IT2148 || format == WALK_RS_IT21416 || format == WALK_RS_IT2158 ||
           format == WALK_RS_IT21516;
}

/* The sample whose header is at p: allocated at its stated length, capped
 * as the loader caps it before the sample reader sees it. */
static void it_walk_sample(ModuleWalk *w, uint32_t p, uint32_t cmwt)
{
    const uint32_t n = w->length;
    if (walk_le32(w, p) != IT_SAMPLE_ID)
        return;
    uint32_t flags = walk_byte(w, p + 18);
    uint32_t cvt = walk_byte(w, p + 46);
    uint32_t length = walk_le32(w, p + 48);
    uint32_t at = walk_le32(w, p + 72);
    if (!at || at >= n || !length)
        return;
    if (length > WALK_MAX_SAMPLE_LENGTH)
        length = WALK_MAX_SAMPLE_LENGTH;
    uint32_t format = it_sample_format(flags, cvt, cmwt);
    uint32_t left = n - at;
    /* The unpacker runs on from the sample's data to the end of the module
     * and stops only once a step has gone past it. */
    if (it_compressed(format) && left >= 4)
        walk_touch(w, at, (uint64_t)left + IT_UNPACK_OVERRUN);
    walk_read_sample(w, length, format, at, left);
}

int walk_it(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < IT_FILE_HEADER || walk_le32(w, 0) != IT_ID)
        return WALK_NOT_TAKEN;
    uint32_t orders = walk_le16(w, 32);
    uint32_t instruments = walk_le16(w, 34);
    uint32_t samples = walk_le16(w, 36);
    uint32_t patterns = walk_le16(w, 38);
    uint32_t cmwt = walk_le16(w, 42);
    uint32_t flags = walk_le16(w, 44);
    uint32_t special = walk_le16(w, 46);
    uint32_t message_length = walk_le16(w, 54);
    uint32_t message_at = walk_le32(w, 56);
    if (instruments >= WALK_MAX_INSTRUMENTS || !samples || samples >= WALK_MAX_INSTRUMENTS ||
        !orders)
        return WALK_NOT_TAKEN;
    uint32_t pos = IT_FILE_HEADER;
    if (pos + orders + instruments * 4 + samples * 4 + patterns * 4 > n)
        return WALK_NOT_TAKEN;

    if ((special & 1) && message_length && message_length <= n &&
        message_at < n - message_length)
        walk_allocate(w, (uint64_t)message_length + 1);
    pos += orders;

    /* The offset tables, as many entries as the library's tables hold. */
    uint32_t inspos[WALK_MAX_INSTRUMENTS], smppos[WALK_MAX_SAMPLES],
        patpos[WALK_MAX_PATTERNS];
    for (uint32_t i = 0; i < instruments; i++)
        inspos[i] = walk_le32(w, pos + i * 4);
    pos += instruments * 4;
    for (uint32_t i = 0; i < samples; i++)
        smppos[i] = walk_le32(w, pos + i * 4);
    pos += samples * 4;
    uint32_t held_patterns = patterns < WALK_MAX_PATTERNS ? patterns : WALK_MAX_PATTERNS;
    for (uint32_t i = 0; i < held_patterns; i++)
        patpos[i] = walk_le32(w, pos + i * 4);
    pos += patterns * 4;

    /* Edit history, the MIDI set-up, pattern names, channel names and mix
     * plugins follow, each where the one before ends. */
    if (pos + 2 < n) {
        uint32_t history = walk_le16(w, pos);
        pos += 2;
        if (pos + history * 8 < n)
            pos += history * 8;
    }
    if ((flags & 0x80) && pos + IT_MIDI_SETUP < n)
        pos += IT_MIDI_SETUP;
    if (pos + 8 < n && walk_le32(w, pos) == IT_PATTERN_NAMES_ID) {
        uint32_t len = walk_le32(w, pos + 4);
        pos += 8;
        if (pos + len <= n && len <= WALK_MAX_PATTERNS * IT_PATTERN_NAME &&
            len >= IT_PATTERN_NAME) {
            walk_allocate(w, len);
            pos += len;
        }
    }
    uint32_t named = 0;
    if (pos + 8 < n && walk_le32(w, pos) == IT_CHANNEL_NAMES_ID) {
        uint32_t len = walk_le32(w, pos + 4);
        pos += 8;
        if (pos + len <= n && len <= WALK_MAX_BASECHANNELS * IT_CHANNEL_NAME) {
            named = len / IT_CHANNEL_NAME;
            pos += len;
        }
    }
    if (pos + 8 < n)
        walk_mix_plugins(w, pos, n - pos);
    if (w->outside)
        return WALK_BROKEN;

    uint32_t channels = it_channels(w, patpos, held_patterns, named);

    /* Instruments only in instrument mode, one block for each whose
     * record lies inside the file. */
    if (flags & 4) {
        uint32_t count = instruments < WALK_MAX_INSTRUMENTS - 1 ? instruments
                                                                : WALK_MAX_INSTRUMENTS - 1;
        for (uint32_t i = 0; i < count; i++)
            if (inspos[i] > 0 && n > IT_INSTRUMENT_RECORD &&
                inspos[i] < n - IT_INSTRUMENT_RECORD)
                walk_allocate(w, WALK_INSTRUMENT_BYTES);
    }
    for (uint32_t i = 0; i < samples && !w->outside; i++)
        if (smppos[i] && smppos[i] <= n - IT_SAMPLE_RECORD)
            it_walk_sample(w, smppos[i], cmwt);

    /* A pattern without data gets 64 empty rows; one whose data the loader
     * refuses gets nothing. */
    for (uint32_t pat = 0; pat < held_patterns; pat++) {
        uint32_t rows = 64, len;
        if (patpos[pat] && patpos[pat] < n - 4 && !it_pattern_read(w, patpos[pat], &len, &rows))
            continue;
        walk_allocate(w, (uint64_t)rows * channels * WALK_PATTERN_CELL_BYTES);
    }
    return w->outside ? WALK_BROKEN : WALK_TAKEN;
}
