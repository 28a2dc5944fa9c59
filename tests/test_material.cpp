/* Materials and their texture set-ups against real OpenGL: pixels drawn
 * under each type, and the GL state each type leaves (queried with glGet). */
#include <gtest/gtest.h>
#include <math.h>

#include "render_fixture.h"

namespace {

// Width and height handed to gl_start_state. Most pixel checks sample the centre, (32, 32), so
// quad edges cannot affect them; the lighting test reads the corners at 0 and 63 instead.
const int kSize = 64;

// Gives each test a fresh world, two quads and a known GL state. The usual path is add_material,
// then apply, which runs apply_material on the world's pools, then either draw plus read_pixel or
// glGet queries on what apply left behind. GL state is global to the context, so a test that needs
// a certain starting state must set it after SetUp, and the order of apply calls within a test
// matters.
class MaterialTest : public ::testing::Test {
protected:
    // The meshes below are created through this world, and TearDown makes one world_destroy call
    // without releasing them separately.
    World w;
    Mesh *quad = nullptr;
    Mesh *other = nullptr;

    void SetUp() override
    {
        // Comes before everything else in SetUp, because the GL calls below need a current
        // context.
        gl_start_state(kSize, kSize);
        w = world_create();
        quad = add_quad(&w, 0, 0, 1, 1, 0, 2, nullptr);
        other = add_quad(&w, 0, 0, 1, 1, 0, 1, nullptr);
        reset_texture_state();
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT1);
        glBlendEquation(GL_FUNC_ADD);
        // Source times one plus destination times zero: a draw simply replaces the pixel until a
        // material picks its own blending.
        glBlendFunc(GL_ONE, GL_ZERO);
        // With a buffer bound, GL reads the pointer given to glVertexPointer as an offset into
        // that buffer. Binding 0 first makes use_mesh's array address count as client memory.
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        use_mesh(quad);
    }

    void TearDown() override { world_destroy(&w); }

    // Every unit back to GL's initial texture state, unit 0 selected.
    void reset_texture_state()
    {
        // Counts down so that the loop ends on unit 0 and leaves it selected without another call.
        for (int unit = 1; unit >= 0; unit--) {
            glActiveTextureARB(GL_TEXTURE0_ARB + unit);
            // GL keeps two separate selectors. glEnable, glTexEnvi and the texture matrix follow
            // the active unit, while the coordinate array follows the client active unit, so both
            // must move together.
            glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            glDisable(GL_TEXTURE_GEN_R);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            // The combiner fields have no effect while the mode is GL_MODULATE, but they keep
            // their values. Resetting them stops one material's combiner from showing through once
            // a later one switches to GL_COMBINE.
            glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
            glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
            // Each unit has its own texture matrix, so it is cleared inside the loop. The mode
            // goes back to modelview because matrix calls elsewhere, such as glLoadIdentity in the
            // light test, act on whichever mode is current.
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
        }
    }

    // The sources draw_scene hands to the material for a mesh in memory.
    void use_mesh(Mesh *m)
    {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, m->positions);
        current_texcoords1 = m->uv1;
        // A mesh with one coordinate set offers that set for both units, so the second pointer
        // does not stay on the previous mesh.
        current_texcoords2 = m->uv_sets == 2 ? m->uv2 : m->uv1;
    }

    // Runs the material against this world's pools. The defaults mean object time 0, an unturned
    // camera and coordinates from memory; a vbo of 1 makes the material take them from
    // current_texcoords1_vbo and current_texcoords2_vbo instead.
    void apply(Handle h, uint32_t time = 0, float roty = 0.0f, uint8_t vbo = 0)
    {
        apply_material(h, w.materials, w.lights, w.proctex, w.curves, w.effects2d, w.bitmaps,
                       time, roty, vbo, 0);
    }

    // Six indices make the quad's two triangles. Colour, texture and blending come from the last
    // apply, positions from the last use_mesh, so the mesh drawn should be the one last passed to
    // use_mesh.
    void draw(Mesh *m) { glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, m->indices); }

    // Takes 0 to 255 channels, the same scale that read_pixel results are compared in. Depth is
    // cleared as well, to the current glClearDepth value, so an earlier quad cannot hide the next
    // one; the depth test below relies on that value being read at call time.
    void clear(int r, int g, int b)
    {
        glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
};

GLint get_int(GLenum name)
{
    // A query GL rejects leaves the variable untouched, so -1 turns a bad enum into a failed
    // comparison instead of a random value.
    GLint v = -1;
    glGetIntegerv(name, &v);
    return v;
}

// Reads the environment of the active unit only, so a caller checking unit 1 must select it first.
GLint tex_env(GLenum name)
{
    GLint v = -1;
    glGetTexEnviv(GL_TEXTURE_ENV, name, &v);
    return v;
}

// Wrap modes belong to the texture object, not to the unit. The answer is about whatever texture
// is bound on the active unit, which is why tests check or know the binding as well.
GLint bound_wrap(GLenum name)
{
    GLint v = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &v);
    return v;
}

