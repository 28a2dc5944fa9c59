/* XML text from memory: a document from a buffer of known length that need
 * not end in a zero byte. */
#ifndef VARNOLT_XML_TEXT_H
#define VARNOLT_XML_TEXT_H

#include <stdint.h>

#include <tinyxml.h>

/* Zero bytes the parser is given after a text's terminator: it looks up to
 * three bytes past a UTF-8 lead byte, so a text that ends in one must not
 * end at the buffer's edge. */
#define XML_TEXT_PADDING 8

/* The deepest nesting a document may have. The parser recurses once per
 * level, without a limit of its own; real documents nest under ten. */
#define XML_TEXT_MAX_DEPTH 256

/* The most attributes one element may have. The parser compares each new
 * attribute with every earlier one of its element, so their cost grows
 * with the square of their number; real elements have a dozen at most. */
#define XML_TEXT_MAX_ATTRIBUTES 1024

/* The most such comparisons a whole document may ask for: some 6 ns each,
 * 25 for names of the hundreds of characters that the budget still lets
 * 1,024 attributes have, so a second or two of parsing at most. Elements
 * of a dozen attributes make 66 each. */
#define XML_TEXT_MAX_ATTRIBUTE_PAIRS (1ull << 26)

/* What the parser's tree takes in the heap, at most, over the text it is
 * parsed from: every node (an element is 224 bytes, any other node 112,
 * and a text node may precede each markup item), every attribute (128),
 * and for each byte of text the text itself, the strings the parser grows
 * by doubling and the copies of open elements' names it keeps while
 * reading their content; and what it says about an error. */
#define XML_TREE_BYTES_FIXED 256 /* the text of an error, if there is one */
#define XML_TREE_BYTES_PER_BYTE 8
#define XML_TREE_BYTES_PER_TAG 384
#define XML_TREE_BYTES_PER_ATTRIBUTE 144

/* Empties document and parses the length bytes of buf, every line end
 * turned into one line feed; the text ends at the first zero byte. Returns
 * true when the document holds no error afterwards. A null buf sets
 * TIXML_ERROR_OPENING_FILE and leaves the document as it was; a length
 * below 1 sets TIXML_ERROR_DOCUMENT_EMPTY on the emptied document. */
bool LoadFromString(TiXmlDocument *document, const unsigned char *buf, int64_t length,
                    TiXmlEncoding encoding);

/* LoadFromString on a buffer it may rewrite: the line ends are normalised in
 * place (the text only shrinks), so no second copy is made. buf must hold
 * XML_TEXT_PADDING + 1 more bytes after length, which become zeros. */
bool xml_text_parse_in_place(TiXmlDocument *document, unsigned char *buf, int64_t length,
                             TiXmlEncoding encoding);

/* What the parser will build from a text, found by a linear scan up to its
 * first zero byte that follows the parser's grammar without recursing: the
 * deepest element nesting, the most attributes of one element, the number
 * of markup items ("<") as a bound on its nodes, the attributes of all
 * elements, and the comparisons of each attribute with the earlier ones of
 * its element that the parser makes. The scan reads the text as the parser
 * does, line ends and all, up to where the parser stops; past an error it
 * may count more, never less. It stops once the depth passes depth_limit
 * or the attributes of one element pass attribute_limit. */
typedef struct XmlTextShape {
    uint32_t depth;
    uint32_t attributes;
    uint64_t tags;
    uint64_t attribute_total;
    uint64_t attribute_pairs;
} XmlTextShape;

XmlTextShape xml_text_shape(const unsigned char *text, int64_t length, uint32_t depth_limit,
                            uint32_t attribute_limit);

/* The most heap the parser's tree of a text of length bytes and this shape
 * takes, the text included, while it is built and afterwards. */
uint64_t xml_text_tree_bytes(const XmlTextShape *shape, uint64_t length);

#endif
