/* The sample demo's music: a short song in A minor (Am F C G) on six
 * channels, written as an XM module. Five patterns of 64 rows at speed 6
 * and 125 BPM, the last cut to 32 rows: 34.56 seconds. */
#ifndef VARNOLT_SAMPLE_MUSIC_H
#define VARNOLT_SAMPLE_MUSIC_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "sample_common.h"
#include "xm_writer.h"

/* Builds a tune and its instruments in memory and writes both as one XM file. write_music drives
   the work: compose fills the cells of the patterns, make_instruments computes the samples, then
   pack_pattern and write_instrument turn them into the file's form. Cells name instruments by the
   numbers declared here, which start at 1, so INS_LEAD means the first entry of make_instruments,
   and the two orders must stay in step. Data is appended strictly in file order, and overflow is
   checked once at the end. */
enum { CH_LEAD, CH_PAD, CH_BASS, CH_DRUMS, CH_HAT, CH_ECHO, CHANNELS };
enum { INS_LEAD = 1, INS_PAD, INS_BASS, INS_KICK, INS_SNARE, INS_HAT, INSTRUMENTS = INS_HAT };
#define ROWS 64
#define SONG_PATTERNS 5
#define NOTE_OFF 97

/* A zero field is left out of the packed data. volume holds an XM volume-column byte; compose
   leaves effect at 0, so a nonzero param means an arpeggio. */
typedef struct Cell {
    uint8_t note, instrument, volume, effect, param;
} Cell;

typedef struct Pattern {
    int rows;
    Cell cell[ROWS][CHANNELS];
} Pattern;

