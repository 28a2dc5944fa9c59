/* Placeholder until this loader's walk is written: the module is never
 * taken as MT2. */
#include "music_walk.h"

int walk_mt2(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
