/* Placeholder until this loader's walk is written: the module is never
 * taken as UMX. */
#include "music_walk.h"

int walk_umx(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
