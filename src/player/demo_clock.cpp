#include "demo_clock.h"

#include <SDL.h>

uint32_t demo_time_ms = 0;
uint32_t timer_start_ticks = 0;

int start_demo_clock(TiXmlDocument *demo_document, int *music_enabled)
{
    (void)demo_document;
    *music_enabled = -1;
    timer_start_ticks = SDL_GetTicks();
    return 1;
}

void update_demo_clock(void)
{
    demo_time_ms = SDL_GetTicks() - timer_start_ticks;
}
