/* Reading demo-description documents: compressed entries, the positional
 * structure, value conventions, item counting and loading frames, and the
 * one-line report of every kind of bad input. */
#include "document_fixture.h"
#include "document_reader.h"

#include <SDL.h>

#include <algorithm>

namespace {

class Document : public testing::Test {
protected:
    void SetUp() override { fixture_gl(); }
};

const char *kCurve = "<c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\"/>";

/* ---------------------------------------------------------------------- */
/* Compressed entries                                                     */
/* ---------------------------------------------------------------------- */

TEST_F(Document, CompressedEntriesInflateToTheirStatedSizeOrAreRefused)
{
    std::string text = "hello, compressed world";
    std::string good = compressed_blob(text);
    std::string stream = good.substr(4);
    struct Case {
        const char *what;
        std::string entry;
        const char *fault; /* null: read */
    } cases[] = {
        {"good", good, NULL},
        {"empty data", compressed_blob(""), NULL},
        {"too short for the size", std::string("\x05\x00", 2), "too short for its size field"},
        {"states more", fixture_le32(24) + stream, "inflates to 23 bytes, not the 24 it states"},
        {"states less", fixture_le32(5) + stream, "does not inflate to the 5 bytes"},
        {"no zlib stream", fixture_le32(23) + std::string("garbage-garbage"),
         "holds no valid zlib stream"},
        {"cut checksum", fixture_le32(23) + stream.substr(0, stream.size() - 3),
         "does not inflate to the 23 bytes"},
        {"cut stream", fixture_le32(23) + stream.substr(0, 8), "holds no valid zlib stream"},
        {"absurd size", fixture_le32(0xfffffff0u) + stream, "more than its"},
    };
    for (const Case &c : cases) {
        uint32_t size = 7;
        const char *fault = NULL;
        uint8_t *data;
        {
            IndexedPack pack(fixture_pack({{"blob", c.entry}}));
            data = pack_read_compressed(&pack.index, "blob", &size, &fault);
        }
        if (!c.fault) {
            ASSERT_TRUE(data != NULL) << c.what;
            std::string expect = c.entry == good ? text : "";
            EXPECT_EQ(std::string((char *)data, size), expect) << c.what;
            EXPECT_TRUE(fault == NULL) << c.what;
        } else {
            EXPECT_TRUE(data == NULL) << c.what;
            ASSERT_TRUE(fault != NULL) << c.what;
            EXPECT_NE(std::string(fault).find(c.fault), std::string::npos) << c.what << ": " << fault;
        }
        free(data);
    }
}

/* 0xffffffff plus the one spare byte wraps to 0 in a 32-bit size_t: the
 * stream, long enough for the stated size to pass as plausible, must not be
 * inflated into a buffer of that wrapped size. */
TEST_F(Document, LargestStatedSizeIsRefusedOrCheckedOnEveryWordSize)
{
    std::string noise(4000000, '\0');
    uint32_t x = 12345;
    for (char &c : noise) {
        x = x * 1103515245u + 12345u;
        c = (char)(x >> 24);
    }
    IndexedPack pack(
        fixture_pack({{"blob", fixture_le32(0xffffffffu) + compressed_blob(noise).substr(4)}}));
    uint32_t size = 7;
    const char *fault = NULL;
    uint8_t *data = pack_read_compressed(&pack.index, "blob", &size, &fault);
    EXPECT_TRUE(data == NULL);
    ASSERT_TRUE(fault != NULL);
    /* The memory budget refuses it before anything is allocated. */
    std::string why = fault;
    EXPECT_EQ(why.rfind("states 4294967295 inflated bytes, more than the ", 0), 0u) << why;
    free(data);
}

TEST_F(Document, AbsentEntryIsNoFault)
{
    IndexedPack pack(fixture_pack({{"other", "x"}}));
    uint32_t size = 0;
    const char *fault = "unset";
    testing::internal::CaptureStdout();
    uint8_t *data = pack_read_compressed(&pack.index, "blob", &size, &fault);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(data == NULL);
    EXPECT_TRUE(fault == NULL);
    EXPECT_EQ(printed, "End of object table reached!\n");
}

/* ---------------------------------------------------------------------- */
/* Structure                                                              */
/* ---------------------------------------------------------------------- */

TEST_F(Document, EmptySectionsStillGetTheirPools)
{
    LoadedDocument d;
    ASSERT_EQ(d.read_xml(document_xml({})), DOCUMENT_READ) << d.printed;
    EXPECT_EQ(d.printed, "");
    ResourcePool *pools[] = {d.tables.proctex, d.tables.meshes,    d.tables.curves,
                             d.tables.lights,  d.tables.effects2d, d.tables.bitmaps,
                             d.tables.materials, d.tables.genmeshes, d.tables.scenes};
    for (ResourcePool *p : pools) {
        ASSERT_TRUE(p != NULL);
        EXPECT_EQ(p->used_count, 0u);
    }
    EXPECT_EQ(d.tables.texture_layer_count, 0u);
    EXPECT_EQ(d.tables.loaded, 1);
    for (int k = 0; k < TIMELINE_TRACKS; k++)
        EXPECT_EQ(d.tables.timeline->track[k].layer_count, 0u);
}

TEST_F(Document, SectionsAreFoundByPositionOnly)
{
    /* Names are never tested, a section may be a comment, and an extra node
     * after node 0 shifts every section by one. */
    std::string curves = std::string("<any>") + kCurve + kCurve + "</any>";
    struct Case {
        const char *what;
        std::string xml;
        uint32_t curves, lights;
    } cases[] = {
        {"plain", document_xml({{4, std::string(kCurve) + kCurve}}), 2, 0},
        {"comment sections",
         "<h/><!--1--><!--2--><!--3-->" + curves + "<!--5--><a/><a/><a/><a/><a/>"
         "<t><a/><a/><a/><a/></t>",
         2, 0},
        {"extra node, one section fewer",
         "<h/><extra/><a/><a/>" + curves + "<a/><a/><a/><a/><a/><a/><t><a/><a/><a/><a/></t>",
         2, 0},
    };
    for (const Case &c : cases) {
        LoadedDocument d;
        ASSERT_EQ(d.read_xml(c.xml), DOCUMENT_READ) << c.what << ": " << d.printed;
        EXPECT_EQ(d.tables.curves->used_count, c.curves) << c.what;
        EXPECT_EQ(d.tables.lights->used_count, c.lights) << c.what;
    }
    /* The plain sections behind an extra node: the curve items sit in the
     * light section and are read as lights. */
    LoadedDocument d;
    EXPECT_EQ(d.read_xml("<h/><extra/><a/><a/><a/>" + curves +
                         "<a/><a/><a/><a/><a/><a/><t><a/><a/><a/><a/></t>"),
              DOCUMENT_FAILED);
    EXPECT_EQ(d.printed, "demo.xmlz: light 1 has no ambient colour group (child 1)\n");
}

TEST_F(Document, ItemsTakeHandlesInDocumentOrder)
{
    std::string curves;
    for (int i = 1; i <= 5; i++)
        curves += "<c type=\"" + std::to_string(i) +
                  "\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\"/>";
    LoadedDocument d;
    ASSERT_EQ(d.read_xml(document_xml({{4, curves}})), DOCUMENT_READ) << d.printed;
    for (Handle h = 1; h <= 5; h++)
        EXPECT_EQ(d.record<Curve>(d.tables.curves, h)->type, h);
    EXPECT_TRUE(d.record<Curve>(d.tables.curves, 6) == NULL);
}

TEST_F(Document, MusicElementGivesItsFile)
{
    struct Case {
        const char *what;
        std::string music;
        const char *file;
    } cases[] = {
        {"file", "<m file=\"tunes/song.xm\" other=\"x\"/>", "tunes/song.xm"},
        {"no file", "<m name=\"song.xm\"/>", NULL},
        {"comment", "<!-- file=\"x\" -->", NULL},
        {"nothing", "", NULL},
    };
    for (const Case &c : cases) {
        LoadedDocument d;
        ASSERT_EQ(d.read_xml(document_xml({}, c.music)), DOCUMENT_READ) << c.what;
        const char *file = read_music_element(&d.document);
        if (c.file)
            EXPECT_STREQ(file, c.file) << c.what;
        else
            EXPECT_TRUE(file == NULL) << c.what;
    }
}

/* ---------------------------------------------------------------------- */
/* Value conventions                                                      */
/* ---------------------------------------------------------------------- */

TEST(DocumentValues, IntegersAndFloats)
{
    struct Case {
        const char *text;
        int32_t integer;
        float real;
    } cases[] = {
        {"12", 12, 12.0f},       {"  -7", -7, -7.0f},   {"+3x", 3, 3.0f},
        {"abc", 0, 0.0f},        {"", 0, 0.0f},         {"2.75", 2, 2.75f},
        {"0.1", 0, 0.1f},        {"4294967295", -1, 4294967295.0f},
        /* Integers are read in 64 bits and keep their low 32, whatever the
         * width of long. */
        {"2147483648", INT32_MIN, 2147483648.0f},
        {"-4294967295", 1, -4294967295.0f},
        {"4294967296", 0, 4294967296.0f},
        {"99999999999999999999", -1, 99999999999999999999.0f},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(reader_int(c.text), c.integer) << c.text;
        EXPECT_EQ(reader_float(c.text), c.real) << c.text;
    }
}

TEST(DocumentValues, DynamicAndStaticRules)
{
    struct Case {
        const char *type;
        int rule;
        int curve;
    } cases[] = {
        {"dynamic", VALUE_DYNAMIC_RULE, 1}, {"Dynamic", VALUE_DYNAMIC_RULE, 0},
        {"dynamic ", VALUE_DYNAMIC_RULE, 0}, {"static", VALUE_DYNAMIC_RULE, 0},
        {"", VALUE_DYNAMIC_RULE, 0},         {"static", VALUE_STATIC_RULE, 0},
        {"Static", VALUE_STATIC_RULE, 1},    {"dynamic", VALUE_STATIC_RULE, 1},
        {"", VALUE_STATIC_RULE, 1},
    };
    DocumentReader reader = {"test.xmlz", NULL, NULL, 0, 0, NULL, NULL};
    for (const Case &c : cases) {
        TiXmlElement value("v");
        value.SetAttribute("type", c.type);
        value.SetAttribute("value", "7.5");
        DynamicValue cell;
        cell.curve = 0xdeadbeef;
        uint8_t mask = 0x01;
        ASSERT_EQ(read_dynamic_value(&reader, &value, &cell, &mask, 0x20, c.rule, "v"), 1);
        if (c.curve) {
            EXPECT_EQ(cell.curve, 7u) << c.type;
            EXPECT_EQ(mask, 0x21) << c.type;
        } else {
            EXPECT_EQ(cell.value, 7.5f) << c.type;
            EXPECT_EQ(mask, 0x01) << c.type;
        }
    }
}

TEST(DocumentValues, MissingPartsOfAValueAreNamed)
{
    DocumentReader reader = {"test.xmlz", NULL, NULL, 0, 0, NULL, NULL};
    TiXmlElement no_value("v");
    no_value.SetAttribute("type", "dynamic");
    TiXmlComment comment("c");
    DynamicValue cell;
    uint8_t mask = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_dynamic_value(&reader, &no_value, &cell, &mask, 1, VALUE_DYNAMIC_RULE, "x"), 0);
    EXPECT_EQ(read_dynamic_value(&reader, &comment, &cell, &mask, 1, VALUE_DYNAMIC_RULE, "y"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "test.xmlz: x has no attribute \"value\"\ntest.xmlz: y is not an element\n");
}

/* ---------------------------------------------------------------------- */
/* Item counting and loading frames                                       */
/* ---------------------------------------------------------------------- */

TEST(LoadingFrames, TimeIsTheShareOfItemsDone)
{
    uint32_t expect[] = {14, 28, 42, 57, 71, 85, 100};
    for (int32_t done = 1; done <= 7; done++)
        EXPECT_EQ(loading_frame_time(done, 7), expect[done - 1]) << done;
    EXPECT_EQ(loading_frame_time(4, 5), 80u);
    EXPECT_EQ(loading_frame_time(3, 0), 0u);
}

TEST(LoadingFrames, AFrameIsDueAfterMoreThan50MsAndMoreThanTheLastOneTook)
{
    struct Case {
        uint32_t last, now, took;
        int due;
    } cases[] = {
        {1000, 1000, 0, 0}, {1000, 1050, 0, 0}, {1000, 1051, 0, 1},
        {1000, 1051, 50, 1}, {1000, 1051, 51, 0}, {1000, 4000, 3000, 0}, {1000, 4001, 3000, 1},
        {0xfffffff0u, 0x22, 0, 0}, {0xfffffff0u, 0x23, 0, 1}, /* across the wrap */
    };
    for (const Case &c : cases) {
        LoadingProgress p = {NULL, 2, 9, c.last, 0, 0, c.took};
        EXPECT_EQ(loading_progress_step(&p, c.now), c.due) << c.last << " " << c.now << " "
                                                            << c.took;
        EXPECT_EQ(p.items_done, 3);
    }
}

TEST_F(Document, ItemsTotalCountsEveryChildOfEveryNodeAfterNode0)
{
    /* 2 curves, 2 scenes (a comment is a scene), 5 tracks (the fifth is not
     * read) and 2 children of the music element: 11 in all, 8 of them done. */
    std::string xml = document_xml({{4, std::string(kCurve) + kCurve},
                                    {10, "<s/><!--c-->"},
                                    {11, "<t/><t/><t/><t/><t/>"}},
                                   "<m file=\"x\"><a/><b/></m>");
    LoadedDocument loading;
    ASSERT_EQ(loading.read_xml(document_xml({})), DOCUMENT_READ);
    LoadedDocument d;
    loading_frames_begin();
    ASSERT_EQ(d.read_xml(xml, {}, &loading.tables), DOCUMENT_READ) << d.printed;
    EXPECT_EQ(loading_progress()->items_total, 11);
    EXPECT_EQ(loading_progress()->items_done, 8);
    EXPECT_EQ(d.tables.scenes->used_count, 2u);
}

/* A loading document whose one layer covers its whole second and draws a
 * scene with one object; the demo document has n curves. */
std::string loading_xml()
{
    return document_xml({{10, "<s/>"},
                         {11, "<t><l id=\"1\" space_before=\"0\" length=\"100\" offset=\"0\" "
                              "type=\"0\" posx=\"0\" posy=\"0\" posz=\"0\" rotx=\"0\" roty=\"0\" "
                              "rotz=\"0\" pers=\"0\"/></t><t/><t/><t/>"}});
}

std::string curves_xml(int n)
{
    std::string items;
    for (int i = 0; i < n; i++)
        items += kCurve;
    return document_xml({{4, items}});
}

/* The loading frames' clock, stepped by the test alone. */
uint32_t stepped_ticks;
uint32_t stepped_clock(void)
{
    return stepped_ticks;
}

TEST_F(Document, LoadingFramesFollowTheClock)
{
    struct Case {
        const char *what;
        bool loading_present;
        uint32_t wait_ms;
        uint32_t frames;
        uint32_t last_time;
    } cases[] = {
        /* 3 curves + 4 tracks = 7 items, read while the clock stands
         * still: after a wait the first item draws (14), and none after. */
        {"quick", true, 0, 0, 0},
        {"50 ms are not more than 50", true, 50, 0, 0},
        {"after a wait", true, 70, 1, 14},
        {"no loading document", false, 70, 0, 0},
    };
    loading_frames_set_clock(stepped_clock);
    for (const Case &c : cases) {
        LoadedDocument loading;
        if (c.loading_present)
            ASSERT_EQ(loading.read_xml(loading_xml()), DOCUMENT_READ) << loading.printed;
        else
            ASSERT_EQ(loading.read({{"demo.xmlz", compressed_blob(loading_xml())}},
                                   "loading.xmlz"),
                      DOCUMENT_ABSENT);
        LoadedDocument d;
        stepped_ticks = 0xfffffff0u; /* across the wrap */
        loading_frames_begin();
        stepped_ticks += c.wait_ms;
        ASSERT_EQ(d.read_xml(curves_xml(3), {}, &loading.tables), DOCUMENT_READ) << d.printed;
        const LoadingProgress *p = loading_progress();
        EXPECT_EQ(p->items_total, 7) << c.what;
        EXPECT_EQ(p->items_done, 7) << c.what;
        EXPECT_EQ(p->frames_drawn, c.frames) << c.what;
        EXPECT_EQ(p->last_frame_time, c.last_time) << c.what;
    }
    loading_frames_set_clock(NULL);
}

/* A loading frame that is slow to draw (a loading scene of a frame's worth
 * of instances) is followed by as long a wait, so that the demo document is
 * not held up by a frame after every item. */
TEST_F(Document, ASlowLoadingFrameWaitsAsLongAgain)
{
    std::string place = "<v type=\"static\" value=\"0\"/>";
    std::string object = "<o type=\"0\" object=\"1\" material=\"0\">";
    for (int k = 0; k < 11; k++)
        object += place;
    object += "<m type=\"1\"><v type=\"static\" value=\"1000000\"/></m></o>";
    std::string xml = document_xml(
        {{3, "<m filename=\"t\"/>"},
         {10, "<s>" + object + "</s>"},
         {11, "<t><l id=\"1\" space_before=\"0\" length=\"100\" offset=\"0\" type=\"0\" posx=\"0\" "
              "posy=\"0\" posz=\"0\" rotx=\"0\" roty=\"0\" rotz=\"0\" pers=\"0\"/></t><t/><t/><t/>"}});
    LoadedDocument loading;
    ASSERT_EQ(loading.read_xml(xml, {{"t", compressed_blob(mesh_blob(3, 1, {0, 1, 2}))}}),
              DOCUMENT_READ)
        << loading.printed;
    LoadingProgress p = {&loading.tables, 0, 100, SDL_GetTicks() - 100, 0, 0, 0};
    DocumentReader reader;
    memset(&reader, 0, sizeof reader);
    reader.progress = &p;
    reader_item_done(&reader);
    ASSERT_EQ(p.frames_drawn, 1u);
    uint32_t took = p.last_frame_ms;
    if (took < 200)
        GTEST_SKIP() << "a frame of a million instances took only " << took << " ms";
    /* Items 60 ms apart: none draws until the frame's own time has passed
     * (a margin for a busy machine). */
    int items = 0;
    for (;;) {
        SDL_Delay(60);
        if (SDL_GetTicks() - p.last_frame_ticks + 50 >= took)
            break;
        reader_item_done(&reader);
        items++;
        EXPECT_EQ(p.frames_drawn, 1u) << items << " items, " << took << " ms";
    }
    EXPECT_GE(items, 1);
    uint32_t waited = SDL_GetTicks() - p.last_frame_ticks;
    if (waited < took + 10)
        SDL_Delay(took + 10 - waited);
    reader_item_done(&reader);
    EXPECT_EQ(p.frames_drawn, 2u);
}

TEST_F(Document, ALoadingFrameShowsTheLoadingDocument)
{
    /* The records read from the loading document draw its scene through
     * its one second, and nothing after it. */
    LoadedDocument loading;
    ASSERT_EQ(loading.read_xml(loading_xml()), DOCUMENT_READ);
    const DocumentTables *t = &loading.tables;
    EXPECT_EQ(render_layers(t->timeline, t->scenes, t->materials, t->lights, t->proctex, t->curves,
                            t->effects2d, t->meshes, t->bitmaps, t->genmeshes, 50, 64, 64,
                            1.3333334f, 0, 0),
              1u);
    EXPECT_EQ(render_layers(t->timeline, t->scenes, t->materials, t->lights, t->proctex, t->curves,
                            t->effects2d, t->meshes, t->bitmaps, t->genmeshes, 150, 64, 64,
                            1.3333334f, 0, 0),
              0u);
}

/* ---------------------------------------------------------------------- */
/* Bad input: one line naming the document and the element                */
/* ---------------------------------------------------------------------- */

struct BadCase {
    const char *what;
    std::string xml;
    std::vector<PackEntry> entries;
    const char *line;
};

void expect_bad(const std::vector<BadCase> &cases)
{
    for (const BadCase &c : cases) {
        LoadedDocument d;
        EXPECT_EQ(d.read_xml(c.xml, c.entries), DOCUMENT_FAILED) << c.what;
        /* The pack reader's own line may come first for an absent entry. */
        std::string line = std::string(c.line) + "\n";
        ASSERT_GE(d.printed.size(), line.size()) << c.what << ": " << d.printed;
        EXPECT_EQ(d.printed.substr(d.printed.size() - line.size()), line) << c.what;
        size_t lines = std::count(d.printed.begin(), d.printed.end(), '\n');
        EXPECT_LE(lines, 2u) << c.what << ": " << d.printed;
        EXPECT_EQ(d.tables.loaded, 0) << c.what;
    }
}

TEST_F(Document, BadDocumentsAreRefusedWithOneLine)
{
    std::string layer = "<l type=\"0\"><v>1</v></l>";
    std::vector<BadCase> cases = {
        {"does not parse", "<h/><a><b></a>", {},
         "demo.xmlz: the document does not parse: Error reading end tag. (row 1, column 11)"},
        {"empty", "", {},
         "demo.xmlz: the document does not parse: Error document empty. (row 0, column 0)"},
        {"missing timeline", "<h/><a/><a/><a/><a/><a/><a/><a/><a/><a/><a/>", {},
         "demo.xmlz: the document ends before its timeline section (section 11)"},
        {"missing sections", "<h/>", {},
         "demo.xmlz: the document ends before its texture layer section (section 1)"},
        {"texture layer not an element", document_xml({{1, "<!--x-->"}}), {},
         "demo.xmlz: texture layer 1 is not an element"},
        {"texture layer without type", document_xml({{1, "<l/>"}}), {},
         "demo.xmlz: texture layer 1 has no attribute \"type\""},
        {"texture layer value without text", document_xml({{1, "<l type=\"1\"><v>1</v><v/></l>"}}),
         {}, "demo.xmlz: texture layer 1: value 2 has no text"},
        {"25 texture layer values",
         document_xml({{1, "<l type=\"1\">" + [] { std::string v; for (int i = 0; i < 25; i++) v += "<v>1</v>"; return v; }() + "</l>"}}),
         {}, "demo.xmlz: texture layer 1: more than 24 values"},
        {"source past the layers",
         document_xml({{1, layer + layer}, {2, "<p><layer type=\"101\" id=\"2\"/></p>"}}), {},
         "demo.xmlz: procedural texture 1: operation 1: source layer 2 names no texture layer "
         "(the document has 2)"},
        {"negative source",
         document_xml({{1, layer}, {2, "<p><layerA type=\"101\" id=\"-1\"/></p>"}}), {},
         "demo.xmlz: procedural texture 1: operation 1: source layer -1 names no texture layer "
         "(the document has 1)"},
        {"source without layers", document_xml({{2, "<p><op type=\"201\"/><layer type=\"101\" id=\"0\"/></p>"}}),
         {}, "demo.xmlz: procedural texture 1: operation 2: source layer 0 names no texture layer "
             "(the document has 0)"},
        {"33 operations",
         document_xml({{2, "<p>" + [] { std::string v; for (int i = 0; i < 33; i++) v += "<o type=\"201\"/>"; return v; }() + "</p>"}}),
         {}, "demo.xmlz: procedural texture 1: more than 32 operations"},
        {"missing mesh entry", document_xml({{3, "<m filename=\"cube.mesh\"/>"}}), {},
         "demo.xmlz: mesh 1: the pack has no entry \"cube.mesh\""},
        {"mesh too short", document_xml({{3, "<m filename=\"a\"/><m filename=\"cube.mesh\"/>"}}),
         {{"a", compressed_blob(mesh_blob(3, 1, {0, 1, 2}))},
          {"cube.mesh", compressed_blob(mesh_blob(24, 1, {0, 1, 2}).substr(0, 5 + 24 * 32 - 1))}},
         "demo.xmlz: mesh 2: entry \"cube.mesh\" is too short for 24 vertices"},
        {"mesh shorter than its header", document_xml({{3, "<m filename=\"x\"/>"}}),
         {{"x", compressed_blob("abc")}},
         "demo.xmlz: mesh 1: entry \"x\" is 3 bytes long, too short for a mesh"},
        {"mesh without texture coordinates", document_xml({{3, "<m filename=\"x\"/>"}}),
         {{"x", compressed_blob(mesh_blob(3, 0, {0, 1, 2}))}},
         "demo.xmlz: mesh 1: entry \"x\" has no texture coordinates"},
        {"mesh index past the vertices", document_xml({{3, "<m filename=\"x\"/>"}}),
         {{"x", compressed_blob(mesh_blob(3, 1, {0, 1, 3}))}},
         "demo.xmlz: mesh 1: entry \"x\": index 2 names vertex 3 of 3"},
        {"mesh stream broken", document_xml({{3, "<m filename=\"x\"/>"}}),
         {{"x", fixture_le32(200) + compressed_blob(mesh_blob(3, 1, {0, 1, 2})).substr(4)}},
         "demo.xmlz: mesh 1: entry \"x\" inflates to 113 bytes, not the 200 it states"},
        {"17 segments",
         document_xml({{4, "<c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\">" + [] { std::string v; for (int i = 0; i < 17; i++) v += "<s type=\"0\" length=\"1\"/>"; return v; }() + "</c>"}}),
         {}, "demo.xmlz: curve 1: more than 16 segments"},
        {"curve without loop_end", document_xml({{4, "<c type=\"0\" loop_type=\"0\" loop_begin=\"0\"/>"}}),
         {}, "demo.xmlz: curve 1 has no attribute \"loop_end\""},
        {"segment without length", document_xml({{4, "<c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\"><s type=\"1\"/></c>"}}),
         {}, "demo.xmlz: curve 1: segment 1 has no attribute \"length\""},
        {"light with two groups", document_xml({{5, "<l><g><v type=\"s\" value=\"1\"/><v type=\"s\" value=\"1\"/><v type=\"s\" value=\"1\"/></g><g><v type=\"s\" value=\"1\"/><v type=\"s\" value=\"1\"/><v type=\"s\" value=\"1\"/></g></l>"}}), {},
         "demo.xmlz: light 1 has no position group (child 3)"},
        {"light group with two values",
         document_xml({{5, "<l><g><v type=\"s\" value=\"1\"/><v type=\"s\" value=\"1\"/></g><g/><g/></l>"}}),
         {}, "demo.xmlz: light 1: ambient colour value 3 is missing"},
        {"effect without bpp", document_xml({{6, "<e name=\"x\" type=\"0\" resolution=\"64x64\"/>"}}),
         {}, "demo.xmlz: 2D effect texture 1 has no attribute \"bpp\""},
        {"effect parameter naming no curve",
         document_xml({{4, kCurve}, {6, "<e name=\"x\" type=\"0\" resolution=\"64x64\" bpp=\"8\"><p>1</p><p>2</p></e>"}}),
         {}, "demo.xmlz: 2D effect texture 1: parameter 2 names no curve (2)"},
        {"missing image entry", document_xml({{7, "<b filename=\"a.png\"/>"}}), {},
         "demo.xmlz: bitmap texture 1: the pack has no entry \"a.png\""},
        {"image that does not decode", document_xml({{7, "<b filename=\"a.png\"/>"}}),
         {{"a.png", "not an image at all"}},
         "demo.xmlz: bitmap texture 1: entry \"a.png\" is not a PNG, baseline JPEG, BMP, TGA, PSD or HDR image"},
        {"material value without value", document_xml({{8, "<m type=\"0\"><p type=\"static\"/></m>"}}),
         {}, "demo.xmlz: material 1: value 1 has no attribute \"value\""},
        {"material handle child is a comment",
         document_xml({{8, "<m type=\"0\"><p type=\"static\" value=\"1\"/><!--t--></m>"}}), {},
         "demo.xmlz: material 1: child 2 is not an element"},
        {"17 texture handles",
         document_xml({{8, "<m type=\"0\">" + [] { std::string v; for (int i = 0; i < 17; i++) v += "<texture value=\"1\"/>"; return v; }() + "</m>"}}),
         {}, "demo.xmlz: material 1: more than 16 texture handles"},
        {"33 material values",
         document_xml({{8, "<m type=\"0\">" + [] { std::string v; for (int i = 0; i < 33; i++) v += "<p type=\"static\" value=\"1\"/>"; return v; }() + "</m>"}}),
         {}, "demo.xmlz: material 1: more than 32 values"},
        {"genmesh parameter without text", document_xml({{9, "<g type=\"1\"><p/></g>"}}), {},
         "demo.xmlz: genmesh 1: parameter 1 has no text"},
        {"object with ten children",
         document_xml({{10, "<s><o type=\"0\" object=\"1\" material=\"1\"><a/><a/><a/><a/><a/><a/><a/><a/><a/><a/></o></s>"}}),
         {}, "demo.xmlz: scene 1: object 1 has 10 children, 11 expected"},
        {"object is a comment", document_xml({{10, "<s><!--o--></s>"}}), {},
         "demo.xmlz: scene 1: object 1 is not an element"},
        {"object without material", document_xml({{10, "<s/><s><o type=\"0\" object=\"1\"/></s>"}}),
         {}, "demo.xmlz: scene 2: object 1 has no attribute \"material\""},
        {"transform value without type",
         document_xml({{10, "<s><o type=\"0\" object=\"1\" material=\"1\"><v type=\"s\" value=\"1\"/><v value=\"1\"/><a/><a/><a/><a/><a/><a/><a/><a/><a/></o></s>"}}),
         {}, "demo.xmlz: scene 1: object 1: transform value 2 has no attribute \"type\""},
        {"fewer than four tracks", document_xml({{11, "<t/><t/><t/>"}}), {},
         "demo.xmlz: the timeline has 3 tracks, 4 expected"},
        {"layer is a comment", document_xml({{11, "<t/><t><!--l--></t><t/><t/>"}}), {},
         "demo.xmlz: timeline track 2: layer 1 is not an element"},
        {"layer without pers",
         document_xml({{11, "<t><l id=\"1\" space_before=\"0\" length=\"1\" offset=\"0\" type=\"0\" posx=\"0\" posy=\"0\" posz=\"0\" rotx=\"0\" roty=\"0\" rotz=\"0\"/></t><t/><t/><t/>"}}),
         {}, "demo.xmlz: timeline track 1: layer 1 has no attribute \"pers\""},
        {"render-to-texture layer without rtex",
         document_xml({{11, "<t/><t/><t/><t><l id=\"1\" space_before=\"0\" length=\"1\" offset=\"0\" type=\"4\" posx=\"0\" posy=\"0\" posz=\"0\" rotx=\"0\" roty=\"0\" rotz=\"0\" pers=\"0\"/></t>"}}),
         {}, "demo.xmlz: timeline track 4: layer 1 has no attribute \"rtex\""},
        {"layers past 4096 seconds",
         document_xml({{11, "<t><l id=\"1\" space_before=\"100\" length=\"409400\" offset=\"0\" type=\"0\" posx=\"0\" posy=\"0\" posz=\"0\" rotx=\"0\" roty=\"0\" rotz=\"0\" pers=\"0\"/><l id=\"1\" space_before=\"0\" length=\"101\" offset=\"0\" type=\"0\" posx=\"0\" posy=\"0\" posz=\"0\" rotx=\"0\" roty=\"0\" rotz=\"0\" pers=\"0\"/></t><t/><t/><t/>"}}),
         {}, "demo.xmlz: timeline track 1: layer 2 ends at 409601, past the timeline's end at 409600"},
    };
    expect_bad(cases);
}

TEST_F(Document, SectionLimitsAreRefused)
{
    /* 249 texture layers, and 4097 items in a pooled section (curves: small
     * records). */
    std::string layers;
    for (int i = 0; i < 249; i++)
        layers += "<l type=\"0\"/>";
    std::string curves;
    for (int i = 0; i < 4097; i++)
        curves += kCurve;
    std::vector<BadCase> cases = {
        {"249 texture layers", document_xml({{1, layers}}), {},
         "demo.xmlz: texture layer 249: a document holds at most 248 texture layers"},
        {"4097 curves", document_xml({{4, curves}}), {},
         "demo.xmlz: the curve section has more than 4096 items"},
    };
    expect_bad(cases);
}

TEST_F(Document, AbsentDocuments)
{
    LoadedDocument loading;
    EXPECT_EQ(loading.read({{"x", "y"}}, "loading.xmlz"), DOCUMENT_ABSENT);
    EXPECT_EQ(loading.printed, "End of object table reached!\n");
    EXPECT_EQ(loading.tables.loaded, 0);
    LoadedDocument d;
    EXPECT_EQ(d.read({{"x", "y"}}, "demo.xmlz", &loading.tables), DOCUMENT_ABSENT);
    EXPECT_EQ(d.printed, "End of object table reached!\n"
                         "The pack holds no demo.xmlz: there is no demo to play.\n");
    LoadedDocument bad;
    EXPECT_EQ(bad.read({{"loading.xmlz", "xy"}}, "loading.xmlz"), DOCUMENT_FAILED);
    EXPECT_EQ(bad.printed,
              "loading.xmlz: the entry is 2 bytes long, too short for its size field\n");
}

} // namespace

