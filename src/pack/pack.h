/* Data pack: a small archive of named entries with an object table at its
 * start, and the tools that build and extract such packs. */
#ifndef VARNOLT_PACK_H
#define VARNOLT_PACK_H

#include <stdint.h>
#include <stdio.h>

#define PACK_HEADER_SIZE 3
#define PACK_NAME_SIZE 32
#define PACK_ROW_SIZE 40

/* One 40-byte row of the object table, as stored: the name padded with zero
 * bytes, then big-endian start and inclusive end offsets. */
typedef struct ObjectTableRow {
    char name[PACK_NAME_SIZE];
    uint8_t start[4];
    uint8_t end[4];
} ObjectTableRow;

/* Reads the entry called name from an open pack. Returns a malloc'd copy of
 * its bytes (the caller frees it) and its size through size_out, or null
 * after printing one line when the entry cannot be found or read. */
uint8_t *pack_read_object(FILE *pack, const char *name, int32_t *size_out);

#endif
