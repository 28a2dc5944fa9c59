/* The choice between music and the timer, made once before the first
 * frame. */
#include "demo_clock.h"

#include "document.h"

int start_demo_clock(TiXmlDocument *demo_document, int *music_enabled, uint64_t *memory_spent)
{
    if (*music_enabled == 1) {
        const char *file = read_music_element(demo_document);
        if (file)
            return start_music(file, memory_spent);
    }
    *music_enabled = -1;
    start_timer_clock();
    return 1;
}