// Compares the active unit's texture matrix with 16 floats in GL's column-major order, so elements
// 12 to 14 hold the translation. The tolerance absorbs rounding: the cosine of 90 degrees in float
// is a tiny number rather than exactly 0.
bool texture_matrix_is(const float expect[16])
{
    float m[16];
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    for (int k = 0; k < 16; k++)
        if (fabsf(m[k] - expect[k]) > 1e-6f)
            return false;
    return true;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// ---------------------------------------------------------------------------
// Colour, blending and depth test

struct BlendCase {
    // Printed through SCOPED_TRACE when a row fails.
    const char *name;
    uint32_t type;
    float colour[4];
    int texel[4];      // bitmap or procedural texture colour; r < 0: none
    // Chooses the pool the texture is created in. Procedural colours use only the first three
    // texel values, since add_proctex takes no alpha.
    bool procedural;
    int clear[3];
    // Colour of the centre pixel after the quad is blended over the clear colour.
    int expect[3];
};

TEST_F(MaterialTest, ColourTypesBlendWithTheFrameBuffer)
{
    // Worked values, result = source and destination combined. Type 0: red at alpha 0.5 over blue
    // gives 255 * 0.5 = 128 in both channels. Type 7: texel (255, 128, 0) at 0.5 gives (128, 64,
    // 0), plus half of blue 255, so (128, 64, 128). Type 13 adds: 100 + 50 = 150. Type 14
    // subtracts: 200 - 50 = 150.
    const BlendCase cases[] = {
        {"colour, half alpha", 0, {1, 0, 0, 0.5f}, {-1}, false, {0, 0, 255}, {128, 0, 128}},
        {"colour without depth test", 19, {0, 1, 0, 0.25f}, {-1}, false, {0, 0, 0}, {0, 64, 0}},
        {"colour + light, no light", 1, {0, 0, 1, 1}, {-1}, false, {255, 0, 0}, {0, 0, 255}},
        {"bitmap, modulated", 7, {1, 1, 1, 0.5f}, {255, 128, 0, 255}, false, {0, 0, 255},
         {128, 64, 128}},
        {"additive clamped bitmap", 13, {1, 1, 1, 1}, {100, 50, 0, 255}, false, {50, 50, 50},
         {150, 100, 50}},
        {"subtractive: destination minus source", 14, {1, 1, 1, 1}, {50, 100, 150, 255}, false,
         {200, 200, 200}, {150, 100, 50}},
        {"texture alpha squared, colour alpha ignored", 15, {1, 0, 0, 0}, {255, 255, 255, 128},
         false, {0, 0, 255}, {64, 0, 191}},
        {"additive procedural, no depth test", 18, {1, 1, 1, 1}, {100, 0, 0, 255}, true,
         {0, 100, 0}, {100, 100, 0}},
        {"procedural under GL's initial modulate", 2, {1, 1, 1, 1}, {0, 255, 0, 255}, true,
         {255, 0, 0}, {0, 255, 0}},
    };
    // Type 15 multiplies the texture's alpha by itself: 128 / 255 is about 0.502, squared about
    // 0.252. White then contributes 64 and the blue background keeps 255 * 0.748 = 191. The
    // material's alpha of 0 would have hidden the quad if it took part.
    for (const BlendCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Needed per row, because some types leave the texture environment as they find it. The
        // last row, type 2, expects plain modulate and would otherwise inherit the combiner that
        // type 18 sets just before.
        reset_texture_state();
        Handle mh;
        Material *m = add_material(&w, c.type, c.colour[0], c.colour[1], c.colour[2],
                                   c.colour[3], &mh);
        // A negative red marks a row without a texture; its entry is then left as add_material
        // made it.
        if (c.texel[0] >= 0)
            m->texture[0] = c.procedural
                                ? add_proctex(&w, c.texel[0], c.texel[1], c.texel[2])
                                : add_bitmap(&w, 4, 4, c.texel[0], c.texel[1], c.texel[2],
                                             c.texel[3]);
        clear(c.clear[0], c.clear[1], c.clear[2]);
        apply(mh);
        draw(quad);
        Rgba p = read_pixel(kSize / 2, kSize / 2);
        // Two steps of tolerance cover values that fall between integers, such as 127.5, which may
        // round either way.
        EXPECT_TRUE(near_colour(p, c.expect[0], c.expect[1], c.expect[2], 2))
            << p.r << " " << p.g << " " << p.b;
    }
}

TEST_F(MaterialTest, DepthTestFollowsTheTypeWhateverTheLayerChose)
{
    // The layer setting is mostly the opposite of the expected result, so a type that left the
    // depth test alone would fail. Type 19 is tried from both sides.
    const struct {
        uint32_t type;
        bool layer_depth;
        bool expect;
    } cases[] = {
        {0, false, true},  {7, false, true}, {16, false, true}, {17, true, false},
        {18, true, false}, {19, true, false}, {19, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        Handle mh;
        Material *m = add_material(&w, c.type, 1, 1, 1, 1, &mh);
        // The depth rule therefore has to hold on the fallback path too, not only when a texture
        // is found.
        m->texture[0] = 0; // textured types fall back to no texture
        if (c.layer_depth)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        apply(mh);
        EXPECT_EQ(c.expect, glIsEnabled(GL_DEPTH_TEST) == GL_TRUE);
    }

    // Behind everything: only the no-depth-test type reaches the frame buffer.
    const struct {
        uint32_t type;
        bool drawn;
    } pixels[] = {{0, false}, {19, true}};
    for (const auto &c : pixels) {
        SCOPED_TRACE(c.type);
        Handle mh;
        add_material(&w, c.type, 1, 1, 1, 1, &mh);
        // Clearing depth to 0 puts the nearest possible value in every pixel, so a depth-tested
        // quad is rejected. The default of 1 is restored straight after the clear because later
        // clears would pick up the 0.
        glClearDepth(0.0);
        clear(0, 0, 0);
        glClearDepth(1.0);
        apply(mh);
        draw(quad);
        // The material is white over black, so the red channel alone tells drawn (255) from
        // rejected (0).
        EXPECT_EQ(c.drawn ? 255 : 0, read_pixel(kSize / 2, kSize / 2).r);
    }
}

TEST_F(MaterialTest, DynamicColourValuesAreEvaluatedAtTheObjectTime)
{
    Handle mh;
    Material *m = add_material(&w, 0, 0.5f, 0.25f, 0.125f, 1, &mh);
    m->value[0].curve = add_constant(&w, 0.75f);
    // Evaluated at time 500 this gives 0.001 * 500 = 0.5, the alpha expected below; the stored
    // alpha of 1 is replaced by the curve.
    m->value[3].curve = add_curve(&w, 1, 0.001f, 0.0f); // alpha = time / 1000
    m->value[4].value = 3.0f;
    // The bit for value k is 0x80 >> k: 0x80 marks value 0 (red), 0x10 value 3 (alpha) and 0x08
    // value 4. Green and blue have clear bits, so their stored floats are used directly.
    m->dynamic_mask[0] = 0x80 | 0x10 | 0x08; // bit of value 4 changes nothing
    apply(mh, 500);
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(0.75f, colour[0]);
    EXPECT_FLOAT_EQ(0.25f, colour[1]);
    EXPECT_FLOAT_EQ(0.125f, colour[2]);
    EXPECT_FLOAT_EQ(0.5f, colour[3]);
}

TEST_F(MaterialTest, MissingMaterialKeepsStateButFollowsTheNewMesh)
{
    Handle good;
    // Type 14 is chosen because its reverse-subtract equation differs from the GL_FUNC_ADD set in
    // SetUp, so kept state can be told apart from reset state.
    Material *m = add_material(&w, 14, 0.5f, 0.5f, 0.5f, 1, &good);
    m->texture[0] = add_bitmap(&w, 4, 4, 9, 9, 9, 255);
    Handle type20;
    add_material(&w, 20, 1, 0, 0, 1, &type20);
    // Two ways to have nothing to apply: a handle that finds no material, zero included, and a
    // real record of type 20. That record is red, so the colour check of 0.5 also shows that its
    // colour is not applied.
    const Handle bad[] = {0, 4097, 999, type20};
    for (Handle h : bad) {
        SCOPED_TRACE(h);
        use_mesh(quad);
        apply(good);
        GLint texture = get_int(GL_TEXTURE_BINDING_2D);
        // The mesh changes between the two applies, as when the next object in a scene has a
        // material that cannot be applied. Everything except the coordinate pointer must stay as
        // the good material left it.
        use_mesh(other);
        apply(h);
        float colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_FLOAT_EQ(0.5f, colour[0]);
        EXPECT_EQ(GL_FUNC_REVERSE_SUBTRACT, get_int(GL_BLEND_EQUATION));
        EXPECT_EQ(texture, get_int(GL_TEXTURE_BINDING_2D));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
        // The enabled coordinate array now reads the new mesh, not the old one.
        void *pointer = nullptr;
        glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
        // If the pointer stayed on the old mesh, the next draw would fetch coordinates from an
        // array that does not belong to the mesh being drawn, and that array may be shorter or
        // already freed.
        EXPECT_EQ((void *)other->uv1, pointer);
        EXPECT_EQ(GL_TEXTURE0_ARB, get_int(GL_CLIENT_ACTIVE_TEXTURE_ARB));
    }
}

// ---------------------------------------------------------------------------
// Texture set-ups

enum Env { ENV_KEPT, ENV_MODULATE, ENV_TEXTURE_ALPHA };
// KEPT means the type must not write the wrap mode, so the mirrored-repeat marker set before apply
// has to survive.
enum Wrap { WRAP_KEPT, WRAP_REPEAT, WRAP_CLAMP };
// OFF expects generation disabled on S, T and R. SPHERE expects S and T enabled, with R still on
// as the marker left it.
enum Gen { GEN_OFF, GEN_SPHERE };

// One row per textured type: where its texture handle lives and which parts of the texture state
// it writes or leaves alone.
struct SetupCase {
    uint32_t type;
    int entry;       // texture entry that names the texture
    bool procedural;
    Env env;
    Wrap wrap;
    Gen gen;
};

TEST_F(MaterialTest, EachTexturedTypeSetsItsEnvironmentWrapGenerationAndMatrix)
{
    // Types 3, 5, 9 and 12 take their texture from entry 1, because entry 0 holds a light handle
    // in the lit types. Type 6, which uses an effect, and type 8, which uses two units, have tests
    // of their own.
    const SetupCase cases[] = {
        {2, 0, true, ENV_KEPT, WRAP_REPEAT, GEN_OFF},
        {3, 1, true, ENV_KEPT, WRAP_REPEAT, GEN_OFF},
        {4, 0, true, ENV_KEPT, WRAP_KEPT, GEN_SPHERE},
        {5, 1, true, ENV_KEPT, WRAP_KEPT, GEN_SPHERE},
        {7, 0, false, ENV_MODULATE, WRAP_REPEAT, GEN_OFF},
        {9, 1, false, ENV_MODULATE, WRAP_REPEAT, GEN_OFF},
        {10, 0, false, ENV_MODULATE, WRAP_CLAMP, GEN_OFF},
        {11, 0, false, ENV_KEPT, WRAP_KEPT, GEN_SPHERE},
        {12, 1, false, ENV_KEPT, WRAP_KEPT, GEN_SPHERE},
        {13, 0, false, ENV_MODULATE, WRAP_CLAMP, GEN_OFF},
        {14, 0, false, ENV_MODULATE, WRAP_CLAMP, GEN_OFF},
        {15, 0, false, ENV_TEXTURE_ALPHA, WRAP_CLAMP, GEN_OFF},
        {16, 0, false, ENV_KEPT, WRAP_KEPT, GEN_SPHERE},
        {17, 0, false, ENV_TEXTURE_ALPHA, WRAP_CLAMP, GEN_OFF},
        {18, 0, true, ENV_MODULATE, WRAP_CLAMP, GEN_OFF},
    };
    // A scale by 2, so finding the identity afterwards proves that apply wrote the texture matrix.
    const float scaled[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    for (const SetupCase &c : cases) {
        // Runs each type twice, with coordinates from memory and then from a buffer, since the two
        // paths must leave the same texture state.
        for (uint8_t vbo = 0; vbo <= 1; vbo++) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " vbo " << int(vbo));
            Handle mh;
            Material *m = add_material(&w, c.type, 1, 1, 1, 1, &mh);
            // A zero here switches sphere-map rotation off, so the 45 degree camera angle passed
            // to apply must not show in the matrix.
            m->value[4].value = 0.0f;
            Handle th = c.procedural ? add_proctex(&w, 10, 20, 30)
                                     : add_bitmap(&w, 4, 4, 10, 20, 30, 255);
            m->texture[c.entry] = th;
            // The GL name is read from the pool record, so the later binding check compares
            // against the exact texture the handle refers to.
            GLuint name = c.procedural
                              ? ((ProceduralTexture *)pool_get(th, w.proctex))->gl_texture
                              : ((BitmapTexture *)pool_get(th, w.bitmaps))->gl_texture;
            GLuint uv_buffers[2];
            // The buffers get no data, because this test draws nothing and only compares their
            // names with the bindings.
            glGenBuffersARB(2, uv_buffers);
            current_texcoords1_vbo = uv_buffers[0];
            current_texcoords2_vbo = uv_buffers[1];

            // Markers for every state a type may leave alone.
            glBindTexture(GL_TEXTURE_2D, name);
            // None of the types sets mirrored repeat, so seeing it afterwards can only mean that
            // the wrap mode was left alone.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_CONSTANT);
            // S starts on and T starts off, so neither outcome is already in place: a sphere type
            // has to enable T and the others have to disable S.
            glEnable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            glEnable(GL_TEXTURE_GEN_R);
            glMatrixMode(GL_TEXTURE);
            glLoadMatrixf(scaled);
            glMatrixMode(GL_MODELVIEW);
            // Leaves unit 1 switched on, as a two-unit material would. The checks at the end of
            // the loop then prove that apply turned it off.
            glActiveTextureARB(GL_TEXTURE1_ARB);
            glClientActiveTextureARB(GL_TEXTURE1_ARB);
            glEnable(GL_TEXTURE_2D);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glActiveTextureARB(GL_TEXTURE0_ARB);
            glClientActiveTextureARB(GL_TEXTURE0_ARB);
            // Unbinds the texture that was just prepared, so that only apply can have bound it
            // again.
            glBindTexture(GL_TEXTURE_2D, 0);

            apply(mh, 0, 45.0f, vbo);

            EXPECT_EQ(GL_TEXTURE0_ARB, get_int(GL_ACTIVE_TEXTURE_ARB));
            EXPECT_EQ(GL_TEXTURE0_ARB, get_int(GL_CLIENT_ACTIVE_TEXTURE_ARB));
            EXPECT_EQ(GL_MODELVIEW, get_int(GL_MATRIX_MODE));
            EXPECT_EQ((GLint)name, get_int(GL_TEXTURE_BINDING_2D));
            EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
            EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
            if (vbo) {
                // GL notes the array buffer at the moment the coordinate pointer is set. This
                // query shows where the array will really be read from, while the next one shows
                // that apply leaves the buffer bound.
                EXPECT_EQ((GLint)uv_buffers[0], get_int(GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING));
                EXPECT_EQ((GLint)uv_buffers[0], get_int(GL_ARRAY_BUFFER_BINDING));
            } else {
                EXPECT_EQ(0, get_int(GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING));
                void *pointer = nullptr;
                glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
                EXPECT_EQ((void *)current_texcoords1, pointer);
            }

            GLint mode = tex_env(GL_TEXTURE_ENV_MODE), alpha0 = tex_env(GL_SOURCE0_ALPHA);
            if (c.env == ENV_KEPT) {
                EXPECT_EQ(GL_DECAL, mode);
                EXPECT_EQ(GL_CONSTANT, alpha0);
            } else {
                // The combiner gives colour = primary * texture. For alpha, the modulate types use
                // primary * texture, while the texture-alpha types put the texture in both
                // sources, which yields the squared alpha that the blending test measures.
                EXPECT_EQ(GL_COMBINE, mode);
                EXPECT_EQ(GL_MODULATE, tex_env(GL_COMBINE_RGB));
                EXPECT_EQ(GL_PRIMARY_COLOR, tex_env(GL_SOURCE0_RGB));
                EXPECT_EQ(GL_TEXTURE, tex_env(GL_SOURCE1_RGB));
                EXPECT_EQ(GL_MODULATE, tex_env(GL_COMBINE_ALPHA));
                EXPECT_EQ(c.env == ENV_MODULATE ? GL_PRIMARY_COLOR : GL_TEXTURE, alpha0);
                EXPECT_EQ(GL_TEXTURE, tex_env(GL_SOURCE1_ALPHA));
                EXPECT_EQ(GL_SRC_ALPHA, tex_env(GL_OPERAND1_ALPHA));
            }

            GLint expect_wrap = c.wrap == WRAP_KEPT     ? GL_MIRRORED_REPEAT
                                : c.wrap == WRAP_REPEAT ? GL_REPEAT
                                                        : GL_CLAMP_TO_EDGE;
            EXPECT_EQ(expect_wrap, bound_wrap(GL_TEXTURE_WRAP_S));
            EXPECT_EQ(expect_wrap, bound_wrap(GL_TEXTURE_WRAP_T));

            bool sphere = c.gen == GEN_SPHERE;
            EXPECT_EQ(sphere, glIsEnabled(GL_TEXTURE_GEN_S) == GL_TRUE);
            EXPECT_EQ(sphere, glIsEnabled(GL_TEXTURE_GEN_T) == GL_TRUE);
            EXPECT_EQ(sphere, glIsEnabled(GL_TEXTURE_GEN_R) == GL_TRUE); // kept on, or off
            EXPECT_TRUE(texture_matrix_is(kIdentity)); // rotation is off (value 4 = 0.0)

            // The unit reset: unit 1 untextured, its coordinate array off.
            glActiveTextureARB(GL_TEXTURE1_ARB);
            glClientActiveTextureARB(GL_TEXTURE1_ARB);
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
            glActiveTextureARB(GL_TEXTURE0_ARB);
            glClientActiveTextureARB(GL_TEXTURE0_ARB);
            // The buffer pass leaves a coordinate buffer bound. It is released before its name is
            // deleted, so later passes can hand memory addresses to GL again.
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
            glDeleteBuffersARB(2, uv_buffers);
        }
    }
}

TEST_F(MaterialTest, SphereMapRotationComesFromValueFourAsStoredBits)
{
    // The rotation switch is value 4 read as a float and compared with zero. Negative zero equals
    // zero, so it is off; NaN differs from zero, so it is on. The dynamic bit does not cause a
    // curve lookup: handle 3 is read as the float with bit pattern 3, a tiny non-zero number that
    // turns rotation on, whereas handle 0 reads as 0.0.
    const struct {
        const char *name;
        uint32_t type;
        uint32_t bits;     // value 4's 4 bytes
        bool dynamic;
        float roty;
        bool rotated;
    } cases[] = {
        {"0.0", 11, 0x00000000u, false, 90, false},
        {"-0.0", 11, 0x80000000u, false, 90, false},
        {"1.0", 11, 0x3f800000u, false, 90, true},
        {"0.5, type 12", 12, 0x3f000000u, false, 90, true},
        {"NaN, type 16", 16, 0x7fc00000u, false, 90, true},
        {"curve handle 3 read as a denormal", 11, 3u, true, 90, true},
        {"curve handle 0", 11, 0u, true, 90, false},
        {"type 4 never rotates", 4, 0x3f800000u, false, 90, false},
        {"type 5 never rotates", 5, 0x3f800000u, false, 90, false},
    };
    // Turned by -90 degrees about (0.5, 0.5): (s, t) -> (t, 1 - s).
    const float turned[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Handle mh;
        Material *m = add_material(&w, c.type, 1, 1, 1, 1, &mh);
        // The curve handle and the float share the same four bytes, so writing the handle member
        // is how an exact bit pattern such as 0x7fc00000 gets stored.
        m->value[4].curve = c.bits;
        if (c.dynamic)
            m->dynamic_mask[0] = 0x08;
        // Of the types in this table, 5 and 12 are the lit ones, whose texture sits in entry 1.
        int entry = c.type == 5 || c.type == 12 ? 1 : 0;
        m->texture[entry] = c.type <= 5 ? add_proctex(&w, 1, 2, 3)
                                        : add_bitmap(&w, 4, 4, 1, 2, 3, 255);
        apply(mh, 0, c.roty);
        // Worked example for a camera angle of 90: the point (1, 0) moves to (0, 0), while the
        // centre (0.5, 0.5) stays put. Rotating about the centre needs the translation in elements
        // 12 to 14; a plain rotation would swing the picture around the texture's corner.
        EXPECT_TRUE(texture_matrix_is(c.rotated ? turned : kIdentity));
    }

    // Rotation on, camera not turned: identity.
    Handle mh;
    Material *m = add_material(&w, 11, 1, 1, 1, 1, &mh);
    m->value[4].value = 1.0f;
    m->texture[0] = add_bitmap(&w, 4, 4, 1, 2, 3, 255);
    apply(mh, 0, 0.0f);
    EXPECT_TRUE(texture_matrix_is(kIdentity));
}

TEST_F(MaterialTest, TwoBitmapsMultiplyOnTwoUnits)
{
    Handle b0 = add_bitmap(&w, 4, 4, 255, 128, 64, 255);
    Handle b1 = add_bitmap(&w, 4, 4, 128, 255, 255, 255);
    Handle multi;
    // With black as the material colour, any modulation by it would make the result black.
    Material *m = add_material(&w, 8, 0, 0, 0, 1, &multi); // colour does not reach it
    m->texture[0] = b0;
    m->texture[1] = b1;
    Handle single;
    m = add_material(&w, 7, 1, 1, 1, 1, &single);
    m->texture[0] = b0;
    Handle fallback;
    m = add_material(&w, 7, 0, 1, 0, 1, &fallback);
    m->texture[0] = 0;
    Handle half;
    // Its green colour matches that of the fallback material, so one expected pixel serves both in
    // the last loop.
    m = add_material(&w, 8, 0, 1, 0, 1, &half);
    m->texture[0] = b0;
    m->texture[1] = 4000; // names no bitmap

    clear(0, 0, 0);
    apply(multi);
    draw(quad);
    // Product of the bitmaps per channel: 255 * 128 / 255 = 128, 128 * 255 / 255 = 128 and 64 *
    // 255 / 255 = 64.
    EXPECT_TRUE(near_colour(read_pixel(kSize / 2, kSize / 2), 128, 128, 64, 2));
    // Type 8 finishes with unit 1 selected, unlike the one-unit types. The queries that follow
    // depend on this: they read unit 1 until the test switches to unit 0.
    EXPECT_EQ(GL_TEXTURE1_ARB, get_int(GL_ACTIVE_TEXTURE_ARB));
    EXPECT_EQ(GL_TEXTURE1_ARB, get_int(GL_CLIENT_ACTIVE_TEXTURE_ARB));
    void *pointer = nullptr;
    glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
    EXPECT_EQ((void *)quad->uv2, pointer);
    // Unit 1 multiplies its own texture by the result of unit 0, which is passed on as
    // GL_PREVIOUS.
    EXPECT_EQ(GL_PREVIOUS, tex_env(GL_SOURCE0_RGB));
    EXPECT_EQ(GL_MODULATE, tex_env(GL_COMBINE_RGB));
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
    EXPECT_EQ((void *)quad->uv1, pointer);
    // Unit 0 replaces instead of modulating, which is what keeps the material colour out of the
    // product.
    EXPECT_EQ(GL_REPLACE, tex_env(GL_COMBINE_RGB));
    EXPECT_EQ(GL_REPEAT, bound_wrap(GL_TEXTURE_WRAP_S));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));

    // A one-bitmap type afterwards: unit 0 alone.
    glActiveTextureARB(GL_TEXTURE1_ARB);
    // The queries above moved the selection to unit 0. Going back to unit 1 restores what the
    // two-unit material leaves, so the next apply has to select unit 0 itself.
    glClientActiveTextureARB(GL_TEXTURE1_ARB);
    clear(0, 0, 0);
    apply(single);
    draw(quad);
    // The first bitmap alone. Had unit 1 stayed on, red would have come out as 128.
    EXPECT_TRUE(near_colour(read_pixel(kSize / 2, kSize / 2), 255, 128, 64, 2));
    EXPECT_EQ(GL_TEXTURE0_ARB, get_int(GL_ACTIVE_TEXTURE_ARB));
    glActiveTextureARB(GL_TEXTURE1_ARB);
    glClientActiveTextureARB(GL_TEXTURE1_ARB);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));

    // The no-texture fallback right after the two-unit type, and a two-unit
    // material whose second bitmap is missing: both units go off.
    const Handle after[] = {fallback, half};
    for (Handle h : after) {
        SCOPED_TRACE(h);
        // Switches both units on again before each material under test, so finding them off
        // afterwards is the work of the second apply.
        apply(multi);
        clear(0, 0, 0);
        apply(h);
        draw(quad);
        // Plain green at full strength means neither bitmap took part, although the first one of
        // the half-complete material exists.
        EXPECT_TRUE(near_colour(read_pixel(kSize / 2, kSize / 2), 0, 255, 0, 2));
        for (int unit = 0; unit < 2; unit++) {
            glActiveTextureARB(GL_TEXTURE0_ARB + unit);
            glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << unit;
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << unit;
        }
    }
}

