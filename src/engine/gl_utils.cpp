/* Small OpenGL helpers: the mipmap chain of a bitmap texture, the perspective
 * projection of the layer cameras, and points through the modelview matrix. */
#include "engine.h"
#include "exact_math.h"

#include <GL/glew.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* Builds a level from the one above it by truncated means: 2 x 2 blocks, or
 * pairs once the level above is one pixel wide or high. Odd last rows and
 * columns are dropped. */
static void mipmap_halve(const uint8_t *src, uint32_t src_w, uint32_t src_h,
                         uint8_t *dst, uint32_t dst_w, uint32_t dst_h, unsigned comp)
{
    const size_t src_stride = (size_t)src_w * comp;
    if (src_w > 1 && src_h > 1) {
        for (uint32_t y = 0; y < dst_h; y++) {
            const uint8_t *top = src + (size_t)(2 * y) * src_stride;
            const uint8_t *bottom = top + src_stride;
            for (uint32_t x = 0; x < dst_w; x++, top += 2 * comp, bottom += 2 * comp)
                for (unsigned k = 0; k < comp; k++)
                    *dst++ = (uint8_t)((top[k] + top[comp + k] + bottom[k] + bottom[comp + k]) >> 2);
        }
    } else if (src_w == 1) {
        for (uint32_t y = 0; y < dst_h; y++) {
            const uint8_t *top = src + (size_t)(2 * y) * comp;
            for (unsigned k = 0; k < comp; k++)
                *dst++ = (uint8_t)((top[k] + top[comp + k]) >> 1);
        }
    } else {
        for (uint32_t x = 0; x < dst_w; x++) {
            const uint8_t *left = src + (size_t)(2 * x) * comp;
            for (unsigned k = 0; k < comp; k++)
                *dst++ = (uint8_t)((left[k] + left[comp + k]) >> 1);
        }
    }
}

void upload_mipmaps(uint32_t width, uint32_t height, const uint8_t *pixels, uint8_t components)
{
    if ((components == 3 || components == 4) && pixels && width > 0 && height > 0) {
        const GLenum format = components == 3 ? GL_RGB : GL_RGBA;
        GLint alignment = 4;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);

        const uint8_t *above = pixels;
        uint8_t *owned = NULL; /* level 0 is the caller's; later ones are ours */
        uint32_t above_w = width, above_h = height;
        for (GLint level = 1; above_w > 1 || above_h > 1; level++) {
            const uint32_t w = above_w > 1 ? above_w / 2 : 1;
            const uint32_t h = above_h > 1 ? above_h / 2 : 1;
            uint8_t *next = (uint8_t *)calloc((size_t)w * h, components);
            if (!next) {
                printf("Not enough memory for mipmap level %d of a %ux%u texture\n",
                       (int)level, (unsigned)width, (unsigned)height);
                break;
            }
            mipmap_halve(above, above_w, above_h, next, w, h, components);
            free(owned);
            owned = next;
            above = next;
            above_w = w;
            above_h = h;

            /* Narrow levels have rows shorter than 4 bytes' alignment. Rows of
             * sizes that are not powers of two may not fill the alignment either
             * (and 3 is no alignment OpenGL takes): those are read byte-packed. */
            GLint wanted = alignment;
            if (w <= 3 || h <= 3)
                wanted = (GLint)(w < h ? w : h);
            if (wanted == 3 || ((size_t)w * components) % (size_t)wanted != 0)
                wanted = 1;
            if (wanted != alignment || w <= 3 || h <= 3) {
                glPixelStorei(GL_UNPACK_ALIGNMENT, wanted);
                alignment = wanted;
            }
            glTexImage2D(GL_TEXTURE_2D, level, components, (GLsizei)w, (GLsizei)h, 0, format,
                         GL_UNSIGNED_BYTE, next);
        }
        free(owned);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void set_perspective(float fovy, float aspect, float znear, float zfar)
{
    const float t = math_tanf((float)((double)(fovy / 360.0f) * M_PI));
    const float f = 1.0f / t;
    const float d = 1.0f / (znear - zfar);
    GLfloat m[16] = {0};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (znear + zfar) * d;
    m[11] = -1.0f;
    m[14] = ((znear + znear) * zfar) * d;
    glLoadMatrixf(m);
}

float *transform_points(const float *points, uint32_t count)
{
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);

    if (!points)
        count = 0;
    if ((size_t)count > SIZE_MAX / (3 * sizeof(float))) {
        printf("Too many points to transform: %u\n", (unsigned)count);
        return NULL;
    }
    /* Never a zero-byte request, so an empty result is still a valid array. */
    float *out = (float *)malloc(count ? (size_t)count * 3 * sizeof(float) : sizeof(float));
    if (!out) {
        printf("Not enough memory to transform %u points\n", (unsigned)count);
        return NULL;
    }
    for (uint32_t i = 0; i < count; i++) {
        const float x = points[3 * i], y = points[3 * i + 1], z = points[3 * i + 2];
        out[3 * i] = x * m[0] + y * m[4] + z * m[8] + m[12];
        out[3 * i + 1] = x * m[1] + y * m[5] + z * m[9] + m[13];
        out[3 * i + 2] = x * m[2] + y * m[6] + z * m[10] + m[14];
    }
    return out;
}
