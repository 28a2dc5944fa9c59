/* The engine's draws from the process-wide rand() generator, shared by the
 * maze layers, the Amoba effect and the water drops. */
#include "engine.h"

#include <stdlib.h>

float rand_unit(void)
{
    /* Both sides are rounded to single precision first, so on platforms with
     * a 31-bit RAND_MAX the top 64 raw values all give exactly 1. */
    return (float)rand() / (float)RAND_MAX;
}
