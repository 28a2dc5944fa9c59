/* Placeholder until this loader's walk is written: the module is never
 * taken as MOD. */
#include "music_walk.h"

int walk_mod(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