/* "C-4", "F#3": the XM note number (C-0 is 1); "===" is a note off. */
static uint8_t note_number(const char *name)
{
    /* Two characters per semitone, so the pair found at k gives the number: "A-4" has k = 9 and
       becomes 4 * 12 + 9 + 1 = 58. */
    static const char letters[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
    if (name[0] == '=')
        return NOTE_OFF;
    for (int k = 0; k < 12; k++)
        if (letters[2 * k] == name[0] && letters[2 * k + 1] == name[1])
            return (uint8_t)((name[2] - '0') * 12 + k + 1);
    fail("bad note %.3s", name);
    return 0;
}

/* A negative volume leaves the column empty, so the note plays at the sample's own volume; 0 to 64
   are stored as 0x10 to 0x50. effect and param stay untouched, so an arpeggio may be set before or
   after the note. */
static void put_note(Pattern *p, int row, int channel, uint8_t note, int instrument, int volume)
{
    Cell *c = &p->cell[row][channel];
    c->note = note;
    c->instrument = note == NOTE_OFF ? 0 : (uint8_t)instrument;
    c->volume = volume >= 0 ? (uint8_t)(0x10 + volume) : 0;
}

/* One bar of 16 rows from a line of 3-character cells ("..." is empty),
 * shifted by delay rows; cells that fall past the pattern are dropped. */
static void put_line(Pattern *p, int bar, int channel, const char *line, int instrument, int volume,
                     int delay)
{
    for (int k = 0; k < 16; k++) {
        /* Each cell takes four characters, the last being a space or the string's end, so a line
           must hold all 16 cells. */
        const char *cell = line + 4 * k;
        /* With a delay of 3, the cell at k = 14 of bar 3 would land on row 48 + 14 + 3 = 65 and is
           dropped; in earlier bars it runs on into the next bar. */
        int row = bar * 16 + k + delay;
        if (cell[0] != '.' && row < p->rows)
            put_note(p, row, channel, note_number(cell), instrument, volume);
    }
}

static const char *melody_a[4] = {
    "E-5 ... ... ... C-5 ... D-5 ... E-5 ... ... ... G-5 ... E-5 ...",
    "C-5 ... ... ... A-4 ... C-5 ... F-5 ... ... ... E-5 ... C-5 ...",
    "G-4 ... ... ... C-5 ... E-5 ... G-5 ... ... ... E-5 ... D-5 ...",
    "D-5 ... ... ... B-4 ... D-5 ... G-5 ... ... ... F-5 ... D-5 ...",
};

static const char *melody_b[4] = {
    "A-5 ... ... ... ... ... ... ... G-5 ... ... ... E-5 ... ... ...",
    "F-5 ... ... ... ... ... ... ... E-5 ... ... ... C-5 ... ... ...",
    "E-5 ... ... ... ... ... ... ... D-5 ... ... ... C-5 ... D-5 ...",
    "B-4 ... ... ... ... ... ... ... D-5 ... ... ... G-4 ... ... ...",
};

/* Am F C G: bass roots and the pad's root with its arpeggio (minor or
 * major third, then the fifth). */
static const char *bass_roots[4] = {"A-2", "F-2", "C-3", "G-2"};
static const char *pad_roots[4] = {"A-3", "F-3", "C-4", "G-3"};
/* Each hex digit is a number of semitones above the root; the player cycles through root, third
   and fifth tick by tick. */
static const uint8_t pad_arpeggio[4] = {0x37, 0x47, 0x47, 0x47};

static void put_harmony(Pattern *p, int bars, int pad_volume)
{
    static const int bass_rows[7] = {0, 3, 6, 8, 10, 12, 14};
    /* Semitones above the root: 12 is the octave, 7 the fifth. For the root A-2, number 34, the
       bass also plays 46 and 41. */
    static const int bass_steps[7] = {0, 0, 12, 0, 7, 0, 12};
    for (int bar = 0; bar < bars; bar++) {
        uint8_t root = note_number(bass_roots[bar % 4]);
        for (int k = 0; k < 7; k++)
            put_note(p, bar * 16 + bass_rows[k], CH_BASS, (uint8_t)(root + bass_steps[k]), INS_BASS,
                     -1);
        put_note(p, bar * 16, CH_PAD, note_number(pad_roots[bar % 4]), INS_PAD, pad_volume);
        /* An arpeggio acts only on the row that carries it, so all 16 rows get one although the
           note is struck once. */
        for (int row = bar * 16; row < bar * 16 + 16; row++)
            p->cell[row][CH_PAD].param = pad_arpeggio[bar % 4];
    }
}

static void put_drums(Pattern *p, int from_row)
{
    for (int row = from_row; row < p->rows; row++) {
        int r = row % 16;
        /* The extra kick on row 10 comes in every second bar, on rows 26 and 58 of a full pattern. */
        if (r == 0 || r == 8 || (r == 10 && (row / 16) % 2 == 1))
            put_note(p, row, CH_DRUMS, note_number("C-4"), INS_KICK, 60);
        else if (r == 4 || r == 12)
            put_note(p, row, CH_DRUMS, note_number("C-4"), INS_SNARE, 50);
        if (row % 2 == 0)
            put_note(p, row, CH_HAT, note_number("C-5"), INS_HAT, row % 4 == 0 ? 34 : 20);
    }
}

static void compose(Pattern song[SONG_PATTERNS])
{
    memset(song, 0, sizeof(Pattern) * SONG_PATTERNS);
    /* The row counts must be set before any notes, because put_line and put_drums clip against
       them. */
    for (int k = 0; k < SONG_PATTERNS; k++)
        song[k].rows = ROWS;
    song[SONG_PATTERNS - 1].rows = 32;

    /* 0: pad and bass, the hats come in, a kick on every bar. */
    Pattern *p = &song[0];
    put_harmony(p, 4, 30);
    for (int row = 16; row < ROWS; row += 2)
        put_note(p, row, CH_HAT, note_number("C-5"), INS_HAT, row % 4 == 0 ? 30 : 16);
    for (int row = 0; row < ROWS; row += 16)
        put_note(p, row, CH_DRUMS, note_number("C-4"), INS_KICK, 60);

    /* 1: everything, the first tune. */
    p = &song[1];
    put_harmony(p, 4, 26);
    put_drums(p, 0);
    for (int bar = 0; bar < 4; bar++)
        put_line(p, bar, CH_LEAD, melody_a[bar], INS_LEAD, 48, 0);

    /* 2: the long tune with an echo. */
    p = &song[2];
    put_harmony(p, 4, 26);
    put_drums(p, 0);
    for (int bar = 0; bar < 4; bar++) {
        put_line(p, bar, CH_LEAD, melody_b[bar], INS_LEAD, 50, 0);
        put_line(p, bar, CH_ECHO, melody_b[bar], INS_LEAD, 16, 3);
    }

    /* 3: the first tune with its echo, a snare roll at the end. */
    p = &song[3];
    put_harmony(p, 4, 26);
    put_drums(p, 0);
    for (int bar = 0; bar < 4; bar++) {
        put_line(p, bar, CH_LEAD, melody_a[bar], INS_LEAD, 48, 0);
        put_line(p, bar, CH_ECHO, melody_a[bar], INS_LEAD, 16, 3);
    }
    /* Must come after put_drums, to replace the kicks on rows 56 and 58 and the snare on row 60.
       The volume climbs from 24 to 59. */
    for (int row = 56; row < ROWS; row++)
        put_note(p, row, CH_DRUMS, note_number("C-4"), INS_SNARE, 24 + (row - 56) * 5);

    /* 4: the last chord dies away. */
    p = &song[4];
    put_note(p, 0, CH_DRUMS, note_number("C-4"), INS_KICK, 64);
    put_note(p, 0, CH_BASS, note_number("A-2"), INS_BASS, -1);
    put_note(p, 24, CH_BASS, NOTE_OFF, 0, -1);
    put_note(p, 0, CH_LEAD, note_number("E-5"), INS_LEAD, 48);
    put_note(p, 4, CH_LEAD, note_number("C-5"), INS_LEAD, 44);
    put_note(p, 8, CH_LEAD, note_number("A-4"), INS_LEAD, 40);
    put_note(p, 11, CH_ECHO, note_number("A-4"), INS_LEAD, 16);
    put_note(p, 0, CH_PAD, note_number("A-3"), INS_PAD, 32);
    for (int row = 0; row < 32; row++) {
        p->cell[row][CH_PAD].param = 0x37;
        /* Row 0 keeps the note's own volume of 32; rows 1 to 31 step down from 31 to 1. */
        if (row > 0)
            p->cell[row][CH_PAD].volume = (uint8_t)(0x10 + 32 - row);
    }
}

/* Packed pattern data: a flag byte saying which fields follow. */
static size_t pack_pattern(const Pattern *p, uint8_t *out)
{
    size_t n = 0;
    for (int row = 0; row < p->rows; row++)
        for (int ch = 0; ch < CHANNELS; ch++) {
            const Cell *c = &p->cell[row][ch];
            /* The top bit marks a packed cell, and the fields follow in this fixed order. An empty
               cell is the single byte 0x80; a kick at volume 60 becomes 87 31 04 4c in hex. */
            uint8_t flags = 0x80;
            flags |= c->note ? 1 : 0;
            flags |= c->instrument ? 2 : 0;
            flags |= c->volume ? 4 : 0;
            flags |= c->effect ? 8 : 0;
            flags |= c->param ? 16 : 0;
            out[n++] = flags;
            if (c->note)
                out[n++] = c->note;
            if (c->instrument)
                out[n++] = c->instrument;
            if (c->volume)
                out[n++] = c->volume;
            if (c->effect)
                out[n++] = c->effect;
            if (c->param)
                out[n++] = c->param;
        }
    return n;
}

/* data points into a buffer that the caller owns, and points may not exceed the 6 entries of
   envelope. */
typedef struct Instrument {
    const char *name;
    int8_t *data;
    uint32_t length;
    int looped;
    uint8_t panning;
    int points;              /* volume envelope points, 0: none */
    uint16_t envelope[6][2]; /* tick, volume */
} Instrument;

static void write_instrument(XmBuffer *b, const Instrument *ins)
{
    /* Size of the instrument header, from this field to the 22 zeros before the sample header. The
       fields below must add up to it, just as those of the sample header add up to the 40 written
       here. */
    xm_u32(b, 263);
    xm_text(b, ins->name, 22);
    xm_u8(b, 0);
    xm_u16(b, 1);
    xm_u32(b, 40);
    xm_zeros(b, 96);
    /* The format has 12 point slots, so the unused ones are filled with zeros. */
    for (int k = 0; k < 12; k++) {
        xm_u16(b, k < ins->points ? ins->envelope[k][0] : 0);
        xm_u16(b, k < ins->points ? ins->envelope[k][1] : 0);
    }
    xm_zeros(b, 48); /* panning envelope */
    xm_u8(b, (uint8_t)ins->points);
    xm_u8(b, 0);
    xm_zeros(b, 6); /* sustain and loop points */
    xm_u8(b, ins->points ? 1 : 0);
    xm_u8(b, 0);
    xm_zeros(b, 4);   /* vibrato */
    xm_u16(b, 0x200); /* fadeout after a note off */
    xm_zeros(b, 22);

    xm_u32(b, ins->length);
    xm_u32(b, 0);
    xm_u32(b, ins->looped ? ins->length : 0);
    xm_u8(b, 64);
    xm_u8(b, 0);
    xm_u8(b, ins->looped ? 1 : 0);
    xm_u8(b, ins->panning);
    xm_u8(b, 0);
    xm_u8(b, 0);
    xm_text(b, ins->name, 22);

    int8_t previous = 0;
    for (uint32_t i = 0; i < ins->length; i++) {
        /* Samples are stored as differences from the one before: 10, 15, 12 becomes 10, 5, -3. Too
           large a jump wraps, and the reader's 8-bit addition wraps back: from -120 to 120 the
           byte is 240. */
        xm_u8(b, (uint8_t)(int8_t)(ins->data[i] - previous));
        previous = ins->data[i];
    }
}

static int8_t sample_value(double v)
{
    v = v > 1 ? 1 : v < -1 ? -1 : v;
    return (int8_t)lrint(v * 120);
}

/* Single-cycle waves of 32 bytes sound at C-4 when played at 8363 Hz; the
 * drums are short one-shots at that rate. */
static void make_instruments(Instrument ins[INSTRUMENTS], int8_t *store)
{
    memset(ins, 0, sizeof(Instrument) * INSTRUMENTS);
    uint32_t seed = 12345;
    /* The samples lie one after another in store: 3 * 32 + 800 + 600 + 200 = 1696 bytes. The
       buffer must hold that many and outlive ins. */
    int8_t *p = store;

    Instrument *lead = &ins[0];
    lead->name = "lead";
    lead->data = p;
    lead->length = 32;
    lead->looped = 1;
    lead->panning = 0x70;
    for (int i = 0; i < 32; i++) {
        double square = i < 16 ? 1 : -1;
        /* Rises from -1 to 1 over the first half and falls back over the second. At i = 0 the mix
           is 0.45 - 0.35 = 0.1, stored as 12. */
        double triangle = i < 16 ? i / 8.0 - 1 : 3 - i / 8.0;
        *p++ = sample_value(0.45 * square + 0.35 * triangle);
    }
    lead->points = 5;
    /* Times are in ticks: at 6 ticks a row, 96 ticks last 16 rows, or one bar. */
    const uint16_t lead_env[5][2] = {{0, 64}, {4, 52}, {16, 36}, {48, 18}, {96, 6}};
    memcpy(lead->envelope, lead_env, sizeof lead_env);

    Instrument *pad = &ins[1];
    pad->name = "pad";
    pad->data = p;
    pad->length = 32;
    pad->looped = 1;
    pad->panning = 0x98;
    for (int i = 0; i < 32; i++) {
        double x = 2 * pi * i / 32;
        *p++ = sample_value(0.6 * sin(x) + 0.2 * sin(2 * x) + 0.12 * sin(3 * x));
    }

    Instrument *bass = &ins[2];
    bass->name = "bass";
    bass->data = p;
    bass->length = 32;
    bass->looped = 1;
    bass->panning = 0x80;
    for (int i = 0; i < 32; i++)
        *p++ = sample_value(0.9 * (i < 16 ? i / 8.0 - 1 : 3 - i / 8.0));
    bass->points = 3;
    const uint16_t bass_env[3][2] = {{0, 64}, {8, 50}, {30, 40}};
    memcpy(bass->envelope, bass_env, sizeof bass_env);

    Instrument *kick = &ins[3];
    kick->name = "kick";
    kick->data = p;
    kick->length = 800;
    kick->panning = 0x80;
    double phase = 0;
    for (uint32_t i = 0; i < kick->length; i++) {
        double t = i / 8363.0;
        /* The pitch drops from 165 Hz towards 45 Hz. Adding up the phase sample by sample keeps
           the wave continuous while the frequency changes. */
        phase += 2 * pi * (45 + 120 * exp(-t * 30)) / 8363.0;
        *p++ = sample_value(sin(phase) * exp(-t * 12));
    }

    Instrument *snare = &ins[4];
    snare->name = "snare";
    snare->data = p;
    snare->length = 600;
    snare->panning = 0x70;
    for (uint32_t i = 0; i < snare->length; i++) {
        double t = i / 8363.0;
        seed = seed * 1103515245u + 12345u;
        /* Maps 15 random bits, 0 to 32767, onto -1 to 1. The hat carries on with the same seed, so
           changing the snare's length changes the hat's noise too. */
        double noise = ((seed >> 16) & 0x7fff) / 16383.5 - 1;
        *p++ = sample_value((0.6 * noise + 0.4 * sin(2 * pi * 185 * t)) * exp(-t * 22));
    }

    Instrument *hat = &ins[5];
    hat->name = "hat";
    hat->data = p;
    hat->length = 200;
    hat->panning = 0xa0;
    for (uint32_t i = 0; i < hat->length; i++) {
        double t = i / 8363.0;
        seed = seed * 1103515245u + 12345u;
        double noise = ((seed >> 16) & 0x7fff) / 16383.5 - 1;
        *p++ = sample_value(0.7 * noise * exp(-t * 60));
    }
}

static void write_music(const char *dir, const char *name)
{
    static XmBuffer b;
    static Pattern song[SONG_PATTERNS];
    /* Six bytes is the largest packed cell: the flag byte and all five fields. */
    static uint8_t packed[ROWS * CHANNELS * 6];
    static int8_t store[2048];
    Instrument ins[INSTRUMENTS];
    compose(song);
    make_instruments(ins, store);

    /* b is static and keeps its contents between calls, so it is emptied before the first append. */
    memset(&b, 0, sizeof b);
    xm_put(&b, "Extended Module: ", 17);
    xm_text(&b, "varnolt sample", 20);
    xm_u8(&b, 0x1a);
    xm_text(&b, "make_sample_demo", 20);
    xm_u16(&b, 0x0104);
    /* The header size counts this field, eight 16-bit fields and the order table: 4 + 16 + 256. */
    xm_u32(&b, 276);
    xm_u16(&b, SONG_PATTERNS);
    xm_u16(&b, 0);
    xm_u16(&b, CHANNELS);
    xm_u16(&b, SONG_PATTERNS);
    xm_u16(&b, INSTRUMENTS);
    xm_u16(&b, 1); /* linear frequencies */
    xm_u16(&b, 6);
    /* At 125 BPM a tick lasts 2.5 / 125 = 0.02 s, so a row of six ticks takes 0.12 s. */
    xm_u16(&b, 125);
    /* The order table has a fixed 256 entries; those past the song length are only filler. */
    for (int k = 0; k < 256; k++)
        xm_u8(&b, (uint8_t)(k < SONG_PATTERNS ? k : 0));
    for (int k = 0; k < SONG_PATTERNS; k++) {
        size_t n = pack_pattern(&song[k], packed);
        /* Size of the pattern header: 4 + 1 + 2 + 2 bytes, this field included. */
        xm_u32(&b, 9);
        xm_u8(&b, 0);
        xm_u16(&b, (uint16_t)song[k].rows);
        xm_u16(&b, (uint16_t)n);
        xm_put(&b, packed, n);
    }
    for (int k = 0; k < INSTRUMENTS; k++)
        write_instrument(&b, &ins[k]);
    if (b.overflow)
        fail("the music does not fit its buffer");
    write_file(dir, name, b.bytes, b.used);
}

#endif
