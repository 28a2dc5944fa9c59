/* The pack extractors: entries written out as separate files under a path
 * prefix, and the object table read back as a build list. */
#include "pack.h"
#include "pack_files.h"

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

static int write_output(const char *out_path, const uint8_t *data, int32_t size)
{
    int fd = pack_create_output(out_path);
    if (fd < 0)
        return -1;
    if (pack_write_bytes(fd, -1, data, (size_t)size) != 0 || close(fd) != 0) {
        char shown[512];
        pack_printable(out_path, shown, sizeof shown);
        printf("Cannot write \"%s\".\n", shown);
        unlink(out_path);
        return -1;
    }
    return 0;
}

static int copy_output(const char *out_path, const char *source_path)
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
    int fd = pack_create_output(out_path);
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
        unlink(out_path);
    fclose(f);
    return failed ? -1 : 0;
}

/* Writes one entry to prefix + name, from dir + name when dir is given and
 * otherwise from the pack. */
static int extract_entry(FILE *pack, const char *name, const char *dir, const char *prefix)
{
    char shown[512];
    pack_printable(name, shown, sizeof shown);
    if (!name_stays_in_prefix(name)) {
        printf("Refusing entry \"%s\": its name would leave the target directory.\n", shown);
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
        result = copy_output(out_path, source_path);
        free(source_path);
    } else if (!pack) {
        printf("No pack given to extract entry \"%s\" from.\n", shown);
        result = -1;
    } else {
        /* Read before creating, so a missing entry leaves no empty file. */
        int32_t size;
        uint8_t *data = pack_read_object(pack, name, &size);
        if (data) {
            result = write_output(out_path, data, size);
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
    int32_t result = 0;
    for (PackListNode *node = list; node->name; node = node->next)
        if (extract_entry(pack, node->name, node->dir, prefix) != 0)
            result = -1;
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

int32_t pack_extract_all(FILE *pack, const char *prefix)
{
    int complete;
    PackListNode *list = read_table(pack, &complete);
    int32_t result = complete ? 0 : -1;
    for (PackListNode *node = list; node->name; node = node->next)
        if (extract_entry(pack, node->name, NULL, prefix) != 0)
            result = -1;
    pack_list_free(list);
    return result;
}
