/* Build tool: creates, lists and extracts data packs.
 *
 *   varnolt_pack_tool create OUT.dpk FILE...   entry name = FILE's base name,
 *                                               or NAME=PATH
 *   varnolt_pack_tool list PACK                 one "name size" line per entry,
 *                                               the name's backslashes and
 *                                               control bytes escaped as in C
 *   varnolt_pack_tool extract PACK DIR          every entry to DIR/name
 *
 * Exit status 0, or 1 after one line saying what was wrong. */
#include "file_system.h"
#include "pack.h"
#include "pack_files.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *usage =
    "usage: varnolt_pack_tool create OUT.dpk FILE|NAME=PATH... | list PACK (\"NAME SIZE\" lines, "
    "NAME's backslash and control bytes written \\\\ \\n \\t \\r \\xHH) | extract PACK DIR\n";

/* The list names each source by dir + name, so a NAME=PATH whose path does
 * not end in NAME is reached through a link NAME in a staging directory. */
typedef struct Staging {
    char dir[64];
    int used;
} Staging;

static char *copy_text(const char *s, size_t n)
{
    char *c = (char *)malloc(n + 1);
    if (!c) {
        printf("Out of memory.\n");
        exit(1);
    }
    memcpy(c, s, n);
    c[n] = 0;
    return c;
}

static int stage_link(Staging *staging, const char *name, const char *path)
{
    if (!staging->used) {
        const char *tmp = fs_temp_root();
        snprintf(staging->dir, sizeof staging->dir, "%s/varnolt-pack-XXXXXX",
                 strlen(tmp) < 32 ? tmp : ".");
        if (!fs_make_temp_dir(staging->dir)) {
            printf("Cannot create a staging directory: %s\n", strerror(errno));
            return -1;
        }
        staging->used = 1;
    }
    char shown[512];
    pack_printable(name, shown, sizeof shown);
    if (fs_path_base(name) != name) {
        printf("Entry name \"%s\" holds a path separator.\n", shown);
        return -1;
    }
    char target[4096], link_path[4096];
    if (fs_path_is_absolute(path)) {
        snprintf(target, sizeof target, "%s", path);
    } else {
        char cwd[2048];
        if (fs_working_dir(cwd, sizeof cwd) != 0) {
            printf("Cannot read the working directory: %s\n", strerror(errno));
            return -1;
        }
        snprintf(target, sizeof target, "%s/%s", cwd, path);
    }
    snprintf(link_path, sizeof link_path, "%s/%s", staging->dir, name);
    if (fs_link(target, link_path) != 0) {
        printf("Cannot stage \"%s\" as entry \"%s\": %s\n", path, name, strerror(errno));
        return -1;
    }
    return 0;
}

static void remove_staging(Staging *staging, PackListNode *list)
{
    if (!staging->used)
        return;
    size_t n = strlen(staging->dir);
    for (PackListNode *node = list; node->name; node = node->next) {
        if (node->dir && strncmp(node->dir, staging->dir, n) == 0) {
            char link_path[4096];
            snprintf(link_path, sizeof link_path, "%s%s", node->dir, node->name);
            fs_remove(link_path);
        }
    }
    fs_remove_dir(staging->dir);
}

/* Adds one FILE or NAME=PATH argument to the list. */
static int add_source(PackListNode *list, Staging *staging, const char *arg)
{
    const char *eq = strchr(arg, '=');
    const char *path = eq ? eq + 1 : arg;
    const char *base = fs_path_base(path);
    size_t dir_len = (size_t)(base - path);
    if (eq) {
        size_t name_len = (size_t)(eq - arg);
        if (name_len == 0) {
            printf("Argument \"%s\" gives an empty entry name.\n", arg);
            return -1;
        }
        /* Staged under its own name, a device name would open the device and
         * "a:b" a stream of "a". */
        char *name = copy_text(arg, name_len);
        int usable = fs_path_base(name) != name || fs_name_is_usable(name);
        if (!usable) {
            char shown[512];
            pack_printable(name, shown, sizeof shown);
            printf("Refusing entry \"%s\": it is not a file name this system can hold.\n", shown);
        }
        free(name);
        if (!usable)
            return -1;
        if (strlen(base) != name_len || strncmp(base, arg, name_len) != 0) {
            char *name = copy_text(arg, name_len);
            if (stage_link(staging, name, path) != 0) {
                free(name);
                return -1;
            }
            size_t n = strlen(staging->dir);
            char *dir = copy_text(staging->dir, n + 1);
            dir[n] = '/';
            pack_list_append(list, name, dir);
            return 0;
        }
    }
    pack_list_append(list, copy_text(base, strlen(base)), copy_text(path, dir_len));
    return 0;
}

