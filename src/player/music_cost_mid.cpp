/* Placeholder until this loader's walk is written: the module is never
 * taken as MID. */
#include "music_walk.h"

int walk_mid(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
