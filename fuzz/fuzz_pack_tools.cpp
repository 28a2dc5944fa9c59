/* The pack tools' list and extraction on arbitrary pack bytes. The list
 * reads the table once and gives each row what a lookup of its name gives;
 * extraction writes each entry's bytes under its name. Extraction
 * goes into a directory eleven levels below a fresh guard directory: a
 * 32-byte name climbs at most ten levels with "../", so anything written
 * outside the extraction directory shows up in one of the levels, each of
 * which is checked to hold only what it should. */
#include <dirent.h>
#include <ftw.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "fuzz_support.h"

#define FUZZ_LEVELS 11
/* Rows also looked up by name, each lookup a walk of the table. */
#define FUZZ_MAX_LOOKUPS 64

static std::string guard;
static std::string levels[FUZZ_LEVELS + 1]; /* guard, then each level below */
static std::string out_dir;
static std::string pack_path;

/* Aborts unless dir holds exactly the one entry allowed (and, in the guard,
 * the pack). */
static void check_level(const std::string &dir, const char *allowed, const char *also)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        abort();
    struct dirent *e;
    while ((e = readdir(d))) {
        const char *n = e->d_name;
        if (strcmp(n, ".") == 0 || strcmp(n, "..") == 0 || strcmp(n, allowed) == 0 ||
            (also && strcmp(n, also) == 0))
            continue;
        fprintf(stderr, "extraction wrote %s/%s, outside its directory\n", dir.c_str(), n);
        abort();
    }
    closedir(d);
}

/* A name that extraction writes into its directory: no separator of
 * either system, not empty, "." or "..". */
static int stays_in_directory(const char *name)
{
    return name[0] && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
           !strchr(name, '/') && !strchr(name, '\\');
}

static std::string read_all(const std::string &path)
{
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return "(unreadable)";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    fclose(f);
    return bytes;
}

static int remove_one(const char *path, const struct stat *st, int flag, struct FTW *ftw)
{
    (void)st;
    (void)flag;
    if (ftw->level > 0)
        remove(path);
    return 0;
}

static int remove_any(const char *path, const struct stat *st, int flag, struct FTW *ftw)
{
    (void)st;
    (void)flag;
    (void)ftw;
    remove(path);
    return 0;
}

static void remove_guard(void)
{
    nftw(guard.c_str(), remove_any, 16, FTW_DEPTH | FTW_PHYS);
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    char templ[64];
    snprintf(templ, sizeof templ, "%s/varnolt-fuzz-XXXXXX", base);
    if (!mkdtemp(templ))
        abort();
    guard = templ;
    levels[0] = guard;
    for (int k = 1; k <= FUZZ_LEVELS; k++) {
        levels[k] = levels[k - 1] + "/l" + std::to_string(k);
        mkdir(levels[k].c_str(), 0700);
    }
    out_dir = levels[FUZZ_LEVELS] + "/out";
    mkdir(out_dir.c_str(), 0700);
    pack_path = guard + "/in.dpk";
    atexit(remove_guard);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = fopen(pack_path.c_str(), "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0)
        abort();
    FILE *pack = fopen(pack_path.c_str(), "rb");
    if (!pack)
        abort();

    /* list: the table read once, every row's bytes; a row found by its
     * name gives what a lookup of that name gives, and the size taken
     * from the rows alone is the size of the bytes read */
    PackTable table;
    pack_table_read(pack, &table);
    int64_t file_size = pack_file_size(pack);
    std::map<std::string, std::string> expected;
    for (uint32_t i = 0; i < table.count; i++) {
        int32_t length = -1;
        uint8_t *bytes = pack_table_entry(pack, &table, i, &length);
        if (bytes && length < 0)
            abort();
        int32_t row_length = -1;
        int sized = pack_table_entry_size(&table, i, file_size, table.rows[i].name, &row_length);
        if ((sized == 0) != (bytes != NULL) || (bytes && row_length != length)) {
            fprintf(stderr, "row %u: list's size disagrees with the bytes read\n", i);
            abort();
        }
        const char *name = table.rows[i].name;
        if (bytes && table.rows[i].first == (int32_t)i && stays_in_directory(name))
            expected[name] = std::string((const char *)bytes, (size_t)length);
        if (i < FUZZ_MAX_LOOKUPS && table.rows[i].first == (int32_t)i) {
            int32_t found_length = -1;
            int result;
            const char *why;
            uint8_t *found = pack_find_object(pack, table.rows[i].name, &found_length, &result, &why);
            if (!bytes != !found ||
                (bytes && (length != found_length || memcmp(bytes, found, (size_t)length) != 0)))
                abort();
            free(found);
        }
        free(bytes);
    }
    pack_table_free(&table);

    /* extract */
    pack_extract_all(pack, (out_dir + "/").c_str());
    fclose(pack);

    /* Each entry that can be read and named in the directory is there
     * with its first row's bytes; nothing else is. */
    DIR *d = opendir(out_dir.c_str());
    struct dirent *e;
    size_t files = 0;
    while ((e = readdir(d))) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        files++;
        auto it = expected.find(e->d_name);
        if (it == expected.end() || read_all(out_dir + "/" + e->d_name) != it->second) {
            fprintf(stderr, "extraction wrote %s, not what the pack holds under that name\n",
                    e->d_name);
            abort();
        }
    }
    closedir(d);
    if (files != expected.size()) {
        fprintf(stderr, "extraction left out %zu entries\n", expected.size() - files);
        abort();
    }

    for (int k = 0; k < FUZZ_LEVELS; k++)
        check_level(levels[k], ("l" + std::to_string(k + 1)).c_str(), k == 0 ? "in.dpk" : 0);
    check_level(levels[FUZZ_LEVELS], "out", 0);
    nftw(out_dir.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