TEST_F(MaterialTest, TwoUnitsTakeBothCoordinateSetsFromBuffers)
{
    Handle mh;
    Material *m = add_material(&w, 8, 1, 1, 1, 1, &mh);
    m->texture[0] = add_bitmap(&w, 4, 4, 1, 1, 1, 255);
    m->texture[1] = add_bitmap(&w, 4, 4, 1, 1, 1, 255);
    GLuint uv[2];
    glGenBuffersARB(2, uv);
    current_texcoords1_vbo = uv[0];
    current_texcoords2_vbo = uv[1];
    // Buffers are used for both sets here. Nothing is drawn, so the empty buffers do no harm.
    apply(mh, 0, 0, 1);
    // Read without selecting a unit, because type 8 leaves client unit 1 active.
    EXPECT_EQ((GLint)uv[1], get_int(GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING));
    // The coordinate array is client state, so moving the client selector is enough to look at
    // unit 0.
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    EXPECT_EQ((GLint)uv[0], get_int(GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING));
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glDeleteBuffersARB(2, uv);
}

TEST_F(MaterialTest, UntexturedTypesSwitchBothUnitsAndTheirArraysOff)
{
    Handle b0 = add_bitmap(&w, 4, 4, 255, 255, 255, 255);
    Handle multi;
    Material *m = add_material(&w, 8, 1, 1, 1, 1, &multi);
    m->texture[0] = b0;
    m->texture[1] = b0;
    // For type 1 no light is assigned, so it draws its plain colour like the other two and the
    // same blue can be expected from all three.
    for (uint32_t type : {0u, 1u, 19u}) {
        SCOPED_TRACE(type);
        Handle mh;
        add_material(&w, type, 0, 0, 1, 1, &mh);
        apply(multi);
        apply(mh);
        EXPECT_EQ(GL_TEXTURE0_ARB, get_int(GL_ACTIVE_TEXTURE_ARB));
        EXPECT_EQ(GL_TEXTURE0_ARB, get_int(GL_CLIENT_ACTIVE_TEXTURE_ARB));
        // Ends on unit 0, so the draw below and the next round start with the usual selection.
        for (int unit = 1; unit >= 0; unit--) {
            glActiveTextureARB(GL_TEXTURE0_ARB + unit);
            glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << unit;
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << unit;
        }
        clear(0, 0, 0);
        draw(quad);
        EXPECT_TRUE(near_colour(read_pixel(kSize / 2, kSize / 2), 0, 0, 255, 2));
    }
}

