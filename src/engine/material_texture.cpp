/* Texture-unit set-ups of the material types: which texture is bound on which
 * unit, where its coordinates come from, the texture environment, the wrap
 * mode and the texture matrix. State a type does not set is left as the
 * previous material left it. */
#include <GL/glew.h>
#include <string.h>

#include "engine.h"
#include "material_texture.h"

enum SetupKind {
    SETUP_UV,        /* UV tail, optional combiner */
    SETUP_SPHERE,    /* sphere-map tail */
    SETUP_EFFECT2D,  /* 2D effect update, modulate combiner, UV tail */
    SETUP_TWO_UNITS  /* two bitmaps multiplied */
};

enum Combiner { COMBINER_NONE, COMBINER_MODULATE, COMBINER_TEXTURE_ALPHA };
enum Source { FROM_PROCTEX, FROM_BITMAP, FROM_EFFECT2D };
enum Rotation { ROTATE_NEVER, ROTATE_FROM_VALUE4 };

typedef struct TextureSetup {
    uint8_t kind;
    uint8_t source;
    uint8_t entry; /* texture entry that names the record */
    uint8_t combiner;
    GLenum wrap;
    uint8_t rotation;
} TextureSetup;

/* Indexed by material type; types 0, 1 and 19 draw untextured and never
 * reach this table. */
static const TextureSetup setups[MATERIAL_TYPE_COUNT] = {
    /* 0 */ {SETUP_UV, FROM_PROCTEX, 0, COMBINER_NONE, GL_REPEAT, ROTATE_NEVER},
    /* 1 */ {SETUP_UV, FROM_PROCTEX, 0, COMBINER_NONE, GL_REPEAT, ROTATE_NEVER},
    /* 2 */ {SETUP_UV, FROM_PROCTEX, 0, COMBINER_NONE, GL_REPEAT, ROTATE_NEVER},
    /* 3 */ {SETUP_UV, FROM_PROCTEX, 1, COMBINER_NONE, GL_REPEAT, ROTATE_NEVER},
    /* 4 */ {SETUP_SPHERE, FROM_PROCTEX, 0, COMBINER_NONE, 0, ROTATE_NEVER},
    /* 5 */ {SETUP_SPHERE, FROM_PROCTEX, 1, COMBINER_NONE, 0, ROTATE_NEVER},
    /* 6 */ {SETUP_EFFECT2D, FROM_EFFECT2D, 0, COMBINER_MODULATE, GL_REPEAT, ROTATE_NEVER},
    /* 7 */ {SETUP_UV, FROM_BITMAP, 0, COMBINER_MODULATE, GL_REPEAT, ROTATE_NEVER},
    /* 8 */ {SETUP_TWO_UNITS, FROM_BITMAP, 0, COMBINER_NONE, GL_REPEAT, ROTATE_NEVER},
    /* 9 */ {SETUP_UV, FROM_BITMAP, 1, COMBINER_MODULATE, GL_REPEAT, ROTATE_NEVER},
    /* 10 */ {SETUP_UV, FROM_BITMAP, 0, COMBINER_MODULATE, GL_CLAMP_TO_EDGE, ROTATE_NEVER},
    /* 11 */ {SETUP_SPHERE, FROM_BITMAP, 0, COMBINER_NONE, 0, ROTATE_FROM_VALUE4},
    /* 12 */ {SETUP_SPHERE, FROM_BITMAP, 1, COMBINER_NONE, 0, ROTATE_FROM_VALUE4},
    /* 13 */ {SETUP_UV, FROM_BITMAP, 0, COMBINER_MODULATE, GL_CLAMP_TO_EDGE, ROTATE_NEVER},
    /* 14 */ {SETUP_UV, FROM_BITMAP, 0, COMBINER_MODULATE, GL_CLAMP_TO_EDGE, ROTATE_NEVER},
    /* 15 */ {SETUP_UV, FROM_BITMAP, 0, COMBINER_TEXTURE_ALPHA, GL_CLAMP_TO_EDGE, ROTATE_NEVER},
    /* 16 */ {SETUP_SPHERE, FROM_BITMAP, 0, COMBINER_NONE, 0, ROTATE_FROM_VALUE4},
    /* 17 */ {SETUP_UV, FROM_BITMAP, 0, COMBINER_TEXTURE_ALPHA, GL_CLAMP_TO_EDGE, ROTATE_NEVER},
    /* 18 */ {SETUP_UV, FROM_PROCTEX, 0, COMBINER_MODULATE, GL_CLAMP_TO_EDGE, ROTATE_NEVER},
    /* 19 */ {SETUP_UV, FROM_PROCTEX, 0, COMBINER_NONE, GL_REPEAT, ROTATE_NEVER},
};

/* The eleven environment values of the two combiners, in call order. */
static const GLenum combiner_names[11] = {
    GL_TEXTURE_ENV_MODE, GL_COMBINE_RGB, GL_SOURCE0_RGB, GL_OPERAND0_RGB, GL_SOURCE1_RGB,
    GL_OPERAND1_RGB, GL_COMBINE_ALPHA, GL_SOURCE0_ALPHA, GL_OPERAND0_ALPHA, GL_SOURCE1_ALPHA,
    GL_OPERAND1_ALPHA};
static const GLenum modulate_values[11] = {
    GL_COMBINE, GL_MODULATE, GL_PRIMARY_COLOR, GL_SRC_COLOR, GL_TEXTURE, GL_SRC_COLOR,
    GL_MODULATE, GL_PRIMARY_COLOR, GL_SRC_ALPHA, GL_TEXTURE, GL_SRC_ALPHA};
