/* The document loader on arbitrary XML: the input is the text of
 * demo.xmlz, read as the demo document from a pack that also holds the
 * sample demo's meshes and images, under a real GL context. A document
 * that reads is drawn for a few frames, as the player would go on to. */
#include <stdint.h>

#include "fuzz_support.h"

static std::vector<FuzzEntry> entries;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    fuzz_open_gl();
    entries = fuzz_sample_entries();
    entries.insert(entries.begin(), FuzzEntry{"demo.xmlz", ""});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    entries[0].bytes = fuzz_compressed_blob(data, size);
    fuzz_read_document(entries, 1);
    return 0;
}