TEST_F(MaterialTest, MissingTextureRecordsGiveTheNoTextureFallback)
{
    Handle lh;
    Light *light = (Light *)world_add(w.lights, &lh);
    // Zeroing the record also clears its curve masks, so the light is read as plain values and no
    // curve is looked up.
    memset(light, 0, sizeof *light);
    Handle bitmap = add_bitmap(&w, 4, 4, 255, 255, 255, 255);
    // Entry 0 holds a light for type 9, so that row has a working light but no texture: lighting
    // must stay on while texturing goes off. In the last row the second bitmap exists, yet one
    // missing bitmap is enough to drop both units.
    const struct {
        const char *name;
        uint32_t type;
        Handle entry0, entry1, effect;
        bool lit;
    } cases[] = {
        {"bitmap entry 0", 7, 0, 0, 0, false},
        {"bitmap naming no record", 10, 999, 0, 0, false},
        {"procedural naming no record", 2, 999, 0, 0, false},
        {"sphere map naming no record", 11, 4096, 0, 0, false},
        {"2D effect entry 0", 6, 0, 0, 0, false},
        {"2D effect naming no record", 6, 0, 0, 77, false},
        {"light set, then the fallback", 9, lh, 0, 0, true},
        {"two units, first missing", 8, 0, bitmap, 0, false},
    };
    Handle textured;
    add_material(&w, 7, 1, 1, 1, 1, &textured)->texture[0] = bitmap;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Handle mh;
        Material *m = add_material(&w, c.type, 0, 1, 0, 1, &mh);
        m->texture[0] = c.entry0;
        m->texture[1] = c.entry1;
        m->effect2d[0] = c.effect;
        // Starts each row from a textured state, so the disabled unit and array must come from the
        // material under test.
        apply(textured);
        clear(0, 0, 0);
        apply(mh);
        draw(quad);
        // The lit row is left out of the pixel check because its colour depends on the light as
        // well as on the material.
        if (!c.lit) { // the plain colour, untextured
            EXPECT_TRUE(near_colour(read_pixel(kSize / 2, kSize / 2), 0, 255, 0, 2));
        }
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
        EXPECT_EQ(c.lit, glIsEnabled(GL_LIGHTING) == GL_TRUE);
        EXPECT_EQ(GL_TEXTURE0_ARB, get_int(GL_ACTIVE_TEXTURE_ARB));
        // The lit row leaves lighting enabled; this returns to the state that SetUp chose.
        glDisable(GL_LIGHTING);
    }
}

