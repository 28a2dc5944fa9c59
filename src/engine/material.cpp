/* Materials: the fixed-function state one scene object is drawn under (depth
 * test, colour, blending, light 1), then the texture set-up of its type.
 * Nothing is reset between objects: state a type does not set stays as the
 * previous material left it. */
#include <GL/glew.h>

#include "engine.h"
#include "material_texture.h"

typedef struct MaterialBlend {
    GLenum equation;
    GLenum source;
    GLenum destination;
} MaterialBlend;

static int is_light_type(uint32_t type)
{
    return type == 1 || type == 3 || type == 5 || type == 9 || type == 12;
}

static int is_untextured_type(uint32_t type)
{
    return type == 0 || type == 1 || type == 19;
}

static MaterialBlend material_blend(uint32_t type)
{
    MaterialBlend b = {GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    if (type == 13 || type == 16 || type == 18) {
        b.source = GL_ONE;
        b.destination = GL_ONE;
    } else if (type == 14) {
        b.equation = GL_FUNC_REVERSE_SUBTRACT;
        b.source = GL_ONE;
        b.destination = GL_ONE;
    }
    return b;
}

/* Light 1 from a light record; lighting goes off when the entry names none. */
static void apply_light(Handle handle, const ResourcePool *lights, const ResourcePool *curves,
                        uint32_t time)
{
    const Light *light = (const Light *)pool_get(handle, lights);
    if (!light) {
        glDisable(GL_LIGHTING);
        return;
    }
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT1);

    GLfloat position[4], ambient[4], diffuse[4];
    for (int k = 0; k < 3; k++)
        position[k] = evaluate_dynamic_value(light->position[k],
                                             light->position_mask & (0x80u >> k), curves, time);
    position[3] = 1.0f; /* a point light at that position */
    glLightfv(GL_LIGHT1, GL_POSITION, position);

    for (int k = 0; k < 3; k++)
        ambient[k] = evaluate_dynamic_value(light->ambient[k], light->colour_mask & (0x80u >> k),
                                            curves, time);
    ambient[3] = 1.0f;
    glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);

    for (int k = 0; k < 3; k++)
        diffuse[k] = evaluate_dynamic_value(light->diffuse[k],
                                            light->colour_mask & (0x10u >> k), curves, time);
    diffuse[3] = 1.0f;
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
}

void apply_material(Handle handle, const ResourcePool *materials, const ResourcePool *lights,
                    const ResourcePool *proctex, const ResourcePool *curves,
                    const ResourcePool *effects2d, const ResourcePool *bitmaps, uint32_t time,
                    float camera_roty, uint8_t use_vbo, uint8_t use_pbo)
{
    const Material *m = (const Material *)pool_get(handle, materials);
    if (!m || m->type >= MATERIAL_TYPE_COUNT) {
        /* The object keeps the previous material's state, but its texture
         * coordinates must be its own mesh's, not the previous object's. */
        material_repoint_texcoords(use_vbo);
        return;
    }
    uint32_t type = m->type;

    if (type >= 17)
        glDisable(GL_DEPTH_TEST);
    else
        glEnable(GL_DEPTH_TEST);

    if (is_untextured_type(type))
        material_untextured();

    if (!is_light_type(type))
        glDisable(GL_LIGHTING);

    GLfloat colour[4];
    for (int k = 0; k < 4; k++)
        colour[k] = evaluate_dynamic_value(m->value[k], m->dynamic_mask[0] & (0x80u >> k),
                                           curves, time);
    glColor4f(colour[0], colour[1], colour[2], colour[3]);

    MaterialBlend blend = material_blend(type);
    glBlendEquation(blend.equation);
    glBlendFunc(blend.source, blend.destination);

    if (is_light_type(type))
        apply_light(m->texture[0], lights, curves, time);

    if (!is_untextured_type(type))
        material_setup_textures(m, proctex, curves, effects2d, bitmaps, time, camera_roty,
                                use_vbo, use_pbo);
}
