/* Start-up steps of the player between the settings window and the
 * documents: SDL subsystems, the data pack search, buffer-object support. */
#ifndef VARNOLT_STARTUP_H
#define VARNOLT_STARTUP_H

#include <stdint.h>
#include <stdio.h>

extern const uint32_t window_sizes[15][2];
extern const float aspect_ratios[3];

/* SDL_Init of one subsystem; on failure one line and exit status 1. */
void player_sdl_init(uint32_t subsystem);

/* Opens the first entry of the working directory whose name ends in "dpk".
 * Prints "Found %s." and "Starting the demo.", or "Sux... no dpk file." and
 * returns null. A pack that cannot be opened gives one line and null. */
FILE *find_data_pack(void);

/* Decides use_vbo and use_pbo from what the driver offers and prints the
 * matching lines; only argv[1] is looked at, for "-forcepbo". */
void choose_buffer_support(int has_vbo, int has_pbo, int has_gl21, int argc, char **argv);

/* choose_buffer_support with what GLEW found in the current context. */
void detect_buffer_support(int argc, char **argv);

/* The GL state the engine relies on and never sets itself: depth test with
 * less-or-equal, smooth shading, blending, sphere-map generation mode for S
 * and T, colour material for the front ambient and diffuse colours. */
void set_engine_gl_state(void);

#endif
