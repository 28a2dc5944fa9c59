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
 * deepest element nesting, the most attributes of one element, and the
 * number of markup items ("<") as a bound on its nodes. The scan reads the
 * text as the parser does, line ends and all, up to where the parser stops;
 * past an error it may count more, never less. It stops once the depth
 * passes depth_limit or the attributes pass attribute_limit. */
typedef struct XmlTextShape {
    uint32_t depth;
    uint32_t attributes;
    uint64_t tags;
} XmlTextShape;

XmlTextShape xml_text_shape(const unsigned char *text, int64_t length, uint32_t depth_limit,
                            uint32_t attribute_limit);

#endif
