#include "xml_text.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

bool LoadFromString(TiXmlDocument *document, const unsigned char *buf, int64_t length,
                    TiXmlEncoding encoding)
{
    if (!buf) {
        document->SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, 0, 0, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    document->Clear();
    if (length < 1) {
        document->SetError(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, 0, 0, TIXML_ENCODING_UNKNOWN);
        return false;
    }

    /* The normalised text is never longer than the input: a CR LF pair
     * shrinks, a lone CR stays one byte. */
    char *text = (uint64_t)length < SIZE_MAX ? (char *)malloc((size_t)length + 1) : 0;
    if (!text) {
        document->SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, 0, 0, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    size_t out = 0;
    for (int64_t i = 0; i < length && buf[i] != 0; i++) {
        unsigned char c = buf[i];
        if (c == 13) {
            text[out++] = 10;
            if (i + 1 < length && buf[i + 1] == 10)
                i++;
        } else {
            text[out++] = (char)c;
        }
    }
    text[out] = 0;

    document->Parse(text, 0, encoding);
    free(text);
    return !document->Error();
}
