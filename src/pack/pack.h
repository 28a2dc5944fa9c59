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

/* One node of a pack build list. The list always ends with an empty end node
 * (all three fields null). name and dir come from malloc and belong to the
 * list. A null dir means the entry's bytes come from an existing pack;
 * otherwise they come from the file dir + name (plain concatenation, so dir
 * ends with its separator). */
typedef struct PackListNode {
    char *name;
    char *dir;
    struct PackListNode *next;
} PackListNode;

/* A new, empty list: one end node. */
PackListNode *pack_list_new(void);

/* Fills the end node of list with name and dir (the list takes both) and
 * returns the new end node behind it, so appending through the result costs
 * no walk. */
PackListNode *pack_list_append(PackListNode *list, char *name, char *dir);

/* Drops every entry; the first node stays as the only, empty, node. */
void pack_list_clear(PackListNode *list);

/* Frees every node with its strings. */
void pack_list_free(PackListNode *list);

/* Removes the entry at a 0-based index and returns the list's first node
 * (the old second node when index 0 goes). An index with no entry prints
 * "Error: index not found!" and leaves the list as it was. */
PackListNode *pack_list_remove(PackListNode *list, int32_t index);

/* Writes a data pack from a build list to out_path, printing its progress.
 * Entries taken from source_pack are read before the output is created, so
 * out_path may be the source pack's own file. Returns 0, or -1 after one line
 * saying what was wrong; a failed write leaves no output file behind. */
int32_t pack_write(PackListNode *list, const char *out_path, FILE *source_pack);

/* The same bytes as pack_write without progress lines. Pack entries are read
 * one at a time while writing, so out_path must not be the source pack's
 * file (refused). Returns the result of closing the output (0), or -1 after
 * one line saying what was wrong. */
int32_t pack_write_quiet(PackListNode *list, const char *out_path, FILE *source_pack);

/* Writes each listed entry to the file prefix + name, from dir + name or
 * from pack. Names that would leave prefix are refused. Returns 0, or -1 when
 * any entry could not be written (the others still are). */
int32_t pack_extract_list(PackListNode *list, FILE *pack, const char *prefix);

/* The names of the pack's object table in table order, every dir null. */
PackListNode *pack_read_table(FILE *pack);

/* Writes every entry of the pack to the file prefix + name. Returns 0, or -1
 * when the table was cut short or any entry could not be written. */
int32_t pack_extract_all(FILE *pack, const char *prefix);

#endif