/* ---------------------------------------------------------------------- */
/* Hostile input: refused with one line, before the memory is taken        */
/* ---------------------------------------------------------------------- */

namespace {

/* A TGA header claiming width x height, with no pixels after it. */
std::string tga_claiming(int width, int height)
{
    return plain_tga(width, height, 3, "");
}

/* A PNG signature and the IHDR chunk of a grey image claiming width x
 * height, nothing more. */
std::string png_claiming(uint32_t width, uint32_t height)
{
    std::string ihdr = "IHDR" + support_be32(width) + support_be32(height);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);
    uint32_t crc = (uint32_t)crc32(0, (const Bytef *)ihdr.data(), (uInt)ihdr.size());
    return std::string("\x89PNG\r\n\x1a\n", 8) + support_be32(13) + ihdr + support_be32(crc);
}

/* The entries of a pack whose demo.xmlz is xml, then the others. */
std::vector<PackEntry> demo_pack(const std::string &xml, std::vector<PackEntry> more = {})
{
    more.insert(more.begin(), PackEntry{"demo.xmlz", compressed_blob(xml)});
    return more;
}

/* Checks that printed is one line refusing, for the memory budget, the item
 * of the document named: "<document>: <item> would take the documents to N
 * MB, past their memory budget of B MB", with N past B. In item, '#' stands
 * for any number (which item of a section is refused follows from what each
 * costs, not from the document). */
