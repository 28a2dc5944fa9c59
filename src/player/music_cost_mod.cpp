/* What the music library's ProTracker MOD loader takes in memory for a
 * module. It is the last loader the library tries and takes what no other
 * did: with a signature it knows at offset 1080 the module has 31 samples,
 * without one its title and 15 sample headers must pass the loader's
 * tests. The walk reads the headers as that loader does, with its types,
 * and adds each pattern and sample it allocates. */
#include <string.h>

#include "music_walk.h"

/* The loader's layout and limits (libmodplug 0.8.9, load_mod.cpp). */
#define MOD_MIN_FILE 0x600
#define MOD_TITLE 20
#define MOD_SAMPLE_HEADER 30 /* name 22, length, finetune, volume, loop */
#define MOD_SAMPLE_NAME 22
#define MOD_MAGIC_BLOCK 134 /* song length, restart, 128 orders, signature */
#define MOD_ORDERS 128
#define MOD_ROWS 64
#define MOD_PATTERN_ROW_CELL 4 /* bytes of one cell in the file */

/* The loader's signature test: the channel count the four bytes at 1080
 * give, or 0 for none (a 15-sample module, if it passes the rest). */
static uint32_t mod_channels_of(const uint8_t *s)
{
    if (!memcmp(s, "M.K.", 4) || !memcmp(s, "M!K!", 4) || !memcmp(s, "M&K!", 4) ||
        !memcmp(s, "N.T.", 4))
        return 4;
    if (!memcmp(s, "CD81", 4) || !memcmp(s, "OKTA", 4))
        return 8;
    if (s[0] == 'F' && s[1] == 'L' && s[2] == 'T' && s[3] >= '4' && s[3] <= '9')
        return s[3] - '0';
    if (s[0] >= '2' && s[0] <= '9' && s[1] == 'C' && s[2] == 'H' && s[3] == 'N')
        return s[0] - '0';
    if (s[0] == '1' && s[1] >= '0' && s[1] <= '9' && s[2] == 'C' && s[3] == 'H')
        return s[1] - '0' + 10;
    if (s[0] == '2' && s[1] >= '0' && s[1] <= '9' && s[2] == 'C' && s[3] == 'H')
        return s[1] - '0' + 20;
    if (s[0] == '3' && s[1] >= '0' && s[1] <= '2' && s[2] == 'C' && s[3] == 'H')
        return s[1] - '0' + 30;
    if (s[0] == 'T' && s[1] == 'D' && s[2] == 'Z' && s[3] >= '4' && s[3] <= '9')
        return s[3] - '0';
    if (!memcmp(s, "16CN", 4))
        return 16;
    if (!memcmp(s, "32CN", 4))
        return 32;
    return 0;
}

/* The loader's name test, on plain (signed) chars: nothing after the
 * terminator, nothing below min before it. A terminator in the first
 * place is not remembered, as in the loader. */
static int mod_valid_name(ModuleWalk *w, uint32_t at, uint32_t length, int min)
{
    uint32_t terminator = 0;
    for (uint32_t i = 0; i < length; i++) {
        int c = (int8_t)walk_byte(w, at + i);
        if (c) {
            if (terminator || c < min)
                return 0;
        } else if (!terminator) {
            terminator = i;
        }
    }
    return 1;
}

