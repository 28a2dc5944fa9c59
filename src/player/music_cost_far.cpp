/* Placeholder until this loader's walk is written: the module is never
 * taken as FAR. */
#include "music_walk.h"

int walk_far(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
