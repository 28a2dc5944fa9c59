/* The demo clock, in milliseconds: the audio position while music plays,
 * otherwise the time since the clock started. */
#ifndef VARNOLT_DEMO_CLOCK_H
#define VARNOLT_DEMO_CLOCK_H

#include <stdint.h>

#include <tinyxml.h>

#include "music.h"

extern uint32_t demo_time_ms;
extern uint32_t timer_start_ticks;

/* Starts the clock before the first frame: music mode when *music_enabled
 * is 1 and the demo document's music element names a file, otherwise timer
 * mode, which sets *music_enabled to -1. The module is charged to
 * *memory_spent, what the documents have taken of their memory budget.
 * Returns 0 when the demo cannot go on (the music could not be started;
 * one line has said why). */
int start_demo_clock(TiXmlDocument *demo_document, int *music_enabled, uint64_t *memory_spent);

/* Timer mode from now on; demo_time_ms is left as it stands. */
void start_timer_clock(void);

/* Music mode from now on (the device has just been unpaused), and
 * demo_time_ms for the first frame. */
void start_music_clock(void);

/* Sets demo_time_ms for the next frame. */
void update_demo_clock(void);

/* Music-mode time: the audio position at the start of the latest block
 * plus the milliseconds since that block's stamp, truncated; 0 when no
 * callback has run (stamp 0). */
uint32_t demo_clock_music_ms(uint32_t bytes_before, uint32_t stamp, uint32_t now);

#endif
