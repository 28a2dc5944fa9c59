/* Placeholder until this loader's walk is written: the module is never
 * taken as PSM. */
#include "music_walk.h"

int walk_psm(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
