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

/* What the parser will build from a text, counted by a linear scan up to
 * its first zero byte: the element nesting depth (never below what the
 * parser reaches; the scan stops once it passes limit) and the number of
 * markup items ("<") as a bound on its nodes. */
typedef struct XmlTextShape {
    uint32_t depth;
    uint64_t tags;
} XmlTextShape;

XmlTextShape xml_text_shape(const unsigned char *text, int64_t length, uint32_t limit);

#endif
