/* Data pack: a small archive of named entries with an object table at its
 * start, and the tools that build and extract such packs. */
#ifndef VARNOLT_PACK_H
#define VARNOLT_PACK_H

#include <stddef.h>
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

/* What pack_find_object found. */
enum { PACK_ENTRY_READ, PACK_ENTRY_ABSENT, PACK_ENTRY_BROKEN };

/* Why an entry is broken: line fragments, told apart by address. */
extern const char PACK_WHY_TABLE_CUT[];
extern const char PACK_WHY_OUTSIDE[];
extern const char PACK_WHY_MEMORY[];
extern const char PACK_WHY_UNREADABLE[];
extern const char PACK_WHY_TOO_LONG[];
extern const char PACK_WHY_TABLE_MEMORY[];

/* pack_read_object without printing: *result says whether the entry was
 * read, is absent from the table, or is broken (its row lies past a table
 * that is cut short, or its offsets do not fit the file); for a broken one
 * *why is one of the PACK_WHY_ fragments. */
uint8_t *pack_find_object(FILE *pack, const char *name, int32_t *size_out, int *result,
                          const char **why);

/* pack_find_object for an entry of at most max_size bytes: a longer one is
 * not read but broken, with *why PACK_WHY_TOO_LONG and its length in
 * *size_out, so a reader with a memory budget refuses it before the bytes
 * are taken. */
uint8_t *pack_find_object_within(FILE *pack, const char *name, uint64_t max_size,
                                 int32_t *size_out, int *result, const char **why);

/* The bytes start to end (inclusive) of the pack, checked against the file's
 * size; null with *why set when they do not fit. */
uint8_t *pack_read_range(FILE *pack, uint32_t start, uint32_t end, int32_t *size_out,
                         const char **why);

/* The pack file's size, or -1 when it cannot be told. */
int64_t pack_file_size(FILE *pack);

/* Do the bytes start to end (inclusive) lie in a file of file_size bytes,
 * as an entry pack_read_range would read? Their count through size_out
 * when they do. */
int pack_range_fits(uint32_t start, uint32_t end, int64_t file_size, int32_t *size_out);

/* The line pack_read_object prints for a broken entry. */
void pack_report_broken(const char *name, const char *why);

/* The object table held in memory, so that a lookup costs no more than the
 * name it looks up, however the table is laid out. A row matches a name of
 * n bytes when the n bytes from the row's first name byte equal it and a
 * zero follows them, wherever that zero lies (a long name runs on into the
 * row's offsets and the rows after it); the terminator's zero ends every
 * such run, so the table's bytes decide every lookup. Each row's run up to
 * its zero is keyed by its length and two polynomial hashes modulo 2^31 - 1
 * with bases drawn at random, so that a pack cannot be made ahead of a run
 * to collide; a key that collides all the same only sends that lookup to a
 * scan of the held bytes, which is exact too and linear in the table. */
typedef struct PackIndexSlot {
    uint32_t length; /* 0: empty slot */
    uint32_t row;    /* the first row with this key */
    uint32_t hash[2];
} PackIndexSlot;

typedef struct PackIndex {
    FILE *file;         /* the pack, read from for the entries' bytes */
    uint8_t *bytes;     /* the file from offset 3: rows and terminator, or as
                           much of a table cut short as there is */
    uint32_t byte_count;
    uint32_t row_count; /* rows before the terminator, or before the first
                           one whose name field the file cuts */
    uint8_t complete;   /* 0: the file ends before the terminator */
    uint32_t bases[2];
    PackIndexSlot *slots; /* null: lookups scan the bytes */
    uint32_t slot_mask;
    uint64_t memory; /* what bytes and slots take */
} PackIndex;

/* Results of pack_index_read. */
enum { PACK_INDEX_READ, PACK_INDEX_TOO_LARGE, PACK_INDEX_NO_MEMORY };

/* Two hash bases for pack_index_read, drawn afresh on each call. */
void pack_index_random_bases(uint32_t bases[2]);

