/* Placeholder until this loader's walk is written: the module is never
 * taken as AMF. */
#include "music_walk.h"

int walk_amf(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
