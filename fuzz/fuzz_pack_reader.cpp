/* The pack reader over arbitrary pack bytes: the table, then every entry
 * it names and the two documents, each copy read to its last byte. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"

/* Enough rows to cover the table code; more only cost time. */
#define FUZZ_MAX_ENTRIES 64

/* Reads the entry both ways: the printing read and the quiet lookup must
 * agree, and a lookup that fails must say whether the entry is absent or
 * broken (and why). */
static void read_entry(FILE *pack, const char *name)
{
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
    if (data) {
        if (size < 0 || size != found_size || memcmp(data, found, (size_t)size) != 0)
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
    PackListNode *list = pack_read_table(pack);
    int n = 0;
    for (PackListNode *node = list; node->name && n < FUZZ_MAX_ENTRIES; node = node->next, n++)
        read_entry(pack, node->name);
    pack_list_free(list);
    read_entry(pack, "demo.xmlz");
    read_entry(pack, "loading.xmlz");
    fclose(pack);
    return 0;
}
