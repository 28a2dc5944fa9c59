/* GL utilities against a real OpenGL context (run under Xvfb): mipmap levels
 * read back from the texture, the unpack alignment, the loaded perspective
 * matrix and points through the modelview matrix. */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "engine.h"
#include "support.h"

namespace {

// The tests share one OpenGL context but each gets its own texture. SetUp leaves it bound to
// GL_TEXTURE_2D, and the helpers query whatever is bound there, so a test that swaps textures must
// bind the new one before calling them. Expected levels come from halve, applied step by step to
// the same pixels.
class GlUtils : public testing::Test {
protected:
    // Runs once for the whole suite, so matrices and other GL state changed by one test are still
    // in force in the next unless that test resets them.
    static void SetUpTestSuite() { support_open_gl(64, 64); }

    void SetUp() override
    {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // read_level sizes its buffer without row padding. With a pack alignment of 4, a 2 x 2 RGB
        // level would take 8 + 6 = 14 bytes and overrun the 12 allocated.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    // GL errors are sticky until read, so this single check catches an error raised by an earlier
    // call in the test.
    void TearDown() override
    {
        glDeleteTextures(1, &texture);
        EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
    }

    /* What the player does for a bitmap: level 0 itself (byte-packed, so that
     * any size goes in), then the chain. */
    void upload(uint32_t w, uint32_t h, const std::vector<uint8_t> &pixels, uint8_t comp)
    {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The legacy internal formats 3 and 4 are component counts, standing for RGB and RGBA. Any
        // comp other than 4 is uploaded as RGB, so pixels must then hold at least w * h * 3 bytes.
        glTexImage2D(GL_TEXTURE_2D, 0, comp == 4 ? 4 : 3, (GLsizei)w, (GLsizei)h, 0,
                     comp == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        // Back to the GL default before the chain is built, so that the alignment tests read
        // afterwards is the one upload_mipmaps left.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        upload_mipmaps(w, h, pixels.data(), comp);
    }

    // A level that was never specified reports width 0, which is how the tests detect the end of
    // the chain.
    static GLint level_width(int level)
    {
        GLint v = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &v);
        return v;
    }
    static GLint level_height(int level)
    {
        GLint v = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &v);
        return v;
    }
    // The size comes from GL's own record of the level, so a wrongly sized level shows up as
    // unequal vectors, and an unspecified one gives an empty vector. comp must be 3 or 4 to match
    // the format requested.
    static std::vector<uint8_t> read_level(int level, uint8_t comp)
    {
        std::vector<uint8_t> out((size_t)level_width(level) * level_height(level) * comp);
        glGetTexImage(GL_TEXTURE_2D, level, comp == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    static GLint unpack_alignment()
    {
        GLint v = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &v);
        return v;
    }

    GLuint texture = 0;
};

/* Box-filter reference: each level from the one before, truncated means. */
static std::vector<uint8_t> halve(const std::vector<uint8_t> &src, uint32_t w, uint32_t h, unsigned comp)
{
    // Integer division drops an odd last row or column, and a side of 1 stays 1: 7 x 5 becomes 3 x
    // 2, then 1 x 1.
    const uint32_t nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
    std::vector<uint8_t> out((size_t)nw * nh * comp);
    auto at = [&](uint32_t x, uint32_t y, unsigned k) { return (unsigned)src[((size_t)y * w + x) * comp + k]; };
    for (uint32_t y = 0; y < nh; y++)
        for (uint32_t x = 0; x < nw; x++)
            for (unsigned k = 0; k < comp; k++) {
                unsigned v;
                // At least one side must be greater than 1. A 1 x 1 source would take the w == 1
                // branch and read a second row that does not exist, so callers stop at 1 x 1.
                if (w > 1 && h > 1)
                    v = (at(2 * x, 2 * y, k) + at(2 * x + 1, 2 * y, k) + at(2 * x, 2 * y + 1, k) +
                         at(2 * x + 1, 2 * y + 1, k)) >> 2;
                else if (w == 1)
                    v = (at(0, 2 * y, k) + at(0, 2 * y + 1, k)) >> 1;
                else
                    v = (at(2 * x, 0, k) + at(2 * x + 1, 0, k)) >> 1;
                // The cast loses nothing: four bytes sum to at most 1020, and 1020 >> 2 is 255.
                out[((size_t)y * nw + x) * comp + k] = (uint8_t)v;
            }
    return out;
}

// The seed makes the image repeatable within one C library, but rand() differs between libraries.
// That is why expected levels are computed from the image and not written out.
static std::vector<uint8_t> random_image(uint32_t w, uint32_t h, unsigned comp, unsigned seed)
{
    std::vector<uint8_t> img((size_t)w * h * comp);
    srand(seed);
    for (auto &b : img)
        b = (uint8_t)rand();
    return img;
}

// With equal pixels truncation has nothing to drop: 4 * 10 >> 2 is 10 again, so a change of colour
// would point to wrong reads, strides or channel order.
TEST_F(GlUtils, UniformImageKeepsItsColourAtEveryLevel)
{
    std::vector<uint8_t> img(4 * 4 * 3);
    for (size_t i = 0; i < img.size(); i += 3) {
        img[i] = 10;
        img[i + 1] = 20;
        img[i + 2] = 30;
    }
    upload(4, 4, img, 3);
    EXPECT_EQ(2, level_width(1));
    EXPECT_EQ(2, level_height(1));
    EXPECT_EQ(1, level_width(2));
    EXPECT_EQ(1, level_height(2));
    // Level 2 is already 1 x 1, so the chain must end there.
    EXPECT_EQ(0, level_width(3));
    EXPECT_EQ(std::vector<uint8_t>({10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30}), read_level(1, 3));
    EXPECT_EQ(std::vector<uint8_t>({10, 20, 30}), read_level(2, 3));
    EXPECT_EQ(4, unpack_alignment());
}

/* Distinct 2 x 2 blocks: the 2 x 2 level's rows are 6 bytes, so they come out
 * right only when that level is uploaded with alignment 2. */
TEST_F(GlUtils, TruncatedMeansOfFourPixels)
{
    std::vector<uint8_t> img = random_image(4, 4, 3, 5);
    /* red of the top-left block: 255, 255, 255, 254 -> 1019 >> 2 = 254 */
    img[0] = 255;
    // Rows are 4 * 3 = 12 bytes, so offsets 0 and 3 are the first two reds of row 0, and 12 and 15
    // those of row 1.
    img[3] = 255;
    img[12] = 255;
    img[15] = 254;
    upload(4, 4, img, 3);
    const std::vector<uint8_t> level1 = halve(img, 4, 4, 3);
    // Checks the reference itself: 1019 / 4 is 254.75, which rounding to nearest would turn into
    // 255.
    EXPECT_EQ(254, level1[0]);
    EXPECT_EQ(level1, read_level(1, 3));
    // Built from level 1 and not from the base image, because truncating at each step can give a
    // lower value than one mean over all sixteen pixels.
    EXPECT_EQ(halve(level1, 2, 2, 3), read_level(2, 3));
    EXPECT_EQ(4, unpack_alignment());
}

/* 2 x 8: one level from 2 x 2 blocks, then two from vertical pairs; the
 * one-pixel-wide levels have 3-byte rows (alignment 1). */
TEST_F(GlUtils, NarrowImageUsesPairsOnceOnePixelWide)
{
    std::vector<uint8_t> img(2 * 8 * 3, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 2; x++) {
            uint8_t *p = &img[(y * 2 + x) * 3];
            // Every value stays within a byte: red reaches at most 7 * 30 + 4 = 214 and blue falls
            // no lower than 250 - 70 - 1 = 179.
            p[0] = (uint8_t)(y * 30 + x * 4);
            p[1] = (uint8_t)(y < 4 ? (y + x) % 2 : 200); /* 0s and 1s (sums of 2: 0), then 200s */
            p[2] = (uint8_t)(250 - y * 10 - x);
        }
    upload(2, 8, img, 3);
    // The closing {0, 0} stands for a level that must not exist.
    const int sizes[][2] = {{2, 8}, {1, 4}, {1, 2}, {1, 1}, {0, 0}};
    for (int level = 0; level < 5; level++) {
        EXPECT_EQ(sizes[level][0], level_width(level)) << level;
        EXPECT_EQ(sizes[level][1], level_height(level)) << level;
    }
    /* level 1: means of rows 2y, 2y+1 over both columns */
    const std::vector<uint8_t> level1 = {17, 0, 244, 77, 0, 224, 137, 200, 204, 197, 200, 184};
    EXPECT_EQ(level1, read_level(1, 3));
    // Vertical pairs of level 1: red (17 + 77) >> 1 = 47 and (137 + 197) >> 1 = 167.
    const std::vector<uint8_t> level2 = {47, 0, 234, 167, 200, 194};
    EXPECT_EQ(level2, read_level(2, 3));
    EXPECT_EQ(std::vector<uint8_t>({107, 100, 214}), read_level(3, 3));
}

TEST_F(GlUtils, ZeroAndOneInAOnePixelWideLevelAverageToZero)
{
    // Two RGB pixels, one above the other. Blue gives 509 >> 1 = 254; rounding up would yield 1,
    // 1, 255.
    const std::vector<uint8_t> img = {0, 1, 255, 1, 0, 254};
    upload(1, 2, img, 3);
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 254}), read_level(1, 3));
}

