/* Reading one entry of a data pack by name, through the object table held
 * in memory; the stream position is scratch state. */
#include "pack.h"

#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

// Looks up a name in the object table, checks the row's byte range against the file size and
// returns the bytes in a malloc buffer the caller frees. A lookup uses either an index the caller
// keeps or a temporary one built for that call, and both end in read_range. Failures travel up as
// a result code and one of these reason strings, which pack_read_object turns into printed lines.
const char PACK_WHY_TABLE_CUT[] = "cannot be read: the pack's object table is cut short";
const char PACK_WHY_OUTSIDE[] = "lies outside the pack file";
const char PACK_WHY_MEMORY[] = "is larger than the memory to be had";
const char PACK_WHY_UNREADABLE[] = "cannot be read from the pack file";
const char PACK_WHY_TOO_LONG[] = "is longer than the caller takes";
const char PACK_WHY_TABLE_MEMORY[] =
    "cannot be looked up: the pack's object table is larger than the memory to be had";

static uint32_t read_be32(const uint8_t *b)
{
    // Big-endian: bytes 00 01 02 03 give 66051. The casts keep a high first byte from shifting
    // into the sign bit of an int.
    return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
}

static uint8_t *read_range(FILE *pack, uint32_t start, uint32_t end, uint64_t max_size,
                           int32_t *size_out, const char **why);

/* Reads the entry of a row the index holds. Prints nothing: a broken row
 * gives null with *why saying what broke. */
static uint8_t *read_entry(const PackIndex *index, uint32_t row, uint64_t max_size,
                           int32_t *size_out, const char **why)
{
    uint64_t at = (uint64_t)row * PACK_ROW_SIZE + PACK_NAME_SIZE;
    // The index counts a row as soon as its name field is held, so the last row of a cut table can
    // lack some of its eight offset bytes.
    if (at + 8 > index->byte_count) {
        *why = PACK_WHY_TABLE_CUT;
        return NULL;
    }
    const uint8_t *offsets = index->bytes + at;
    return read_range(index->file, read_be32(offsets), read_be32(offsets + 4), max_size, size_out,
                      why);
}

uint8_t *pack_read_range(FILE *pack, uint32_t start, uint32_t end, int32_t *size_out,
                         const char **why)
{
    // UINT64_MAX lifts the size limit, as no 32-bit size exceeds it.
    return read_range(pack, start, end, UINT64_MAX, size_out, why);
}

int64_t pack_file_size(FILE *pack)
{
    if (fseeko(pack, 0, SEEK_END) != 0)
        return -1;
    // Leaves the stream at its end, so a reader must seek afterwards.
    return (int64_t)ftello(pack);
}

// The end offset is inclusive: start 100 and end 109 describe 10 bytes and need a file of at least
// 110. An end one below start is a valid empty entry. On refusal size_out is left untouched.
int pack_range_fits(uint32_t start, uint32_t end, int64_t file_size, int32_t *size_out)
{
    /* The offsets come from the file: refuse any that do not describe bytes
     * the file really holds, rather than reading past its end. The size is
     * taken in 64 bits, where start 0 and end 0xffffffff cannot wrap to an
     * empty entry. */
    if ((uint64_t)end + 1 < start || file_size < 0 ||
        (uint64_t)end + 1 - start > 0x7fffffffu ||
        (uint64_t)end + 1 > (uint64_t)file_size)
        return 0;
    *size_out = (int32_t)(end - start + 1);
    return 1;
}

static uint8_t *read_range(FILE *pack, uint32_t start, uint32_t end, uint64_t max_size,
                           int32_t *size_out, const char **why)
{
    int32_t fitting;
    if (!pack_range_fits(start, end, pack_file_size(pack), &fitting)) {
        *why = PACK_WHY_OUTSIDE;
        return NULL;
    }
    uint32_t size = (uint32_t)fitting;
    // Checked before allocating. The size is still reported, so the caller learns how long the
    // refused entry is.
    if (size > max_size) {
        *size_out = (int32_t)size;
        *why = PACK_WHY_TOO_LONG;
        return NULL;
    }
    // malloc(0) may return null, which would make an empty entry look like a failure.
    uint8_t *data = (uint8_t *)malloc(size ? size : 1);
    if (!data) {
        *why = PACK_WHY_MEMORY;
        return NULL;
    }
    // For an empty entry fread returns 0, which equals size and counts as success.
    if (fseeko(pack, (off_t)start, SEEK_SET) != 0 || fread(data, 1, size, pack) != size) {
        free(data);
        *why = PACK_WHY_UNREADABLE;
        return NULL;
    }
    *size_out = (int32_t)size;
    return data;
}

