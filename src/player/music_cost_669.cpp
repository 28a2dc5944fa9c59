/* Placeholder until this loader's walk is written: the module is never
 * taken as 669. */
#include "music_walk.h"

int walk_669(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
