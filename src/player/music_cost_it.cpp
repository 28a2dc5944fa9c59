/* Placeholder until this loader's walk is written: the module is never
 * taken as IT. */
#include "music_walk.h"

int walk_it(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
