/* Section 6: animated 2D effect textures, their state and their first
 * frame, streamed through a pixel buffer for the demo document when PBOs are
 * in use. */
#include <GL/glew.h>
#include <stdlib.h>
#include <string.h>

#include "document_reader.h"

#define EFFECT_MAX_PARAMS 32
#define EFFECT_TYPE_COUNT 4
#define EFFECT_TYPE_AMOBA 2

static uint32_t effect_size_of(const char *resolution)
{
    if (strcmp(resolution, "64x64") == 0)
        return 64;
    if (strcmp(resolution, "128x128") == 0)
        return 128;
    if (strcmp(resolution, "256x256") == 0)
        return 256;
    return 512;
}

/* Parameter values of the first frame: the curves at time 0, up to the
 * type's count or the first empty cell. */
static int first_frame_params(const DocumentReader *reader, const Effect2DTexture *effect,
                              float *params, const char *where)
{
    memset(params, 0, EFFECT_MAX_PARAMS * sizeof(float));
    /* A type without a row in the name table renders nothing: no values. */
    uint32_t count = effect->type < EFFECT_TYPE_COUNT ? effect2d_types[effect->type].param_count
                                                       : 0;
    for (uint32_t i = 0; i < count && i < EFFECT_MAX_PARAMS && effect->param_curve[i] != 0; i++) {
        Curve *curve = (Curve *)pool_get(effect->param_curve[i], reader->tables->curves);
        if (!curve)
            return reader_fail(reader, "%s: parameter %u names no curve (%u)", where, i + 1,
                               effect->param_curve[i]);
        params[i] = evaluate_curve(curve, 0);
    }
    return 1;
}

static void upload_effect_frame(const Effect2DTexture *effect, const void *pixels)
{
    int rgb = effect->bpp == 24;
    glBindTexture(GL_TEXTURE_2D, effect->gl_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, rgb ? 3 : 1, (GLsizei)effect->width, (GLsizei)effect->height, 0,
                 rgb ? GL_RGB : GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

static int render_first_frame(const DocumentReader *reader, Effect2DTexture *effect,
                              const float *params, const char *where)
{
    uint32_t size = effect->height * effect->width * effect->bpp / 8;
    if (reader->make_pbos) {
        GLuint pbo = 0;
        glGenBuffersARB(1, &pbo);
        effect->pbo = pbo;
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, pbo);
        glBufferDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, size, 0, GL_STREAM_DRAW_ARB);
        uint8_t *mapped = (uint8_t *)glMapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, GL_WRITE_ONLY_ARB);
        if (!mapped) {
            glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
            return reader_fail(reader, "%s: its pixel buffer cannot be mapped", where);
        }
        /* Types that render nothing leave a black frame, not stale memory. */
        memset(mapped, 0, size);
        render_effect2d(effect->type, effect->width, effect->height, effect->bpp, params,
                        effect->state_cell, mapped);
        glUnmapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB);
        upload_effect_frame(effect, 0);
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
        return 1;
    }
    uint8_t *staging = (uint8_t *)calloc(size, 1);
    if (!staging)
        return reader_fail(reader, "%s: out of memory for its first frame", where);
    render_effect2d(effect->type, effect->width, effect->height, effect->bpp, params,
                    effect->state_cell, staging);
    upload_effect_frame(effect, staging);
    free(staging);
    /* Charged with the effect; it lived only until the frame was uploaded. */
    reader_refund(reader, size);
    return 1;
}

static int read_effect2d(const DocumentReader *reader, TiXmlNode *item, uint32_t number)
{
    char where[64];
    snprintf(where, sizeof where, "2D effect texture %u", number);
    const char *name = reader_attribute(reader, item, "name", where);
    int32_t type;
    if (!name || !reader_int_attribute(reader, item, "type", where, &type))
        return 0;
    const char *resolution = reader_attribute(reader, item, "resolution", where);
    const char *bpp = resolution ? reader_attribute(reader, item, "bpp", where) : 0;
    if (!bpp)
        return 0;
    Effect2DTexture *effect =
        (Effect2DTexture *)reader_next_record(reader, reader->tables->effects2d,
                                              "2D effect texture");
    if (!effect)
        return 0;
    /* The name is only a label: a longer one is cut to fit. */
    strncpy(effect->name, name, sizeof effect->name - 1);
    effect->type = (uint32_t)type;
    effect->last_update_time = 0xffff;
    effect->width = effect->height = effect_size_of(resolution);
    effect->bpp = strcmp(bpp, "8") == 0 ? 8 : 24;
    /* What the effect holds for good: the Amoba's state image, the GL's
     * copy and the pixel buffer, or
     * else, until its first frame is uploaded, a staging buffer. The pixel
     * buffer counts twice: each frame gives it new storage while the GL may
     * still be reading the last. */
    uint64_t frame = (uint64_t)effect->width * effect->height * (effect->bpp / 8);
    uint64_t held = reader_gl_texture_bytes(effect->width, effect->height,
                                            effect->bpp == 24 ? 4 : 1, 0) +
                    frame + 2 * READER_GL_OBJECT_BYTES;
    if (effect->type == EFFECT_TYPE_AMOBA)
        held += frame;
    if (reader->make_pbos)
        held += frame;
    if (!reader_charge(reader, held, "%s (%ux%u)", where, effect->width, effect->height))
        return 0;

    uint32_t i = 0;
    for (TiXmlNode *child = item->FirstChild(); reader_is_named(child, "p");
         child = child->NextSibling(), i++) {
        if (i >= EFFECT_MAX_PARAMS)
            return reader_fail(reader, "%s: more than %d parameter curves", where,
                               EFFECT_MAX_PARAMS);
        char p_where[96];
        snprintf(p_where, sizeof p_where, "%s: parameter %u", where, i + 1);
        const char *text = reader_text(reader, child, p_where);
        if (!text)
            return 0;
        effect->param_curve[i] = (uint32_t)reader_int(text);
    }

    effect->state_cell = (void **)calloc(1, sizeof(void *));
    if (!effect->state_cell)
        return reader_fail(reader, "%s: out of memory", where);
    init_effect2d_state(effect->type, effect->width, effect->height, effect->bpp,
                        effect->state_cell);

    float params[EFFECT_MAX_PARAMS];
    if (!first_frame_params(reader, effect, params, where))
        return 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    effect->gl_texture = texture;
    return render_first_frame(reader, effect, params, where);
}

int read_effect2d_section(const DocumentReader *reader, TiXmlNode *section)
{
    return read_pooled_section(reader, section, sizeof(Effect2DTexture), "2D effect texture", &reader->tables->effects2d,
                               read_effect2d);
}
