/* Placeholder until this loader's walk is written: the module is never
 * taken as DMF. */
#include "music_walk.h"

int walk_dmf(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
