/* XML text from memory: line ends, zero bytes, errors, reloading. */
#include "xml_text.h"

#include <gtest/gtest.h>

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

TEST(XmlText, NestingIsNeverUnderestimated)
{
    /* Markup whose '>' or "/>" lies where it ends nothing: the scan must
     * count at least the depth the parser builds. */
    const char *texts[] = {
        "<a><b><c/></b></a>",
        "<a x=\"/>\"><b y='/>'><c>t</c></b></a>",
        "<a x=\">\"><b><c x=\"'\"/></b></a>",
        "<!-- <x><y><z> --><a><b/></a>",
        "<a><![CDATA[<x><y><z>]]><b><c/></b></a>",
        "<?xml version=\"1.0\"?><!DOCTYPE a><a><b></b><b><c><d/></c></b></a>",
        "<a><_b><\xc3\xa9><c/></\xc3\xa9></_b></a>",
        "<a><b/><b/><b/><b/><b/><b/><b/><b/><b/><b/></a>",
        "<a>1 &lt; 2 > 0<b>x</b></a>",
    };
    for (const char *text : texts) {
        TiXmlDocument doc;
        ASSERT_TRUE(LoadFromString(&doc, (const unsigned char *)text, (long)strlen(text),
                                   TIXML_ENCODING_UNKNOWN))
            << text << ": " << doc.ErrorDesc();
        XmlTextShape shape = xml_text_shape((const unsigned char *)text, (long)strlen(text), 256);
        EXPECT_GE(shape.depth, tree_depth(&doc)) << text;
        /* Siblings do not add up. */
        EXPECT_LE(shape.depth, tree_depth(&doc) + 1) << text;
    }
}

TEST(XmlText, DeepTextsStopTheScanPastTheLimit)
{
    std::string deep;
    for (int i = 0; i < 100000; i++)
        deep += "<a>";
    XmlTextShape shape = xml_text_shape((const unsigned char *)deep.data(), (long)deep.size(), 256);
    EXPECT_EQ(shape.depth, 257u);
    std::string wide;
    for (int i = 0; i < 100000; i++)
        wide += "<a></a>";
    wide = "<r>" + wide + "</r>";
    shape = xml_text_shape((const unsigned char *)wide.data(), (long)wide.size(), 256);
    EXPECT_EQ(shape.depth, 2u);
    EXPECT_EQ(shape.tags, 200002u);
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

} // namespace
