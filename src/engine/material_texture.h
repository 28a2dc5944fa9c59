/* Texture-unit set-ups of the material types, shared by material.cpp and
 * material_texture.cpp only. */
#ifndef VARNOLT_MATERIAL_TEXTURE_H
#define VARNOLT_MATERIAL_TEXTURE_H

#include "engine.h"

/* Both units untextured, their coordinate arrays off, unit 0 selected. */
void material_untextured(void);

/* The texture set-up of a textured type (2 to 18). */
void material_setup_textures(const Material *material, const ResourcePool *proctex,
                             const ResourcePool *curves, const ResourcePool *effects2d,
                             const ResourcePool *bitmaps, uint32_t time, float camera_roty,
                             uint8_t use_vbo, uint8_t use_pbo);

/* Points the coordinate arrays of both units at the mesh being drawn,
 * keeping every other texture state. */
void material_repoint_texcoords(uint8_t use_vbo);

#endif
