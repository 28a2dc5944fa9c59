/* Player-wide start-up state, set by main before any document is read and
 * read by the document loader and the frame loop. */
#ifndef VARNOLT_PLAYER_H
#define VARNOLT_PLAYER_H

#include <stdint.h>
#include <stdio.h>

#define PLAYER_VERSION 224

extern uint32_t window_width;
extern uint32_t window_height;
extern float aspect_ratio;
extern uint8_t use_vbo;
extern uint8_t use_pbo;
extern FILE *pack_file;

#endif
