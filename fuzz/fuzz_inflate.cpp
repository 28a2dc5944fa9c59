/* Compressed-entry inflation: the input is the bytes of one pack entry
 * read as a CompressedBlob (size field, then the zlib stream). */
#include <stdint.h>
#include <stdlib.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::string bytes =
        fuzz_pack_bytes({FuzzEntry{"blob.xmlz", std::string((const char *)data, size)}});
    FILE *pack = fuzz_open_bytes(bytes);
    PackIndex index;
    if (!document_pack_index(pack, &index))
        abort();
    uint32_t inflated = 0;
    const char *fault = 0;
    uint8_t *text = pack_read_compressed(&index, "blob.xmlz", &inflated, &fault);
    if (text) {
        if (fault)
            abort();
        fuzz_touch(text, inflated);
        free(text);
    } else if (!fault) {
        /* The entry is there: a failure must say why, never "absent". */
        abort();
    }

    /* Within a small budget, with padding: the same bytes or a fault, and
     * the padding zeroed. */
    uint32_t within_size = 0;
    uint8_t *within =
        pack_read_compressed_within(&index, "blob.xmlz", 4096, 8, &within_size, &fault);
    pack_index_free(&index);
    fclose(pack);
    if (within) {
        if (within_size > 4096 || fuzz_touch(within + within_size, 9) != 0)
            abort();
        fuzz_touch(within, within_size);
        free(within);
    } else if (!fault) {
        abort();
    }
    return 0;
}