uint8_t *pack_find_object(FILE *pack, const char *name, int32_t *size_out, int *result,
                          const char **why)
{
    return pack_find_object_within(pack, name, UINT64_MAX, size_out, result, why);
}

uint8_t *pack_index_find_object_within(const PackIndex *index, const char *name,
                                       uint64_t max_size, int32_t *size_out, int *result,
                                       const char **why)
{
    *why = NULL;
    int64_t row = pack_index_find(index, name, result);
    // An absent name leaves why null; only a table that ended without its terminator gives a
    // reason.
    if (row < 0) {
        if (*result == PACK_ENTRY_BROKEN)
            *why = PACK_WHY_TABLE_CUT;
        return NULL;
    }
    // Finding the row is not enough: its range may still fail to read, so the result is set again
    // from the data.
    uint8_t *data = read_entry(index, (uint32_t)row, max_size, size_out, why);
    *result = data ? PACK_ENTRY_READ : PACK_ENTRY_BROKEN;
    return data;
}

uint8_t *pack_find_object_within(FILE *pack, const char *name, uint64_t max_size,
                                 int32_t *size_out, int *result, const char **why)
{
    /* One lookup: the table is read and scanned once, without keys. */
    PackIndex index;
    uint64_t needed = 0;
    // Null bases build no hash slots, so the name is found by scanning the rows.
    if (pack_index_read(pack, UINT64_MAX, NULL, &index, &needed) != PACK_INDEX_READ) {
        *result = PACK_ENTRY_BROKEN;
        *why = PACK_WHY_TABLE_MEMORY;
        return NULL;
    }
    uint8_t *data = pack_index_find_object_within(&index, name, max_size, size_out, result, why);
    // The entry's bytes sit in their own buffer and outlive the index.
    pack_index_free(&index);
    return data;
}

// Reasons are compared by address, not by text, so why must be one of the constants above; a copy
// of the same words would fall through to the last branch.
void pack_report_broken(const char *name, const char *why)
{
    if (why == PACK_WHY_TABLE_CUT || why == PACK_WHY_UNREADABLE)
        printf("unexpected error\n");
    else if (why == PACK_WHY_MEMORY)
        printf("Out of memory reading entry \"%s\".\n", name);
    else if (why == PACK_WHY_TABLE_MEMORY)
        printf("Out of memory reading the object table.\n");
    else
        printf("Entry \"%s\" lies outside the pack file.\n", name);
}

uint8_t *pack_read_object(FILE *pack, const char *name, int32_t *size_out)
{
    int result;
    const char *why;
    // When this returns null, size_out may never have been set, so callers must test the pointer
    // first.
    uint8_t *data = pack_find_object(pack, name, size_out, &result, &why);
    if (result == PACK_ENTRY_ABSENT) {
        printf("End of object table reached!\n");
    } else if (result == PACK_ENTRY_BROKEN) {
        /* Diagnostics of the empty name name the stored entry. */
        char stored[PACK_NAME_SIZE + 1] = "";
        // A stored name can fill its whole field without a zero, hence the extra byte in the
        // buffer. Moving the stream is harmless here, since the lookup is already over.
        if (name[0] == 0 && fseek(pack, PACK_HEADER_SIZE, SEEK_SET) == 0 &&
            fread(stored, 1, PACK_NAME_SIZE, pack) == PACK_NAME_SIZE)
            stored[PACK_NAME_SIZE] = 0;
        pack_report_broken(name[0] ? name : stored, why);
    }
    return data;
}
