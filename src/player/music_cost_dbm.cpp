/* Placeholder until this loader's walk is written: the module is never
 * taken as DBM. */
#include "music_walk.h"

int walk_dbm(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