TEST_F(GlUtils, WideRgbaImageGetsEveryLevel)
{
    const std::vector<uint8_t> img = random_image(256, 64, 4, 9);
    upload(256, 64, img, 4);
    // Entry i describes level i + 1. From 4 x 1 on, the height is used up and the means come from
    // horizontal pairs.
    const int sizes[][2] = {{128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
    std::vector<uint8_t> level = img;
    uint32_t w = 256, h = 64;
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(testing::Message() << "level " << i + 1);
        // halve needs the size of its source, so w and h may only be updated after this call.
        level = halve(level, w, h, 4);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        ASSERT_EQ(sizes[i][0], level_width(i + 1));
        ASSERT_EQ(sizes[i][1], level_height(i + 1));
        EXPECT_EQ(level, read_level(i + 1, 4));
    }
    EXPECT_EQ(0, level_width(9));
    EXPECT_EQ(4, unpack_alignment());
}

TEST_F(GlUtils, PlayerSizeRgbImageGetsEightLevels)
{
    const std::vector<uint8_t> img = random_image(256, 256, 3, 10);
    const std::vector<uint8_t> copy = img;
    upload(256, 256, img, 3);
    std::vector<uint8_t> level = img;
    uint32_t side = 256;
    for (int i = 1; i <= 8; i++) {
        level = halve(level, side, side, 3);
        // No clamp is needed: 256 reaches 1 after exactly eight halvings, when the loop ends.
        side /= 2;
        ASSERT_EQ((GLint)side, level_width(i));
        EXPECT_EQ(level, read_level(i, 3)) << "level " << i;
    }
    EXPECT_EQ(0, level_width(9));
    EXPECT_EQ(copy, img); /* the caller's pixels are only read */
}

/* Sizes that are not powers of two: odd rows and columns are dropped, and
 * levels whose rows do not fill the alignment still come out right. */
TEST_F(GlUtils, OtherSizesDropOddRowsAndColumns)
{
    // 20 x 10 runs 10 x 5, 5 x 2, 2 x 1, 1 x 1, so it meets an odd height, an odd width and a
    // single row in one chain.
    const uint32_t sizes[][2] = {{6, 6}, {20, 10}, {7, 5}, {12, 4}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1]);
        // Each size gets a new texture, since levels left by the previous size would otherwise
        // still be there. The name goes back into the member, so TearDown deletes the last one.
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &texture);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        const std::vector<uint8_t> img = random_image(s[0], s[1], 3, s[0] * 100 + s[1]);
        upload(s[0], s[1], img, 3);
        std::vector<uint8_t> level = img;
        uint32_t w = s[0], h = s[1];
        // Stopping once both sides are 1 also keeps halve within its precondition.
        for (int i = 1; w > 1 || h > 1; i++) {
            level = halve(level, w, h, 3);
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
            ASSERT_EQ((GLint)w, level_width(i)) << "level " << i;
            ASSERT_EQ((GLint)h, level_height(i)) << "level " << i;
            EXPECT_EQ(level, read_level(i, 3)) << "level " << i;
        }
        EXPECT_EQ(4, unpack_alignment());
    }
}

