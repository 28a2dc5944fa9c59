/* The records each section of a document fills: texture layers, procedural
 * textures, meshes, curves, lights, 2D effect textures, bitmaps, materials,
 * genmeshes, scenes and the timeline. */
#include "document_fixture.h"
#include "document_reader.h"
#include "image_fixtures.h"
#include "image_guard.h"

#include <stb_image.h>
#include <stb_image_write.h>
#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <algorithm>
#include <vector>

namespace {

// Feeds small documents, built as XML strings with named entries, through LoadedDocument::read_xml
// and checks the records, the printed line and the GL objects that result. Handles start at 1 and
// follow the order of items in a section, so record<T>(table, 1) is the first item. The fixture
// calls fixture_gl() before a test and clears the globals use_vbo and use_pbo around it, because
// tests switch them on for a single read. The BitmapFormat and ImageGuards tests work on byte
// buffers without this fixture. Later tests share string helpers that build objects, scenes and
// tracks, and count the samples a rendered frame draws.
class Sections : public testing::Test {
protected:
    void SetUp() override
    {
        fixture_gl();
        use_vbo = 0;
        use_pbo = 0;
    }
    void TearDown() override
    {
        // Cleared here as well as in SetUp: a fatal assertion leaves a test at once, possibly
        // between switching a global on and off, and gtest still runs TearDown. Tests outside this
        // fixture read documents too and would otherwise see the switch.
        use_vbo = 0;
        use_pbo = 0;
    }
};

// The two curves differ only in their value, 0.5 against 0.25, so a parameter of the first frame
// tells which curve it came from. Both numbers are exact in a float, which allows comparing
// without a tolerance.
const char *kCurve0 = "<c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\">"
                      "<s type=\"0\" length=\"100\"><v>0.5</v></s></c>";
const char *kCurve1 = "<c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\">"
                      "<s type=\"0\" length=\"100\"><v>0.25</v></s></c>";

// Reads level 0 back as tightly packed rows. The channels argument has to agree with format, since
// it alone sizes the string that GL writes into. The texture stays bound on return, and the bitmap
// test relies on that when it queries the filter and level 1 without binding again.
std::string texture_image(GLuint texture, GLenum format, int width, int height, int channels)
{
    std::string pixels((size_t)width * height * channels, '\0');
    glBindTexture(GL_TEXTURE_2D, texture);
    // With the default alignment of 4 a 3-pixel RGB row of 9 bytes would be padded to 12, so a 3x2
    // image would take 21 bytes and run past the 18 allocated here.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, &pixels[0]);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
}

// Asks GL how many bytes a buffer object holds. The size starts at -1, so a query that stores
// nothing cannot pass for an expected size, and the target is left unbound so that later
// client-side array pointers are not taken as buffer offsets.
GLint buffer_size(GLenum target, GLuint name)
{
    GLint size = -1;
    glBindBufferARB(target, name);
    glGetBufferParameterivARB(target, GL_BUFFER_SIZE_ARB, &size);
    glBindBufferARB(target, 0);
    return size;
}

/* ---------------------------------------------------------------------- */

TEST_F(Sections, TextureLayersAreListedAndGenerated)
{
    LoadedDocument d;
    // The first layer gives a, b and c but no d, and the second has no children at all: values[3]
    // has to come out as 0. The values are exact in binary, so they compare equal as floats.
    ASSERT_EQ(d.read_xml(document_xml({{1, "<l type=\"0\"><a>0.5</a><b>1</b><c>0.25</c></l>"
                                           "<l type=\"1\"/>"}})),
              DOCUMENT_READ)
        << d.printed;
    ASSERT_EQ(d.tables.texture_layer_count, 2u);
    TextureLayer *l0 = d.tables.texture_layers[0];
    EXPECT_EQ(l0->params->type, 0);
    EXPECT_EQ(l0->params->values[0], 0.5f);
    EXPECT_EQ(l0->params->values[1], 1.0f);
    EXPECT_EQ(l0->params->values[2], 0.25f);
    EXPECT_EQ(l0->params->values[3], 0.0f);
    EXPECT_EQ(d.tables.texture_layers[1]->params->type, 1);
    // The slot after the last layer is null, so the table can be walked to its end without the
    // count.
    EXPECT_TRUE(d.tables.texture_layers[2] == NULL);

    /* Generated like the engine generates a layer of those parameters. */
    LayerParams params = *l0->params;
    // 256 x 256 RGB pixels are 196,608 bytes. The second run works on a copy of the parameters and
    // its own buffer, so the comparison cannot be satisfied by the document's pixels being
    // compared with themselves.
    std::vector<uint8_t> pixels(256 * 256 * 3);
    TextureLayer again = {&params, pixels.data()};
    generate_texture_layer(&again, 256);
    EXPECT_EQ(memcmp(pixels.data(), l0->pixels, pixels.size()), 0);
}

// Four operations cover the naming rules for the source layer: a name that begins with lower-case
// "layer" takes its id as source, while "Layer" and "op" get source 0 whatever their id says. The
// order of the elements is the order of the operations.
TEST_F(Sections, ProceduralTextureOperations)
{
    std::string layers = "<l type=\"0\"/><l type=\"0\"/><l type=\"0\"/>";
    std::string ops = "<layerX type=\"101\" id=\"2\"/>"               /* prefix counts */
                      "<Layer type=\"102\" id=\"2\"><a>2</a></Layer>" /* capital: source 0 */
                      "<op type=\"202\" id=\"1\"><a>0.5</a><b>3</b><c>4</c><d>5</d><e>6</e><f>7</f></op>"
                      "<layer type=\"201\" id=\"1\"/>";
    LoadedDocument d;
    ASSERT_EQ(d.read_xml(document_xml({{1, layers}, {2, "<p/><p>" + ops + "</p>"}})),
              DOCUMENT_READ)
        << d.printed;
    // The empty texture before the tested one checks that an element without operations still
    // takes a handle and a GL texture of its own.
    ProceduralTexture *empty = d.record<ProceduralTexture>(d.tables.proctex, 1);
    ProceduralTexture *t = d.record<ProceduralTexture>(d.tables.proctex, 2);
    ASSERT_TRUE(empty && t);
    EXPECT_EQ(empty->op_count, 0);
    ASSERT_EQ(t->op_count, 4);
    uint32_t op[] = {101, 102, 202, 201}, source[] = {2, 0, 0, 1};
    // A parameter that is not given counts as 1, not 0. The third operation gives six, a to f, and
    // only the first four are kept: 0.5, 3, 4 and 5; the 6 and 7 are dropped.
    float param[4][4] = {{1, 1, 1, 1}, {2, 1, 1, 1}, {0.5f, 3, 4, 5}, {1, 1, 1, 1}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(t->op[i], op[i]) << i;
        EXPECT_EQ(t->source[i], source[i]) << i;
        for (int j = 0; j < 4; j++)
            EXPECT_EQ(t->param[i][j], param[i][j]) << i << " " << j;
    }
    // The image inside the record points back at the record, the same pairing that is built by
    // hand below to run combine_texture_layers a second time.
    EXPECT_EQ(t->image.texture, t);
    EXPECT_NE(t->gl_texture, 0u);
    EXPECT_NE(t->gl_texture, empty->gl_texture);

    /* The uploaded level 0 is the combined image. */
    std::vector<uint8_t> expect(256 * 256 * 3);
    ProceduralTextureImage image = {t, expect.data()};
    combine_texture_layers(&image, d.tables.texture_layers, 256);
    EXPECT_EQ(memcmp(expect.data(), t->image.pixels, expect.size()), 0);
    // Comparing the texture as GL returns it with the record's pixels checks the upload separately
    // from the combining, so a failure tells which of the two went wrong.
    std::string uploaded = texture_image(t->gl_texture, GL_RGB, 256, 256, 3);
    EXPECT_EQ(memcmp(uploaded.data(), t->image.pixels, expect.size()), 0);
}

// The record holds pointers into the blob, and the table spells out their offsets. After 5 header
// bytes come 12 bytes of position per vertex, 8 per vertex for each texture coordinate set, 12 of
// normal, then the indices. For 3 vertices and one set that gives 5, 5 + 36, 5 + 60 and 5 + 96.
TEST_F(Sections, MeshBlobs)
{
    // A uv2_at of 0 means that uv2 has to be null. With three sets the record reports 2 and skips
    // the third: normals start at 5 + 36 + 3 * 24 = 5 + 108. Spare bytes after the indices leave
    // index_count at 3, and without vertices the arrays all begin at 5.
    struct Case {
        const char *what;
        std::string blob;
        uint32_t n, index_count;
        uint8_t uv_sets;
        uint32_t uv1_at, uv2_at, normals_at, indices_at;
    } cases[] = {
        {"one triangle", mesh_blob(3, 1, {0, 1, 2}), 3, 3, 1, 5 + 36, 0, 5 + 60, 5 + 96},
        {"two sets", mesh_blob(3, 2, {2, 1, 0}), 3, 3, 2, 5 + 36, 5 + 60, 5 + 84, 5 + 120},
        {"three sets", mesh_blob(3, 3, {0, 1, 2}), 3, 3, 2, 5 + 36, 5 + 60, 5 + 108, 5 + 144},
        {"3 spare bytes", mesh_blob(3, 1, {0, 1, 2}, "abc"), 3, 3, 1, 5 + 36, 0, 5 + 60, 5 + 96},
        {"no triangles", mesh_blob(0, 1, {}), 0, 0, 1, 5, 0, 5, 5},
    };
    for (const Case &c : cases) {
        LoadedDocument d;
        ASSERT_EQ(d.read_xml(document_xml({{3, "<m filename=\"m.mesh\"/>"}}),
                             {{"m.mesh", compressed_blob(c.blob)}}),
                  DOCUMENT_READ)
            << c.what << ": " << d.printed;
        Mesh *m = d.record<Mesh>(d.tables.meshes, 1);
        ASSERT_TRUE(m != NULL);
        EXPECT_EQ(memcmp(m->blob, c.blob.data(), c.blob.size()), 0) << c.what;
        EXPECT_EQ(m->vertex_count, c.n) << c.what;
        EXPECT_EQ(m->index_count, c.index_count) << c.what;
        EXPECT_EQ(m->uv_sets, c.uv_sets) << c.what;
        // Positions start at 5 and are also required to be aligned to 4, so the blob itself has to
        // begin 3 bytes past a multiple of 4. An allocation that aligned the blob's first byte
        // instead would fail the alignment loop below.
        EXPECT_EQ((uint8_t *)m->positions - m->blob, 5) << c.what;
        EXPECT_EQ((uint8_t *)m->uv1 - m->blob, (ptrdiff_t)c.uv1_at) << c.what;
        if (c.uv2_at)
            EXPECT_EQ((uint8_t *)m->uv2 - m->blob, (ptrdiff_t)c.uv2_at) << c.what;
        else
            EXPECT_TRUE(m->uv2 == NULL) << c.what;
        EXPECT_EQ((uint8_t *)m->normals - m->blob, (ptrdiff_t)c.normals_at) << c.what;
        EXPECT_EQ((uint8_t *)m->indices - m->blob, (ptrdiff_t)c.indices_at) << c.what;
        /* The arrays are read through float and index pointers. */
        for (const void *array : {(const void *)m->positions, (const void *)m->uv1,
                                  (const void *)m->uv2, (const void *)m->normals,
                                  (const void *)m->indices})
            EXPECT_EQ((uintptr_t)array % 4, 0u) << c.what;
        // use_vbo is 0 here, so the buffer names have to stay 0 while the pointers into the blob
        // are in use.
        EXPECT_EQ(m->vbo_positions, 0u) << c.what;
        EXPECT_EQ(m->vbo_indices, 0u) << c.what;
    }
}

// Buffer objects need two conditions: use_vbo set, and a read that is handed the tables of a
// loading document. The same XML is read first without those tables and then with them, so only
// the second condition differs.
TEST_F(Sections, MeshBuffersOnlyForTheDemoDocumentWithVbos)
{
    std::string xml = document_xml({{3, "<m filename=\"a\"/><m filename=\"b\"/>"}});
    std::vector<PackEntry> entries = {{"a", compressed_blob(mesh_blob(3, 1, {0, 1, 2}, "x"))},
                                      {"b", compressed_blob(mesh_blob(4, 2, {0, 1, 2, 1, 2, 3}))}};
    LoadedDocument loading;
    ASSERT_EQ(loading.read_xml(document_xml({})), DOCUMENT_READ);

    // Switched on after the loading document is read. TearDown switches it off again, also when an
    // assertion below ends the test early.
    use_vbo = 1;
    LoadedDocument as_loading;
    ASSERT_EQ(as_loading.read_xml(xml, entries), DOCUMENT_READ) << as_loading.printed;
    EXPECT_EQ(as_loading.record<Mesh>(as_loading.tables.meshes, 1)->vbo_positions, 0u);

    LoadedDocument demo;
    ASSERT_EQ(demo.read_xml(xml, entries, &loading.tables), DOCUMENT_READ) << demo.printed;
    Mesh *a = demo.record<Mesh>(demo.tables.meshes, 1);
    Mesh *b = demo.record<Mesh>(demo.tables.meshes, 2);
    // Three vertices of three floats are 36 bytes and three pairs are 24. Mesh b has 4 vertices,
    // so its second set takes 4 * 8 = 32 bytes, and its 6 indices take 24.
    EXPECT_EQ(buffer_size(GL_ARRAY_BUFFER_ARB, a->vbo_positions), 36);
    EXPECT_EQ(buffer_size(GL_ARRAY_BUFFER_ARB, a->vbo_uv1), 24);
    EXPECT_EQ(a->vbo_uv2, 0u);
    EXPECT_EQ(buffer_size(GL_ARRAY_BUFFER_ARB, a->vbo_normals), 36);
    // The index buffer takes the rest of the blob: 3 * 4 bytes and the one spare byte make 13. The
    // number of indices to draw stays 3, so the extra byte is uploaded but not drawn from.
    EXPECT_EQ(buffer_size(GL_ELEMENT_ARRAY_BUFFER_ARB, a->vbo_indices), 13); /* spare byte too */
    EXPECT_EQ(a->index_count, 3u);
    EXPECT_EQ(buffer_size(GL_ARRAY_BUFFER_ARB, b->vbo_uv2), 32);
    EXPECT_EQ(buffer_size(GL_ELEMENT_ARRAY_BUFFER_ARB, b->vbo_indices), 24);
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ(bound, 0);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(Sections, Curves)
{
    // 258 is 0x102, so keeping the low 8 bits gives a loop type of 2. The second curve has no
    // segments at all, which is allowed and gets a record like the first.
    std::string curves = "<c type=\"3\" loop_type=\"258\" loop_begin=\"12.5\" loop_end=\"300\">"
                         "<s type=\"1\" length=\"100\"><a>0</a><b>2.5</b></s>"
                         "<s type=\"4\" length=\"50\"><a>7</a></s></c>"
                         "<c type=\"0\" loop_type=\"1\" loop_begin=\"0\" loop_end=\"0\"/>";
    LoadedDocument d;
    ASSERT_EQ(d.read_xml(document_xml({{4, curves}})), DOCUMENT_READ) << d.printed;
    Curve *c = d.record<Curve>(d.tables.curves, 1);
    EXPECT_EQ(c->type, 3);
    EXPECT_EQ(c->loop_type, 2); /* the low 8 bits */
    EXPECT_EQ(c->loop_begin, 12.5f);
    EXPECT_EQ(c->loop_end, 300.0f);
    ASSERT_EQ(c->segment_count, 2);
    EXPECT_EQ(c->segment_type[0], 1u);
    EXPECT_EQ(c->segment_length[0], 100u);
    // Parameters are stored by segment first and letter second: b of segment 0 is param[0][1], and
    // a letter that is not given, here c, stays 0.
    EXPECT_EQ(c->param[0][1], 2.5f);
    EXPECT_EQ(c->param[0][2], 0.0f);
    EXPECT_EQ(c->segment_type[1], 4u);
    EXPECT_EQ(c->param[1][0], 7.0f);
    // A time that no early frame has, so the zero in cached_value cannot be mistaken for the
    // curve's value at time 0. The effect test further down sees this field turn to 0 once the
    // first frame has evaluated a curve.
    EXPECT_EQ(c->cached_time, 0xffffffffu);
    EXPECT_EQ(c->cached_value, 0.0f);
    Curve *empty = d.record<Curve>(d.tables.curves, 2);
    EXPECT_EQ(empty->segment_count, 0);
    // A curve without segments evaluates to 1, not 0.
    EXPECT_EQ(evaluate_curve(empty, 10), 1.0f);
}

// Nine values are taken across the three groups in document order: three ambient, three diffuse,
// three position. Elements with other names inside or after the groups do not count towards the
// nine.
TEST_F(Sections, LightsReadNineDynamicValues)
{
    auto v = [](const char *type, const char *value) {
        return std::string("<v type=\"") + type + "\" value=\"" + value + "\"/>";
    };
    // Only the exact lower-case "dynamic" makes a value a curve handle. "Dynamic", "x" and an
    // empty type are read as plain numbers, which is why the third ambient value comes out as 2.0
    // and has no mask bit.
    std::string light = "<l><g>" + v("dynamic", "3") + v("static", "0.5") + v("Dynamic", "2") +
                        "<extra/></g><g>" + v("x", "1") + v("dynamic", "1") + v("dynamic", "2") +
                        "</g><g>" + v("dynamic", "4") + v("", "-1.5") + v("dynamic", "5") +
                        "</g><ignored/></l>";
    LoadedDocument d;
    ASSERT_EQ(d.read_xml(document_xml({{5, light}})), DOCUMENT_READ) << d.printed;
    Light *l = d.record<Light>(d.tables.lights, 1);
    // Mask bits run from the top: value k has bit 0x80 >> k. Ambient and diffuse share one mask,
    // so the curves at ambient 0, diffuse 1 and diffuse 2 are values 0, 4 and 5, giving 0x80, 0x08
    // and 0x04. Position has its own mask and starts again at 0x80.
    EXPECT_EQ(l->colour_mask, 0x80 | 0x08 | 0x04);
    EXPECT_EQ(l->position_mask, 0x80 | 0x20);
    EXPECT_EQ(l->ambient[0].curve, 3u);
    EXPECT_EQ(l->ambient[1].value, 0.5f);
    EXPECT_EQ(l->ambient[2].value, 2.0f);
    EXPECT_EQ(l->diffuse[0].value, 1.0f);
    EXPECT_EQ(l->diffuse[2].curve, 2u);
    EXPECT_EQ(l->position[0].curve, 4u);
    EXPECT_EQ(l->position[1].value, -1.5f);
    EXPECT_EQ(l->position[2].curve, 5u);
}

TEST_F(Sections, EffectTextureAttributes)
{
    // Both attributes are matched as whole strings. Any resolution other than the three listed
    // spellings in the first row falls back to 512, so "32x32" and "128X128" do too. Only "8"
    // gives 8 bits: "08", "8 " and an empty string all become 24.
    struct Case {
        const char *resolution, *bpp;
        uint32_t size;
        uint8_t bits;
    } cases[] = {
        {"64x64", "8", 64, 8},     {"128x128", "24", 128, 24}, {"256x256", "08", 256, 24},
        {"32x32", "8", 512, 8},    {"128X128", "8 ", 512, 24}, {"", "", 512, 24},
    };
    std::string items;
    for (const Case &c : cases)
        items += std::string("<e name=\"a-name-that-is-longer-than-31-characters\" type=\"3\" "
                             "resolution=\"") +
                 c.resolution + "\" bpp=\"" + c.bpp + "\"/>";
    LoadedDocument d;
    ASSERT_EQ(d.read_xml(document_xml({{6, items}})), DOCUMENT_READ) << d.printed;
    // The items were written in table order, so counting handles up from 1 pairs each record with
    // its case.
    Handle h = 1;
    for (const Case &c : cases) {
        Effect2DTexture *e = d.record<Effect2DTexture>(d.tables.effects2d, h++);
        EXPECT_EQ(e->width, c.size) << c.resolution;
        EXPECT_EQ(e->height, c.size) << c.resolution;
        EXPECT_EQ(e->bpp, c.bits) << c.bpp;
        // The name is cut to 31 characters, which leaves room for a terminator in a field of 32.
        EXPECT_STREQ(e->name, "a-name-that-is-longer-than-31-c");
        EXPECT_EQ(e->last_update_time, 0xffffu);
        EXPECT_EQ(e->pbo, 0u);
        EXPECT_NE(e->gl_texture, 0u);
        GLint width = 0, format = 0;
        glBindTexture(GL_TEXTURE_2D, e->gl_texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ((uint32_t)width, c.size);
        // GL may report the internal format by its symbolic name or as the old component count, 1
        // or 3, so either form is accepted.
        EXPECT_TRUE(c.bits == 8 ? format == GL_LUMINANCE || format == 1
                                : format == GL_RGB || format == 3)
            << format;
    }
}

/* The first frame of a Test 2d effect (two parameters) from its "p" run. */
TEST_F(Sections, EffectFirstFrameTakesItsCurvesAtTime0)
{
    // Curve handles come from the leading run of "p" children. A handle of 0 ends the parameters
    // when the frame is computed: with 0 and then 1, the second slot still records curve 1, yet
    // both parameters stay 0. Another element name ends the run itself, so the later "p" is not
    // even recorded.
    struct Case {
        const char *what;
        std::string children;
        uint32_t curves[3];
        float params[2];
    } cases[] = {
        {"two curves", "<p>1</p><p>2</p>", {1, 2, 0}, {0.5f, 0.25f}},
        {"one curve", "<p>2</p>", {2, 0, 0}, {0.25f, 0.0f}},
        {"first is none", "<p>0</p><p>1</p>", {0, 1, 0}, {0.0f, 0.0f}},
        {"run ends at another name", "<p>1</p><q>7</q><p>2</p>", {1, 0, 0}, {0.5f, 0.0f}},
        {"no children", "", {0, 0, 0}, {0.0f, 0.0f}},
    };
    // The whole table runs with and without a pixel buffer object, and both ways have to upload
    // the same picture.
    for (int pbo = 0; pbo <= 1; pbo++) {
        for (const Case &c : cases) {
            std::string xml = document_xml(
                {{4, std::string(kCurve0) + kCurve1},
                 {6, "<e name=\"t\" type=\"0\" resolution=\"64x64\" bpp=\"24\">" + c.children +
                         "</e>"}});
            // The effect document is read with these tables so that it counts as the one after the
            // loading document. The switch is set only after this read and cleared right after the
            // next, so it affects that one alone.
            LoadedDocument loading;
            ASSERT_EQ(loading.read_xml(document_xml({})), DOCUMENT_READ);
            use_pbo = (uint8_t)pbo;
            LoadedDocument d;
            ASSERT_EQ(d.read_xml(xml, {}, &loading.tables), DOCUMENT_READ) << d.printed;
            use_pbo = 0;
            Effect2DTexture *e = d.record<Effect2DTexture>(d.tables.effects2d, 1);
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(e->param_curve[i], c.curves[i]) << c.what;
            // The last of the 32 slots is checked too, so that handles a document does not give
            // are known to be cleared to the end of the array.
            EXPECT_EQ(e->param_curve[31], 0u);
            EXPECT_EQ(e->pbo != 0, pbo == 1) << c.what;

            std::vector<uint8_t> expect(64 * 64 * 3);
            // The expected picture is rendered directly from the two parameters at time 0, with
            // the record's own state cell, as 24-bit pixels of 64 x 64.
            render_effect2d(0, 64, 64, 24, c.params, e->state_cell, expect.data());
            std::string got = texture_image(e->gl_texture, GL_RGB, 64, 64, 3);
            EXPECT_EQ(memcmp(got.data(), expect.data(), expect.size()), 0) << c.what << " pbo "
                                                                            << pbo;
            // The first curve's cached time moving to 0 shows that it was evaluated for time 0.
            // The cases whose first handle is 0 have no such curve to look up.
            if (c.curves[0]) {
                EXPECT_EQ(d.record<Curve>(d.tables.curves, c.curves[0])->cached_time, 0u);
            }
        }
    }
    // An unpack buffer left bound would make later texture uploads take their pixel pointer as an
    // offset into that buffer.
    GLint bound = -1;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ(bound, 0);
}

// A type that has no effect behind it still makes a texture of the stated size and depth. It is
// filled with zeros rather than left undefined, and its curve handle 5, which names no curve in
// this document, does not stop the read.
TEST_F(Sections, EffectWithoutANameTableRowIsBlack)
{
    LoadedDocument d;
    ASSERT_EQ(d.read_xml(document_xml(
                  {{6, "<e name=\"t\" type=\"9\" resolution=\"64x64\" bpp=\"8\"><p>5</p></e>"}})),
              DOCUMENT_READ)
        << d.printed;
    Effect2DTexture *e = d.record<Effect2DTexture>(d.tables.effects2d, 1);
    std::string got = texture_image(e->gl_texture, GL_LUMINANCE, 64, 64, 1);
    EXPECT_EQ(got, std::string(64 * 64, '\0'));
}

/* A generator type without a definition leaves a layer's pixels as they
 * were when allocated: black, whatever the heap held before, and so is a
 * procedural texture that adds such a layer. */
TEST_F(Sections, LayerOfAnUndefinedGeneratorIsBlack)
{
    const size_t bytes = 256 * 256 * 3;
    LoadedDocument d;
    // The heap is prepared with blocks of exactly one layer's size, so an allocation that forgets
    // to clear its pixels would show the old contents instead of black.
    support_dirty_heap(bytes);
    int result = d.read_xml(document_xml(
        {{1, "<l type=\"4\"><a>0.5</a></l><l type=\"-1\"/><l type=\"1000\"/>"},
         {2, "<p><layer type=\"101\" id=\"0\"/><layer type=\"101\" id=\"1\"/>"
             "<layer type=\"101\" id=\"2\"/></p>"}}));
    // Undone before the assertion below, since a fatal failure returns from the test and would
    // leave the heap setting on for the tests that follow.
    support_clean_heap();
    ASSERT_EQ(result, DOCUMENT_READ) << d.printed;
    // Counts the bytes that are not zero, so a failure reports how much of the image is lit
    // instead of only that something differs.
    auto lit = [](const uint8_t *p, size_t n) { return n - std::count(p, p + n, (uint8_t)0); };
    ASSERT_EQ(d.tables.texture_layer_count, 3u);
    for (uint32_t k = 0; k < 3; k++)
        EXPECT_EQ(lit(d.tables.texture_layers[k]->pixels, bytes), 0u) << "layer " << k + 1;
    ProceduralTexture *t = d.record<ProceduralTexture>(d.tables.proctex, 1);
    ASSERT_TRUE(t);
    std::string shown = texture_image(t->gl_texture, GL_RGB, 256, 256, 3);
    EXPECT_EQ(lit((const uint8_t *)shown.data(), shown.size()), 0u);
}

TEST_F(Sections, BitmapsDecodeAndUpload)
{
    // The byte patterns do not repeat within an image: the largest values are 17 * 13 = 221, 14 *
    // 17 = 238 and 31 * 7 = 217, all below 256. A swapped channel, row or pixel therefore shows up
    // as a difference.
    std::string rgb, grey, bgra;
    for (int i = 0; i < 3 * 2 * 3; i++)
        rgb += (char)(i * 13);
    for (int i = 0; i < 5 * 3; i++)
        grey += (char)(i * 17);
    for (int i = 0; i < 4 * 2 * 4; i++)
        bgra += (char)(i * 7);
    // The 32-bit TGA stores blue first, while the record holds red first, so the expected pixels
    // are the file's with bytes 0 and 2 of each pixel exchanged.
    std::string rgba = bgra;
    for (size_t i = 0; i < rgba.size(); i += 4)
        std::swap(rgba[i], rgba[i + 2]);
    // A one-channel image is widened on load: each grey byte is expected three times, and the
    // record says 3 components.
    std::string grey_rgb;
    for (char g : grey)
        grey_rgb += std::string(3, g);
    struct Case {
        const char *what;
        std::string file;
        int width, height, components;
        std::string pixels;
    } cases[] = {
        {"RGB, odd width", plain_tga(3, 2, 3, rgb), 3, 2, 3, rgb},
        {"RGBA", tga_image(4, 2, bgra), 4, 2, 4, rgba},
        {"grey becomes RGB", plain_tga(5, 3, 1, grey), 5, 3, 3, grey_rgb},
    };
    for (const Case &c : cases) {
        LoadedDocument d;
        ASSERT_EQ(d.read_xml(document_xml({{7, "<b filename=\"img\"/>"}}), {{"img", c.file}}),
                  DOCUMENT_READ)
            << c.what << ": " << d.printed;
        BitmapTexture *b = d.record<BitmapTexture>(d.tables.bitmaps, 1);
        EXPECT_EQ(b->width, (uint32_t)c.width) << c.what;
        EXPECT_EQ(b->height, (uint32_t)c.height) << c.what;
        EXPECT_EQ(b->components, (uint32_t)c.components) << c.what;
        EXPECT_EQ(std::string((char *)b->pixels, c.pixels.size()), c.pixels) << c.what;
        GLenum format = c.components == 3 ? GL_RGB : GL_RGBA;
        EXPECT_EQ(texture_image(b->gl_texture, format, c.width, c.height, c.components), c.pixels)
            << c.what;
        GLint min_filter = 0, levels_w = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
        EXPECT_EQ(min_filter, GL_LINEAR_MIPMAP_LINEAR);
        // The existence of level 1 shows that a mipmap chain was uploaded, which the minifying
        // filter needs. Its width is half of level 0 rounded down, but at least 1: 3 gives 1, 4
        // gives 2 and 5 gives 2.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &levels_w);
        EXPECT_EQ(levels_w, c.width / 2 > 0 ? c.width / 2 : 1) << c.what;
        // A 3-pixel RGB row has 9 bytes, which an unpack alignment of 4 would read as 12, so that
        // upload needs a different setting. The default has to be back afterwards, because other
        // uploads share this state.
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 4);
    }
}

namespace {

// Write callback for stb_image_write, which may hand over a file in several pieces. The pieces are
// appended to the std::string passed as context, so that string has to start empty.
void append_bytes(void *context, void *data, int size)
{
    ((std::string *)context)->append((const char *)data, (size_t)size);
}

/* A raw (uncompressed) 8-bit RGB PSD: channel planes one after another. */
std::string psd_image(int width, int height, const std::string &rgb)
{
    // The header fields are big-endian and height comes before width. After the depth of 8 and the
    // colour mode 3 for RGB come three sections of length 0, then a compression of 0 for raw data.
    std::string b = "8BPS" + image_be16(1) + std::string(6, '\0') + image_be16(3) +
                    support_be32(height) + support_be32(width) + image_be16(8) + image_be16(3) +
                    support_be32(0) + support_be32(0) + support_be32(0) + image_be16(0);
    // Turns interleaved pixels into planes: for a 4x2 image the red plane takes bytes 0, 3, 6 up
    // to 21, then green starts at byte 1 and blue at byte 2.
    for (int c = 0; c < 3; c++)
        for (size_t i = (size_t)c; i < rgb.size(); i += 3)
            b += rgb[i];
    return b;
}

/* The colour a quad of the bound texture, modulated over red, takes at the
 * middle of the window. */
std::string red_quad_through(GLuint texture)
{
    // Saves the state changed below, but the attribute stack does not hold the matrices
    // themselves, so projection and modelview are pushed separately. Both are popped before the
    // attributes are restored.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Modulating makes the result tell whether the texture took part: GL treats an incomplete
    // texture as if texturing were off and leaves pure red, whereas a sampled texel would multiply
    // it.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3ub(255, 0, 0);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    // Starts as black so that a read that delivers nothing cannot look like red. Four bytes are
    // read for one pixel and the alpha is left out of the returned string.
    uint8_t pixel[4] = {0, 0, 0, 0};
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
    return std::string((char *)pixel, 3);
}

} // namespace

/* An image beyond the GL's largest texture, but well inside the memory
 * budget, is read: the GL refuses its levels, so the texture stays
 * incomplete and draws as no texture, and one line says so. */
TEST_F(Sections, BitmapBeyondTheLargestTextureStaysIncomplete)
{
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    ASSERT_GT(max_size, 0);
    // Bounds what the test itself allocates: a long side of at most 2^21 pixels in RGB is about 6
    // MB.
    ASSERT_LE(max_size, 1 << 20) << "an image twice this size would not be small";
    const int long_side = 2 * max_size;
    struct Case {
        const char *what;
        int width, height;
    } cases[] = {{"wide", long_side, 1}, {"tall", 1, long_side}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string rgb;
        // The colour is derived from the position, with the low byte, the next byte and a multiple
        // of 7, so that pixels read from a wrong place along the line differ from the expected
        // ones.
        for (int k = 0; k < long_side; k++)
            rgb += std::string{(char)k, (char)(k >> 8), (char)(k * 7)};
        std::string png;
        ASSERT_TRUE(stbi_write_png_to_func(append_bytes, &png, c.width, c.height, 3, rgb.data(),
                                           c.width * 3));
        LoadedDocument d;
        ASSERT_EQ(d.read_xml(document_xml({{7, "<b filename=\"big\"/>"}}), {{"big", png}}),
                  DOCUMENT_READ)
            << d.printed;
        std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        std::string limit = std::to_string(max_size) + "x" + std::to_string(max_size);
        // The document is read despite the refused texture, so this line is the only notice, and
        // it has to be the whole output. The record below keeps the full size and pixels.
        EXPECT_EQ(d.printed, "demo.xmlz: bitmap texture 1: entry \"big\" is " + size +
                                 " pixels, beyond the largest texture the GL holds (" + limit +
                                 "): the texture stays incomplete\n");
        BitmapTexture *b = d.record<BitmapTexture>(d.tables.bitmaps, 1);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->width, (uint32_t)c.width);
        EXPECT_EQ(b->height, (uint32_t)c.height);
        EXPECT_EQ(std::string((char *)b->pixels, rgb.size()), rgb);

        /* Level k may be at most the largest texture shifted right by k:
         * the GL holds none of this image's levels. */
        glBindTexture(GL_TEXTURE_2D, b->gl_texture);
        // Starts at -1 so that the zeros have to come from GL. Halving does not help level 1: with
        // a limit of 16,384 the image is 32,768 long and its level 1 is 16,384, while that level
        // may be at most 8,192.
        GLint level_size[2] = {-1, -1};
        for (GLint level = 0; level < 2; level++)
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level,
                                     c.width > 1 ? GL_TEXTURE_WIDTH : GL_TEXTURE_HEIGHT,
                                     &level_size[level]);
        EXPECT_EQ(level_size[0], 0);
        EXPECT_EQ(level_size[1], 0);
        EXPECT_EQ(red_quad_through(b->gl_texture), std::string("\xff\0\0", 3));
        // The refused levels leave error flags behind, and glGetError hands back one at a time.
        // They are drained so that a later check for GL errors does not pick them up.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
}

// Each format is written by stb_image_write or by hand from the same small picture. The refused
// ones are largely formats stb_image itself has readers for, so the refusal has to come from a
// check of the format before decoding.
TEST_F(Sections, BitmapEntriesDecodeOnlyTheListedFormats)
{
    const int w = 4, h = 2;
    std::string rgb;
    for (int i = 0; i < w * h * 3; i++)
        rgb += (char)(40 + i * 7);
    float hdr_pixels[w * h * 3];
    for (int i = 0; i < w * h * 3; i++)
        hdr_pixels[i] = 0.5f;
    std::string png, jpeg, bmp, tga, hdr;
    stbi_write_png_to_func(append_bytes, &png, w, h, 3, rgb.data(), w * 3);
    stbi_write_jpg_to_func(append_bytes, &jpeg, w, h, 3, rgb.data(), 90);
    stbi_write_bmp_to_func(append_bytes, &bmp, w, h, 3, rgb.data());
    stbi_write_tga_to_func(append_bytes, &tga, w, h, 3, rgb.data());
    stbi_write_hdr_to_func(append_bytes, &hdr, w, h, 3, hdr_pixels);
    /* The encoder writes baseline JPEG: its frame header as progressive. */
    std::string progressive = jpeg;
    // Finds the baseline frame header, marker FF C0, and turns its second byte into C2, the
    // progressive marker. The entropy-coded data stays baseline, which does not matter here
    // because the entry is refused by its marker.
    size_t sof = progressive.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    progressive[sof + 1] = (char)0xc2;
    const char *refused = "demo.xmlz: bitmap texture 1: entry \"img\" is not a PNG, baseline "
                          "JPEG, BMP, TGA, PSD or HDR image\n";
    struct Case {
        const char *what;
        std::string file;
        // The PSD row expects 4 although the file holds three channels, because the decoder adds
        // an alpha channel.
        uint32_t components; /* 0: refused */
    } cases[] = {
        {"PNG", png, 3},
        {"baseline JPEG", jpeg, 3},
        {"BMP", bmp, 3},
        {"TGA", tga, 3},
        {"PSD (the decoder gives it alpha)", psd_image(w, h, rgb), 4},
        {"HDR", hdr, 3},
        {"progressive JPEG", progressive, 0},
        {"binary PPM", "P6\n4 2\n255\n" + rgb, 0},
        {"16-bit PGM", "P5 1 1 65535\n\x01\x02", 0},
        {"GIF", "GIF89a" + std::string(20, '\0'), 0},
        {"Softimage PIC", std::string("\x53\x80\xf6\x34", 4) + std::string(100, '\0'), 0},
    };
    for (const Case &c : cases) {
        LoadedDocument d;
        int result = d.read_xml(document_xml({{7, "<b filename=\"img\"/>"}}), {{"img", c.file}});
        if (c.components) {
            ASSERT_EQ(result, DOCUMENT_READ) << c.what << ": " << d.printed;
            BitmapTexture *b = d.record<BitmapTexture>(d.tables.bitmaps, 1);
            EXPECT_EQ(b->width, (uint32_t)w) << c.what;
            EXPECT_EQ(b->height, (uint32_t)h) << c.what;
            EXPECT_EQ(b->components, c.components) << c.what;
        } else {
            EXPECT_EQ(result, DOCUMENT_FAILED) << c.what;
            EXPECT_EQ(d.printed, refused) << c.what;
        }
    }
}

/* An entry of the largest size a pack gives (2 GiB - 1) whose segments walk
 * to its last frame-header position: one more segment length added there
 * passes 2^31. Only the pages holding markers are touched, so the mapping
 * costs about 128 MB however large it is. */
TEST(BitmapFormat, JpegMarkerWalkNear2GiB)
{
#ifdef _WIN32
    GTEST_SKIP() << "the 2 GiB mapping is made with mmap";
#else
    // The entry's size is an int32_t at its maximum, so any position computed past the end
    // overflows unless it is kept in a wider type. The test's own positions are int64_t for the
    // same reason.
    const int32_t n = 0x7fffffff;
    // Anonymous pages read as zero and take memory only once touched. Reserving no swap lets the
    // mapping succeed on machines that could not back all of it.
    void *map = mmap(NULL, (size_t)n, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED)
        GTEST_SKIP() << "no room for a 2 GiB mapping here";
    uint8_t *b = (uint8_t *)map;
    b[0] = 0xff;
    b[1] = 0xd8;
    // A marker and its length take 4 bytes, so n - 4 is the last position where both still fit
    // inside the entry.
    const int64_t last = (int64_t)n - 4; /* the last place a marker is read */
    // Writes a marker with its big-endian length and returns where the next one belongs. The
    // length counts its own two bytes but not the two of the marker, hence at + 2 + length.
    auto segment = [&](int64_t at, uint8_t marker, uint32_t length) {
        b[at] = 0xff;
        b[at + 1] = marker;
        b[at + 2] = (uint8_t)(length >> 8);
        b[at + 3] = (uint8_t)length;
        return at + 2 + length;
    };
    int64_t at = 2;
    // Full segments advance by 2 + 65,535 = 65,537 bytes. Stopping while less than two of them is
    // left keeps the remainder at one or more, so it can be split into two segments whose lengths
    // are valid and fit in 16 bits.
    while (last - at >= 2 * 65537)
        at = segment(at, 0xe0, 0xffff);
    // Splits what is left so that the walk lands exactly on the last position. With 100,001 bytes
    // left, half is 50,000: the first segment gets length 49,998 and advances 50,000, the second
    // gets 49,999 and advances 50,001.
    uint32_t half = (uint32_t)((last - at) / 2);
    at = segment(at, 0xe1, half - 2);
    at = segment(at, 0xe2, (uint32_t)(last - at) - 2);
    ASSERT_EQ(last, at);

    struct Case {
        const char *what;
        uint8_t marker;
        const char *format;
    } cases[] = {
        /* The walk leaves the entry and the decoder decides. */
        {"a segment past 2^31", 0xe3, "JPEG"},
        {"a progressive frame at the end", 0xc2, NULL},
        {"a baseline frame at the end", 0xc0, "JPEG"},
    };
    for (const Case &c : cases) {
        // Rewrites only the last segment, so the long chain before it is built once. Its length of
        // 65,535 points past 2^31 from there. For the two frame markers the walk has to recognise
        // the marker before it uses that length.
        segment(last, c.marker, 0xffff);
        const char *format = bitmap_image_format(b, n);
        EXPECT_STREQ(c.format, format) << c.what;
    }
    munmap(map, (size_t)n);
#endif
}

/* HDR images whose run-length data the decoder would read for ever (a count
 * of 0, or the zeros it reads past the end) are refused before it sees them;
 * every other one is decoded, and the decoder comes back. */
TEST(BitmapFormat, HdrRunLengthDataThatNeverEnds)
{
    // The format line is what makes a header acceptable. The blank line ends the header, and the
    // size line and pixel data follow it.
    const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";
    /* One row of 8 pixels: each channel a run of 8. */
    const std::string row = std::string("\x02\x02\x00\x08", 4) + "\x88\x40\x88\x40\x88\x40\x88\x80";
    // A coded row starts with 2, 2 and its width in two bytes. A count above 128 is a run, so 0x88
    // 0x40 is 8 bytes of 0x40; a smaller one announces literal bytes. The field ends is 1 also
    // where the decoder stops with an error: 0x89 is a run of 9 in a row of 8. Strings containing
    // zero bytes are given an explicit length, without which they would be cut there.
    struct Case {
        const char *what;
        std::string entry;
        int ends;
    } cases[] = {
        {"runs", header + "-Y 1 +X 8\n" + row, 1},
        {"two rows", header + "-Y 2 +X 8\n" + row + row, 1},
        {"literal bytes", header + "-Y 1 +X 8\n" + std::string("\x02\x02\x00\x08", 4) +
                              "\x08" + std::string(8, 'a') + "\x88\x40\x88\x40\x88\x80", 1},
        {"a count of 0", header + "-Y 1 +X 8\n" + std::string("\x02\x02\x00\x08\x84\x40\x00", 7), 0},
        {"cut in a row", header + "-Y 1 +X 8\n" + std::string("\x02\x02\x00\x08\x88\x40\x84\x40", 8),
         0},
        {"cut in the second row", header + "-Y 2 +X 8\n" + row + std::string("\x02\x02\x00\x08", 4), 0},
        {"a count past the row", header + "-Y 1 +X 8\n" + std::string("\x02\x02\x00\x08\x89\x40", 6),
         1},
        {"a row that is not run-length coded", header + "-Y 1 +X 8\n" + std::string(32, '\x81'), 1},
        {"flat: narrower than 8", header + "-Y 1 +X 7\n", 1},
        {"no format line", "#?RADIANCE\n\n-Y 1 +X 8\n" + std::string("\x02\x02\x00\x08\x00", 5), 1},
        {"#?RGBE", "#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n" +
                       std::string("\x02\x02\x00\x08\x00", 5), 0},
        {"found by fuzzing",
         std::string("#?RADIANCE\n# Wr\x1btten by stb_image_writeP5.h\nFORMAT=32-bit_rle_rgbe\n"
                     "EXPOSURE=615\n\n-Y 8 +X 8\x00\x00\x02\x00\x00\x00\x00\x00\n\x02\x02\x00"
                     "\x08\x08\x00``\xbf\x88\x82", 0x6e),
         0},
    };
    for (const Case &c : cases) {
        const uint8_t *b = (const uint8_t *)c.entry.data();
        int32_t n = (int32_t)c.entry.size();
        // Each entry has to pass as HDR first, including those with an incomplete header, so that
        // the run-length check is what decides here.
        ASSERT_STREQ(bitmap_image_format(b, n), "HDR") << c.what;
        EXPECT_EQ(bitmap_hdr_decode_ends(b, n), c.ends) << c.what;
        // The decoder runs only where it is predicted to come back, since a wrong call would hang
        // the test. Its pixels are not looked at: returning at all is the check.
        if (c.ends) {
            int w = 0, h = 0, channels = 0;
            stbi_image_free(stbi_load_from_memory(b, n, &w, &h, &channels, 3));
        }
    }

    /* In a document: one line. */
    fixture_gl();
    // This test does not use the Sections fixture, so it prepares GL itself just above. The
    // document uses row 3 of the table, the count of 0; inserting a row before it would change
    // which entry is read.
    LoadedDocument d;
    EXPECT_EQ(d.read_xml(document_xml({{7, "<b filename=\"i\"/>"}}),
                         {{"i", cases[3].entry}}),
              DOCUMENT_FAILED);
    EXPECT_EQ(d.printed, "demo.xmlz: bitmap texture 1: entry \"i\" does not decode as an image "
                         "(bad RLE data in HDR)\n");
}

namespace {

/* What the image decoder itself does with an entry. */
enum DecoderAnswer {
    DECODES,      /* returns pixels of the stated size */
    REFUSES,      /* returns none */
    SPINS,        /* reads for ever: not run here */
};

/* What the bitmap section does before the decoder runs: null when it
 * hands the entry to the decoder, else the reason it prints (a line
 * fragment after `entry "NAME" `). */
std::string guard_answer(const std::string &entry)
{
    // Runs the steps in order: recognise the format, read the stated size, require at least one
    // pixel, then look into the data. Each step relies on the one before it, and the first that
    // fails supplies the reason.
    const uint8_t *b = (const uint8_t *)entry.data();
    int32_t n = (int32_t)entry.size();
    const char *format = bitmap_image_format(b, n);
    if (!format)
        return "is not a PNG, baseline JPEG, BMP, TGA, PSD or HDR image";
    int width, height, channels;
    const char *failure;
    if (!bitmap_image_size(b, n, format, &width, &height, &channels, &failure))
        return std::string("does not decode as an image (") + failure + ")";
    // Sizes the decoder accepts may still hold no pixels: a BMP of height 0 passes the size step
    // and is turned away here as "16x0 pixels".
    if (width < 1 || height < 1)
        return "is " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
    char why[160];
    uint64_t inflated;
    return bitmap_guard_refusal(b, n, format, &inflated, why, sizeof why) ? why : "";
}

/* A 2x2 RGB PNG's rows with a filter byte each, and their zlib stream. */
const std::string kRows = fixture_png_rows(2, 2, 24, 0);

/* A zlib stream of one final fixed-code deflate block written bit by bit:
 * each code is its value and bit count, Huffman codes (huffman true) most
 * significant bit first; then room for a check value, which the decoder
 * does not read. */
struct DeflateCode {
    uint32_t value;
    int bits;
    bool huffman;
};

std::string deflate_fixed_block(const std::vector<DeflateCode> &codes)
{
    std::string out;
    uint32_t bits = 0, count = 0;
    // A block begins with one bit that marks it as final and two bits for its type. Written low
    // bit first, 1 and then 1 in two bits give the sequence 1, 1, 0.
    std::vector<DeflateCode> all = {{1, 1, false}, {1, 2, false}}; /* final, fixed codes */
    all.insert(all.end(), codes.begin(), codes.end());
    // End of block is symbol 256, whose fixed code is seven zero bits.
    all.push_back({0, 7, true}); /* end of block */
    for (const DeflateCode &c : all)
        for (int i = 0; i < c.bits; i++) {
            // The two kinds of field go out in opposite directions. The Huffman code 0x30 in 8
            // bits is sent as 0, 0, 1, 1, 0, 0, 0, 0, while a plain number of 1 in 2 bits is sent
            // as 1, 0. Either way, bytes fill from their lowest bit.
            uint32_t bit = c.huffman ? (c.value >> (c.bits - 1 - i)) & 1 : (c.value >> i) & 1;
            bits |= bit << count++;
            if (count == 8) {
                out += (char)bits;
                bits = count = 0;
            }
        }
    // The last byte may be partly filled; its unused high bits stay zero.
    if (count)
        out += (char)bits;
    // 0x78 0x9c is a valid zlib header. The four zero bytes stand where the check value goes, so
    // this stream suits only readers that do not verify it.
    return std::string("\x78\x9c", 2) + out + std::string(4, '\0');
}

/* A zlib stream of data whose blocks stop short of a final one: flushed
 * to a byte boundary, and no more. */
std::string deflate_unfinished(const std::string &data)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit(&z, 9);
    // The bound covers compressing the data in one go; the extra 16 bytes leave room for the empty
    // stored block that a sync flush adds.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    // A sync flush completes all data given so far and ends on a byte boundary without marking a
    // block as final, which leaves a reader expecting another block.
    deflate(&z, Z_SYNC_FLUSH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

/* The rows of a 4x1 grey image: a filter byte of 0, a pixel of 7, then a
 * copy of 3 bytes at distance code 30, which deflate does not define (zlib
 * refuses it; the decoder copies from a distance of 0, bytes it never
 * wrote). */
std::string deflate_with_distance_code_30()
{
    // In the fixed codes a literal below 144 is 0x30 plus its value in 8 bits, and the 7-bit code
    // 1 means a length of 3. One filter byte, one pixel and three copied pixels make the 5 bytes
    // that a 4x1 grey image needs.
    return deflate_fixed_block({{0x30, 8, true}, {0x30 + 7, 8, true}, {1, 7, true}, {30, 5, true}});
}

} // namespace

/* The guards against the decoder, row by row: for each entry what the
 * decoder (Debian's stb_image 2.27, the one linked) does with it, run here
 * wherever it comes back, and what the bitmap section does before it. The
 * guards refuse what the decoder would read for ever or inflate past twice
 * what the image needs (it keeps any surplus, its buffer growing without
 * bound), a sequential JPEG with more
 * scans than components (the decoder decodes every block once per scan),
 * and, as before, progressive JPEG; what they let through, the decoder
 * reads to an end. */
TEST(ImageGuards, AgreeWithTheDecoder)
{
    // The size tests depend on how wide long is: 4294967297 is 2^32 + 1, which becomes 1 when a
    // 64-bit long is cast to int, whereas a 32-bit long stops at its maximum. The expected
    // outcomes below are chosen by this flag.
    const bool long64 = sizeof(long) > 4;
    const std::string rle8 =
        std::string("\x02\x02\x00\x08", 4) + "\x88\x40\x88\x40\x88\x40\x88\x80";
    // A row header followed by a count of 0, the data that never moves the decoder forward. It
    // makes sure a size that wraps to a small one is recognised as such, since the refusal then
    // names the run-length data and not the size.
    const std::string zeros_tail = std::string("\x02\x02\x00\x08\x00", 5);
    const std::string spins = "does not decode as an image (bad RLE data in HDR)";
    // This also covers sizes whose sides pass but whose pixels do not: 8,947,849 rows of 20 pixels
    // with three 4-byte floats are 2,147,483,760 bytes, 112 past 2^31.
    const std::string too_large = "does not decode as an image (too large)";
    // A 2x2 RGB image needs two rows of one filter byte and 6 colour bytes, 14 in total once
    // inflated. The streams made next hold 15, 28, 29 and 13 bytes, on both sides of that need and
    // of its double.
    const std::string need12 = fixture_deflate(kRows);
    /* 14 bytes needed: one more, as many again, and one past that. */
    std::string surplus_rows = kRows + std::string(1, '\0');
    std::string twice_rows = kRows + kRows;
    std::string past_twice_rows = twice_rows + std::string(1, '\0');
    std::string short_rows = kRows.substr(0, kRows.size() - 1);
    std::string bad_check = need12;
    // Changes only the last byte of the check value at the end of the stream, so the compressed
    // data itself stays intact.
    bad_check[bad_check.size() - 1] ^= 0x55;
    /* cinfo 8 (a 64 KiB window), which zlib refuses and the decoder does
     * not look at: 0x88 then a check byte making a multiple of 31. */
    std::string wide_window = need12;
    wide_window[0] = (char)0x88;
    // 0x88 * 256 is 34,816, which leaves 3 on division by 31. The second byte becomes 28, and
    // 34,844 is 31 * 1,124.
    wide_window[1] = (char)(31 - (0x88 * 256) % 31);
    /* A copy from 3 bytes back when 1 byte is out. */
    std::string too_far = deflate_fixed_block({{0x30, 8, true}, {1, 7, true}, {2, 5, true}});
    // The passes of a 5x3 image are 1x1, 1x1, none, 1x1, 3x1, 2x2 and 5x1 pixels. With a filter
    // byte per row that is 4 + 4 + 4 + 10 + 14 + 16 = 52 bytes, against 3 * 16 = 48 without
    // interlacing.
    const std::string interlaced_rows = fixture_png_rows(5, 3, 24, 1);
    const std::string palette = fixture_png_chunk("PLTE", std::string(3 * 16, '\x40'));
    /* A critical chunk the decoder does not know, after the image data. */
    std::string bomb_then_unknown = fixture_png(1, 1, 8, 0, 0, fixture_deflate_zeros(16 << 20));
    // The closing IEND chunk has no data and takes 12 bytes: length, type and check value.
    // Inserting 12 bytes before the end therefore puts the unknown chunk just in front of it,
    // where the decoder meets it before it inflates anything.
    bomb_then_unknown.insert(bomb_then_unknown.size() - 12, fixture_png_chunk("ABCD", ""));
    // The chunk states a length close to 2^31 while only a few bytes follow, so adding that length
    // to a position has to be done without overflow.
    std::string past_end = std::string("\x89PNG\r\n\x1a\n", 8) + fixture_png_ihdr(1, 1, 8, 0) +
                           image_be32(0x7ffffff0) + "IDAT" + need12;
    std::string split_header = fixture_png(2, 2, 8, 2, 0, need12, "", 1);

    const std::string tables_then_pad = std::string(1, '\0');
    // The APP1 segment has length 12: two bytes for the length itself and ten copied from a scan
    // header. A walk that looked for scan markers byte by byte would count two scans in this
    // one-component image; one that skips by length counts one.
    std::string app_hiding_a_scan = std::string("\xff\xd8", 2) + fixture_jpeg_tables() +
                                    fixture_jpeg_frame(0xc0, 16, 16, 1) +
                                    std::string("\xff\xe1\x00\x0c", 4) +
                                    fixture_jpeg_scan(1).substr(0, 10) + fixture_jpeg_scan(1) +
                                    std::string("\xff\xd9", 2);
    // A restart interval of 1 puts a marker after each block. A 16x16 image of one component has
    // four 8x8 blocks, hence three markers. Together with the stuffed FF 00 they must not be taken
    // for the end of the scan data.
    std::string restarts = std::string("\xff\xd8", 2) + fixture_jpeg_tables() +
                           std::string("\xff\xdd\x00\x04\x00\x01", 6) +
                           fixture_jpeg_frame(0xc0, 16, 16, 1) +
                           fixture_jpeg_scan(1, std::string("\x00\xff\xd0\x00\xff\xd1\x00\xff\xd2"
                                                            "\x00\xff\x00",
                                                            12)) +
                           std::string("\xff\xd9", 2);
    std::string pad_between_scans = fixture_jpeg(0xc0, 16, 16, 3, 3);
    pad_between_scans.insert(pad_between_scans.find("\xff\xda\x00\x08\x01\x02"), 1, '\0');

    // Each row states two independent answers: what the decoder does by itself, and what is
    // printed before it would run. They are allowed to differ, as for data that decodes but
    // inflates too far. An empty guard with REFUSES means the decoder is left to turn the entry
    // down, and the size columns count only for DECODES.
    struct Row {
        const char *kind, *what;
        std::string entry;
        DecoderAnswer decoder;
        int width, height; /* as decoded */
        std::string guard; /* empty: handed to the decoder */
    } rows[] = {
        /* HDR: sizes are strtol's long cast to int, as the decoder reads
         * them; where long has 32 bits strtol stops at LONG_MAX. */
        {"HDR", "-Y 1 +X 8", fixture_hdr("-Y 1 +X 8", rle8), DECODES, 8, 1, ""},
        {"HDR", "-Y 4294967297 +X 8 (1 where long has 64 bits)",
         fixture_hdr("-Y 4294967297 +X 8", zeros_tail), long64 ? SPINS : REFUSES, 0, 0,
         long64 ? spins : too_large},
        {"HDR", "+X 4294967304 (8)", fixture_hdr("-Y 1 +X 4294967304", zeros_tail),
         long64 ? SPINS : REFUSES, 0, 0, long64 ? spins : too_large},
        {"HDR", "-Y -4294967295 (1)", fixture_hdr("-Y -4294967295 +X 8", zeros_tail),
         long64 ? SPINS : REFUSES, 0, 0, long64 ? spins : too_large},
        {"HDR", "-Y 4294967297 +X 8 with its row", fixture_hdr("-Y 4294967297 +X 8", rle8),
         long64 ? DECODES : REFUSES, 8, 1, long64 ? "" : too_large},
        {"HDR", "-Y 2147483648 (INT_MIN, or INT_MAX)", fixture_hdr("-Y 2147483648 +X 8", rle8),
         REFUSES, 0, 0, too_large},
        {"HDR", "-Y 16777217 +X 8", fixture_hdr("-Y 16777217 +X 8", rle8), REFUSES, 0, 0,
         too_large},
        {"HDR", "-Y 8947849 +X 20 (float pixels past 2^31 bytes)",
         fixture_hdr("-Y 8947849 +X 20", rle8), REFUSES, 0, 0, too_large},

        /* PNG: the inflated data against the rows the header needs. */
        {"PNG", "2x2 RGB, 12 bytes of rows", fixture_png(2, 2, 8, 2, 0, need12), DECODES, 2, 2,
         ""},
        {"PNG", "one byte past the need (the decoder keeps it)",
         fixture_png(2, 2, 8, 2, 0, fixture_deflate(surplus_rows)), DECODES, 2, 2, ""},
        {"PNG", "twice the need", fixture_png(2, 2, 8, 2, 0, fixture_deflate(twice_rows)),
         DECODES, 2, 2, ""},
        {"PNG", "one byte past twice the need",
         fixture_png(2, 2, 8, 2, 0, fixture_deflate(past_twice_rows)), DECODES, 2, 2,
         "holds image data that inflates past twice the 14 bytes its 2x2 pixels need"},
        /* The decoder reads zeros past the end: a stored block of no bytes
         * whose length does not match its complement. */
        {"PNG", "one byte past the need, then no final block",
         fixture_png(2, 2, 8, 2, 0, deflate_unfinished(surplus_rows)), REFUSES, 0, 0, ""},
        {"PNG", "one byte short", fixture_png(2, 2, 8, 2, 0, fixture_deflate(short_rows)),
         REFUSES, 0, 0, ""},
        {"PNG", "1x1 grey inflating to 16 MB", fixture_png(1, 1, 8, 0, 0,
                                                         fixture_deflate_zeros(16 << 20)),
         DECODES, 1, 1,
         "holds image data that inflates past twice the 2 bytes its 1x1 pixels need"},
        {"PNG", "the same with an unknown critical chunk before IEND", bomb_then_unknown, REFUSES,
         0, 0, ""},
        {"PNG", "image data in 1-byte chunks", split_header, DECODES, 2, 2, ""},
        {"PNG", "wrong check value (not read)", fixture_png(2, 2, 8, 2, 0, bad_check), DECODES, 2,
         2, ""},
        {"PNG", "a 64 KiB window (not looked at)", fixture_png(2, 2, 8, 2, 0, wide_window),
         DECODES, 2, 2, ""},
        {"PNG", "a distance past the start", fixture_png(1, 1, 8, 0, 0, too_far), REFUSES, 0, 0,
         "holds image data that zlib cannot inflate (invalid distance too far back)"},
        {"PNG", "distance code 30", fixture_png(4, 1, 8, 0, 0, deflate_with_distance_code_30()),
         DECODES, 4, 1, "holds image data that zlib cannot inflate (invalid distance code)"},
        {"PNG", "no zlib header after CgBI",
         std::string("\x89PNG\r\n\x1a\n", 8) + fixture_png_chunk("CgBI", "") +
             fixture_png(2, 2, 8, 2, 0, fixture_deflate(kRows, true) + std::string(4, '\0'))
                 .substr(8),
         DECODES, 2, 2, ""},
        /* The decoder wants 16 bits in hand for each code: with nothing
         * after the stream it stops short of its last codes. */
        {"PNG", "no zlib header after CgBI, nothing after the stream",
         std::string("\x89PNG\r\n\x1a\n", 8) + fixture_png_chunk("CgBI", "") +
             fixture_png(2, 2, 8, 2, 0, fixture_deflate(kRows, true)).substr(8),
         REFUSES, 0, 0, ""},
        {"PNG", "an IDAT running past the end", past_end, REFUSES, 0, 0,
         "holds image data that runs past the end of the entry"},
        {"PNG", "interlaced 5x3 RGB: seven passes",
         fixture_png(5, 3, 8, 2, 1, fixture_deflate(interlaced_rows)), DECODES, 5, 3, ""},
        {"PNG", "interlaced, one byte past",
         fixture_png(5, 3, 8, 2, 1, fixture_deflate(interlaced_rows + '\0')), DECODES, 5, 3,
         ""},
        /* Past the decoder's first buffer (48 bytes: the size as if not
         * interlaced) once doubled. */
        {"PNG", "interlaced, twice the need",
         fixture_png(5, 3, 8, 2, 1, fixture_deflate(interlaced_rows + interlaced_rows)),
         DECODES, 5, 3, ""},
        {"PNG", "interlaced, one byte past twice the need",
         fixture_png(5, 3, 8, 2, 1,
                     fixture_deflate(interlaced_rows + interlaced_rows + '\0')),
         DECODES, 5, 3, "holds image data that inflates past twice the 52 bytes its 5x3 pixels need"},
        {"PNG", "16-bit interlaced 16x16 RGB, 16 bytes past",
         fixture_png(16, 16, 16, 2, 1,
                     fixture_deflate(fixture_png_rows(16, 16, 48, 1) + std::string(16, '\0'))),
         DECODES, 16, 16, ""},
        {"PNG", "interlaced, the first pass's rows only",
         fixture_png(5, 3, 8, 2, 1, fixture_deflate(fixture_png_rows(1, 1, 24, 0))), REFUSES, 0,
         0, ""},
        {"PNG", "1-bit grey 9x2",
         fixture_png(9, 2, 1, 0, 0, fixture_deflate(fixture_png_rows(9, 2, 1, 0))), DECODES, 9, 2,
         ""},
        {"PNG", "16-bit grey and alpha 3x2",
         fixture_png(3, 2, 16, 4, 0, fixture_deflate(fixture_png_rows(3, 2, 32, 0))), DECODES, 3,
         2, ""},
        {"PNG", "4-bit palette 3x1",
         fixture_png(3, 1, 4, 3, 0, fixture_deflate(fixture_png_rows(3, 1, 4, 0)), palette),
         DECODES, 3, 1, ""},

        /* JPEG: the marker walk skips what the decoder skips. */
        {"JPEG", "baseline, one scan", fixture_jpeg(0xc0, 16, 16, 1, 1), DECODES, 16, 16, ""},
        {"JPEG", "extended sequential, three components in three scans",
         fixture_jpeg(0xc1, 16, 16, 3, 3), DECODES, 16, 16, ""},
        {"JPEG", "baseline, two scans of one component", fixture_jpeg(0xc0, 16, 16, 1, 2), DECODES,
         16, 16, "is a sequential JPEG with more scans than its 1 component"},
        {"JPEG", "baseline 64x64, 3,000 scans", fixture_jpeg(0xc0, 64, 64, 1, 3000), DECODES, 64,
         64, "is a sequential JPEG with more scans than its 1 component"},
        {"JPEG", "three components, four scans", fixture_jpeg(0xc0, 16, 16, 3, 4), DECODES, 16,
         16, "is a sequential JPEG with more scans than its 3 components"},
        {"JPEG", "a scan marker inside an APP segment after the frame", app_hiding_a_scan,
         DECODES, 16, 16, ""},
        {"JPEG", "restart markers and a stuffed byte in the data", restarts, DECODES, 16, 16, ""},
        {"JPEG", "a padding byte before the frame",
         fixture_jpeg(0xc0, 16, 16, 1, 1, tables_then_pad), DECODES, 16, 16, ""},
        {"JPEG", "fill bytes before SOI", "\xff\xff" + fixture_jpeg(0xc0, 16, 16, 1, 1).substr(1),
         DECODES, 16, 16, ""},
        {"JPEG", "a padding byte right after SOI",
         std::string("\xff\xd8", 2) + '\0' + fixture_jpeg(0xc0, 16, 16, 1, 1).substr(2), REFUSES,
         0, 0, "does not decode as an image (unknown image type)"},
        {"JPEG", "a padding byte between scans", pad_between_scans, REFUSES, 0, 0, ""},
        {"JPEG", "progressive", fixture_jpeg(0xc2, 16, 16, 1, 1), DECODES, 16, 16,
         "is not a PNG, baseline JPEG, BMP, TGA, PSD or HDR image"},
        {"JPEG", "progressive, a padding byte before the frame",
         fixture_jpeg(0xc2, 16, 16, 1, 1, tables_then_pad), DECODES, 16, 16,
         "is not a PNG, baseline JPEG, BMP, TGA, PSD or HDR image"},
        {"JPEG", "progressive, fill bytes and padding before the frame",
         fixture_jpeg(0xc2, 16, 16, 1, 1, std::string("\x00\x01\xff", 3)), DECODES, 16, 16,
         "is not a PNG, baseline JPEG, BMP, TGA, PSD or HDR image"},
        {"JPEG", "lossless (SOF3)", fixture_jpeg(0xc3, 16, 16, 1, 1), REFUSES, 0, 0,
         "is not a PNG, baseline JPEG, BMP, TGA, PSD or HDR image"},

        /* BMP: the height field is signed. */
        {"BMP", "16x16 bottom up", fixture_bmp(16, 16, 16), DECODES, 16, 16, ""},
        {"BMP", "16x-16: top down", fixture_bmp(16, -16, 16), DECODES, 16, 16, ""},
        {"BMP", "height INT_MIN", fixture_bmp(16, INT32_MIN, 1), REFUSES, 0, 0, too_large},
        {"BMP", "height -16777217", fixture_bmp(16, -16777217, 1), REFUSES, 0, 0, too_large},
        {"BMP", "height 0", fixture_bmp(16, 0, 0), DECODES, 16, 0, "is 16x0 pixels"},
        {"BMP", "width -16", fixture_bmp(-16, 16, 0), REFUSES, 0, 0, too_large},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.kind) + ": " + r.what);
        EXPECT_EQ(guard_answer(r.entry), r.guard);
        // The guard's answer has been checked by now; running the decoder on such an entry would
        // not return.
        if (r.decoder == SPINS)
            continue;
        const uint8_t *b = (const uint8_t *)r.entry.data();
        int info_w = 0, info_h = 0, channels = 0, w = 0, h = 0, c = 0;
        stbi_info_from_memory(b, (int)r.entry.size(), &info_w, &info_h, &channels);
        // One or two channels are asked for as three or four, so grey becomes RGB and grey with
        // alpha becomes RGBA. Three and four stay as they are.
        int wanted = channels < 3 ? channels + 2 : channels;
        uint8_t *pixels = stbi_load_from_memory(b, (int)r.entry.size(), &w, &h, &c, wanted);
        EXPECT_EQ(pixels != NULL, r.decoder == DECODES)
            << (pixels ? "decodes" : stbi_failure_reason());
        if (pixels) {
            EXPECT_EQ(w, r.width);
            EXPECT_EQ(h, r.height);
        }
        // Also reached with null after a refusal, which the free function accepts.
        stbi_image_free(pixels);
    }
}