static int run_create(const char *out_path, int count, char **args)
{
    PackListNode *list = pack_list_new();
    Staging staging;
    staging.used = 0;
    int status = 0;
    for (int i = 0; i < count && status == 0; i++)
        if (add_source(list, &staging, args[i]) != 0)
            status = 1;
    if (status == 0 && pack_write_quiet(list, out_path, NULL) != 0)
        status = 1;
    remove_staging(&staging, list);
    pack_list_free(list);
    return status;
}

static FILE *open_pack(const char *path)
{
    FILE *pack = fs_open(path, "rb");
    if (!pack) {
        printf("Cannot open pack \"%s\": %s\n", path, strerror(errno));
        return NULL;
    }
    unsigned char header[PACK_HEADER_SIZE];
    if (fread(header, 1, sizeof header, pack) != sizeof header || header[0] != 'D' ||
        header[1] != 'P' || header[2] != 1) {
        printf("\"%s\" is not a data pack.\n", path);
        fclose(pack);
        return NULL;
    }
    return pack;
}

/* name with each control byte and the backslash written as a C escape, so
 * that a row is one line whatever its name holds; bytes from 0x80 stay as
 * they are, and UTF-8 names read as themselves. out takes 4 bytes per byte
 * of name, and one more. */
static void escape_name(const char *name, char *out)
{
    static const char hex[] = "0123456789abcdef";
    for (; *name; name++) {
        unsigned char c = (unsigned char)*name;
        char simple = c == '\\' ? '\\' : c == '\n' ? 'n' : c == '\t' ? 't' : c == '\r' ? 'r' : 0;
        if (simple) {
            *out++ = '\\';
            *out++ = simple;
        } else if (c < 0x20 || c == 0x7f) {
            *out++ = '\\';
            *out++ = 'x';
            *out++ = hex[c >> 4];
            *out++ = hex[c & 15];
        } else {
            *out++ = (char)c;
        }
    }
    *out = 0;
}

static int run_list(const char *path)
{
    FILE *pack = open_pack(path);
    if (!pack)
        return 1;
    PackTable table;
    pack_table_read(pack, &table);
    /* The rows before a cut are listed, but the pack is broken all the same. */
    int status = table.complete ? 0 : 1;
    /* Sizes come from the rows: listing reads no entry. */
    int64_t file_size = pack_file_size(pack);
    for (uint32_t i = 0; i < table.count; i++) {
        char shown[4 * PACK_NAME_SIZE + 1];
        escape_name(table.rows[i].name, shown);
        int32_t size;
        if (pack_table_entry_size(&table, i, file_size, shown, &size) != 0) {
            status = 1;
            continue;
        }
        printf("%s %d\n", shown, size);
    }
    pack_table_free(&table);
    fclose(pack);
    return status;
}

static int run_extract(const char *path, const char *dir)
{
    FILE *pack = open_pack(path);
    if (!pack)
        return 1;
    if (fs_make_dir(dir, 0700) != 0 && errno != EEXIST) {
        printf("Cannot create directory \"%s\": %s\n", dir, strerror(errno));
        fclose(pack);
        return 1;
    }
    size_t n = strlen(dir);
    char *prefix = (char *)malloc(n + 2);
    memcpy(prefix, dir, n + 1);
    if (n == 0 || !fs_is_separator(dir[n - 1]))
        strcat(prefix, "/");
    int status = pack_extract_all(pack, prefix) == 0 ? 0 : 1;
    free(prefix);
    fclose(pack);
    return status;
}

int main(int argc, char **argv)
{
    argv = fs_main_args(argc, argv);
    if (argc >= 4 && strcmp(argv[1], "create") == 0)
        return run_create(argv[2], argc - 3, argv + 3);
    if (argc == 3 && strcmp(argv[1], "list") == 0)
        return run_list(argv[2]);
    if (argc == 4 && strcmp(argv[1], "extract") == 0)
        return run_extract(argv[2], argv[3]);
    fputs(usage, stdout);
    return 1;
}
