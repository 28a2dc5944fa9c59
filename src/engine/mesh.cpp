/* Meshes are plain records; the engine keeps only the texture coordinates of
 * the mesh being drawn, for the material set-ups. */
#include "engine.h"

float *current_texcoords1 = 0;
float *current_texcoords2 = 0;
uint32_t current_texcoords1_vbo = 0;
uint32_t current_texcoords2_vbo = 0;
