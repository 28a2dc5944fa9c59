/* The shape scan against the parser itself: for any text whose tree the
 * parser can build safely, the scan's depth and attribute count are never
 * below the tree's (and equal to them when the text parses), its markup
 * items bound the tree's nodes, and the charge it gives the tree bounds the
 * heap the parser takes at its highest. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "xml_text.h"

/* A text with this many '<' at most nests no deeper (each element starts
 * at one), which the parser's recursion takes in its stride even under the
 * address sanitizer; the sample demo's document has some 2,300. */
static const int64_t kSafeMarks = 4000;

struct TreeShape {
    uint32_t depth;
    uint32_t attributes;
    uint64_t nodes;
};

static void measure(const TiXmlNode *node, uint32_t depth, TreeShape *tree)
{
    for (const TiXmlNode *c = node->FirstChild(); c; c = c->NextSibling()) {
        tree->nodes++;
        uint32_t d = depth;
        if (const TiXmlElement *e = c->ToElement()) {
            d++;
            uint32_t attributes = 0;
            for (const TiXmlAttribute *a = e->FirstAttribute(); a; a = a->Next())
                attributes++;
            if (attributes > tree->attributes)
                tree->attributes = attributes;
        }
        if (d > tree->depth)
            tree->depth = d;
        measure(c, d, tree);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int64_t marks = 0;
    for (size_t k = 0; k < size && data[k]; k++)
        marks += data[k] == '<';
    if (marks > kSafeMarks)
        return 0;
    XmlTextShape shape = xml_text_shape(data, (int64_t)size, UINT32_MAX, UINT32_MAX);

    /* The text's copy and the tree, at their highest while the parser
     * builds it, never pass the tree's charge. */
    TiXmlDocument *parsed = new TiXmlDocument();
    TiXmlDocument &document = *parsed;
    double began = fuzz_seconds();
    support_peak_begin();
    LoadFromString(&document, data, (int64_t)size, TIXML_ENCODING_UNKNOWN);
    fuzz_check_peak(support_peak_bytes(), xml_text_tree_bytes(&shape, size), "the tree");
    fuzz_check_time(began, "parsing");
    TreeShape tree = {0, 0, 0};
    measure(&document, 0, &tree);
    /* A text node can come before each markup item and one at the end.
     * The scan follows the parser exactly until the parser meets an error;
     * past one it may count more. */
    bool exact = !document.Error();
    if (shape.depth < tree.depth || shape.attributes < tree.attributes ||
        tree.nodes > 2 * shape.tags + 1 ||
        (exact && (shape.depth != tree.depth || shape.attributes != tree.attributes))) {
        fprintf(stderr,
                "the scan counts depth %u, %u attributes, %llu items; the tree has depth %u, "
                "%u attributes, %llu nodes\n",
                shape.depth, shape.attributes, (unsigned long long)shape.tags, tree.depth,
                tree.attributes, (unsigned long long)tree.nodes);
        abort();
    }
    delete parsed;
    return 0;
}
