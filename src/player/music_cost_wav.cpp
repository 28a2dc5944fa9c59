/* Placeholder until this loader's walk is written: the module is never
 * taken as WAV. */
#include "music_walk.h"

int walk_wav(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