int walk_mod(ModuleWalk *w)
{
    const uint32_t n = w->length;
    if (n < MOD_MIN_FILE)
        return WALK_NOT_TAKEN;
    uint32_t samples = 31;
    uint32_t channels = mod_channels_of(w->data + MOD_TITLE + 31 * MOD_SAMPLE_HEADER +
                                        MOD_MAGIC_BLOCK - 4);
    if (!channels) {
        if (!mod_valid_name(w, 0, MOD_TITLE, ' '))
            return WALK_NOT_TAKEN;
        samples = 15;
        channels = 4;
    }

    /* Sample headers: lengths in words, big-endian; the 15-sample layout
     * must look like one. */
    uint32_t pos = MOD_TITLE;
    uint32_t total = 0, errors = 0;
    uint32_t length[32];
    for (uint32_t i = 1; i <= samples; i++) {
        uint32_t words = walk_be16(w, pos + MOD_SAMPLE_NAME);
        uint32_t finetune = walk_byte(w, pos + MOD_SAMPLE_NAME + 2);
        uint32_t volume = walk_byte(w, pos + MOD_SAMPLE_NAME + 3);
        if (samples == 15 && (!mod_valid_name(w, pos, MOD_SAMPLE_NAME, 14) || finetune >> 4 ||
                              volume > 64 || words > 32768))
            return WALK_NOT_TAKEN;
        length[i] = words * 2;
        total += length[i];
        if (volume * 4 > 256)
            errors++;
        if (length[i] < 4)
            length[i] = 0;
        pos += MOD_SAMPLE_HEADER;
    }
    if (samples == 15 && total > n * 4)
        return WALK_NOT_TAKEN;

    /* Song length, orders and the pattern count, with the loader's
     * guesses for modules whose length fits another count. */
    const uint32_t magic = pos;
    pos += MOD_MAGIC_BLOCK;
    if (samples == 15) {
        pos -= 4;
        if (walk_byte(w, magic) > 128)
            return WALK_NOT_TAKEN;
    }
    uint32_t order[MOD_ORDERS];
    for (uint32_t i = 0; i < MOD_ORDERS; i++)
        order[i] = walk_byte(w, magic + 2 + i);
    uint32_t song = walk_byte(w, magic);
    if (!song || song > 0x80) {
        song = 0x80;
        while (song > 1 && !order[song - 1])
            song--;
    }
    uint32_t nbp = 0, nbp_song = 0, nbp_any = 0;
    for (uint32_t i = 0; i < MOD_ORDERS; i++) {
        uint32_t p = order[i];
        if (p < 0x80 && nbp <= p) {
            nbp = p + 1;
            if (i < song)
                nbp_song = nbp;
        }
        if (p >= nbp_any)
            nbp_any = p + 1;
    }
    if (!nbp)
        return WALK_NOT_TAKEN;
    const uint32_t wow = total + pos;
    if (!memcmp(w->data + magic + 130, "M.K.", 4) && wow + nbp * 8 * 256 == n)
        channels = 8;
    if (nbp != nbp_song && wow + nbp * channels * 256 != n) {
        if (wow + nbp_song * channels * 256 == n)
            nbp = nbp_song;
        else
            errors += 8;
    } else if (nbp_any > nbp && wow + nbp_any * channels * 256 == n) {
        nbp = nbp_any;
    }
    if (wow < MOD_MIN_FILE || wow > n)
        errors += 8;
    if (samples == 15 && errors >= 16)
        return WALK_NOT_TAKEN;

    /* Patterns: each is allocated before the loader sees whether its data
     * is in the file; past the library's table they are only skipped. */
    const uint32_t pattern_bytes = channels * MOD_ROWS * MOD_PATTERN_ROW_CELL;
    for (uint32_t p = 0; p < nbp; p++) {
        if (p < WALK_MAX_PATTERNS) {
            walk_allocate(w, (uint64_t)MOD_ROWS * channels * WALK_PATTERN_CELL_BYTES);
            if (pos + pattern_bytes >= n)
                break;
        }
        pos += pattern_bytes;
    }

    /* Samples follow one another, 8-bit signed or, after "ADPCM", 4-bit;
     * the loader takes the module once it has read any. */
    uint32_t read = 0;
    for (uint32_t i = 1; i <= samples; i++) {
        if (!length[i])
            continue;
        if (pos + 5 >= n)
            break;
        uint32_t format = WALK_RS_PCM8S;
        if (!memcmp(w->data + pos, "ADPCM", 5)) {
            format = WALK_RS_ADPCM4;
            pos += 5;
        }
        uint32_t size = walk_read_sample(w, length[i], format, pos, n - pos);
        if (size) {
            pos += size;
            read++;
        }
    }
    if (w->outside)
        return WALK_BROKEN;
    return read ? WALK_TAKEN : WALK_NOT_TAKEN;
}