TEST_F(GlUtils, OtherComponentCountsUploadNothingButResetTheAlignment)
{
    for (uint8_t comp : {1, 2, 0, 5}) {
        SCOPED_TRACE(testing::Message() << "components " << (int)comp);
        const std::vector<uint8_t> img(8 * 8 * 4, 77);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, img.data());
        // Set away from 4 so that finding 4 afterwards proves the call reset it even though it
        // uploaded nothing.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        upload_mipmaps(8, 8, img.data(), comp);
        EXPECT_EQ(0, level_width(1));
        EXPECT_EQ(4, unpack_alignment());
    }
}

TEST_F(GlUtils, EmptyImagesUploadNothing)
{
    const std::vector<uint8_t> img(16 * 3, 1);
    // Any value but 4 would do; the check below then shows that the alignment was reset on the
    // early exits too.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    upload_mipmaps(0, 8, img.data(), 3);
    upload_mipmaps(8, 0, img.data(), 3);
    upload_mipmaps(4, 4, nullptr, 3);
    EXPECT_EQ(0, level_width(1));
    EXPECT_EQ(4, unpack_alignment());

    upload(1, 1, std::vector<uint8_t>{1, 2, 3}, 3); /* 1 x 1: no further level */
    // Level 0 being present shows that the upload took place, so the missing level 1 is the result
    // of the 1 x 1 size.
    EXPECT_EQ(1, level_width(0));
    EXPECT_EQ(0, level_width(1));
}

/* ---------------------------------------------------------------- perspective */

