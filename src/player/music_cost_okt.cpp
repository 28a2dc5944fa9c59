/* Placeholder until this loader's walk is written: the module is never
 * taken as OKT. */
#include "music_walk.h"

int walk_okt(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