/* The guards in a document: each entry the decoder would read for ever,
 * inflate without bound or decode once per scan stops the document with
 * one line; the top-down BMP decodes, its first stored row on top. */
TEST_F(Sections, BitmapGuardsInADocument)
{
    // One document text serves all entries; only the content behind the name "img" changes, so the
    // printed prefix is the same for each line.
    const std::string item = document_xml({{7, "<b filename=\"img\"/>"}});
    const std::string prefix = "demo.xmlz: bitmap texture 1: entry \"img\" ";
    std::string progressive_padded = fixture_jpeg(0xc2, 16, 16, 1, 1, std::string(1, '\0'));
    struct Case {
        const char *what;
        std::string entry;
        std::string line;
    } cases[] = {
        {"HDR -Y 4294967297",
         fixture_hdr("-Y 4294967297 +X 8", std::string("\x02\x02\x00\x08\x00", 5)),
         sizeof(long) > 4 ? "does not decode as an image (bad RLE data in HDR)"
                          : "does not decode as an image (too large)"},
        {"HDR -Y 2147483648", fixture_hdr("-Y 2147483648 +X 8", "x"),
         "does not decode as an image (too large)"},
        {"PNG 1x1 inflating to 16 MB",
         fixture_png(1, 1, 8, 0, 0, fixture_deflate_zeros(16 << 20)),
         "holds image data that inflates past twice the 2 bytes its 1x1 pixels need"},
        {"PNG stream that zlib finds broken",
         fixture_png(4, 1, 8, 0, 0, deflate_with_distance_code_30()),
         "holds image data that zlib cannot inflate (invalid distance code)"},
        {"JPEG 5000x5000 with 3,000 scans", fixture_jpeg(0xc0, 5000, 5000, 1, 3000),
         "is a sequential JPEG with more scans than its 1 component"},
        {"progressive JPEG with a padding byte", progressive_padded,
         "is not a PNG, baseline JPEG, BMP, TGA, PSD or HDR image"},
        {"BMP height INT_MIN", fixture_bmp(16, INT32_MIN, 1),
         "does not decode as an image (too large)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LoadedDocument d;
        // The whole output is compared, so a second message, for instance one from the decoder
        // after a guard has already refused the entry, would fail the case.
        EXPECT_EQ(d.read_xml(item, {{"img", c.entry}}), DOCUMENT_FAILED);
        EXPECT_EQ(d.printed, prefix + c.line + "\n");
    }

    /* Top down: the rows in the order stored; bottom up: the last stored
     * row on top. */
    for (int32_t height : {16, -16}) {
        SCOPED_TRACE(height);
        std::string bmp = fixture_bmp(16, height, 16);
        LoadedDocument d;
        ASSERT_EQ(d.read_xml(item, {{"img", bmp}}), DOCUMENT_READ) << d.printed;
        EXPECT_EQ(d.printed, "");
        BitmapTexture *b = d.record<BitmapTexture>(d.tables.bitmaps, 1);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->width, 16u);
        EXPECT_EQ(b->height, 16u);
        EXPECT_EQ(b->components, 3u);
        // The record holds the top row first. With a negative height that is the first stored row,
        // otherwise it is the last of the 16.
        uint32_t first_row = height < 0 ? 0 : 15;
        // The pixels follow 54 bytes of header, and a row of 16 pixels takes 48 bytes, already a
        // multiple of 4 and so without padding. Bottom up, the top row starts at 54 + 15 * 48 =
        // 774. Its bytes are blue first and are exchanged before comparing.
        std::string top(bmp, 54 + first_row * 48, 48);
        for (size_t k = 0; k < top.size(); k += 3)
            std::swap(top[k], top[k + 2]);
        EXPECT_EQ(std::string((char *)b->pixels, 48), top);
        EXPECT_EQ(texture_image(b->gl_texture, GL_RGB, 16, 16, 3).substr(0, 48), top);
    }
}

