#include "xml_text.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Normalises the first length bytes of buf into out (which may be buf: the
 * output never runs ahead of the input) up to the first zero byte, ending
 * the text with a zero. */
static int64_t normalise_line_ends(const unsigned char *buf, int64_t length, char *out)
{
    int64_t n = 0;
    for (int64_t i = 0; i < length && buf[i] != 0; i++) {
        unsigned char c = buf[i];
        if (c == 13) {
            out[n++] = 10;
            if (i + 1 < length && buf[i + 1] == 10)
                i++;
        } else {
            out[n++] = (char)c;
        }
    }
    out[n] = 0;
    return n;
}

static bool start_load(TiXmlDocument *document, const unsigned char *buf, int64_t length)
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
    return true;
}

bool LoadFromString(TiXmlDocument *document, const unsigned char *buf, int64_t length,
                    TiXmlEncoding encoding)
{
    if (!start_load(document, buf, length))
        return false;
    uint64_t allocation = (uint64_t)length + XML_TEXT_PADDING + 1;
    char *text = allocation <= SIZE_MAX ? (char *)calloc((size_t)allocation, 1) : 0;
    if (!text) {
        document->SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, 0, 0, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    normalise_line_ends(buf, length, text);
    document->Parse(text, 0, encoding);
    free(text);
    return !document->Error();
}

bool xml_text_parse_in_place(TiXmlDocument *document, unsigned char *buf, int64_t length,
                             TiXmlEncoding encoding)
{
    if (!start_load(document, buf, length))
        return false;
    int64_t n = normalise_line_ends(buf, length, (char *)buf);
    memset(buf + n, 0, (size_t)(length - n) + XML_TEXT_PADDING + 1);
    document->Parse((const char *)buf, 0, encoding);
    return !document->Error();
}

/* Index of the first occurrence of the zero-terminated mark at or after i,
 * or the text's end. */
static int64_t skip_past(const unsigned char *t, int64_t n, int64_t i, const char *mark)
{
    size_t m = strlen(mark);
    for (; i < n; i++)
        if (t[i] == (unsigned char)mark[0] && (int64_t)(i + m) <= n && memcmp(t + i, mark, m) == 0)
            return i + (int64_t)m;
    return n;
}

XmlTextShape xml_text_shape(const unsigned char *t, int64_t length, uint32_t limit)
{
    XmlTextShape shape = {0, 0};
    int64_t n = 0;
    while (n < length && t[n] != 0)
        n++;
    uint32_t depth = 0;
    int64_t i = 0;
    while (i < n) {
        if (t[i] != '<') {
            i++;
            continue;
        }
        shape.tags++;
        int64_t rest = n - i;
        if (rest >= 4 && memcmp(t + i, "<!--", 4) == 0) {
            i = skip_past(t, n, i + 4, "-->");
        } else if (rest >= 9 && memcmp(t + i, "<![CDATA[", 9) == 0) {
            i = skip_past(t, n, i + 9, "]]>");
        } else if (rest >= 2 && t[i + 1] == '/') {
            if (depth > 0)
                depth--;
            i = skip_past(t, n, i + 2, ">");
        } else if (rest >= 2 && (t[i + 1] == '_' || t[i + 1] >= 127 ||
                                 (t[i + 1] < 127 && ((t[i + 1] | 0x20) >= 'a' &&
                                                     (t[i + 1] | 0x20) <= 'z')))) {
            /* An element's start tag: its quoted attribute values may hold
             * '>' and "/>", which end nothing. */
            int64_t j = i + 2;
            int empty = 0;
            while (j < n && t[j] != '>') {
                if (t[j] == '"' || t[j] == '\'') {
                    unsigned char quote = t[j++];
                    while (j < n && t[j] != quote)
                        j++;
                    if (j < n)
                        j++;
                    continue;
                }
                j++;
            }
            /* An empty element is a level too, while it is read. */
            empty = j < n && t[j - 1] == '/';
            if (depth + 1 > shape.depth) {
                shape.depth = depth + 1;
                if (shape.depth > limit)
                    return shape;
            }
            if (!empty)
                depth++;
            i = j < n ? j + 1 : n;
        } else {
            /* Declarations and anything else the parser skips run to the
             * next '>' at most: stopping early only counts more. */
            i = skip_past(t, n, i + 1, ">");
        }
    }
    return shape;
}
