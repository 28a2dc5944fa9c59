/* Mesh blobs: the input is the inflated MeshBlob of the one mesh of a
 * document, read with vertex buffer objects under a real GL context. */
#include <stdint.h>

#include "fuzz_support.h"

static std::vector<FuzzEntry> entries;

static const char document[] =
    "<?xml version=\"1.0\"?><section1/><section2/>"
    "<section3><mesh filename=\"fuzz.mshz\"/></section3>"
    "<section4/><section5/><section6/><section7/><section8/><section9/><section10/>"
    "<section11><track/><track/><track/><track/></section11>";

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    fuzz_open_gl();
    entries = fuzz_document_and_entry(document, "fuzz.mshz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    entries[1].bytes = fuzz_compressed_blob(data, size);
    fuzz_read_document(entries);
    return 0;
}