/* A PNG whose image data inflates past its need has the decoder double its
 * buffer, and is charged for it: this 4980x4980 RGB image fits the budget
 * as far as its need, so that the guard reads its data to a broken block
 * after the need, but one byte more takes it past. */
TEST_F(Sections, PngSurplusIsChargedAtTheDoubledBuffer)
{
    const uint32_t side = 4980;
    // One filter byte and 3 * 4,980 colour bytes per row make 14,941 bytes, times 4,980 rows is
    // 74,406,180. The cast comes before the multiplication by the row count, so that product is
    // computed in 64 bits.
    const uint64_t need = (uint64_t)(3 * side + 1) * side;
    /* The zero rows, flushed to a byte boundary; then a final block. */
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit(&z, 1);
    std::string zeros(1 << 20, '\0'), rows;
    char buffer[1 << 16];
    // The zeros are fed in pieces of 1 MiB, 71 of them, so that neither the rows nor their
    // compressed form has to exist as one large input block.
    for (uint64_t left = need; left;) {
        uInt part = left < zeros.size() ? (uInt)left : (uInt)zeros.size();
        // Subtracted before compressing, so that left is 0 exactly while the last piece is
        // handled. That is what selects the flush and leaves the stream on a byte boundary, where
        // another block can simply be appended.
        left -= part;
        z.next_in = (Bytef *)zeros.data();
        z.avail_in = part;
        // A full output buffer means there may be more to fetch, so deflate is called again with
        // the same flush until it leaves room. Only the part that was written is appended.
        do {
            z.next_out = (Bytef *)buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, left ? Z_NO_FLUSH : Z_SYNC_FLUSH);
            rows.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    // Frees the compressor without finishing the stream; the final block comes from the tails
    // below.
    deflateEnd(&z);
    /* A final block of fixed codes: a zero byte, or a block of the type
     * deflate does not define. */
    const std::string one_more = std::string("\x63\x00\x00", 3), undefined = "\x07";
    const std::string item = document_xml({{7, "<b filename=\"img\"/>"}});
    const std::string prefix = "demo.xmlz: bitmap texture 1: entry \"img\" ";
    struct Case {
        const char *what;
        std::string tail, line;
    } cases[] = {
        {"the need, then a broken block", undefined,
         "holds image data that zlib cannot inflate (invalid block type)"},
        {"one byte past the need", one_more,
         "(4980x4980 pixels) would take the documents to 553 MB, past their memory budget of "
         "512 MB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LoadedDocument d;
        EXPECT_EQ(d.read_xml(item, {{"img", fixture_png(side, side, 8, 2, 0, rows + c.tail)}}),
                  DOCUMENT_FAILED);
        EXPECT_EQ(d.printed, prefix + c.line + "\n");
    }
}

// Only the exact lower-case "static" makes a material value a plain number. "Static" and "dynamic"
// are both read as curve handles, the opposite default from lights and scenes, where only
// "dynamic" does.
TEST_F(Sections, MaterialValuesAndHandleLists)
{
    std::string p;
    // The values run from 1.5 to 10.5, so the same text shows how it was read: as a number it
    // keeps its half, as a handle it becomes a whole number, 2 for the second and 10 for the
    // tenth.
    for (int i = 0; i < 10; i++)
        p += std::string("<p type=\"") + (i == 1 ? "dynamic" : i == 9 ? "Static" : "static") +
             "\" value=\"" + std::to_string(i + 1) + ".5\"/>";
    std::string m1 = "<m type=\"7\">" + p +
                     "<texture value=\"3\"/><light value=\"2\"/><effect2d value=\"4\"/>"
                     "<texture value=\"5\"/><p type=\"static\" value=\"6\"/></m>";
    std::string m2 = "<m type=\"1\"><p type=\"static\" value=\"1\"/></m><m type=\"2\"/>";
    LoadedDocument d;
    ASSERT_EQ(d.read_xml(document_xml({{8, m1 + m2}})), DOCUMENT_READ) << d.printed;
    Material *m = d.record<Material>(d.tables.materials, 1);
    EXPECT_EQ(m->type, 7u);
    EXPECT_EQ(m->dynamic_mask[0], 0x40);
    // Value 9 is the second one of the second byte, so its bit is 0x80 >> 1, the same as value 1
    // has in byte 0.
    EXPECT_EQ(m->dynamic_mask[1], 0x40); /* value 9: bit 6 of byte 1 */
    EXPECT_EQ(m->value[0].value, 1.5f);
    EXPECT_EQ(m->value[1].curve, 2u);
    EXPECT_EQ(m->value[9].curve, 10u);
    // After the ten values, what follows is a list of handles: effect2d goes to its own list, and
    // the others join the textures in order whatever their name. The light and the eleventh "p"
    // therefore appear here as 2 and 6, and a 0 ends the list.
    uint32_t textures[] = {3, 2, 5, 6, 0};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(m->texture[i], textures[i]) << i;
    EXPECT_EQ(m->effect2d[0], 4u);
    EXPECT_EQ(m->effect2d[1], 0u);
    // With fewer than ten values the children simply run out, and both handle lists stay empty.
    Material *only_values = d.record<Material>(d.tables.materials, 2);
    EXPECT_EQ(only_values->texture[0], 0u);
    EXPECT_EQ(only_values->effect2d[0], 0u);
    EXPECT_EQ(d.record<Material>(d.tables.materials, 3)->type, 2u);
}

TEST_F(Sections, Genmeshes)
{
    // The handles are the leading run of "p" children, so the 9 after the other element is not
    // read. The second item starts with such an element and gets no handles at all.
    std::string g = "<g type=\"0\"><p>2</p><p>1</p><x/><p>9</p></g>"
                    "<g type=\"1\"><x/></g><g type=\"0\"/>";
    LoadedDocument d;
    ASSERT_EQ(d.read_xml(document_xml({{9, g}})), DOCUMENT_READ) << d.printed;
    GenmeshObject *lake = d.record<GenmeshObject>(d.tables.genmeshes, 1);
    EXPECT_EQ(lake->type, 0u);
    EXPECT_EQ(lake->param_curve[0], 2u);
    EXPECT_EQ(lake->param_curve[1], 1u);
    EXPECT_EQ(lake->param_curve[2], 0u);
    // The state cell is a pointer to a pointer: both the cell and what it points to have to exist
    // once the water surface is loaded.
    ASSERT_TRUE(lake->state_cell != NULL);
    EXPECT_TRUE(*lake->state_cell != NULL);
    EXPECT_EQ(lake->mesh.vertex_count, (uint32_t)WATER_CELLS);
    GenmeshObject *centre = d.record<GenmeshObject>(d.tables.genmeshes, 2);
    EXPECT_EQ(centre->type, 1u);
    EXPECT_EQ(centre->param_curve[0], 0u);
    EXPECT_EQ(d.tables.genmeshes->used_count, 3u);
}

// Makes one value element. Whether the text is a number or a curve handle depends on the type, and
// scenes take only the exact lower-case "dynamic" as a handle.
std::string value(const char *type, const char *v)
{
    return std::string("<v type=\"") + type + "\" value=\"" + v + "\"/>";
}

// Puts an object's children in the order used throughout: the nine transform values, visibility,
// time offset, then multipliers. The visibility is a curve handle, and 0 means that no curve
// controls it.
std::string object(const char *attrs, const std::string &transforms, const char *visibility,
                   const char *offset, const std::string &multipliers = "")
{
    return std::string("<o ") + attrs + ">" + transforms + "<vis type=\"dynamic\" value=\"" +
           visibility + "\"/><off type=\"x\" value=\"" + offset + "\"/>" + multipliers + "</o>";
}

TEST_F(Sections, ScenesObjectsAndMultipliers)
{
    std::string plain;
    for (int j = 0; j < 9; j++)
        plain += value("static", std::to_string(j + 1).c_str());
    // Of the nine values, 0, 2 and 8 are curves. "Dynamic" with a capital is a plain 2.5, and so
    // is any other type name.
    std::string mixed = value("dynamic", "3") + value("Dynamic", "2.5") + value("dynamic", "4");
    for (int j = 3; j < 9; j++)
        mixed += value(j == 8 ? "dynamic" : "s", "1");
    std::string mult0 = "<m type=\"0\">" + value("dynamic", "2") + value("x", "0.5") +
                        value("dynamic", "1") + "</m>";
    std::string mult1 = "<m type=\"1\"/>";
    std::string scene1 = "<s>" + object("type=\"0\" object=\"2\" material=\"3\"", plain, "0", "12") +
                         object("type=\"257\" object=\"1\" material=\"0\"", mixed, "5", "-50",
                                mult0 + mult1) +
                         "</s>";
    std::string scene3 = "<s>" + object("type=\"1\" object=\"1\" material=\"1\"", plain, "0", "0") +
                         "</s>";
    // Four scenes result: the comment between the first and the next counts as an empty scene and
    // takes handle 2, so the scene written after it has handle 3.
    LoadedDocument d;
    ASSERT_EQ(d.read_xml(document_xml({{10, scene1 + "<!--empty-->" + scene3 + "<s/>"}})),
              DOCUMENT_READ)
        << d.printed;
    ASSERT_EQ(d.tables.scenes->used_count, 4u);
    Scene *s = d.record<Scene>(d.tables.scenes, 1);
    ASSERT_EQ(s->object_count, 2u);
    EXPECT_EQ(s->kind[0], 0);
    EXPECT_EQ(s->object[0], 2u);
    EXPECT_EQ(s->material[0], 3u);
    for (int j = 0; j < 9; j++)
        EXPECT_EQ(s->transform[j][0].value, (float)(j + 1)) << j;
    EXPECT_EQ(s->visibility[0], 0u);
    EXPECT_EQ(s->time_offset[0], 12.0f);
    EXPECT_EQ(s->multiplier_count[0], 0);

    EXPECT_EQ(s->kind[1], 1); /* 257: the low 8 bits */
    EXPECT_EQ(s->transform[0][1].curve, 3u);
    EXPECT_EQ(s->transform[1][1].value, 2.5f);
    EXPECT_EQ(s->transform[2][1].curve, 4u);
    EXPECT_EQ(s->transform[8][1].curve, 1u);
    // One byte covers eight objects from the top bit down, with a separate row per component.
    // Object 1 has 0x80 >> 1, set only in the rows of components 0, 2 and 8.
    uint8_t masks[9] = {0x40, 0, 0x40, 0, 0, 0, 0, 0, 0x40}; /* object 1: bit 0x40 */
    for (int j = 0; j < 9; j++)
        EXPECT_EQ(s->transform_mask[j][0], masks[j]) << j;
    EXPECT_EQ(s->visibility[1], 5u);
    EXPECT_EQ(s->time_offset[1], -50.0f);
    ASSERT_EQ(s->multiplier_count[1], 2);
    const Multiplier *m0 = &s->multiplier[1][0];
    EXPECT_EQ(m0->type, 0);
    // Inside a multiplier the bits belong to its values instead of to objects: values 0 and 2 are
    // curves, giving 0x80 and 0x20.
    EXPECT_EQ(m0->mask[0], 0x80 | 0x20);
    EXPECT_EQ(m0->value[0].curve, 2u);
    EXPECT_EQ(m0->value[1].value, 0.5f);
    // The multiplier has room for 32 values; those the document does not give are zero.
    for (int k = 3; k < 32; k++)
        EXPECT_EQ(m0->value[k].value, 0.0f) << k;
    const Multiplier *m1 = &s->multiplier[1][1];
    EXPECT_EQ(m1->type, 1);
    EXPECT_EQ(m1->mask[0], 0);
    EXPECT_EQ(m1->value[0].value, 0.0f);

    EXPECT_EQ(d.record<Scene>(d.tables.scenes, 2)->object_count, 0u); /* the comment */
    Scene *s3 = d.record<Scene>(d.tables.scenes, 3);
    EXPECT_EQ(s3->object_count, 1u);
    EXPECT_EQ(s3->kind[0], 1);
    // The same object position as in scene 1 with only static values: no bit may be set here.
    for (int j = 0; j < 9; j++)
        EXPECT_EQ(s3->transform_mask[j][0], 0) << j;
    EXPECT_EQ(s3->multiplier_count[0], 0);
    EXPECT_EQ(d.record<Scene>(d.tables.scenes, 4)->object_count, 0u);
}

// Each case is one past a limit: 8 multipliers against 7, 33 values against 32, and 1,025 objects
// against 1,024. The document fails with one line, in which objects and multipliers are counted
// from 1.
TEST_F(Sections, SceneLimits)
{
    std::string nine;
    for (int j = 0; j < 9; j++)
        nine += value("s", "1");
    std::string mults;
    for (int m = 0; m < 8; m++)
        mults += "<m type=\"0\"/>";
    std::string values;
    for (int k = 0; k < 33; k++)
        values += value("s", "1");
    struct Case {
        const char *what;
        std::string scene;
        const char *line;
    } cases[] = {
        {"8 multipliers", "<s>" + object("type=\"0\" object=\"1\" material=\"1\"", nine, "0", "0", mults) + "</s>",
         "demo.xmlz: scene 1: object 1 has more than 7 multipliers"},
        {"33 multiplier values",
         "<s>" + object("type=\"0\" object=\"1\" material=\"1\"", nine, "0", "0", "<m type=\"0\">" + values + "</m>") + "</s>",
         "demo.xmlz: scene 1: object 1: multiplier 1: more than 32 values"},
    };
    for (const Case &c : cases) {
        LoadedDocument d;
        EXPECT_EQ(d.read_xml(document_xml({{10, c.scene}})), DOCUMENT_FAILED) << c.what;
        EXPECT_EQ(d.printed, std::string(c.line) + "\n") << c.what;
    }
    std::string many = "<s>";
    std::string one = object("type=\"0\" object=\"1\" material=\"1\"", nine, "0", "0");
    for (int o = 0; o < 1025; o++)
        many += one;
    LoadedDocument d;
    EXPECT_EQ(d.read_xml(document_xml({{10, many + "</s>"}})), DOCUMENT_FAILED);
    EXPECT_EQ(d.printed, "demo.xmlz: scene 1: more than 1024 objects\n");
}

/* Instance counts: static ones are drawn in full or refused at load, and a
 * frame, counted in samples of a one-pixel triangle drawn once per instance,
 * draws at most FRAME_MAX_INSTANCES over all its scenes. */
/* A MeshBlob of one triangle over the centre of a 64 x 64 window's first
 * pixel only, its indices repeated: each copy is one sample. */
std::string one_pixel_mesh(int copies)
{
    float p = 1.9f / 64;
    // Lays out the blob by hand: a vertex count of 3, one texture coordinate set, nine position
    // floats, six coordinate floats and nine normal floats. The indices follow. Repeating 0, 1, 2
    // adds indices without adding vertices, so 1,000 copies make 3,000 indices over the same three
    // vertices.
    std::string mesh = fixture_le32(3) + std::string(1, '\1');
    for (float f : {0.0f, 0.0f, 0.0f, p, 0.0f, 0.0f, 0.0f, p, 0.0f})
        mesh += fixture_float(f);
    for (int k = 0; k < 6; k++)
        mesh += fixture_float(0);
    for (int k = 0; k < 3; k++)
        mesh += fixture_float(0) + fixture_float(0) + fixture_float(1);
    for (int c = 0; c < copies; c++)
        mesh += fixture_le32(0) + fixture_le32(1) + fixture_le32(2);
    return mesh;
}

/* An object of kind `type` naming item 1, at the origin, with these
 * multipliers. */
std::string placed_object(const std::string &multipliers, const char *type = "0")
{
    std::string place;
    for (const char *v : {"0", "0", "0", "0", "0", "0", "1", "1", "1"})
        place += value("static", v);
    return object((std::string("type=\"") + type + "\" object=\"1\" material=\"0\"").c_str(),
                  place, "0", "0", multipliers);
}

/* Scene k shown on track k, for the first `tracks` tracks, from 0 to 1 s. */
std::string tracks_showing_scenes(int tracks)
{
    // Writes four tracks in any case, with empty ones beyond the requested number. The shown
    // layers all span times 0 to 100, so they overlap completely and their scenes are drawn in the
    // same frame.
    std::string xml;
    for (int k = 1; k <= 4; k++)
        xml += k > tracks ? "<t/>"
                          : "<t><l id=\"" + std::to_string(k) +
                                "\" space_before=\"0\" length=\"100\" offset=\"0\" "
                                "type=\"0\" posx=\"0\" posy=\"0\" posz=\"0\" rotx=\"0\" "
                                "roty=\"0\" rotz=\"0\" pers=\"0\"/></t>";
    return xml;
}

/* Samples a frame at time t of a read document draws into the window. */
GLuint samples_drawn(const DocumentTables *t, uint32_t time, uint32_t *tracks_drawn = nullptr)
{
    // The query object is made on first use and kept for later calls, since a GL context has to
    // exist before it can be made.
    static GLuint query = 0;
    if (!query)
        glGenQueries(1, &query);
    // Samples count only if they pass the depth test, so depth left by an earlier frame has to be
    // cleared or it could hide triangles of this one.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    uint32_t drawn = render_layers(t->timeline, t->scenes, t->materials, t->lights, t->proctex,
                                   t->curves, t->effects2d, t->meshes, t->bitmaps, t->genmeshes,
                                   time, 64, 64, 1.0f, 0, 0);
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    // Asking for the result waits until GL has finished the drawing, so the count is complete when
    // it is returned.
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    if (tracks_drawn)
        *tracks_drawn = drawn;
    return samples;
}

// A case either names the exact output of a refused document or the samples of a loaded one. With
// drawn at 0 only the loading is checked.
struct FrameCase {
    const char *what;
    std::string scenes; /* scene k is shown on track k */
    int tracks;
    std::string line; /* empty: loads */
    GLuint drawn;     /* samples of a frame at 0.5 s; 0: not drawn */
};

/* Each case as a document of the mesh, the curves, a water surface and the
 * scenes: refused with its line, or read, and a frame draws its samples
 * with every track. */
void expect_frames(const std::string &mesh, const std::string &curves,
                   const std::vector<FrameCase> &cases)
{
    for (const FrameCase &c : cases) {
        SCOPED_TRACE(c.what);
        LoadedDocument d;
        // The mesh and the water surface are each item 1 of their own section, so the kind of an
        // object decides which of them the item number 1 means.
        int result = d.read_xml(document_xml({{3, "<m filename=\"t\"/>"},
                                              {4, curves},
                                              {9, "<g type=\"0\"/>"},
                                              {10, c.scenes},
                                              {11, tracks_showing_scenes(c.tracks)}}),
                                {{"t", compressed_blob(mesh)}});
        if (!c.line.empty()) {
            EXPECT_EQ(result, DOCUMENT_FAILED);
            EXPECT_EQ(d.printed, c.line);
            continue;
        }
        ASSERT_EQ(result, DOCUMENT_READ) << d.printed;
        if (!c.drawn)
            continue;
        uint32_t tracks = 0;
        // Time 50 is the middle of the layers' span. The number of tracks is compared too, so a
        // frame that left out a track after using up its instances would be noticed.
        EXPECT_EQ(samples_drawn(&d.tables, 50, &tracks), c.drawn);
        EXPECT_EQ(tracks, (uint32_t)c.tracks);
    }
}

TEST_F(Sections, InstanceCountsAreDrawnInFullOrRefusedWithinWhatAFrameDraws)
{
    std::string mesh = one_pixel_mesh(1);
    auto obj = [](const std::string &multipliers) { return placed_object(multipliers); };
    // Kind 1 repeats along one count and kind 0 along three. Several multipliers in one object
    // multiply each other: 300, then 10 * 5 * 5 = 250, gives 75,000.
    auto row = [](const char *n) { return "<m type=\"1\">" + value("static", n) + "</m>"; };
    auto grid = [](const char *x, const char *y, const char *z) {
        return "<m type=\"0\">" + value("static", x) + value("static", y) + value("static", z) +
               "</m>";
    };
    auto times = [](const std::string &s, int n) {
        std::string r;
        for (int k = 0; k < n; k++)
            r += s;
        return r;
    };
    /* Curves 1 to 4 hold 65,536, 200,000, 2^20 and 4,096. */
    std::string curves;
    // A single segment of length 1,000 covers the frame at time 50, so each curve has its constant
    // value there.
    for (const char *v : {"65536", "200000", "1048576", "4096"})
        curves += std::string("<c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\">"
                              "<s type=\"0\" length=\"1000\"><v>") +
                  v + "</v></s></c>";
    std::string by_curve1 = "<m type=\"1\">" + value("dynamic", "1") + "</m>";
    std::string by_curve2 = "<m type=\"1\">" + value("dynamic", "2") + "</m>";
    // 2^20 times 2^12 is 2^32, which would wrap to 0 in 32 bits. The case expects such an object
    // to be skipped and the plain object after it still to be drawn, one sample in total.
    std::string past_32_bits = "<m type=\"1\">" + value("dynamic", "3") + "</m><m type=\"1\">" +
                               value("dynamic", "4") + "</m>";
    const std::string past = " instances, more than the 1000000 a frame may draw\n";

    // Static counts are known at load, so a sum past the bound refuses the document, even in a
    // scene that no track shows, as in the second of two scenes with one track. Counts from curves
    // are known only in the frame and are cut to what is left: 900,000 drawn leaves 100,000 of the
    // 200,000, and the plain object after them gets none.
    expect_frames(mesh, curves, {
        {"a 300 x 300 grid", "<s>" + obj(grid("300", "300", "1")) + "</s>", 1, "", 90000},
        {"a row, then 10 x 5 x 5 of each",
         "<s>" + obj(row("300") + grid("10", "5", "5")) + "</s>", 1, "", 75000},
        {"the frame's bound in one object", "<s>" + obj(row("1000000")) + "</s>", 1, "",
         1000000},
        {"one past it", "<s>" + obj(row("1000001")) + "</s>", 1,
         "demo.xmlz: scene 1: its objects make 1000001" + past, 0},
        {"50,000,000 in one object", "<s/><s>" + obj(row("50000000")) + "</s>", 1,
         "demo.xmlz: scene 2: its objects make 50000000" + past, 0},
        {"two objects of 600,000", "<s>" + times(obj(row("600000")), 2) + "</s>", 1,
         "demo.xmlz: scene 1: its objects make 1200000" + past, 0},
        {"256 objects of 65,536", "<s>" + times(obj(row("65536")), 256) + "</s>", 1,
         "demo.xmlz: scene 1: its objects make 16777216" + past, 0},
        {"1024 objects of 65,536", "<s>" + times(obj(grid("256", "256", "1")), 1024) + "</s>", 1,
         "demo.xmlz: scene 1: its objects make 67108864" + past, 0},
        {"65,536 x 65,536: past 32 bits", "<s>" + obj(grid("65536", "65536", "1")) + "</s>", 1,
         "demo.xmlz: scene 1: its objects make 4294967296" + past, 0},
        {"1e30", "<s>" + obj(row("1e30")) + "</s>", 1,
         "demo.xmlz: scene 1: its objects make 1.00000001504747e+30" + past, 0},
        /* Not counts: nothing drawn, nothing refused, whatever comes with them. */
        {"NaN, -1, 0.5 and 0 beside one plain object",
         "<s>" + obj(row("nan") + row("5")) + obj(grid("4", "-1", "4")) + obj(row("0.5")) +
             obj(row("1e30") + row("0")) + obj("") + "</s>",
         1, "", 1},
        {"1024 objects of 65,536 from a curve: cut",
         "<s>" + times(obj(by_curve1), 1024) + "</s>", 1, "", 1000000},
        {"900,000, then 200,000 from a curve: cut to what is left",
         "<s>" + obj(row("900000")) + obj(by_curve2) + obj("") + "</s>", 1, "", 1000000},
        {"2^20, then 4,096 of each from curves: past 32 bits, so none, not a cut 1,000,000",
         "<s>" + obj(past_32_bits) + obj("") + "</s>", 1, "", 1},
        {"600,000 on each of two tracks at once",
         "<s>" + obj(row("600000")) + "</s><s>" + obj(row("600000")) + "</s>", 2,
         "demo.xmlz: timeline: at time 0 tracks 1, 2 show scenes 1, 2, which together make "
         "1200000" + past, 0},
        {"500,000 on each of two tracks at once",
         "<s>" + obj(row("500000")) + "</s><s>" + obj(row("500000")) + "</s>", 2, "", 1000000},
        {"900,000 on one track, 200,000 from a curve on another: the second gets what is left",
         "<s>" + obj(row("900000")) + "</s><s>" + obj(by_curve2) + "</s>", 2, "", 1000000},
    });
}

/* The same for vertices: each instance of a mesh of 1,000 one-pixel
 * triangles is 1,000 samples and 3,000 vertices, so a frame draws at most
 * 2,666 of them; the water surface has 5,046. */
TEST_F(Sections, VertexCountsAreDrawnInFullOrRefusedWithinWhatAFrameDraws)
{
    // The numbers in the table are worked out from this bound, so a change of it stops the test
    // here instead of failing row by row. An instance has 3,000 indices: 2,666 make 7,998,000 and
    // 2,667 make 8,001,000.
    ASSERT_EQ(FRAME_MAX_INDICES, 8000000u);
    std::string mesh = one_pixel_mesh(1000);
    auto row = [](const char *n) { return "<m type=\"1\">" + value("static", n) + "</m>"; };
    auto scene = [&](const char *n) { return "<s>" + placed_object(row(n)) + "</s>"; };
    std::string curves = "<c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\">"
                         "<s type=\"0\" length=\"1000\"><v>4000</v></s></c>";
    std::string by_curve = "<s>" + placed_object("<m type=\"1\">" + value("dynamic", "1") + "</m>") +
                           "</s>";
    const std::string past = " vertices, more than the 8000000 a frame may draw\n";
    // Cuts fall on whole instances: after 2,000 of them 2,000,000 indices are left, room for 666
    // more, so 2,666,000 samples are drawn. For the water, 1,585 * 5,046 is 7,997,910 and 1,586 *
    // 5,046 is 8,002,956.
    expect_frames(mesh, curves, {
        {"at the bound", scene("2666"), 1, "", 2666000},
        {"one instance past it", scene("2667"), 1,
         "demo.xmlz: scene 1: its objects make 8001000" + past, 0},
        {"two objects", "<s>" + placed_object(row("1333")) + placed_object(row("1334")) + "</s>",
         1, "demo.xmlz: scene 1: its objects make 8001000" + past, 0},
        {"two tracks at once", scene("1333") + scene("1334"), 2,
         "demo.xmlz: timeline: at time 0 tracks 1, 2 show scenes 1, 2, which together make "
         "8001000" + past, 0},
        {"two tracks within it", scene("1333") + scene("1333"), 2, "", 2666000},
        {"4,000 from a curve: cut", by_curve, 1, "", 2666000},
        {"2,000 on one track, 4,000 from a curve on another: what is left",
         scene("2000") + by_curve, 2, "", 2666000},
        {"the water at the bound", "<s>" + placed_object(row("1585"), "1") + "</s>", 1, "", 0},
        {"the water past it", "<s>" + placed_object(row("1586"), "1") + "</s>", 1,
         "demo.xmlz: scene 1: its objects make 8002956" + past, 0},
    });
}

/* The load check's sums against the real thing: for random timelines of
 * scenes of one-pixel triangles on four tracks, layers of every kind of
 * span touching at whole seconds and between them, with gaps, empty and
 * dangling scene handles, the largest number of samples any frame draws is
 * the largest sum the check finds, and vertices are three a sample. */
TEST_F(Sections, TimelineSumsMatchTheLargestFrame)
{
    // A generator with a fixed seed, so that the 24 trials are the same in each run and a failing
    // trial number can be repeated. The low 8 bits of the state are dropped because they repeat
    // with short periods.
    uint32_t seed = 2024;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    std::string mesh = one_pixel_mesh(1);
    int compared = 0;
    for (int trial = 0; trial < 24; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        /* Scenes 1 to 5 ask for 1, 2, 4, 8 and 16 instances: every sum of
         * them is distinct. */
        std::string scenes;
        for (int k = 0; k < 5; k++)
            scenes += "<s>" + placed_object("<m type=\"1\">" +
                                            value("static", std::to_string(1 << k).c_str()) +
                                            "</m>") +
                      "</s>";
        std::string tracks;
        uint32_t end = 0;
        for (int k = 0; k < 4; k++) {
            // The first track gets an extra layer three times out of four, which makes a timeline
            // without any layers less likely.
            uint32_t layers = next(5) + (k == 0 && next(4) != 0);
            uint32_t at = 0;
            tracks += "<t>";
            for (uint32_t i = 0; i < layers; i++) {
                // Lengths just below, at and above 100, together with gaps, put the ends of layers
                // on whole seconds and right beside them. A length of 0 gives a layer that covers
                // no time.
                const uint32_t lengths[] = {0, 1, 50, 99, 100, 150, 200};
                // Gap, length and id are drawn in separate statements, so the order of the random
                // calls is fixed and the trials stay the same with any compiler.
                uint32_t gap = next(3) == 0 ? next(120) : 0;
                uint32_t length = lengths[next(7)];
                uint32_t id = next(8); /* 0 and 6, 7: no scene */
                tracks += "<l id=\"" + std::to_string(id) + "\" space_before=\"" +
                          std::to_string(gap) + "\" length=\"" + std::to_string(length) +
                          "\" offset=\"0\" type=\"" + std::to_string(next(2) * 2) +
                          "\" posx=\"0\" posy=\"0\" posz=\"0\" rotx=\"0\" roty=\"0\" "
                          "rotz=\"0\" pers=\"0\"/>";
                at += gap + length;
            }
            tracks += "</t>";
            end = std::max(end, at);
        }
        LoadedDocument d;
        ASSERT_EQ(d.read_xml(document_xml({{3, "<m filename=\"t\"/>"}, {10, scenes}, {11, tracks}}),
                             {{"t", compressed_blob(mesh)}}),
                  DOCUMENT_READ)
            << d.printed;
        TimelinePeak peak;
        ASSERT_TRUE(timeline_peak(&d.tables, &peak));
        GLuint most = 0;
        // Tries each time step and one past the latest end, so a peak that lasts a single step is
        // still found.
        for (uint32_t t = 0; t <= end + 1; t++)
            most = std::max(most, samples_drawn(&d.tables, t));
        // The sums are small whole numbers, at most 16 on each of four tracks, so comparing them
        // as doubles is exact. They are also far below the frame's bounds, so nothing is cut and
        // past_bound has to be 0.
        EXPECT_EQ(peak.most.instances, (double)most);
        EXPECT_EQ(peak.most.indices, 3.0 * most);
        EXPECT_EQ(peak.past_bound, 0);
        compared += most > 0;
    }
    // Trials in which nothing is drawn would match trivially, so more than half of the 24 have to
    // draw something.
    EXPECT_GT(compared, 12);
}

// The fixed attributes hold different numbers, 1 to 6 for position and rotation, 7 for the offset
// and 8 for pers, so a value stored in the wrong field is noticed. Further attributes go in
// through the last argument.
std::string layer(const char *id, const char *gap, const char *length, const char *type,
                  const char *extra = "")
{
    return std::string("<l id=\"") + id + "\" space_before=\"" + gap + "\" length=\"" + length +
           "\" offset=\"7\" type=\"" + type +
           "\" posx=\"1\" posy=\"2\" posz=\"3\" rotx=\"4\" roty=\"5\" rotz=\"6\" pers=\"8\" " +
           extra + "/>";
}

TEST_F(Sections, TimelineTracksAndSpans)
{
    // Ends are running sums within a track: 50 + 300 = 350 for the first layer and 350 + 0 + 200 =
    // 550 for the second.
    std::string tracks = "<t>" + layer("1", "50", "300", "0", "rtex=\"9\"") +
                         layer("2", "0", "200", "4", "rtex=\"7\"") + "</t>" +
                         "<!--empty track--><t>" + layer("3", "0", "250", "1", "rtex=\"2\"") +
                         "</t><t/><t>" + layer("9", "0", "100", "0") + "</t>";
    LoadedDocument d;
    ASSERT_EQ(d.read_xml(document_xml({{11, tracks}})), DOCUMENT_READ) << d.printed;
    const Timeline *tl = d.tables.timeline;
    const LayerTrack *t1 = &tl->track[0];
    ASSERT_EQ(t1->layer_count, 2u);
    EXPECT_EQ(t1->scene[0], 1u);
    EXPECT_EQ(t1->space_before[0], 50u);
    EXPECT_EQ(t1->length[0], 300u);
    EXPECT_EQ(t1->offset[0], 7u);
    EXPECT_EQ(t1->type[1], 4u);
    EXPECT_EQ(t1->posx[0], 1u);
    EXPECT_EQ(t1->roty[0], 5u);
    EXPECT_EQ(t1->pers[1], 8u);
    EXPECT_EQ(t1->value[0][0], 0.0f); /* type 0: rtex not read */
    // Types 4 and 1 read rtex into their first value, while type 0 leaves it at 0 even when the
    // attribute is present.
    EXPECT_EQ(t1->value[1][0], 7.0f);
    EXPECT_EQ(t1->end_time[0], 350u);
    EXPECT_EQ(t1->end_time[1], 550u);
    // A slot gives the layer found at a whole second, 100 time units apart. Time 300 is still in
    // layer 0, which ends at 350; 400 and 500 are in layer 1, which ends at 550; 600 is past the
    // end and its slot stays 0.
    EXPECT_EQ(t1->slot[3], 0u);
    EXPECT_EQ(t1->slot[4], 1u);
    EXPECT_EQ(t1->slot[5], 1u);
    EXPECT_EQ(t1->slot[6], 0u);

    EXPECT_EQ(tl->track[1].layer_count, 0u); /* the comment */
    const LayerTrack *t3 = &tl->track[2];
    ASSERT_EQ(t3->layer_count, 1u);
    EXPECT_EQ(t3->end_time[0], 250u); /* each track starts again from 0 */
    EXPECT_EQ(t3->value[0][0], 2.0f);
    EXPECT_EQ(tl->track[3].layer_count, 0u);

    /* A timeline read again starts clean. */
    LoadedDocument again;
    // The fresh document's timeline is first filled with the records just checked, so the zeros
    // expected below can only come from the read clearing them.
    memcpy(again.tables.timeline, d.tables.timeline, sizeof(Timeline));
    ASSERT_EQ(again.read_xml(document_xml({})), DOCUMENT_READ);
    EXPECT_EQ(again.tables.timeline->track[0].layer_count, 0u);
    EXPECT_EQ(again.tables.timeline->track[0].end_time[1], 0u);
    EXPECT_EQ(again.tables.timeline->track[0].slot[4], 0u);
}

} // namespace
