/* XML text from memory: line ends, zero bytes, errors, reloading. */
#include "xml_text.h"

#include "support.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

namespace {

/* The text of the document's only element's only text child. */
std::string text_of(TiXmlDocument &doc)
{
    TiXmlNode *e = doc.FirstChild();
    TiXmlNode *t = e ? e->FirstChild() : NULL;
    return t ? t->Value() : "";
}

bool load(TiXmlDocument &doc, const std::string &text)
{
    return LoadFromString(&doc, (const unsigned char *)text.data(), (long)text.size(),
                          TIXML_ENCODING_UNKNOWN);
}

TEST(XmlText, LineEndsBecomeSingleLineFeeds)
{
    struct Case {
        const char *what;
        std::string inner;
        std::string expect;
    } cases[] = {
        {"CR LF", "a\r\nb", "a\nb"},
        {"lone CR", "a\rb", "a\nb"},
        {"two CRs", "a\r\rb", "a\n\nb"},
        {"LF CR", "a\n\rb", "a\n\nb"},
        {"LF", "a\nb", "a\nb"},
    };
    TiXmlBase::SetCondenseWhiteSpace(false);
    for (const Case &c : cases) {
        TiXmlDocument doc;
        ASSERT_TRUE(load(doc, "<t>" + c.inner + "</t>")) << c.what << ": " << doc.ErrorDesc();
        EXPECT_EQ(text_of(doc), c.expect) << c.what;
    }
    TiXmlBase::SetCondenseWhiteSpace(true);
}

TEST(XmlText, CarriageReturnAtTheEndAndRowsCount)
{
    /* A final CR is a line end like any other: the error on the next line
     * is reported on row 3. */
    TiXmlDocument doc;
    EXPECT_FALSE(load(doc, "<a/>\r\n<b>\r<c></b>\r"));
    EXPECT_EQ(doc.ErrorRow(), 3);
    TiXmlDocument ok;
    EXPECT_TRUE(load(ok, "<a/>\r"));
}

TEST(XmlText, AZeroByteEndsTheText)
{
    TiXmlDocument doc;
    ASSERT_TRUE(load(doc, std::string("<t>x</t>\0<broken", 16)));
    EXPECT_EQ(text_of(doc), "x");

    TiXmlDocument empty;
    EXPECT_FALSE(load(empty, std::string("\0<t>x</t>", 9)));
    EXPECT_EQ(empty.ErrorId(), TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY);
}

TEST(XmlText, BufferWithoutTerminatorIsReadToItsLength)
{
    /* Only the given length is read: the bytes after it would break it. */
    std::string text = "<t>y</t><broken";
    TiXmlDocument doc;
    ASSERT_TRUE(LoadFromString(&doc, (const unsigned char *)text.data(), 8,
                               TIXML_ENCODING_UNKNOWN));
    EXPECT_EQ(text_of(doc), "y");
}

TEST(XmlText, EarlyFailures)
{
    TiXmlDocument doc;
    ASSERT_TRUE(load(doc, "<keep/>"));
    EXPECT_FALSE(LoadFromString(&doc, NULL, 10, TIXML_ENCODING_UNKNOWN));
    EXPECT_EQ(doc.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
    ASSERT_TRUE(doc.FirstChild() != NULL); /* a null buffer leaves the document */
    EXPECT_STREQ(doc.FirstChild()->Value(), "keep");

    const unsigned char some[] = "<x/>";
    long lengths[] = {0, -1};
    for (long length : lengths) {
        TiXmlDocument d;
        ASSERT_TRUE(load(d, "<keep/>"));
        EXPECT_FALSE(LoadFromString(&d, some, length, TIXML_ENCODING_UNKNOWN));
        EXPECT_EQ(d.ErrorId(), TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY);
        EXPECT_TRUE(d.FirstChild() == NULL) << length; /* emptied */
    }
}

TEST(XmlText, ASecondLoadReplacesTheFirst)
{
    TiXmlDocument doc;
    ASSERT_TRUE(load(doc, "<one/><two/>"));
    ASSERT_TRUE(load(doc, "<three/>"));
    ASSERT_TRUE(doc.FirstChild() != NULL);
    EXPECT_STREQ(doc.FirstChild()->Value(), "three");
    EXPECT_TRUE(doc.FirstChild()->NextSibling() == NULL);

    /* An error clears on the next good text. */
    EXPECT_FALSE(load(doc, "<a>"));
    EXPECT_TRUE(doc.Error());
    EXPECT_TRUE(load(doc, "<b/>"));
    EXPECT_FALSE(doc.Error());
}

} // namespace

namespace {

/* The deepest element nesting of a parsed tree. */
uint32_t tree_depth(const TiXmlNode *node)
{
    uint32_t deepest = 0;
    for (const TiXmlNode *c = node->FirstChild(); c; c = c->NextSibling()) {
        uint32_t d = tree_depth(c) + (c->ToElement() ? 1 : 0);
        if (d > deepest)
            deepest = d;
    }
    return deepest;
}

/* Attributes of all elements of a parsed tree, and the comparisons of
 * each with the earlier ones of its element. */
void tree_attribute_sums(const TiXmlNode *node, uint64_t *total, uint64_t *pairs)
{
    for (const TiXmlNode *c = node->FirstChild(); c; c = c->NextSibling()) {
        if (const TiXmlElement *e = c->ToElement()) {
            uint64_t own = 0;
            for (const TiXmlAttribute *a = e->FirstAttribute(); a; a = a->Next())
                own++;
            *total += own;
            *pairs += own * (own ? own - 1 : 0) / 2;
        }
        tree_attribute_sums(c, total, pairs);
    }
}

/* The most attributes of one element of a parsed tree. */
uint32_t tree_attributes(const TiXmlNode *node)
{
    uint32_t most = 0;
    for (const TiXmlNode *c = node->FirstChild(); c; c = c->NextSibling()) {
        uint32_t n = tree_attributes(c);
        if (const TiXmlElement *e = c->ToElement()) {
            uint32_t own = 0;
            for (const TiXmlAttribute *a = e->FirstAttribute(); a; a = a->Next())
                own++;
            n = own > n ? own : n;
        }
        most = n > most ? n : most;
    }
    return most;
}

XmlTextShape shape_of(const std::string &text)
{
    return xml_text_shape((const unsigned char *)text.data(), (int64_t)text.size(),
                          XML_TEXT_MAX_DEPTH, XML_TEXT_MAX_ATTRIBUTES);
}

TEST(XmlText, TheScanCountsWhatTheParserBuilds)
{
    /* Markup whose '<', '>', "/>" or closing tag lies where the parser
     * reads it as something else. Each case holds its hidden "</a>" (or
     * the like) where a scan that missed the construct would close the
     * outer element and count one level less; the parser's tree and the
     * scan must both come to the depth given. */
    struct Case {
        const char *what;
        std::string text;
        uint32_t depth, attributes;
    } cases[] = {
        {"plain nesting", "<a><b><c/></b></a>", 3, 0},
        {"siblings", "<a><b/><b/><b/><b></b ></a>", 2, 0},
        {"declaration value quoting end tags", "<a><a><?xml version=\"></a></a>\"?>", 2, 0},
        {"declaration value in single quotes", "<a><?xml standalone='</a>'?><b/></a>", 2, 0},
        {"declaration in any case", "<a><?XmL encoding=\"</a>\"?><b/></a>", 2, 0},
        {"declaration word up to a space", "<a><?xml x=\"</a>\" ?><b/></a>", 2, 0},
        {"comment", "<a><!-- </a> --><b/></a>", 2, 0},
        {"comment not closed by its own dashes", "<a><!--></a>--><b/></a>", 2, 0},
        {"CDATA section", "<a><![CDATA[</a>]]><b/></a>", 2, 0},
        {"<! section up to the first '>'", "<a><!x \"</a>\"><b/></a>", 2, 0},
        {"processing instruction up to the first '>'", "<a><?pi \"</a>\"?><b/></a>", 2, 0},
        {"quoted attribute values", "<a x=\"</a>\" y='/>'><b z=\">\"/></a>", 2, 2},
        {"bare attribute value", "<a x=1 y=/><b/>", 1, 2},
        {"attributes need no space between them", "<a x=''y=\"\"z='1'><b/></a>", 2, 3},
        {"'>' in text", "<a>1 > 0<b/></a>", 2, 0},
        {"decimal reference over an end tag", "<a>&#</a>#;<b/></a>", 2, 0},
        {"hexadecimal reference over an end tag", "<a>&#x</a>x1F;<b/></a>", 2, 0},
        {"reference over a quote", "<a x=\"&#\"</a>#;\"><b/></a>", 2, 1},
        {"bad reference stops the parser", "<a>&#q;<b/></a>", 1, 0},
        {"UTF-8 after a byte order mark", "\xef\xbb\xbf<a>\xc3</a><b/></a>", 2, 0},
        {"UTF-8 by the declaration",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xe2</a><b/></a>", 2, 0},
        {"UTF-8 when the declaration names none", "<?xml version=\"1.0\"?><a>\xe2</a><b/></a>", 2,
         0},
        {"bytes one by one by the declaration",
         "<?xml version=\"1.0\" encoding=\"latin1\"?><a>\xe2</a><b/></a>", 1, 0},
        {"bytes one by one without a declaration", "<a>\xe2</a><b/></a>", 1, 0},
        {"encoding named through a reference",
         "<?xml encoding=\"&#85;TF-8\"?><a>\xe2</a><b/></a>", 2, 0},
        {"encoding name with an '&' the parser drops",
         "<?xml encoding='&utf8'?><a>\xe2</a><b/></a>", 2, 0},
        {"encoding name cut by a zero reference",
         "<?xml encoding='&#0;latin1'?><a>\xe2</a><b/></a>", 2, 0},
        {"a bare encoding name is taken as it is",
         "<?xml encoding=&#85;TF-8 ?><a>\xe2</a><b/></a>", 1, 0},
        {"the last encoding named counts",
         "<?xml encoding='latin1' encoding='UTF-8'?><a>\xe2</a><b/></a>", 2, 0},
        {"only the first declaration counts",
         "<?xml encoding='latin1'?><?xml encoding='UTF-8'?><a>\xe2</a><b/></a>", 1, 0},
        {"a declaration inside an element settles nothing",
         "<r><?xml encoding='UTF-8'?><a>\xe2</a><b/></a></r>", 2, 0},
        {"UTF-8 sequence in a quoted value", "\xef\xbb\xbf<a x=\"\xc3\"</a>\"><b/></a>", 2, 1},
        {"byte order mark as a space", "\xef\xbb\xbf<a x=\xef\xbb\xbf\"</a>\"><b/></a>", 2, 1},
        {"line end inside a UTF-8 sequence", "\xef\xbb\xbf<a>\xe0\r\n</a>x><b/></a>", 2, 0},
        {"names starting with '_' or past ASCII", "<_a><\xc3\xa9><\x7f/></\xc3\xa9></_a>", 3, 0},
        {"text after the root ends the document", "<a/>t<b><c/></b>", 1, 0},
        {"declaration attributes are not an element's", "<?xml version='1' encoding='UTF-8' "
                                                         "standalone='yes'?><a x='1'/>",
         1, 1},
    };
    for (const Case &c : cases) {
        TiXmlDocument doc;
        LoadFromString(&doc, (const unsigned char *)c.text.data(), (int64_t)c.text.size(),
                       TIXML_ENCODING_UNKNOWN);
        EXPECT_EQ(tree_depth(&doc), c.depth) << c.what;
        EXPECT_EQ(tree_attributes(&doc), c.attributes) << c.what;
        XmlTextShape shape = shape_of(c.text);
        EXPECT_EQ(shape.depth, c.depth) << c.what;
        EXPECT_EQ(shape.attributes, c.attributes) << c.what;
        uint64_t total = 0, pairs = 0;
        tree_attribute_sums(&doc, &total, &pairs);
        if (!doc.Error()) {
            EXPECT_EQ(shape.attribute_total, total) << c.what;
            EXPECT_EQ(shape.attribute_pairs, pairs) << c.what;
        } else {
            EXPECT_GE(shape.attribute_total, total) << c.what;
            EXPECT_GE(shape.attribute_pairs, pairs) << c.what;
        }
    }

    /* Past an end tag that does not match, the parser has stopped: the scan
     * goes on and may count more, never less. */
    std::string mismatched = "<a></b><c><d/></c>";
    TiXmlDocument doc;
    EXPECT_FALSE(LoadFromString(&doc, (const unsigned char *)mismatched.data(),
                                (int64_t)mismatched.size(), TIXML_ENCODING_UNKNOWN));
    EXPECT_EQ(tree_depth(&doc), 1u);
    EXPECT_GE(shape_of(mismatched).depth, 1u);
}

TEST(XmlText, DeepTextsStopTheScanPastTheLimit)
{
    XmlTextShape shape = shape_of(support_repeat("<a>", 100000));
    EXPECT_EQ(shape.depth, XML_TEXT_MAX_DEPTH + 1);
    /* Two levels for each declaration whose quoted value holds their end
     * tags, at the size that ran the parser's recursion off its stack. */
    shape = shape_of("<demo>" + support_repeat("<a><a><?xml version=\"></a></a>\"?>", 30000) +
                     "</demo>");
    EXPECT_EQ(shape.depth, XML_TEXT_MAX_DEPTH + 1);
    shape = shape_of("<r>" + support_repeat("<a></a>", 100000) + "</r>");
    EXPECT_EQ(shape.depth, 2u);
    EXPECT_EQ(shape.tags, 200002u);
}

TEST(XmlText, ManyAttributesStopTheScanPastTheLimit)
{
    std::string attributes;
    for (int i = 0; i < 100000; i++)
        attributes += " a" + std::to_string(i) + "=\"\"";
    XmlTextShape shape = shape_of("<r><e" + attributes + "/></r>");
    EXPECT_EQ(shape.attributes, XML_TEXT_MAX_ATTRIBUTES + 1);
    /* At the limit itself, and spread over elements, they are counted. */
    std::string at_limit;
    for (int i = 0; i < XML_TEXT_MAX_ATTRIBUTES; i++)
        at_limit += " a" + std::to_string(i) + "=''";
    shape = shape_of("<r" + at_limit + "><e" + at_limit + "/></r>");
    EXPECT_EQ(shape.attributes, (uint32_t)XML_TEXT_MAX_ATTRIBUTES);
    EXPECT_EQ(shape.depth, 2u);
}

TEST(XmlText, ATextEndingInAUtf8LeadByteIsReadOnlyToItsEnd)
{
    /* The text fills its buffer exactly; any read past it shows under the
     * address sanitizer. */
    const unsigned char lead_ends[][12] = {{'<', '?', 'x', 'm', 'l', '>', '<', 'v', '>', 0xef},
                                           {'<', 'v', ' ', 'a', '=', '"', 0xf0}};
    for (const unsigned char *text : lead_ends) {
        long n = (long)strlen((const char *)text);
        unsigned char *exact = (unsigned char *)malloc((size_t)n);
        memcpy(exact, text, (size_t)n);
        TiXmlDocument doc;
        EXPECT_FALSE(LoadFromString(&doc, exact, n, TIXML_ENCODING_UNKNOWN));
        unsigned char *padded = (unsigned char *)malloc((size_t)n + XML_TEXT_PADDING + 1);
        memcpy(padded, text, (size_t)n);
        EXPECT_FALSE(xml_text_parse_in_place(&doc, padded, n, TIXML_ENCODING_UNKNOWN));
        free(padded);
        free(exact);
    }
}

/* n attributes with names of their own and empty values. */
TEST(XmlText, AttributesAndTheirComparisonsAddUpOverElements)
{
    std::string wide = support_xml_attributes(1000);
    struct Case {
        const char *what;
        std::string text;
        uint64_t total, pairs;
    } cases[] = {
        {"none", "<r><a/><b></b></r>", 0, 0},
        {"one element", "<r x='1' y='2' z='3'/>", 3, 3},
        {"spread over elements", "<r x='1'><a y='' z=''/><b u='' v='' w=''/></r>", 6, 4},
        {"a wide element, twice", "<r><e" + wide + "/><e" + wide + "/></r>", 2000,
         2 * 1000 * 999 / 2},
        {"declaration values are no element's",
         "<?xml version='1.0' encoding='UTF-8'?><r x=''/>", 1, 0},
        {"inside comments and text nothing counts", "<r><!-- <a x='' y=''/> -->x='1'</r>", 0,
         0},
    };
    for (const Case &c : cases) {
        XmlTextShape shape = shape_of(c.text);
        EXPECT_EQ(shape.attribute_total, c.total) << c.what;
        EXPECT_EQ(shape.attribute_pairs, c.pairs) << c.what;
    }
}

/* Names the parser takes as one character each: letters, '_' and every
 * byte from 127 up; n of them, as attributes with empty values. */
std::string one_character_attributes(int n, bool spaced)
{
    std::string out;
    for (int c = 1, made = 0; c < 256 && made < n; c++) {
        bool letter = c >= 127 || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
        if (!letter)
            continue;
        out += spaced || made == 0 ? " " : "";
        out += (char)c;
        out += "=''";
        made++;
    }
    return out;
}

/* What the tree is charged against what the parser really takes, text
 * and all, at its highest while it parses and once it is built, for
 * documents of every kind of node the parser builds. */
TEST(XmlTree, ChargeCoversWhatTheParserTakes)
{
    if (support_heap_bytes() < 0)
        GTEST_SKIP() << "this C library does not tell what its heap holds";
    std::string long_name(4000, 'n');
    std::string wide = support_xml_attributes(1000);
    struct Case {
        const char *what;
        std::string text;
    } cases[] = {
        {"empty elements", "<r>" + support_repeat("<a/>", 100000) + "</r>"},
        {"text before every element", "<r>" + support_repeat("x<a/>", 100000) + "</r>"},
        {"182 one-character attributes an element, unspaced",
         "<r>" + support_repeat("<a" + one_character_attributes(182, false) + "/>", 2000) + "</r>"},
        {"1,000 attributes an element", "<r>" + support_repeat("<a" + wide + "/>", 100) + "</r>"},
        {"bare values", "<r>" + support_repeat("<e a=1 b=1 c=1 d=1 f=1/>", 50000) + "</r>"},
        {"long values",
         "<r>" + support_repeat("<e a='" + std::string(100, 'v') + "'/>", 20000) + "</r>"},
        {"values of 16 characters",
         "<r>" + support_repeat("<e a='0123456789abcdef'/>", 50000) + "</r>"},
        {"long element names, nested",
         support_repeat("<" + long_name + ">", 200) + support_repeat("</" + long_name + ">", 200)},
        {"comments", "<r>" + support_repeat("<!---->", 100000) + "</r>"},
        {"one long comment", "<r><!--" + std::string(5000000, 'c') + "--></r>"},
        {"unknown markup", "<r>" + support_repeat("<!x>", 100000) + "</r>"},
        {"CDATA sections", "<r>" + support_repeat("<![CDATA[]]>", 100000) + "</r>"},
        {"declarations",
         "<r>" + support_repeat("<?xml version='1' encoding='x' standalone='y'?>", 20000) +
             "</r>"},
        {"one long text", "<r>" + std::string(5000000, 't') + "</r>"},
        {"references in text", "<r>" + support_repeat("<e>&amp;&#x41;</e>", 50000) + "</r>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        XmlTextShape shape = shape_of(c.text);
        ASSERT_LE(shape.attributes, (uint32_t)XML_TEXT_MAX_ATTRIBUTES);
        uint64_t charge = xml_text_tree_bytes(&shape, c.text.size());
        TiXmlDocument *doc = new TiXmlDocument();
        support_peak_begin();
        int64_t before = support_heap_bytes();
        EXPECT_TRUE(load(*doc, c.text)) << doc->ErrorDesc();
        int64_t held = support_heap_bytes() - before;
        int64_t peak = support_peak_bytes();
        delete doc;
        EXPECT_LE(held, (int64_t)charge);
        /* -1 where the peak cannot be told: then only what is held is checked. */
        if (peak >= 0)
            EXPECT_LE(peak, (int64_t)charge);
        else
            printf("peak not measured: %s\n", c.what);
    }
}

} // namespace