// ---------------------------------------------------------------------------
// Light 1

TEST_F(MaterialTest, LightTypesFeedLightOneFromTheLightRecord)
{
    Handle lh;
    Light *light = (Light *)world_add(w.lights, &lh);
    light->ambient[0].value = 0.2f;
    light->ambient[1].value = 0.3f;
    light->ambient[2].value = 0.4f;
    light->diffuse[0].value = 0.5f;
    light->diffuse[1].value = 0.6f;
    light->diffuse[2].value = 0.7f;
    light->position[0].value = 1.0f;
    // Stored as a curve handle, which is only looked up when the matching mask bit is set. The
    // constant 7 should then appear as y in GL's light position.
    light->position[1].curve = add_constant(&w, 7.0f);
    light->position[2].value = 3.0f;
    light->position_mask = 0x40; // only y is a curve
    light->colour_mask = 0;

    Handle ch;
    Light *coloured = (Light *)world_add(w.lights, &ch);
    *coloured = *light;
    // The copy brought along a curve handle for y. Clearing the mask and storing 2.0 turns it back
    // into a plain value.
    coloured->position_mask = 0;
    coloured->position[1].value = 2.0f;
    coloured->ambient[1].curve = add_constant(&w, 0.9f);
    coloured->diffuse[2].curve = add_constant(&w, 0.1f);
    // One mask covers both colours, counted down from 0x80: ambient red, green and blue are 0x80,
    // 0x40 and 0x20, diffuse ones 0x10, 0x08 and 0x04.
    coloured->colour_mask = 0x40 | 0x04; // ambient green, diffuse blue

    Handle proc = add_proctex(&w, 1, 2, 3);
    Handle bitmap = add_bitmap(&w, 4, 4, 1, 2, 3, 255);
    const struct {
        const char *name;
        uint32_t type;
        Handle light;
        float shift_x; // modelview translation: the position is in world space
        bool lit;
        float position[4];
        float ambient[3];
        float diffuse[3];
        Handle texture; // bound afterwards, from entry 1
    } cases[] = {
        {"colour + light", 1, lh, 0, true, {1, 7, 3, 1}, {0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f}, 0},
        {"under a camera", 1, lh, 10, true, {11, 7, 3, 1}, {0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f}, 0},
        {"colour curves", 1, ch, 0, true, {1, 2, 3, 1}, {0.2f, 0.9f, 0.4f}, {0.5f, 0.6f, 0.1f}, 0},
        {"procedural + light", 3, lh, 0, true, {1, 7, 3, 1}, {0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f}, proc},
        {"procedural env + light", 5, lh, 0, true, {1, 7, 3, 1}, {0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f}, proc},
        {"bitmap + light", 9, lh, 0, true, {1, 7, 3, 1}, {0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f}, bitmap},
        {"bitmap env + light", 12, lh, 0, true, {1, 7, 3, 1}, {0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f}, bitmap},
        {"no light, texture still from entry 1", 3, 0, 0, false, {0}, {0}, {0}, proc},
        {"light handle naming no light", 9, 321, 0, false, {0}, {0}, {0}, bitmap},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Handle mh;
        Material *m = add_material(&w, c.type, 1, 1, 1, 1, &mh);
        m->texture[0] = c.light;
        m->texture[1] = c.texture;
        glLoadIdentity();
        // GL multiplies a light position by the modelview matrix when it is set and returns the
        // transformed value. With a shift of 10, the stored x of 1 therefore reads back as 11.
        glTranslatef(c.shift_x, 0, 0);
        // Lighting starts on, so rows without a light only pass if apply switches it off.
        glEnable(GL_LIGHTING);
        apply(mh);
        // Resetting the matrix does not disturb the checks, as GL stored the position already
        // transformed during apply.
        glLoadIdentity();
        EXPECT_EQ(c.lit, glIsEnabled(GL_LIGHTING) == GL_TRUE);
        if (c.lit) {
            EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
            float v[4];
            glGetLightfv(GL_LIGHT1, GL_POSITION, v);
            for (int k = 0; k < 4; k++)
                EXPECT_FLOAT_EQ(c.position[k], v[k]) << k;
            glGetLightfv(GL_LIGHT1, GL_AMBIENT, v);
            for (int k = 0; k < 3; k++)
                EXPECT_FLOAT_EQ(c.ambient[k], v[k]) << k;
            // The record holds three components per colour, so the fourth must be filled in as 1.
            EXPECT_FLOAT_EQ(1.0f, v[3]);
            glGetLightfv(GL_LIGHT1, GL_DIFFUSE, v);
            for (int k = 0; k < 3; k++)
                EXPECT_FLOAT_EQ(c.diffuse[k], v[k]) << k;
            EXPECT_FLOAT_EQ(1.0f, v[3]);
        }
        if (c.texture) {
            // In this table types 3 and 5 use procedural textures; the others with a texture use
            // bitmaps. A handle must be looked up in its own pool, since the same number can name
            // a record in both.
            GLuint name = c.type == 3 || c.type == 5
                              ? ((ProceduralTexture *)pool_get(c.texture, w.proctex))->gl_texture
                              : ((BitmapTexture *)pool_get(c.texture, w.bitmaps))->gl_texture;
            EXPECT_EQ((GLint)name, get_int(GL_TEXTURE_BINDING_2D));
            EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        }
    }

    // Other types switch lighting as a whole; light 1 itself stays on.
    Handle plain;
    add_material(&w, 0, 1, 1, 1, 1, &plain);
    apply(plain);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
}

