/* Placeholder until this loader's walk is written: the module is never
 * taken as AMS. */
#include "music_walk.h"

int walk_ams(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