static std::vector<float> matrix(GLenum which)
{
    // OpenGL returns sixteen floats in column-major order: elements 0 to 3 are the first column
    // and 12 to 14 the translation. The argument must therefore name a 4 x 4 matrix.
    std::vector<float> m(16);
    glGetFloatv(which, m.data());
    return m;
}

TEST_F(GlUtils, PerspectiveNinetyDegrees)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glTranslatef(5, 6, 7); /* replaced, not multiplied */
    set_perspective(90, 1, 0.1f, 1000);
    const std::vector<float> m = matrix(GL_PROJECTION_MATRIX);
    const float d = 1.0f / (0.1f - 1000.0f);
    // At 90 degrees the scale is 1 / tan(45 degrees) = 1, and with aspect 1 both axes share it.
    EXPECT_FLOAT_EQ(1.0f, m[0]);
    EXPECT_EQ(m[0], m[5]);
    // Compared exactly: a formula that is equal on paper but rounds differently in single
    // precision fails here.
    EXPECT_EQ((0.1f + 1000.0f) * d, m[10]);
    EXPECT_EQ(-1.0f, m[11]);
    EXPECT_EQ(((0.1f + 0.1f) * 1000.0f) * d, m[14]);
    EXPECT_NEAR(-0.2f, m[14], 1e-4f);
    // Zeros at 12 and 13 also show that the earlier translation by 5 and 6 is gone.
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15})
        EXPECT_EQ(0.0f, m[i]) << "element " << i;
    // The context is shared, so the projection goes back to identity and modelview is selected
    // again for later tests.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

TEST_F(GlUtils, PerspectiveLoadsIntoTheSelectedMatrix)
{
    struct Case {
        float fovy, aspect, znear, zfar;
    } cases[] = {{60, 16.0f / 9.0f, 0.1f, 1000}, {45, 1.3333334f, 1, 100}, {120, 1.6f, 0.5f, 50}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "fovy " << c.fovy);
        // Selecting modelview shows that set_perspective writes to the current matrix and does not
        // switch to the projection itself.
        glMatrixMode(GL_MODELVIEW);
        set_perspective(c.fovy, c.aspect, c.znear, c.zfar);
        const std::vector<float> m = matrix(GL_MODELVIEW_MATRIX);
        // Dividing by 360 halves the angle while converting to radians: 60 degrees gives 1 /
        // tan(30 degrees), about 1.732.
        const float f = 1.0f / (float)tan((double)c.fovy * M_PI / 360.0);
        EXPECT_FLOAT_EQ(f, m[5]);
        // Uses the loaded m[5] and not f, so rounding in the tangent drops out and the division
        // can be compared exactly.
        EXPECT_EQ(m[5] / c.aspect, m[0]);
        EXPECT_EQ((c.znear + c.zfar) * (1.0f / (c.znear - c.zfar)), m[10]);
        EXPECT_EQ(-1.0f, m[11]);
        EXPECT_EQ(0.0f, m[15]);
        glLoadIdentity();
    }
}

/* ---------------------------------------------------------------- points */

TEST_F(GlUtils, TransformPoints)
{
    const float points[] = {1, 2, 3, -4, 0.5f, 8, 0, 0, 0};
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glScalef(9, 9, 9); /* only the modelview matrix counts */
    glMatrixMode(GL_MODELVIEW);

    glLoadIdentity();
    // The result is a heap array of packed x, y, z triples that the caller owns and releases with
    // free.
    float *out = transform_points(points, 3);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(0, memcmp(points, out, sizeof points));
    free(out);

    glTranslatef(1, 2, 3);
    out = transform_points(points, 3);
    const float moved[] = {2, 4, 6, -3, 2.5f, 11, 1, 2, 3};
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(moved[i], out[i]) << i;
    free(out);

    /* The fourth row is ignored (no division by w), and each sum runs left
     * to right: 1e8 + 1 - 1e8 + 0.5 is 0.5 in single precision (0 or 1 in
     * other orders). */
    const GLfloat m[16] = {1e8f, 2, 0, 5, 1, 3, 0, 6, -1e8f, 4, 1, 7, 0.5f, 10, 0, 8};
    glLoadMatrixf(m);
    const float one[] = {1, 1, 1};
    out = transform_points(one, 1);
    EXPECT_EQ(0.5f, out[0]);
    // Column-major storage makes the y row 2, 3, 4, 10, which sums to 19. The fourth row gives 26,
    // so a division by w would change all three results.
    EXPECT_EQ(19.0f, out[1]);
    EXPECT_EQ(1.0f, out[2]);
    free(out);

    out = transform_points(points, 0); /* an empty but valid array */
    EXPECT_NE(nullptr, out);
    free(out);
    // The scale by 9 is still in the projection matrix, so both matrices are reset and modelview
    // is left selected.
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

} // namespace