TEST_F(MaterialTest, LitQuadIsShadedByLightOne)
{
    Handle lh;
    Light *light = (Light *)world_add(w.lights, &lh);
    for (int k = 0; k < 3; k++) {
        light->ambient[k].value = 0.0f;
        light->diffuse[k].value = 1.0f;
    }
    light->position[0].value = 0.0f;
    light->position[1].value = 0.0f;
    light->position[2].value = 1.0f; // a point light above the quad's first corner
    Handle mh;
    Material *m = add_material(&w, 1, 1, 0, 0, 1, &mh);
    m->texture[0] = lh;
    glEnableClientState(GL_NORMAL_ARRAY);
    // The normals come from client memory, and the array is only needed for lit drawing, so it is
    // switched off again after the draw.
    glNormalPointer(GL_FLOAT, 0, quad->normals);
    float no_ambient[4] = {0, 0, 0, 1};
    // GL adds a global ambient of 0.2 by default, which would brighten both corners and spoil the
    // expected ratio.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, no_ambient);
    clear(0, 0, 0);
    apply(mh);
    draw(quad);
    glDisableClientState(GL_NORMAL_ARRAY);
    // Per-vertex: full light under the light, 1/sqrt(3) at the far corner
    // (a directional light would light both alike).
    Rgba near_corner = read_pixel(0, kSize - 1);
    // The light stands at height 1 above one corner, and the opposite corner is one unit away
    // along both x and y. The direction there is (-1, -1, 1) with length sqrt(3), so the cosine to
    // the upright normal is 0.577 and 255 * 0.577 = 147.
    Rgba far_corner = read_pixel(kSize - 1, 0);
    EXPECT_GT(near_corner.r, 245);
    EXPECT_NEAR(147, far_corner.r, 6);
    EXPECT_EQ(0, near_corner.g);
    // Without the light record lighting is off: the plain colour.
    m->texture[0] = 0;
    clear(0, 0, 0);
    apply(mh);
    draw(quad);
    // Any pixel would do now: without lighting the quad has one flat colour, while the lit quad
    // varied between corners.
    EXPECT_TRUE(near_colour(read_pixel(2, 2), 255, 0, 0, 1));
}

