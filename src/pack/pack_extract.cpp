/* The pack extractors: entries written out as separate files under a path
 * prefix, and the object table read back as a build list. */
#include "pack.h"
#include "file_system.h"
#include "pack_files.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

/* Names come from packs and lists that may be hostile: one that is empty,
 * "." or "..", or holds a path separator (so also every absolute path) could
 * name something outside the prefix, and is refused. */
static int name_stays_in_prefix(const char *name)
{
    if (name[0] == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return 0;
    return strchr(name, '/') == NULL && strchr(name, '\\') == NULL;
}

/* A file this extraction has written, and the entry that wrote it. */
typedef struct WrittenFile {
    FsFileId id;
    const char *name;
    const char *dir;
    uint8_t used;
} WrittenFile;

/* One run of an extractor: the files written so far, by identity, in an
 * open-addressed table kept at most half full. Names in another case, 8.3
 * short names and links can all reach one file; the identity catches each
 * of them. The names and dirs belong to the caller's list or table. */
typedef struct Extraction {
    WrittenFile *slots;
    uint32_t capacity; /* 0 or a power of two */
    uint32_t count;
} Extraction;

static uint32_t id_hash(const FsFileId *id)
{
    uint64_t h = id->index * 0x9e3779b97f4a7c15ull ^ id->volume * 0xc2b2ae3d27d4eb4full;
    return (uint32_t)(h >> 32);
}

/* The slot holding id, or the empty one where it would go. */
static WrittenFile *written_slot(const Extraction *run, const FsFileId *id)
{
    uint32_t mask = run->capacity - 1;
    for (uint32_t i = id_hash(id) & mask;; i = (i + 1) & mask) {
        WrittenFile *slot = &run->slots[i];
        if (!slot->used || (slot->id.volume == id->volume && slot->id.index == id->index))
            return slot;
    }
}

static const WrittenFile *written_find(const Extraction *run, const FsFileId *id)
{
    if (run->capacity == 0)
        return NULL;
    const WrittenFile *slot = written_slot(run, id);
    return slot->used ? slot : NULL;
}

static void written_add(Extraction *run, const FsFileId *id, const char *name, const char *dir)
{
    if (2 * ((uint64_t)run->count + 1) > run->capacity) {
        uint64_t capacity = run->capacity ? 2 * (uint64_t)run->capacity : 64;
        WrittenFile *slots =
            capacity <= UINT32_MAX ? (WrittenFile *)calloc((size_t)capacity, sizeof *slots) : NULL;
        if (!slots) {
            printf("Out of memory.\n");
            exit(1);
        }
        Extraction grown = {slots, (uint32_t)capacity, run->count};
        for (uint32_t i = 0; i < run->capacity; i++)
            if (run->slots[i].used)
                *written_slot(&grown, &run->slots[i].id) = run->slots[i];
        free(run->slots);
        *run = grown;
    }
    WrittenFile *slot = written_slot(run, id);
    if (slot->used)
        return;
    slot->id = *id;
    slot->name = name;
    slot->dir = dir;
    slot->used = 1;
    run->count++;
}

static int same_text(const char *a, const char *b)
{
    return a == b || (a && b && strcmp(a, b) == 0);
}

/* Does id name a file this run has written for another entry? That entry's
 * bytes would be lost, so this one is refused with a line. The same entry
 * again (a name a pack holds twice, whose lookup gives the first one's bytes
 * each time) writes the same bytes and goes on. */
static int refuse_earlier(const Extraction *run, const FsFileId *id, const char *name,
                          const char *dir)
{
    const WrittenFile *earlier = written_find(run, id);
    if (!earlier || (same_text(earlier->name, name) && same_text(earlier->dir, dir)))
        return 0;
    char shown[512], shown_earlier[512];
    pack_printable(name, shown, sizeof shown);
    pack_printable(earlier->name, shown_earlier, sizeof shown_earlier);
    printf("Refusing entry \"%s\": it would overwrite entry \"%s\", extracted before it.\n", shown,
           shown_earlier);
    return 1;
}

/* Opens out_path for the entry name and empties it. What the target
 * directory holds under the name is looked at first, without following a
 * link: a link is replaced by a file of its own rather than written through,
 * and anything but a regular file (a directory, a FIFO that would block
 * the open, a device) is refused. A file this run has written for another
 * entry is refused before it is touched. *id is the file's identity when
 * *known. */
static int open_output(const Extraction *run, const char *out_path, const char *name,
                       const char *dir, FsFileId *id, int *known)
{
    char shown[512];
    FsEntry entry;
    if (fs_look(out_path, &entry) != 0) {
        pack_printable(out_path, shown, sizeof shown);
        printf("Cannot create \"%s\": %s\n", shown, strerror(errno));
        return -1;
    }
    if (entry.kind == FS_ENTRY_OTHER) {
        pack_printable(name, shown, sizeof shown);
        printf("Refusing entry \"%s\": the target directory holds %s under that name.\n", shown,
               entry.what);
        return -1;
    }
    /* Replacing a second name of such a file would take it from its entry. */
    if (entry.has_id && refuse_earlier(run, &entry.id, name, dir))
        return -1;
    int fd = pack_open_output(out_path, &entry);
    if (fd < 0)
        return -1;
    /* A name in another case or an 8.3 short name reaches a file written
     * under its own name; a file the system gives no identity for (not a
     * disk file) is written as it always was. */
    *known = fs_file_id(fd, id) == 0;
    if (*known && refuse_earlier(run, id, name, dir)) {
        close(fd);
        return -1;
    }
    if (fs_empty(fd) != 0) {
        pack_printable(out_path, shown, sizeof shown);
        printf("Cannot write \"%s\": %s\n", shown, strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

static int write_output(Extraction *run, const char *out_path, const char *name,
                        const uint8_t *data, int32_t size)
{
    FsFileId id;
    int known;
    int fd = open_output(run, out_path, name, NULL, &id, &known);
    if (fd < 0)
        return -1;
    if (pack_write_bytes(fd, -1, data, (size_t)size) != 0 || close(fd) != 0) {
        char shown[512];
        pack_printable(out_path, shown, sizeof shown);
        printf("Cannot write \"%s\".\n", shown);
        fs_remove(out_path);
        return -1;
    }
    if (known)
        written_add(run, &id, name, NULL);
    return 0;
}

static int copy_output(Extraction *run, const char *out_path, const char *name, const char *dir,
                       const char *source_path)
{
    int64_t size;
    FILE *f = pack_open_source(source_path, &size);
    if (!f)
        return -1;
    if (pack_same_file(f, out_path)) {
        /* Creating the output would empty the source before it is copied. */
        char shown[512];
        pack_printable(out_path, shown, sizeof shown);
        printf("Refusing to extract \"%s\" onto itself.\n", shown);
        fclose(f);
        return -1;
    }
    FsFileId id;
    int known;
    int fd = open_output(run, out_path, name, dir, &id, &known);
    int failed = fd < 0;
    if (!failed && pack_copy_file(f, source_path, size, fd, -1, out_path) != 0) {
        close(fd);
        failed = 1;
    } else if (!failed && close(fd) != 0) {
        char shown[512];
        pack_printable(out_path, shown, sizeof shown);
        printf("Cannot write \"%s\".\n", shown);
        failed = 1;
    }
    if (failed && fd >= 0)
        fs_remove(out_path);
    else if (!failed && known)
        written_add(run, &id, name, dir);
    fclose(f);
    return failed ? -1 : 0;
}

/* Writes one entry to prefix + name, from dir + name when dir is given and
 * otherwise from the pack: row of table when a table is given, else looked
 * up by name. */
static int extract_entry(Extraction *run, FILE *pack, const char *name, const char *dir,
                         const char *prefix, const PackTable *table, uint32_t row)
{
    char shown[512];
    pack_printable(name, shown, sizeof shown);
    if (!name_stays_in_prefix(name)) {
        printf("Refusing entry \"%s\": its name would leave the target directory.\n", shown);
        return -1;
    }
    if (!fs_name_is_usable(name)) {
        printf("Refusing entry \"%s\": it is not a file name this system can hold.\n", shown);
        return -1;
    }
    char *out_path = pack_join(prefix, name);
    int result;
    if (pack && pack_same_file(pack, out_path)) {
        printf("Refusing entry \"%s\": it would overwrite the pack itself.\n", shown);
        free(out_path);
        return -1;
    }
    if (dir) {
        char *source_path = pack_join(dir, name);
        result = copy_output(run, out_path, name, dir, source_path);
        free(source_path);
    } else if (!pack) {
        printf("No pack given to extract entry \"%s\" from.\n", shown);
        result = -1;
    } else {
        /* Read before creating, so a missing entry leaves no empty file. */
        int32_t size;
        uint8_t *data = table ? pack_table_entry(pack, table, row, &size)
                              : pack_read_object(pack, name, &size);
        if (data) {
            result = write_output(run, out_path, name, data, size);
            free(data);
        } else {
            printf("Entry \"%s\" not extracted.\n", shown);
            result = -1;
        }
    }
    free(out_path);
    return result;
}

int32_t pack_extract_list(PackListNode *list, FILE *pack, const char *prefix)
{
    Extraction run = {NULL, 0, 0};
    int32_t result = 0;
    for (PackListNode *node = list; node->name; node = node->next)
        if (extract_entry(&run, pack, node->name, node->dir, prefix, NULL, 0) != 0)
            result = -1;
    free(run.slots);
    return result;
}

static PackListNode *read_table(FILE *pack, int *complete)
{
    PackListNode *list = pack_list_new();
    PackListNode *end = list;
    *complete = 1;
    for (int64_t row = 0;; row++) {
        char field[PACK_NAME_SIZE];
        if (fseeko(pack, (off_t)(PACK_HEADER_SIZE + PACK_ROW_SIZE * row), SEEK_SET) != 0 ||
            fread(field, 1, sizeof field, pack) != sizeof field) {
            printf("unexpected error\n");
            *complete = 0;
            return list;
        }
        if (field[0] == 0)
            return list;
        char *name = (char *)malloc(PACK_NAME_SIZE + 1);
        if (!name) {
            printf("Out of memory reading the object table.\n");
            exit(1);
        }
        memcpy(name, field, PACK_NAME_SIZE);
        name[PACK_NAME_SIZE] = 0;
        end = pack_list_append(end, name, NULL);
    }
}

PackListNode *pack_read_table(FILE *pack)
{
    int complete;
    return read_table(pack, &complete);
}

static uint32_t be32(const uint8_t *b)
{
    return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
}

/* Sort key of a row: its name, then its place in the table (the rows lie
 * in one array, so their addresses keep table order). */
static int compare_rows(const void *a, const void *b)
{
    const PackTableRow *x = *(const PackTableRow *const *)a;
    const PackTableRow *y = *(const PackTableRow *const *)b;
    int c = strcmp(x->name, y->name);
    return c != 0 ? c : (x > y) - (x < y);
}

uint32_t pack_table_next_capacity(uint32_t capacity, size_t *bytes)
{
    uint64_t next = capacity ? 2 * (uint64_t)capacity : 64;
    if (next > PACK_TABLE_MAX_ROWS)
        next = PACK_TABLE_MAX_ROWS;
    uint64_t size = next * sizeof(PackTableRow);
    if (next <= capacity || size > SIZE_MAX)
        return 0;
    *bytes = (size_t)size;
    return (uint32_t)next;
}

void pack_table_read(FILE *pack, PackTable *table)
{
    table->rows = NULL;
    table->count = 0;
    table->complete = 0;
    uint32_t capacity = 0;
    int ok = fseek(pack, PACK_HEADER_SIZE, SEEK_SET) == 0;
    for (;;) {
        uint8_t row[PACK_ROW_SIZE];
        if (!ok || fread(row, 1, PACK_NAME_SIZE, pack) != PACK_NAME_SIZE) {
            printf("unexpected error\n");
            break;
        }
        if (row[0] == 0) {
            table->complete = 1;
            break;
        }
        if (table->count == capacity) {
            size_t bytes = 0;
            capacity = pack_table_next_capacity(capacity, &bytes);
            PackTableRow *grown =
                capacity ? (PackTableRow *)realloc(table->rows, bytes) : NULL;
            if (!grown) {
                printf("Out of memory reading the object table.\n");
                exit(1);
            }
            table->rows = grown;
        }
        PackTableRow *r = &table->rows[table->count++];
        memcpy(r->name, row, PACK_NAME_SIZE);
        r->name[PACK_NAME_SIZE] = 0;
        r->has_offsets = fread(row + PACK_NAME_SIZE, 1, 8, pack) == 8;
        r->start = r->has_offsets ? be32(row + PACK_NAME_SIZE) : 0;
        r->end = r->has_offsets ? be32(row + PACK_NAME_SIZE + 4) : 0;
        r->first = -1;
        if (!r->has_offsets)
            ok = 0;
    }

    /* A lookup of a name finds the first row holding it; a name filling all
     * 32 bytes runs on into the start offset, whose first byte must then
     * be 0 (and be there at all). */
    PackTableRow **order =
        (PackTableRow **)malloc((table->count ? table->count : 1) * sizeof(PackTableRow *));
    if (!order) {
        printf("Out of memory reading the object table.\n");
        exit(1);
    }
    for (uint32_t i = 0; i < table->count; i++)
        order[i] = &table->rows[i];
    qsort(order, table->count, sizeof *order, compare_rows);
    for (uint32_t g = 0; g < table->count;) {
        uint32_t end = g;
        while (end < table->count && strcmp(order[end]->name, order[g]->name) == 0)
            end++;
        int32_t first = -1;
        for (uint32_t k = g; k < end && first < 0; k++) {
            const PackTableRow *r = order[k];
            if (strlen(r->name) < PACK_NAME_SIZE || (r->has_offsets && (r->start >> 24) == 0))
                first = (int32_t)(r - table->rows);
        }
        for (uint32_t k = g; k < end; k++)
            order[k]->first = first;
        g = end;
    }
    free(order);
}

void pack_table_free(PackTable *table)
{
    free(table->rows);
    table->rows = NULL;
    table->count = 0;
}

uint8_t *pack_table_entry(FILE *pack, const PackTable *table, uint32_t row, int32_t *size_out)
{
    int32_t first = table->rows[row].first;
    const char *why = PACK_WHY_TABLE_CUT;
    uint8_t *data = NULL;
    if (first < 0) {
        /* The search runs to the table's end, or to where it is cut. */
        if (table->complete)
            printf("End of object table reached!\n");
        else
            printf("unexpected error\n");
        return NULL;
    }
    const PackTableRow *r = &table->rows[first];
    if (r->has_offsets)
        data = pack_read_range(pack, r->start, r->end, size_out, &why);
    if (!data)
        pack_report_broken(table->rows[row].name, why);
    return data;
}

int pack_table_entry_size(const PackTable *table, uint32_t row, int64_t file_size,
                          const char *shown, int32_t *size_out)
{
    /* The lines and cases of pack_table_entry, less those of reading the
     * bytes themselves. */
    int32_t first = table->rows[row].first;
    if (first < 0) {
        printf(table->complete ? "End of object table reached!\n" : "unexpected error\n");
        return -1;
    }
    const PackTableRow *r = &table->rows[first];
    if (!r->has_offsets) {
        pack_report_broken(shown, PACK_WHY_TABLE_CUT);
        return -1;
    }
    if (!pack_range_fits(r->start, r->end, file_size, size_out)) {
        pack_report_broken(shown, PACK_WHY_OUTSIDE);
        return -1;
    }
    return 0;
}

int32_t pack_extract_all(FILE *pack, const char *prefix)
{
    PackTable table;
    pack_table_read(pack, &table);
    Extraction run = {NULL, 0, 0};
    int32_t result = table.complete ? 0 : -1;
    for (uint32_t i = 0; i < table.count; i++)
        if (extract_entry(&run, pack, table.rows[i].name, NULL, prefix, &table, i) != 0)
            result = -1;
    free(run.slots);
    pack_table_free(&table);
    return result;
}
