/* Reading one entry of a data pack by name. The object table is searched
 * through the stream itself; the stream position is scratch state. */
#include "pack.h"

#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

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

static uint8_t *read_entry(FILE *pack, int64_t row_offset, const char *name, int32_t *size_out)
{
    uint8_t offsets[8];
    if (fseeko(pack, (off_t)(row_offset + PACK_NAME_SIZE), SEEK_SET) != 0 ||
        fread(offsets, 1, sizeof offsets, pack) != sizeof offsets) {
        printf("unexpected error\n");
        return NULL;
    }
    uint32_t start = read_be32(offsets);
    uint32_t end = read_be32(offsets + 4);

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
        printf("Entry \"%s\" lies outside the pack file.\n", name);
        return NULL;
    }
    uint32_t size = end - start + 1;
    uint8_t *data = (uint8_t *)malloc(size ? size : 1);
    if (!data) {
        printf("Out of memory reading entry \"%s\" (%u bytes).\n", name, size);
        return NULL;
    }
    if (fseeko(pack, (off_t)start, SEEK_SET) != 0 || fread(data, 1, size, pack) != size) {
        free(data);
        printf("unexpected error\n");
        return NULL;
    }
    *size_out = (int32_t)size;
    return data;
}

uint8_t *pack_read_object(FILE *pack, const char *name, int32_t *size_out)
{
    size_t n = strlen(name);
    for (int64_t row = 0;; row++) {
        int64_t row_offset = PACK_HEADER_SIZE + PACK_ROW_SIZE * row;
        uint8_t name_field[PACK_NAME_SIZE];
        if (fseeko(pack, (off_t)row_offset, SEEK_SET) != 0 ||
            fread(name_field, 1, sizeof name_field, pack) != sizeof name_field) {
            printf("unexpected error\n");
            return NULL;
        }
        if (name_field[0] == 0)
            break;
        /* An empty name stands for the first entry, whatever it is called;
         * its diagnostics then name the stored entry. */
        if (n == 0) {
            char stored[PACK_NAME_SIZE + 1];
            memcpy(stored, name_field, PACK_NAME_SIZE);
            stored[PACK_NAME_SIZE] = 0;
            return read_entry(pack, row_offset, stored, size_out);
        }
        if (row_matches(pack, row_offset, name, n, name_field))
            return read_entry(pack, row_offset, name, size_out);
    }
    printf("End of object table reached!\n");
    return NULL;
}
