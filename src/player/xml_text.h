/* XML text from memory: a document from a buffer of known length that need
 * not end in a zero byte. */
#ifndef VARNOLT_XML_TEXT_H
#define VARNOLT_XML_TEXT_H

#include <stdint.h>
#include <tinyxml.h>

/* Empties document and parses the length bytes of buf, every line end
 * turned into one line feed; the text ends at the first zero byte. Returns
 * true when the document holds no error afterwards. A null buf sets
 * TIXML_ERROR_OPENING_FILE and leaves the document as it was; a length
 * below 1 sets TIXML_ERROR_DOCUMENT_EMPTY on the emptied document. */
bool LoadFromString(TiXmlDocument *document, const unsigned char *buf, int64_t length,
                    TiXmlEncoding encoding);

#endif
