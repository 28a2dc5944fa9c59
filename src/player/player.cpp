/*
 * Sets the defaults: a 1024 by 768 window, its 4:3 ratio, both buffer flags off and no pack file.
 */
#include "player.h"

uint32_t window_width = 1024;
uint32_t window_height = 768;
float aspect_ratio = 1.3333334f;
uint8_t use_vbo = 0;
uint8_t use_pbo = 0;
FILE *pack_file = 0;
