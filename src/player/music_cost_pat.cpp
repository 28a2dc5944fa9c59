/* Placeholder until this loader's walk is written: the module is never
 * taken as PAT. */
#include "music_walk.h"

int walk_pat(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
