/* The music library's ABC loader, as far as the player can follow it. The
 * loader takes any text its test accepts, then builds every note as an
 * event while it interprets the whole tune, opens the files its
 * "%%abc-include" lines name, and gives each instrument a GUS patch read
 * through timidity.cfg (its place taken from MMPAT_PATH_TO_CFG) from the
 * disk: what it allocates depends on files outside the module, so a module
 * it takes is refused as unbounded. Its test is followed exactly, so that
 * a module it does not take goes on to the next loader. */
#include "music_walk.h"

#define ABC_LINE 128
#define ABC_EOF (-1)

/* The C library's classes for a char the loader holds signed: bytes past
 * 0x7f are none of them. */
static int abc_alpha(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

static int abc_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static int abc_valid(int c)
{
    return abc_alpha(c) || (c >= '0' && c <= '9') || abc_space(c) || c == '%' || c == ':';
}

/* mmfgetc: a signed char, with "\r\n" read as one '\n'. */
static int abc_getc(const ModuleWalk *w, uint32_t *pos)
{
    if (*pos >= w->length)
        return ABC_EOF;
    int b = (int8_t)w->data[(*pos)++];
    if (b == '\r' && *pos < w->length && w->data[*pos] == '\n') {
        b = '\n';
        (*pos)++;
    }
    return b;
}

int walk_abc(ModuleWalk *w)
{
    int has_text = 0;
    uint32_t pos = 0;
    char id[ABC_LINE];
    /* TestABC: line by line, at most 127 chars each, until a "K:" line or
     * anything that does not look like text. */
    while (pos < w->length) {
        int i;
        for (i = 0; i < ABC_LINE - 1; i++) {
            int b = abc_getc(w, &pos);
            /* A 0xff byte reads as EOF: the line ends there. */
            if (b == ABC_EOF)
                break;
            id[i] = (char)b;
            if (b == '\n')
                break;
        }
        id[i] = 0;
        if (id[0] == 0 && !has_text && pos < 120)
            return WALK_NOT_TAKEN;
        if (id[0] == 0)
            continue;
        if (!abc_valid(id[0]) || !abc_valid(id[1]))
            return WALK_NOT_TAKEN;
        if (id[1] == ':' && (abc_alpha(id[2]) || abc_space(id[2]))) {
            if (id[0] == 'K')
                return WALK_UNBOUNDED;
            if (id[0] >= 'A' && id[0] <= 'Z')
                has_text = 1;
        }
    }
    return WALK_NOT_TAKEN;
}