void expect_budget_line(const std::string &printed, const std::string &document,
                        const std::string &item, const std::string &what)
{
    SCOPED_TRACE(what + ": " + printed);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    std::string head = document + ": ";
    ASSERT_EQ(printed.rfind(head, 0), 0u);
    size_t at = head.size();
    for (size_t i = 0; i < item.size(); i++) {
        if (item[i] != '#') {
            ASSERT_EQ(printed.compare(at, 1, item, i, 1), 0) << "item differs at " << i;
            at++;
            continue;
        }
        size_t digits = 0;
        while (at + digits < printed.size() && isdigit((unsigned char)printed[at + digits]))
            digits++;
        ASSERT_GT(digits, 0u) << "no number where the item has one";
        at += digits;
    }
    std::string verb = " would take the documents to ";
    ASSERT_EQ(printed.compare(at, verb.size(), verb), 0);
    char *end = NULL;
    unsigned long long figure = strtoull(printed.c_str() + at + verb.size(), &end, 10);
    ASSERT_TRUE(end != printed.c_str() + at + verb.size()) << "no figure";
    unsigned long long budget = DOCUMENT_MEMORY_BUDGET >> 20;
    EXPECT_GT(figure, budget);
    EXPECT_EQ(std::string(end), " MB, past their memory budget of " + std::to_string(budget) +
                                    " MB\n");
}

} // namespace

