/* Placeholder until this loader's walk is written: the module is never
 * taken as MED. */
#include "music_walk.h"

int walk_med(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
