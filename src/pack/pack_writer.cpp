/* The pack writers: a data pack file from a build list, its entries taken
 * from files or from an existing pack. The table is laid down as zeros
 * first and each row is filled in as its entry's bytes are written. */
#include "pack.h"
#include "file_system.h"
#include "pack_files.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Offsets are 32-bit: the last byte of the pack must sit at 0xffffffff or
 * below. */
#define PACK_MAX_END 0xffffffffull

typedef struct PackedEntry {
    uint8_t *data;
    int32_t size;
} PackedEntry;

static void put_be32(uint8_t *b, uint32_t v)
{
    b[0] = (uint8_t)(v >> 24);
    b[1] = (uint8_t)(v >> 16);
    b[2] = (uint8_t)(v >> 8);
    b[3] = (uint8_t)v;
}

static int write_be32_at(int fd, int64_t offset, uint32_t v)
{
    uint8_t b[4];
    put_be32(b, v);
    return pack_write_bytes(fd, offset, b, sizeof b);
}

/* A name must fill at least the first byte of its field (an empty one would
 * end the table there) and at most all 32 (a longer one would run into the
 * row's offsets and the next row). */
static int check_names(const PackListNode *list)
{
    for (const PackListNode *node = list; node->name; node = node->next) {
        size_t n = strlen(node->name);
        if (n == 0) {
            printf("Cannot pack an entry with an empty name.\n");
            return -1;
        }
        if (n > PACK_NAME_SIZE) {
            char shown[512];
            pack_printable(node->name, shown, sizeof shown);
            printf("Entry name \"%s\" is longer than %d bytes.\n", shown, PACK_NAME_SIZE);
            return -1;
        }
    }
    return 0;
}

/* Every source file must open before the output replaces anything. */
static int check_source_files(const PackListNode *list)
{
    for (const PackListNode *node = list; node->name; node = node->next) {
        if (!node->dir)
            continue;
        char *path = pack_join(node->dir, node->name);
        int64_t size;
        FILE *f = pack_open_source(path, &size);
        free(path);
        if (!f)
            return -1;
        fclose(f);
    }
    return 0;
}

static void print_missing(const char *name)
{
    char shown[512];
    pack_printable(name, shown, sizeof shown);
    printf("Entry \"%s\" is not in the source pack; no pack written.\n", shown);
}

static int check_fits(uint64_t start, int64_t size, const char *out_path, const char *name)
{
    if (start + (uint64_t)size <= PACK_MAX_END && size <= 0x7fffffff)
        return 0;
    char shown[512], shown_name[512];
    pack_printable(out_path, shown, sizeof shown);
    pack_printable(name, shown_name, sizeof shown_name);
    printf("Pack \"%s\" would grow past 4 GiB at entry \"%s\".\n", shown, shown_name);
    return -1;
}

/* Fills row k: the name, then the start offset, the bytes (written by the
 * caller's copy step in between) and the end offset. */
static int write_row_head(int fd, int k, const char *name, uint32_t start)
{
    if (pack_write_bytes(fd, PACK_HEADER_SIZE + (int64_t)PACK_ROW_SIZE * k, name, strlen(name)) != 0)
        return -1;
    return write_be32_at(fd, PACK_HEADER_SIZE + (int64_t)PACK_ROW_SIZE * k + PACK_NAME_SIZE, start);
}

static int write_row_end(int fd, int k, uint32_t start, int64_t size)
{
    return write_be32_at(fd, PACK_HEADER_SIZE + (int64_t)PACK_ROW_SIZE * k + PACK_NAME_SIZE + 4,
                         (uint32_t)(start + (uint64_t)size - 1));
}

static void print_write_error(const char *out_path)
{
    char shown[512];
    pack_printable(out_path, shown, sizeof shown);
    printf("Cannot write \"%s\": %s\n", shown, strerror(errno));
}

/* Writes the entries of list to fd. Pack entries come from preloaded when it
 * is given, otherwise from source_pack as their turn comes. */
