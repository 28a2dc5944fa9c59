/* Placeholder until this loader's walk is written: the module is never
 * taken as MDL. */
#include "music_walk.h"

int walk_mdl(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
