/* make_test_module OUTPUT [ROWS [SPEED [BPM]]]: writes a small XM module
 * (one pattern, one looped 8-bit sample, a short melody) for tests and
 * sample demos. Defaults: 16 rows at speed 6 and 125 BPM, about 1.9 s. */
#include <stdio.h>
#include <stdlib.h>

#include "xm_writer.h"

static int parse_number(const char *text, int *value)
{
    char *end;
    long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 100000)
        return 0;
    *value = (int)v;
    return 1;
}

int main(int argc, char **argv)
{
    int rows = 16, speed = 6, bpm = 125;
    if (argc < 2 || argc > 5 || (argc > 2 && !parse_number(argv[2], &rows)) ||
        (argc > 3 && !parse_number(argv[3], &speed)) ||
        (argc > 4 && !parse_number(argv[4], &bpm))) {
        fprintf(stderr, "usage: make_test_module OUTPUT [ROWS [SPEED [BPM]]]\n");
        return 1;
    }
    if (xm_write_minimal(argv[1], rows, speed, bpm) != 0) {
        fprintf(stderr, "make_test_module: cannot write %s (rows 1-256, speed 1-31, bpm 32-255)\n",
                argv[1]);
        return 1;
    }
    return 0;
}
