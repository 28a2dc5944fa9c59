/* Placeholder until this loader's walk is written: the module is never
 * taken as PTM. */
#include "music_walk.h"

int walk_ptm(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
