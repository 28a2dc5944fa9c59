/* Placeholder until this loader's walk is written: the module is never
 * taken as ULT. */
#include "music_walk.h"

int walk_ult(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
