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

/* The scan below follows the parser's grammar step by step, without its
 * recursion: a position is where the parser would be, and -1 is where it
 * stops (an error, or the end of the text). The parser reads bytes one by
 * one except in text and quoted values, where a UTF-8 lead byte takes its
 * whole sequence with it and a numeric character reference runs to the
 * next ';': either may carry a '<' or a quote that then ends nothing. */
typedef struct XmlScan {
    const unsigned char *t;
    int64_t n;
    int utf8;
} XmlScan;

static bool scan_space(unsigned char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

/* Letters by the parser's rule: every byte from 127 up is one. */
static bool scan_letter(unsigned char c)
{
    return c >= 127 || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

static bool scan_name_start(unsigned char c)
{
    return scan_letter(c) || c == '_';
}

static bool scan_name_char(unsigned char c)
{
    return scan_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' ||
           c == ':';
}

/* White space, and in UTF-8 the byte order mark and the two noncharacters
 * the parser skips with it. */
static int64_t scan_skip_space(const XmlScan *s, int64_t i)
{
    const unsigned char *t = s->t;
    while (i < s->n) {
        if (s->utf8 && t[i] == 0xef && i + 2 < s->n &&
            ((t[i + 1] == 0xbb && t[i + 2] == 0xbf) ||
             (t[i + 1] == 0xbf && (t[i + 2] == 0xbe || t[i + 2] == 0xbf))))
            i += 3;
        else if (scan_space(t[i]))
            i++;
        else
            break;
    }
    return i;
}

static bool scan_at(const XmlScan *s, int64_t i, const char *mark)
{
    size_t m = strlen(mark);
    return i + (int64_t)m <= s->n && memcmp(s->t + i, mark, m) == 0;
}

/* The index just past the first mark at or after i, or -1. */
static int64_t scan_past(const XmlScan *s, int64_t i, const char *mark)
{
    for (; i < s->n; i++)
        if (s->t[i] == (unsigned char)mark[0] && scan_at(s, i, mark))
            return i + (int64_t)strlen(mark);
    return -1;
}

/* One character of text or of a quoted value at i: past its UTF-8
 * sequence, or past a character reference, which the parser takes from
 * "&#" to the first ';' whenever the digits just before that ';' reach
 * back to an 'x' (hexadecimal) or a '#' (decimal), whatever lies between. */
static int64_t scan_char(const XmlScan *s, int64_t i)
{
    const unsigned char *t = s->t;
    unsigned char c = t[i];
    if (s->utf8 && c >= 0xc2 && c <= 0xf4) {
        /* The parser counts the bytes after line ends became one '\n'. */
        int follow = c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
        for (i++; follow > 0 && i < s->n; follow--)
            i += t[i] == '\r' && i + 1 < s->n && t[i + 1] == '\n' ? 2 : 1;
        return i;
    }
    if (c != '&' || i + 2 >= s->n || t[i + 1] != '#')
        return i + 1;
    bool hex = t[i + 2] == 'x';
    const unsigned char *semicolon = (const unsigned char *)memchr(
        t + i + (hex ? 3 : 2), ';', (size_t)(s->n - i - (hex ? 3 : 2)));
    if (!semicolon)
        return -1;
    int64_t end = semicolon - t;
    for (int64_t k = end - 1; t[k] != (hex ? 'x' : '#'); k--) {
        unsigned char d = t[k];
        bool digit = (d >= '0' && d <= '9') ||
                     (hex && (((d | 0x20) >= 'a' && (d | 0x20) <= 'f')));
        if (!digit)
            return -1;
    }
    return end + 1;
}

/* A quoted value from just past its opening quote: past the closing one. */
static int64_t scan_quoted(const XmlScan *s, int64_t i, unsigned char quote)
{
    while (i >= 0 && i < s->n && s->t[i] != quote)
        i = scan_char(s, i);
    if (i < 0 || i + 1 >= s->n)
        return -1;
    return i + 1;
}

/* An attribute's value, quote and all, after its name and '=': its first
 * index, or -1. */
static int64_t scan_value(const XmlScan *s, int64_t i)
{
    const unsigned char *t = s->t;
    i = scan_skip_space(s, i);
    if (i >= s->n || !scan_name_start(t[i]))
        return -1;
    while (i < s->n && scan_name_char(t[i]))
        i++;
    i = scan_skip_space(s, i);
    if (i >= s->n || t[i] != '=')
        return -1;
    i = scan_skip_space(s, i + 1);
    return i < s->n ? i : -1;
}

/* An attribute: name, '=', and a quoted value or a bare one. */
static int64_t scan_attribute(const XmlScan *s, int64_t i)
{
    const unsigned char *t = s->t;
    i = scan_value(s, i);
    if (i < 0)
        return -1;
    if (t[i] == '"' || t[i] == '\'')
        return scan_quoted(s, i + 1, t[i]);
    while (i < s->n && !scan_space(t[i]) && t[i] != '/' && t[i] != '>') {
        if (t[i] == '"' || t[i] == '\'')
            return -1;
        i++;
    }
    return i < s->n ? i : -1;
}

static unsigned char scan_lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? (unsigned char)(c + 32) : c;
}

/* Whether the text at i begins with word (lower case), in any case. */
static bool scan_word(const XmlScan *s, int64_t i, const char *word)
{
    for (; *word; word++, i++)
        if (i >= s->n || scan_lower(s->t[i]) != (unsigned char)*word)
            return false;
    return true;
}

/* The first characters of a value the scan has read, from..end, as the
 * parser reads one byte by byte: in a quoted value a reference becomes its
 * character (the low byte of a number) and an '&' that starts none is
 * dropped; a bare value is taken as it is. Returns how many went to out. */
static int scan_decode(const XmlScan *s, int64_t from, int64_t end, bool quoted,
                       unsigned char *out, int most)
{
    static const char *const named[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    static const char named_char[] = "&<>\"'";
    const unsigned char *t = s->t;
    int count = 0;
    int64_t i = from;
    while (i < end && count < most) {
        if (t[i] != '&' || !quoted) {
            out[count++] = t[i++];
            continue;
        }
        int64_t next = scan_char(s, i);
        if (next > i + 1) {
            unsigned long code = 0;
            unsigned scale = 1;
            bool hex = t[i + 2] == 'x';
            for (int64_t k = next - 2; t[k] != (hex ? 'x' : '#'); k--) {
                unsigned char d = scan_lower(t[k]);
                code += scale * (unsigned)(d <= '9' ? d - '0' : d - 'a' + 10);
                scale *= hex ? 16 : 10;
            }
            /* A zero ends the name where the parser reads it. */
            if ((unsigned char)code == 0)
                break;
            out[count++] = (unsigned char)code;
            i = next;
            continue;
        }
        i++;
        for (int e = 0; e < 5; e++)
            if (scan_at(s, i - 1, named[e])) {
                out[count++] = (unsigned char)named_char[e];
                i += (int64_t)strlen(named[e]) - 1;
                break;
            }
    }
    return count;
}

/* A declaration, "<?xml" in any case: its version, encoding and standalone
 * values are read as attributes, quotes and all; anything else runs to the
 * next space or '>'. *utf8 tells whether the encoding it names, the last
 * one given, is UTF-8 (as naming none is). */
static int64_t scan_declaration(const XmlScan *s, int64_t i, int *utf8)
{
    const unsigned char *t = s->t;
    *utf8 = 1;
    i += 5;
    while (i < s->n) {
        if (t[i] == '>')
            return i + 1;
        i = scan_skip_space(s, i);
        if (i >= s->n)
            return -1;
        if (scan_word(s, i, "encoding")) {
            int64_t value = scan_value(s, i);
            i = scan_attribute(s, i);
            if (i < 0)
                return -1;
            bool quoted = t[value] == '"' || t[value] == '\'';
            unsigned char name[5];
            int length = scan_decode(s, value + quoted, i - quoted, quoted, name, 5);
            XmlScan bytes = {name, length, 0};
            *utf8 = length == 0 || scan_word(&bytes, 0, "utf-8") || scan_word(&bytes, 0, "utf8");
        } else if (scan_word(s, i, "version") || scan_word(s, i, "standalone")) {
            i = scan_attribute(s, i);
            if (i < 0)
                return -1;
        } else {
            while (i < s->n && t[i] != '>' && !scan_space(t[i]))
                i++;
        }
    }
    return -1;
}

/* Text in an element, up to the '<' that ends it. */
static int64_t scan_text(const XmlScan *s, int64_t i)
{
    while (i >= 0 && i < s->n && s->t[i] != '<')
        i = scan_char(s, i);
    if (i < 0 || i + 1 >= s->n)
        return -1;
    return i;
}

/* A start tag's name and attributes from its '<': the index of its '>' or
 * "/>", or -1. The attributes counted go to shape->attributes, to past the
 * limit at most. */
static int64_t scan_start_tag(const XmlScan *s, int64_t i, XmlTextShape *shape, uint32_t limit)
{
    const unsigned char *t = s->t;
    i = scan_skip_space(s, i + 1);
    if (i >= s->n || !scan_name_start(t[i]))
        return -1;
    while (i < s->n && scan_name_char(t[i]))
        i++;
    uint32_t attributes = 0;
    for (;;) {
        i = scan_skip_space(s, i);
        if (i >= s->n)
            return -1;
        if (t[i] == '>' || t[i] == '/')
            return i;
        /* The parser has made the attribute before it reads it, and
         * compares its name with each earlier one's. */
        shape->attribute_total++;
        shape->attribute_pairs += attributes;
        i = scan_attribute(s, i);
        if (i < 0)
            return -1;
        if (++attributes > shape->attributes) {
            shape->attributes = attributes;
            if (attributes > limit)
                return -1;
        }
    }
}

XmlTextShape xml_text_shape(const unsigned char *t, int64_t length, uint32_t depth_limit,
                            uint32_t attribute_limit)
{
    XmlTextShape shape = {0, 0, 0, 0, 0};
    int64_t n = 0;
    while (n < length && t[n] != 0)
        n++;
    /* Bytes are read one by one until a byte order mark at the start, or
     * the first declaration at the top, settles the encoding. */
    XmlScan scan = {t, n, n >= 3 && t[0] == 0xef && t[1] == 0xbb && t[2] == 0xbf};
    const XmlScan *s = &scan;
    int settled = scan.utf8;
    uint32_t depth = 0;
    int64_t i = scan_skip_space(s, 0);
    while (i >= 0 && i < n) {
        if (t[i] != '<') {
            /* Text outside every element ends the document. */
            if (depth == 0)
                break;
            i = scan_text(s, i);
            continue;
        }
        shape.tags++;
        if (i + 1 >= n)
            break;
        if (depth > 0 && t[i + 1] == '/') {
            /* An end tag that matches runs from "</" to the first '>';
             * one that does not stops the parser, and with it what
             * counts. */
            i = scan_past(s, i + 2, ">");
            depth--;
        } else if (scan_at(s, i, "<?") && scan_word(s, i + 2, "xml")) {
            int utf8 = 0;
            i = scan_declaration(s, i, &utf8);
            if (i >= 0 && depth == 0 && !settled) {
                settled = 1;
                scan.utf8 = utf8;
            }
        } else if (scan_at(s, i, "<!--")) {
            i = scan_past(s, i + 4, "-->");
        } else if (scan_at(s, i, "<![CDATA[")) {
            i = scan_past(s, i + 9, "]]>");
        } else if (scan_name_start(t[i + 1])) {
            /* An empty element is a level too, while it is read. */
            if (++depth > shape.depth) {
                shape.depth = depth;
                if (depth > depth_limit)
                    break;
            }
            i = scan_start_tag(s, i, &shape, attribute_limit);
            if (i < 0)
                break;
            if (t[i] == '/') {
                if (i + 1 >= n || t[i + 1] != '>')
                    break;
                depth--;
                i += 2;
            } else {
                i += 1;
            }
        } else {
            /* Anything else, "<!" sections too, runs to the next '>'. */
            i = scan_past(s, i + 1, ">");
        }
        if (i >= 0)
            i = scan_skip_space(s, i);
    }
    return shape;
}

uint64_t xml_text_tree_bytes(const XmlTextShape *shape, uint64_t length)
{
    return XML_TREE_BYTES_FIXED + length * XML_TREE_BYTES_PER_BYTE +
           shape->tags * XML_TREE_BYTES_PER_TAG +
           shape->attribute_total * XML_TREE_BYTES_PER_ATTRIBUTE;
}
