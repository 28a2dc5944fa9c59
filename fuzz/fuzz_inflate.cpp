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
    uint32_t inflated = 0;
    const char *fault = 0;
    uint8_t *text = pack_read_compressed(pack, "blob.xmlz", &inflated, &fault);
    fclose(pack);
    if (text) {
        if (fault)
            abort();
        fuzz_touch(text, inflated);
        free(text);
    } else if (!fault) {
        /* The entry is there: a failure must say why, never "absent". */
        abort();
    }
    return 0;
}