TEST_F(Document, HostileDocumentsAreRefusedWithOneLine)
{
    GLint max_texture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    std::string gl_limit = std::to_string(max_texture) + "x" + std::to_string(max_texture);
    /* Stated sizes that deflate could reach from a stream this long, so only
     * the budget stops them. */
    std::string big_stream(1u << 20, 'x');
    std::string image = "<b filename=\"i\"/>";
    struct HostileCase {
        const char *what;
        std::vector<PackEntry> entries;
        std::string line; /* how the one line begins */
    };
    std::vector<HostileCase> cases = {
        {"nested 100,000 levels deep", demo_pack(support_repeat("<a>", 100000)),
         "demo.xmlz: the document nests elements more than 256 levels deep"},
        {"nested 257 levels inside an item",
         demo_pack(document_xml({{4, support_repeat("<c>", 257) + support_repeat("</c>", 257)}})),
         "demo.xmlz: the document nests elements more than 256 levels deep"},
        {"text ending in a UTF-8 lead byte", demo_pack(std::string("<?xml><v>\xef")),
         "demo.xmlz: the document does not parse: Error reading Element value. (row 0, column 0)"},
        {"16-bit PGM image",
         demo_pack(document_xml({{7, image}}), {{"i", "P5 1 1 65535\n\x01\x02"}}),
         "demo.xmlz: bitmap texture 1: entry \"i\" is not a PNG, baseline JPEG, BMP, TGA, PSD "
         "or HDR image"},
        {"PNM with a huge header number", demo_pack(document_xml({{7, image}}),
         {{"i", "P6\n99999999999999999999 1\n255\n"}}),
         "demo.xmlz: bitmap texture 1: entry \"i\" is not a PNG, baseline JPEG, BMP, TGA, PSD "
         "or HDR image"},
        {"GIF image", demo_pack(document_xml({{7, image}}),
                                {{"i", "GIF89a\x01\x00\x01\x00\x00\x00\x00;"}}),
         "demo.xmlz: bitmap texture 1: entry \"i\" is not a PNG, baseline JPEG, BMP, TGA, PSD "
         "or HDR image"},
        {"document stating 1 GB of text", {{"demo.xmlz", fixture_le32(1000000000u) + big_stream}},
         "demo.xmlz: the entry states 1000000000 inflated bytes, more than the "},
        {"elements of 1,024 attributes, more comparisons than allowed",
         demo_pack(document_xml({}) +
                   support_repeat("<e" + support_xml_attributes(1024) + "/>", 129)),
         "demo.xmlz: the document's elements have 67567104 pairs of attributes for the parser "
         "to compare, more than 67108864\n"},
    };
    for (const HostileCase &c : cases) {
        LoadedDocument d;
        EXPECT_EQ(d.read(c.entries), DOCUMENT_FAILED) << c.what;
        EXPECT_EQ(d.printed.find(c.line), 0u) << c.what << ": " << d.printed;
        EXPECT_EQ(std::count(d.printed.begin(), d.printed.end(), '\n'), 1) << c.what << ": "
                                                                            << d.printed;
        EXPECT_EQ(d.tables.loaded, 0) << c.what;
    }

    /* Past the memory budget: the line names the item and a figure past it. */
    struct BudgetCase {
        const char *what;
        std::vector<PackEntry> entries;
        std::string item;
    };
    std::vector<BudgetCase> over = {
        {"18-byte TGA claiming 24000 x 24000",
         demo_pack(document_xml({{7, image}}), {{"i", tga_claiming(24000, 24000)}}),
         "bitmap texture 1: entry \"i\" (24000x24000 pixels)"},
        {"33-byte PNG claiming 24000 x 24000",
         demo_pack(document_xml({{7, image}}), {{"i", png_claiming(24000, 24000)}}),
         "bitmap texture 1: entry \"i\" (24000x24000 pixels)"},
        {"TGAs within the GL's size but past the budget",
         demo_pack(document_xml({{7, support_repeat(image, 40)}}),
                   {{"i", tga_claiming(max_texture, max_texture)}}),
         "bitmap texture #: entry \"i\" (" + gl_limit + " pixels)"},
        {"mesh stating 1 GB", demo_pack(document_xml({{3, "<m filename=\"m\"/>"}}),
                                        {{"m", fixture_le32(1000000000u) + big_stream}}),
         "mesh 1: entry \"m\" (1000000000 bytes)"},
        {"4096 scenes", demo_pack(document_xml({{10, support_repeat("<s/>", 4096)}})),
         "the 4096 items of the scene section"},
        {"4096 512x512 2D effect textures",
         demo_pack(document_xml({{6, support_repeat("<e name=\"e\" type=\"0\" "
                                                    "resolution=\"512x512\" bpp=\"24\"/>",
                                                    4096)}})),
         "2D effect texture # (512x512)"},
        {"4096 512x512 Amoba effects",
         demo_pack(document_xml({{6, support_repeat("<e name=\"e\" type=\"2\" "
                                                    "resolution=\"512x512\" bpp=\"24\"/>",
                                                    4096)}})),
         "2D effect texture # (512x512)"},
        {"4096 procedural textures", demo_pack(document_xml({{2, support_repeat("<p/>", 4096)}})),
         "procedural texture #"},
    };
    for (const BudgetCase &c : over) {
        LoadedDocument d;
        EXPECT_EQ(d.read(c.entries), DOCUMENT_FAILED) << c.what;
        expect_budget_line(d.printed, "demo.xmlz", c.item, c.what);
        EXPECT_EQ(d.tables.loaded, 0) << c.what;
    }
}

