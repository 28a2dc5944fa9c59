/* Image entries: the input is the entry of the one bitmap texture of a
 * document, decoded and uploaded under a real GL context. */
#include <stdint.h>

#include "fuzz_support.h"

static std::vector<FuzzEntry> entries;

static const char document[] =
    "<?xml version=\"1.0\"?><section1/><section2/><section3/><section4/><section5/>"
    "<section6/><section7><bitmap filename=\"fuzz.img\"/></section7>"
    "<section8/><section9/><section10/>"
    "<section11><track/><track/><track/><track/></section11>";

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    fuzz_open_gl();
    entries = fuzz_document_and_entry(document, "fuzz.img");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    entries[1].bytes.assign((const char *)data, size);
    fuzz_read_document(entries);
    return 0;
}