// ---------------------------------------------------------------------------
// 2D effect textures

TEST_F(MaterialTest, EffectTextureIsRefreshedOnlyWhenTheTimeChanges)
{
    build_cos_table();
    Handle mh;
    Effect2DTexture *e = add_test_effect(&w, &mh);
    uint8_t marker[8 * 8 * 3];
    // A value that none of the times used below would produce, so a texel of 200 shows that the
    // frame was not redrawn.
    memset(marker, 200, sizeof marker);
    glBindTexture(GL_TEXTURE_2D, e->gl_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, marker);
    // The default minifying filter expects mipmaps, and without them the texture would count as
    // incomplete. Nearest filtering needs only the single level uploaded above.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    Handle none;
    Material *m = add_material(&w, 6, 1, 1, 1, 1, &none);
    m->effect2d[0] = 0;

    // The rows run in order and build on one another, since the effect remembers its last update
    // time. At 65535 the time already matches, so the marker stays. Times 30 and 40 differ from
    // the stored one, so each renders a frame whose first texel equals the time. A repeat of 40
    // keeps the 99 written by hand, and the material without an effect changes neither texel nor
    // time.
    const struct {
        const char *name;
        Handle material;
        uint32_t time;
        bool mark_before;  // overwrite texel (0, 0) with 99 first
        int first_texel;   // red of texel (0, 0) afterwards
        uint32_t last_update;
    } steps[] = {
        {"the load-time frame at 65535", mh, 0xffff, false, 200, 0xffff},
        {"a new time renders", mh, 30, false, 30, 30},
        {"a second object at another time", mh, 40, false, 40, 40},
        {"the same time again keeps the frame", mh, 40, true, 99, 40},
        {"no effect handle: no update", none, 50, false, 99, 40},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        if (s.mark_before) {
            glBindTexture(GL_TEXTURE_2D, e->gl_texture);
            uint8_t texel[3] = {99, 99, 99};
            // Changes one texel behind the effect's back; a redraw at time 40 would overwrite the
            // 99 with 40.
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, texel);
        }
        apply(s.material, s.time);
        EXPECT_EQ(s.first_texel, first_texel(e));
        EXPECT_EQ(s.last_update, e->last_update_time);
    }
    // The modulate combiner and the repeat wrap on the effect texture.
    apply(mh, 40);
    EXPECT_EQ(GL_COMBINE, tex_env(GL_TEXTURE_ENV_MODE));
    // The last row used the material without an effect, so the effect's own material is applied
    // once more before its binding and wrap are checked.
    EXPECT_EQ((GLint)e->gl_texture, get_int(GL_TEXTURE_BINDING_2D));
    EXPECT_EQ(GL_REPEAT, bound_wrap(GL_TEXTURE_WRAP_S));
}

} // namespace