static const char kTwoDocumentsNeed64Bits[] =
    "two documents at the budget, their GL copies and this test's own copies of their entries "
    "need more than a 32-bit address space";

/* Each document of a pair fits the budget alone; the demo document read
 * after the loading one, which stays, does not. */
TEST_F(Document, BothDocumentsShareOneBudget)
{
    if (sizeof(void *) < 8)
        GTEST_SKIP() << kTwoDocumentsNeed64Bits;
    std::string amoba = "<e name=\"e\" type=\"2\" resolution=\"512x512\" bpp=\"24\"/>";
    std::string rgb(1024 * 1024 * 3, '\0');
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = (char)(i * 7 >> 3);
    std::string tga = plain_tga(1024, 1024, 3, rgb);
    /* A mesh of 1,000,000 vertices: a 32 MB blob, compressed to little. */
    std::vector<uint32_t> indices(3000, 0);
    std::string mesh = compressed_blob(mesh_blob(1000000, 1, indices));
    struct PairCase {
        const char *what;
        std::string loading, demo;
        std::vector<PackEntry> entries;
        std::string item; /* in demo.xmlz */
    };
    std::vector<PairCase> cases = {
        {"Amoba effects", document_xml({{6, support_repeat(amoba, 180)}}),
         document_xml({{6, support_repeat(amoba, 180)}}), {}, "2D effect texture # (512x512)"},
        {"bitmaps", document_xml({{7, support_repeat("<b filename=\"i\"/>", 25)}}),
         document_xml({{7, support_repeat("<b filename=\"i\"/>", 25)}}), {{"i", tga}},
         "bitmap texture #: entry \"i\" (1024x1024 pixels)"},
        {"procedural textures", document_xml({{2, support_repeat("<p/>", 700)}}),
         document_xml({{2, support_repeat("<p/>", 700)}}), {}, "procedural texture #"},
        {"meshes", document_xml({{3, support_repeat("<m filename=\"m\"/>", 10)}}),
         document_xml({{3, support_repeat("<m filename=\"m\"/>", 10)}}), {{"m", mesh}},
         "mesh #: entry \"m\" (32012005 bytes)"},
        {"Amoba effects, then bitmaps", document_xml({{6, support_repeat(amoba, 180)}}),
         document_xml({{7, support_repeat("<b filename=\"i\"/>", 25)}}), {{"i", tga}},
         "bitmap texture #: entry \"i\" (1024x1024 pixels)"},
        /* Nodes after the music element are parsed but not read: a long
         * comment, and many small elements. */
        {"the text of the documents",
         document_xml({}) + "<!--" + std::string(24u << 20, 'c') + "-->",
         document_xml({}) + support_repeat("<a/>", 800000), {}, "the document's text once parsed"},
        {"the attributes of the documents",
         document_xml({}) + support_repeat("<a b='' c='' d='' e=''/>", 250000),
         document_xml({}) + support_repeat("<a b='' c='' d='' e=''/>", 250000), {},
         "the document's text once parsed"},
    };
    for (const PairCase &c : cases) {
        std::vector<PackEntry> loading_pack = c.entries;
        loading_pack.push_back({"loading.xmlz", compressed_blob(c.loading)});
        loading_pack.push_back({"demo.xmlz", compressed_blob(c.demo)});
        {
            LoadedDocument nothing, alone;
            EXPECT_EQ(alone.read(loading_pack, "demo.xmlz", &nothing.tables), DOCUMENT_READ)
                << c.what << ": " << alone.printed;
        }
        LoadedDocument loading, demo;
        EXPECT_EQ(loading.read(loading_pack, "loading.xmlz"), DOCUMENT_READ)
            << c.what << ": " << loading.printed;
        EXPECT_EQ(demo.read(loading_pack, "demo.xmlz", &loading.tables), DOCUMENT_FAILED)
            << c.what;
        expect_budget_line(demo.printed, "demo.xmlz", c.item, c.what);
        EXPECT_EQ(demo.tables.loaded, 0) << c.what;
    }

}