static int write_entries(int fd, const PackListNode *list, int n, PackedEntry *preloaded,
                         FILE *source_pack, int verbose, const char *out_path)
{
    uint64_t sum = 0;
    int k = 0;
    for (const PackListNode *node = list; node->name; node = node->next, k++) {
        uint64_t start = PACK_HEADER_SIZE + (uint64_t)PACK_ROW_SIZE * n + PACK_NAME_SIZE + sum;
        int64_t size;
        if (node->dir) {
            char *path = pack_join(node->dir, node->name);
            FILE *f = pack_open_source(path, &size);
            int failed = !f || check_fits(start, size, out_path, node->name) != 0;
            if (!failed && write_row_head(fd, k, node->name, (uint32_t)start) != 0) {
                print_write_error(out_path);
                failed = 1;
            }
            if (!failed) {
                if (verbose)
                    printf("size of the file: %d\n", (int)size);
                failed = pack_copy_file(f, path, size, fd, (int64_t)start, out_path) != 0;
            }
            if (!failed && write_row_end(fd, k, (uint32_t)start, size) != 0) {
                print_write_error(out_path);
                failed = 1;
            }
            if (f)
                fclose(f);
            free(path);
            if (failed)
                return -1;
        } else {
            PackedEntry entry;
            if (preloaded) {
                entry = preloaded[k];
            } else {
                entry.data = pack_read_object(source_pack, node->name, &entry.size);
                if (!entry.data) {
                    print_missing(node->name);
                    return -1;
                }
            }
            size = entry.size;
            if (verbose)
                printf("size=%d\n", entry.size);
            int failed = check_fits(start, size, out_path, node->name) != 0;
            if (!failed && (write_row_head(fd, k, node->name, (uint32_t)start) != 0 ||
                            pack_write_bytes(fd, (int64_t)start, entry.data, (size_t)size) != 0 ||
                            write_row_end(fd, k, (uint32_t)start, size) != 0)) {
                print_write_error(out_path);
                failed = 1;
            }
            if (!preloaded)
                free(entry.data);
            if (failed)
                return -1;
        }
        sum += (uint64_t)size;
    }
    return 0;
}

/* verbose selects pack_write: progress lines, and every pack entry read
 * before the output is created. */
static int32_t write_pack(PackListNode *list, const char *out_path, FILE *source_pack, int verbose)
{
    int n = 0, from_pack = 0;
    for (const PackListNode *node = list; node->name; node = node->next) {
        n++;
        if (!node->dir)
            from_pack++;
    }
    if (check_names(list) != 0)
        return -1;
    if (from_pack > 0 && !source_pack) {
        printf("No source pack given for the entries to be taken from one.\n");
        return -1;
    }
    if (verbose)
        printf("count = %d\n", from_pack);

    PackedEntry *preloaded = NULL;
    int32_t result = -1;
    int fd = -1;
    if (verbose) {
        preloaded = (PackedEntry *)calloc((size_t)n + 1, sizeof *preloaded);
        if (!preloaded) {
            printf("Out of memory reading %d pack entries.\n", n);
            return -1;
        }
        int k = 0;
        for (const PackListNode *node = list; node->name; node = node->next, k++) {
            if (node->dir)
                continue;
            printf("NAME: %s\n", node->name);
            preloaded[k].data = pack_read_object(source_pack, node->name, &preloaded[k].size);
            if (!preloaded[k].data) {
                print_missing(node->name);
                goto done;
            }
        }
    } else if (from_pack > 0 && pack_same_file(source_pack, out_path)) {
        char shown[512];
        pack_printable(out_path, shown, sizeof shown);
        printf("Cannot write \"%s\" quietly onto its own source pack.\n", shown);
        goto done;
    }
    if (check_source_files(list) != 0)
        goto done;

    fd = pack_create_output(out_path);
    if (fd < 0)
        goto done;
    {
        size_t table_size = PACK_HEADER_SIZE + (size_t)PACK_ROW_SIZE * n + PACK_NAME_SIZE;
        uint8_t *table = (uint8_t *)calloc(table_size, 1);
        if (!table) {
            printf("Out of memory writing a pack table of %d rows.\n", n);
            close(fd);
            fs_remove(out_path);
            goto done;
        }
        table[0] = 'D';
        table[1] = 'P';
        table[2] = 1;
        int ok = pack_write_bytes(fd, 0, table, table_size) == 0;
        free(table);
        if (!ok)
            print_write_error(out_path);
        if (!ok || write_entries(fd, list, n, preloaded, source_pack, verbose, out_path) != 0) {
            /* Leave nothing that looks like a pack behind. */
            close(fd);
            fs_remove(out_path);
            goto done;
        }
    }
    result = close(fd);
    if (result != 0) {
        print_write_error(out_path);
        fs_remove(out_path);
    }

done:
    if (preloaded) {
        for (int k = 0; k < n; k++)
            free(preloaded[k].data);
        free(preloaded);
    }
    return result;
}

int32_t pack_write(PackListNode *list, const char *out_path, FILE *source_pack)
{
    return write_pack(list, out_path, source_pack, 1);
}

int32_t pack_write_quiet(PackListNode *list, const char *out_path, FILE *source_pack)
{
    return write_pack(list, out_path, source_pack, 0);
}
