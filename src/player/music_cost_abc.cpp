/* Placeholder until this loader's walk is written: the module is never
 * taken as ABC. */
#include "music_walk.h"

int walk_abc(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