/* Memory once held outside the budget now counts: the pixel buffer of each
 * 2D effect of the demo document with the GL's four bytes a texel, and the
 * pack entry of a bitmap, which is refused before it is read when it does
 * not fit what the loading document left. */
TEST_F(Document, ChargesOnceMissedNowCount)
{
    if (sizeof(void *) < 8)
        GTEST_SKIP() << kTwoDocumentsNeed64Bits;
    std::string amoba = "<e name=\"e\" type=\"2\" resolution=\"512x512\" bpp=\"24\"/>";
    /* 180 effects counted at 3 frames each took 405 MiB; with the GL's copy
     * at 4 bytes a texel and a pixel buffer whose storage is renewed each
     * frame they hold 585 MiB. */
    {
        LoadedDocument nothing, demo;
        use_pbo = 1;
        demo.read(demo_pack(document_xml({{6, support_repeat(amoba, 180)}})), "demo.xmlz",
                  &nothing.tables);
        use_pbo = 0;
        EXPECT_EQ(demo.result, DOCUMENT_FAILED);
        expect_budget_line(demo.printed, "demo.xmlz", "2D effect texture # (512x512)",
                           "effects with pixel buffers");
    }
    /* 260 effects without pixel buffers hold 455 MiB, and drawing takes its
     * share; an entry of 64 MiB
     * that is no image is refused for its size, not read and found to be no
     * image. */
    std::vector<PackEntry> entries = {
        {"loading.xmlz", compressed_blob(document_xml({{6, support_repeat(amoba, 260)}}))},
        {"demo.xmlz", compressed_blob(document_xml({{7, "<b filename=\"i\"/>"}}))},
        {"i", std::string(64u << 20, 'x')},
    };
    LoadedDocument loading, demo;
    EXPECT_EQ(loading.read(entries, "loading.xmlz"), DOCUMENT_READ) << loading.printed;
    EXPECT_EQ(demo.read(entries, "demo.xmlz", &loading.tables), DOCUMENT_FAILED);
    expect_budget_line(demo.printed, "demo.xmlz", "bitmap texture 1: entry \"i\" (67108864 bytes)",
                       "an entry past what is left");
}

