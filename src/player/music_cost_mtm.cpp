/* Placeholder until this loader's walk is written: the module is never
 * taken as MTM. */
#include "music_walk.h"

int walk_mtm(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