/* Reads the object table of pack into index, in chunks, taking at most
 * max_bytes of memory for it and its slots (the table alone must stay
 * under 4 GiB). With bases null no slots are made and each lookup scans the
 * table once. Returns PACK_INDEX_READ; PACK_INDEX_TOO_LARGE, with what the
 * part read so far would take in *needed, as soon as the table passes
 * max_bytes; PACK_INDEX_NO_MEMORY with the figure asked for in *needed. A
 * table the file cuts short is read, not refused: its lookups tell. */
int pack_index_read(FILE *pack, uint64_t max_bytes, const uint32_t *bases, PackIndex *index,
                    uint64_t *needed);
void pack_index_free(PackIndex *index);

/* The row pack_read_object's search finds for name, or -1 with *result
 * PACK_ENTRY_ABSENT, or PACK_ENTRY_BROKEN when the table is cut short
 * before any row matches. */
int64_t pack_index_find(const PackIndex *index, const char *name, int *result);

/* pack_find_object_within through an index. */
uint8_t *pack_index_find_object_within(const PackIndex *index, const char *name,
                                       uint64_t max_size, int32_t *size_out, int *result,
                                       const char **why);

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
 * from pack. Names that would leave prefix are refused, and so is an entry
 * whose name reaches a file this call has written for another entry (a
 * link, or on Windows another case or a short name), before it touches that
 * file. Returns 0, or -1 when any entry could not be written (the others
 * still are). */
int32_t pack_extract_list(PackListNode *list, FILE *pack, const char *prefix);

/* The names of the pack's object table in table order, every dir null. */
PackListNode *pack_read_table(FILE *pack);

/* The object table read once, in table order, for walking every entry in
 * linear time. first is the row that a lookup of the row's name finds (the
 * first row of that name; -1 when no row can be found by it), so each
 * entry's bytes are those pack_read_object would give. */
typedef struct PackTableRow {
    char name[PACK_NAME_SIZE + 1];
    uint32_t start;
    uint32_t end;
    int32_t first;
    uint8_t has_offsets; /* 0: the file ends inside the row */
} PackTableRow;

typedef struct PackTable {
    PackTableRow *rows;
    uint32_t count;
    uint8_t complete; /* 0: the file ends before the terminator */
} PackTable;

/* Reads the table; prints "unexpected error" when it is cut short. A table
 * of more rows than the memory holds prints a line and ends the program with
 * status 1, as any failed allocation of the tools does. */
void pack_table_read(FILE *pack, PackTable *table);

/* The most rows a PackTable holds: a row's index must fit its first field. */
#define PACK_TABLE_MAX_ROWS 0x7fffffffu

/* The capacity that follows capacity when a table of that many rows is full,
 * and its size in bytes; 0 when no larger one exists or its bytes would not
 * fit a size_t (a 32-bit build's would wrap past some 80 million rows). */
uint32_t pack_table_next_capacity(uint32_t capacity, size_t *bytes);
void pack_table_free(PackTable *table);

/* The bytes of row (as pack_read_object gives them for its name, printing
 * the same lines), or null. */
uint8_t *pack_table_entry(FILE *pack, const PackTable *table, uint32_t row, int32_t *size_out);

/* The size pack_table_entry would give for row, taken from the table alone:
 * no entry is read, so the cost does not grow with the entries. Returns 0,
 * or -1 after the line pack_table_entry prints for a row it cannot give,
 * naming the row shown (its name as the caller prints it). file_size is
 * pack_file_size's. */
int pack_table_entry_size(const PackTable *table, uint32_t row, int64_t file_size,
                          const char *shown, int32_t *size_out);

/* Writes every entry of the pack to the file prefix + name, refusing names
 * as pack_extract_list does. Returns 0, or -1 when the table was cut short or
 * any entry could not be written. */
int32_t pack_extract_all(FILE *pack, const char *prefix);

#endif
