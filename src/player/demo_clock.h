/* The demo clock, in milliseconds. */
#ifndef VARNOLT_DEMO_CLOCK_H
#define VARNOLT_DEMO_CLOCK_H

#include <stdint.h>

#include <tinyxml.h>

extern uint32_t demo_time_ms;
extern uint32_t timer_start_ticks;

/* Starts the clock before the first frame. Timer mode sets *music_enabled
 * to -1. Returns 0 when the demo cannot go on. */
int start_demo_clock(TiXmlDocument *demo_document, int *music_enabled);

/* Sets demo_time_ms for the next frame. */
void update_demo_clock(void);

#endif
