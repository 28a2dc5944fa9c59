/* Placeholder until this loader's walk is written: the module is never
 * taken as DSM. */
#include "music_walk.h"

int walk_dsm(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