static const GLenum texture_alpha_values[11] = {
    GL_COMBINE, GL_MODULATE, GL_PRIMARY_COLOR, GL_SRC_COLOR, GL_TEXTURE, GL_SRC_COLOR,
    GL_MODULATE, GL_TEXTURE, GL_SRC_ALPHA, GL_TEXTURE, GL_SRC_ALPHA};

static void select_unit(GLenum unit)
{
    glActiveTextureARB(unit);
    glClientActiveTextureARB(unit);
}

/* Unit 1 off and unit 0 selected. Unit 1's coordinate array goes off with
 * its texturing: it may still point at an earlier mesh's coordinates, which
 * a draw would read past their end. */
static void unit_reset(void)
{
    select_unit(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    select_unit(GL_TEXTURE0_ARB);
}

void material_untextured(void)
{
    unit_reset();
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

static void apply_combiner(const GLenum *values)
{
    for (int k = 0; k < 11; k++)
        glTexEnvi(GL_TEXTURE_ENV, combiner_names[k], (GLint)values[k]);
}

/* Coordinate set 1 or 2 of the mesh being drawn on the client-active unit. */
static void texcoords_step(int set, uint8_t use_vbo)
{
    if (use_vbo == 1) {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB,
                        set == 1 ? current_texcoords1_vbo : current_texcoords2_vbo);
        glTexCoordPointer(2, GL_FLOAT, 0, (const GLvoid *)0);
    } else {
        glTexCoordPointer(2, GL_FLOAT, 0, set == 1 ? current_texcoords1 : current_texcoords2);
    }
}

static void set_wrap(GLenum wrap)
{
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLfloat)wrap);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLfloat)wrap);
}

static void uv_tail(GLuint texture, GLenum wrap, uint8_t use_vbo)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    set_wrap(wrap);
    texcoords_step(1, use_vbo);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

static void sphere_map_tail(GLuint texture, int rotate, float camera_roty, uint8_t use_vbo)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    texcoords_step(1, use_vbo);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    if (rotate) {
        glTranslatef(0.5f, 0.5f, 0.0f);
        glRotatef(-camera_roty, 0.0f, 0.0f, 1.0f);
        glTranslatef(-0.5f, -0.5f, 0.0f);
    }
    glMatrixMode(GL_MODELVIEW);
}

static void two_unit_setup(const BitmapTexture *b0, const BitmapTexture *b1, uint8_t use_vbo)
{
    select_unit(GL_TEXTURE0_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindTexture(GL_TEXTURE_2D, b0->gl_texture);
    set_wrap(GL_REPEAT);
    texcoords_step(1, use_vbo);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);

    select_unit(GL_TEXTURE1_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindTexture(GL_TEXTURE_2D, b1->gl_texture);
    set_wrap(GL_REPEAT);
    texcoords_step(2, use_vbo);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glEnable(GL_TEXTURE_2D);
}

/* Rotation switch: value 4's bytes as a float, whatever its dynamic bit
 * says; only +0.0 and -0.0 turn it off. */
static int rotation_on(const Material *material)
{
    float v;
    memcpy(&v, &material->value[4], sizeof v);
    return v != 0.0f;
}

void material_setup_textures(const Material *material, const ResourcePool *proctex,
                             const ResourcePool *curves, const ResourcePool *effects2d,
                             const ResourcePool *bitmaps, uint32_t time, float camera_roty,
                             uint8_t use_vbo, uint8_t use_pbo)
{
    const TextureSetup *s = &setups[material->type];

    if (s->kind == SETUP_TWO_UNITS) {
        const BitmapTexture *b0 = (const BitmapTexture *)pool_get(material->texture[0], bitmaps);
        const BitmapTexture *b1 = (const BitmapTexture *)pool_get(material->texture[1], bitmaps);
        if (!b0 || !b1) {
            material_untextured();
            return;
        }
        two_unit_setup(b0, b1, use_vbo);
        return;
    }

    GLuint texture;
    if (s->kind == SETUP_EFFECT2D) {
        Handle h = material->effect2d[0];
        Effect2DTexture *e = (Effect2DTexture *)pool_get(h, effects2d);
        if (!e) {
            material_untextured();
            return;
        }
        /* Past the frame's effect pixels the texture keeps its last image,
         * and its time stays, so a later frame brings it up to date. */
        if (e->last_update_time != time &&
            frame_budget_take_effect_pixels(current_frame_budget, e->width, e->height)) {
            update_effect2d_texture(h, effects2d, curves, time, use_pbo);
            e->last_update_time = time;
        }
        texture = e->gl_texture;
    } else {
        /* Entry 0 and a handle that names no record both give the fallback. */
        const void *record = pool_get(material->texture[s->entry],
                                      s->source == FROM_PROCTEX ? proctex : bitmaps);
        if (!record) {
            material_untextured();
            return;
        }
        texture = s->source == FROM_PROCTEX ? ((const ProceduralTexture *)record)->gl_texture
                                            : ((const BitmapTexture *)record)->gl_texture;
    }

    unit_reset();
    if (s->combiner == COMBINER_MODULATE)
        apply_combiner(modulate_values);
    else if (s->combiner == COMBINER_TEXTURE_ALPHA)
        apply_combiner(texture_alpha_values);

    if (s->kind == SETUP_SPHERE)
        sphere_map_tail(texture, s->rotation == ROTATE_FROM_VALUE4 && rotation_on(material),
                        camera_roty, use_vbo);
    else
        uv_tail(texture, s->wrap, use_vbo);
}

void material_repoint_texcoords(uint8_t use_vbo)
{
    GLint client_unit = GL_TEXTURE0_ARB;
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &client_unit);
    glClientActiveTextureARB(GL_TEXTURE1_ARB);
    texcoords_step(2, use_vbo);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    texcoords_step(1, use_vbo);
    glClientActiveTextureARB((GLenum)client_unit);
}
