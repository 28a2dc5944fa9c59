/* Reading one entry of a data pack by name. The object table is searched
 * through the stream itself; the stream position is scratch state. */
#include "pack.h"

#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

const char PACK_WHY_TABLE_CUT[] = "cannot be read: the pack's object table is cut short";
const char PACK_WHY_OUTSIDE[] = "lies outside the pack file";
const char PACK_WHY_MEMORY[] = "is larger than the memory to be had";
const char PACK_WHY_UNREADABLE[] = "cannot be read from the pack file";
const char PACK_WHY_TOO_LONG[] = "is longer than the caller takes";

static uint32_t read_be32(const uint8_t *b)
{
    return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
}

/* Byte at an absolute offset, or EOF when the file has none there. */
static int byte_at(FILE *pack, int64_t offset)
{
    if (fseeko(pack, (off_t)offset, SEEK_SET) != 0)
        return EOF;
    return getc(pack);
}

/* Does the stored name of the row at row_offset equal name exactly? The
 * stored field is name_field; a name of 32 bytes or more runs on into the
 * row's offsets, which are then compared as the bytes they are. */
static int row_matches(FILE *pack, int64_t row_offset, const char *name, size_t n,
                       const uint8_t *name_field)
{
    for (size_t i = 0; i <= n; i++) {
        int want = i < n ? (unsigned char)name[i] : 0;
        int have = i < PACK_NAME_SIZE ? name_field[i] : byte_at(pack, row_offset + (int64_t)i);
        if (have != want)
            return 0;
    }
    return 1;
}

static uint8_t *read_range(FILE *pack, uint32_t start, uint32_t end, uint64_t max_size,
                           int32_t *size_out, const char **why);

/* Reads the entry whose offsets are the 8 bytes at row_offset + 32. Prints
 * nothing: a broken row gives null with *why saying what broke. */
static uint8_t *read_entry(FILE *pack, int64_t row_offset, uint64_t max_size, int32_t *size_out,
                           const char **why)
{
    uint8_t offsets[8];
    if (fseeko(pack, (off_t)(row_offset + PACK_NAME_SIZE), SEEK_SET) != 0 ||
        fread(offsets, 1, sizeof offsets, pack) != sizeof offsets) {
        *why = PACK_WHY_TABLE_CUT;
        return NULL;
    }
    return read_range(pack, read_be32(offsets), read_be32(offsets + 4), max_size, size_out, why);
}

uint8_t *pack_read_range(FILE *pack, uint32_t start, uint32_t end, int32_t *size_out,
                         const char **why)
{
    return read_range(pack, start, end, UINT64_MAX, size_out, why);
}

static uint8_t *read_range(FILE *pack, uint32_t start, uint32_t end, uint64_t max_size,
                           int32_t *size_out, const char **why)
{
    /* The offsets come from the file: refuse any that do not describe bytes
     * the file really holds, rather than reading past its end. The size is
     * taken in 64 bits, where start 0 and end 0xffffffff cannot wrap to an
     * empty entry. */
    int64_t file_size = -1;
    if (fseeko(pack, 0, SEEK_END) == 0)
        file_size = (int64_t)ftello(pack);
    if ((uint64_t)end + 1 < start || file_size < 0 ||
        (uint64_t)end + 1 - start > 0x7fffffffu ||
        (uint64_t)end + 1 > (uint64_t)file_size) {
        *why = PACK_WHY_OUTSIDE;
        return NULL;
    }
    uint32_t size = end - start + 1;
    if (size > max_size) {
        *size_out = (int32_t)size;
        *why = PACK_WHY_TOO_LONG;
        return NULL;
    }
    uint8_t *data = (uint8_t *)malloc(size ? size : 1);
    if (!data) {
        *why = PACK_WHY_MEMORY;
        return NULL;
    }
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

uint8_t *pack_find_object_within(FILE *pack, const char *name, uint64_t max_size,
                                 int32_t *size_out, int *result, const char **why)
{
    size_t n = strlen(name);
    *why = NULL;
    *result = PACK_ENTRY_BROKEN;
    for (int64_t row = 0;; row++) {
        int64_t row_offset = PACK_HEADER_SIZE + PACK_ROW_SIZE * row;
        uint8_t name_field[PACK_NAME_SIZE];
        if (fseeko(pack, (off_t)row_offset, SEEK_SET) != 0 ||
            fread(name_field, 1, sizeof name_field, pack) != sizeof name_field) {
            *why = PACK_WHY_TABLE_CUT;
            return NULL;
        }
        if (name_field[0] == 0)
            break;
        /* An empty name stands for the first entry, whatever it is called. */
        if (n == 0 || row_matches(pack, row_offset, name, n, name_field)) {
            uint8_t *data = read_entry(pack, row_offset, max_size, size_out, why);
            if (data)
                *result = PACK_ENTRY_READ;
            return data;
        }
    }
    *result = PACK_ENTRY_ABSENT;
    return NULL;
}

void pack_report_broken(const char *name, const char *why)
{
    if (why == PACK_WHY_TABLE_CUT || why == PACK_WHY_UNREADABLE)
        printf("unexpected error\n");
    else if (why == PACK_WHY_MEMORY)
        printf("Out of memory reading entry \"%s\".\n", name);
    else
        printf("Entry \"%s\" lies outside the pack file.\n", name);
}

uint8_t *pack_read_object(FILE *pack, const char *name, int32_t *size_out)
{
    int result;
    const char *why;
    uint8_t *data = pack_find_object(pack, name, size_out, &result, &why);
    if (result == PACK_ENTRY_ABSENT) {
        printf("End of object table reached!\n");
    } else if (result == PACK_ENTRY_BROKEN) {
        /* Diagnostics of the empty name name the stored entry. */
        char stored[PACK_NAME_SIZE + 1] = "";
        if (name[0] == 0 && fseek(pack, PACK_HEADER_SIZE, SEEK_SET) == 0 &&
            fread(stored, 1, PACK_NAME_SIZE, pack) == PACK_NAME_SIZE)
            stored[PACK_NAME_SIZE] = 0;
        pack_report_broken(name[0] ? name : stored, why);
    }
    return data;
}
