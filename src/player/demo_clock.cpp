#include "demo_clock.h"

#include <SDL.h>

uint32_t demo_time_ms = 0;
uint32_t timer_start_ticks = 0;

/* Fixed once before the first frame. */
static int clock_follows_music = 0;

void start_timer_clock(void)
{
    clock_follows_music = 0;
    timer_start_ticks = SDL_GetTicks();
}

void start_music_clock(void)
{
    clock_follows_music = 1;
    update_demo_clock();
}

uint32_t demo_clock_music_ms(uint32_t bytes_before, uint32_t stamp, uint32_t now)
{
    if (!((double)stamp > 0.001))
        return 0;
    /* 176.4 bytes per millisecond: 44100 frames x 2 channels x 2 bytes. */
    double position = (double)(float)bytes_before / 176.4;
    double t = ((double)now + position) - (double)stamp;
    /* A clock that stepped back must not turn into a huge time. */
    if (t < 0.0)
        return 0;
    /* Truncated toward zero, low 32 bits kept. */
    return (uint32_t)(uint64_t)t;
}

void update_demo_clock(void)
{
    if (!clock_follows_music) {
        demo_time_ms = SDL_GetTicks() - timer_start_ticks;
        return;
    }
    uint32_t bytes_before, stamp;
    music_read_clock_pair(&bytes_before, &stamp);
    /* The pair first, then the time: now never precedes the stamp. */
    uint32_t now = SDL_GetTicks();
    demo_time_ms = demo_clock_music_ms(bytes_before, stamp, now);
}
