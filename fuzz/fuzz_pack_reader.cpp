/* The pack reader over arbitrary pack bytes: the table, then every entry
 * it names, the names that run on from each row, and the two documents,
 * each looked up every way the reader can hold the table and checked
 * against a plain byte-at-a-time search of the same bytes. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"

/* Enough rows to cover the table code; more only cost time. */
#define FUZZ_MAX_ENTRIES 64

/* The held table, keyed three ways: scanned, at random, and with every key
 * of one length and first byte colliding. */
struct Held {
    PackIndex scanned, keyed, colliding;
};

static void check_row(const PackIndex *index, const char *name, int64_t want)
{
    int result = -1;
    int64_t row = pack_index_find(index, name, &result);
    int want_result = want >= 0 ? PACK_ENTRY_READ
                      : want == SUPPORT_PACK_ABSENT ? PACK_ENTRY_ABSENT
                                                    : PACK_ENTRY_BROKEN;
    if (row != (want < 0 ? -1 : want) || result != want_result)
        abort();
}

/* Reads the entry both ways: the printing read and the quiet lookup must
 * agree with each other and with the plain search, and a lookup that fails
 * must say whether the entry is absent or broken (and why). */
static void read_entry(const std::string &bytes, FILE *pack, const Held &held, const char *name)
{
    int64_t want = support_pack_search(bytes, name);
    check_row(&held.scanned, name, want);
    check_row(&held.keyed, name, want);
    check_row(&held.colliding, name, want);

    int32_t size = -1;
    uint8_t *data = pack_read_object(pack, name, &size);
    int32_t found_size = -1;
    int result = -1;
    const char *why = 0;
    uint8_t *found = pack_find_object(pack, name, &found_size, &result, &why);
    if (!data != !found || (result == PACK_ENTRY_READ) != !!found)
        abort();
    if (result == PACK_ENTRY_ABSENT && why)
        abort();
    if (result == PACK_ENTRY_BROKEN && !why)
        abort();
    if ((want == SUPPORT_PACK_ABSENT) != (result == PACK_ENTRY_ABSENT))
        abort();
    if (want == SUPPORT_PACK_CUT && why != PACK_WHY_TABLE_CUT)
        abort();
    /* A row found is cut only where the file ends inside its offsets. */
    uint64_t offsets_end = PACK_HEADER_SIZE + (uint64_t)PACK_ROW_SIZE * (uint64_t)want + PACK_ROW_SIZE;
    if (want >= 0 && (why == PACK_WHY_TABLE_CUT) != (offsets_end > bytes.size()))
        abort();
    if (data) {
        if (size < 0 || size != found_size || memcmp(data, found, (size_t)size) != 0)
            abort();
        const uint8_t *row = (const uint8_t *)bytes.data() + offsets_end - 8;
        uint32_t start = (uint32_t)row[0] << 24 | (uint32_t)row[1] << 16 | (uint32_t)row[2] << 8 | row[3];
        if (size > 0 && memcmp(data, bytes.data() + start, (size_t)size) != 0)
            abort();
        fuzz_touch(data, (size_t)size);
    }
    free(data);
    free(found);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string bytes((const char *)data, size);
    FILE *pack = fuzz_open_bytes(bytes);
    if (!pack)
        return 0;
    Held held;
    uint32_t random_bases[2];
    pack_index_random_bases(random_bases);
    const uint32_t first_byte[2] = {0, 0};
    uint64_t needed;
    if (pack_index_read(pack, UINT64_MAX, NULL, &held.scanned, &needed) != PACK_INDEX_READ ||
        pack_index_read(pack, UINT64_MAX, random_bases, &held.keyed, &needed) != PACK_INDEX_READ ||
        pack_index_read(pack, UINT64_MAX, first_byte, &held.colliding, &needed) != PACK_INDEX_READ)
        abort();

    PackListNode *list = pack_read_table(pack);
    int n = 0;
    for (PackListNode *node = list; node->name && n < FUZZ_MAX_ENTRIES; node = node->next, n++)
        read_entry(bytes, pack, held, node->name);
    pack_list_free(list);
    /* Each row's bytes up to the next zero, however far: the names that run
     * on past the field into offsets and further rows. */
    n = 0;
    for (size_t at = PACK_HEADER_SIZE; at < size && n < FUZZ_MAX_ENTRIES; at += PACK_ROW_SIZE, n++) {
        std::string run = bytes.c_str() + at;
        read_entry(bytes, pack, held, run.c_str());
        if (!run.empty())
            read_entry(bytes, pack, held, run.substr(1).c_str());
    }
    read_entry(bytes, pack, held, "demo.xmlz");
    read_entry(bytes, pack, held, "loading.xmlz");
    read_entry(bytes, pack, held, "");
    pack_index_free(&held.scanned);
    pack_index_free(&held.keyed);
    pack_index_free(&held.colliding);
    fclose(pack);
    return 0;
}