TEST_F(Document, BrokenEntriesAreBrokenNotAbsent)
{
    /* A pack whose rows are given as raw bytes: name, start, end. */
    struct Row {
        std::string name;
        uint32_t start, end;
    };
    auto raw_pack = [](const std::vector<Row> &rows, const std::string &data, bool cut) {
        std::string b("DP\x01", 3);
        for (const Row &r : rows) {
            std::string name = r.name;
            name.resize(PACK_NAME_SIZE, '\0');
            b += name + support_be32(r.start) + support_be32(r.end);
        }
        if (cut)
            return b.substr(0, b.size() - 20);
        return b + std::string(PACK_NAME_SIZE, '\0') + data;
    };
    std::string doc = compressed_blob(document_xml({{3, "<m filename=\"m\"/>"}}));
    uint32_t at = 3 + 40 * 2 + 32;
    uint32_t doc_end = at + (uint32_t)doc.size() - 1;
    struct Case {
        const char *what;
        const char *name;
        std::string pack;
        std::string printed;
    } cases[] = {
        {"demo.xmlz past the file's end", "demo.xmlz",
         raw_pack({{"demo.xmlz", at, doc_end + 1000}, {"m", 0, 0}}, doc, false),
         "demo.xmlz: the entry lies outside the pack file\n"},
        {"demo.xmlz ending before it starts", "demo.xmlz",
         raw_pack({{"demo.xmlz", at + 10, at}, {"m", 0, 0}}, doc, false),
         "demo.xmlz: the entry lies outside the pack file\n"},
        {"table cut short before demo.xmlz", "demo.xmlz",
         raw_pack({{"other", 0, 0}, {"demo.xmlz", at, doc_end}}, doc, true),
         "demo.xmlz: the entry cannot be read: the pack's object table is cut short\n"},
        {"loading.xmlz past the file's end", "loading.xmlz",
         raw_pack({{"loading.xmlz", at, 0xffffffffu}, {"m", 0, 0}}, doc, false),
         "loading.xmlz: the entry lies outside the pack file\n"},
        {"table cut short before loading.xmlz", "loading.xmlz",
         raw_pack({{"demo.xmlz", at, doc_end}, {"x", 0, 0}}, doc, true),
         "loading.xmlz: the entry cannot be read: the pack's object table is cut short\n"},
        {"mesh past the file's end", "demo.xmlz",
         raw_pack({{"demo.xmlz", at, doc_end}, {"m", doc_end + 1, doc_end + 50}}, doc, false),
         "demo.xmlz: mesh 1: entry \"m\" lies outside the pack file\n"},
    };
    for (const Case &c : cases) {
        static int serial = 0;
        std::string path = support_temp_dir("broken") + "/p" + std::to_string(serial++);
        support_write_file(path, c.pack.data(), c.pack.size());
        IndexedPack pack(fopen(path.c_str(), "rb"));
        LoadedDocument loading, d;
        testing::internal::CaptureStdout();
        int result = parse_demo_document(&pack.index, c.name, &d.document, &d.tables,
                                         strcmp(c.name, "demo.xmlz") == 0 ? &loading.tables
                                                                          : NULL);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, DOCUMENT_FAILED) << c.what;
        EXPECT_EQ(printed, c.printed) << c.what;
    }
}
