/* Placeholder until this loader's walk is written: the module is never
 * taken as STM. */
#include "music_walk.h"

int walk_stm(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
