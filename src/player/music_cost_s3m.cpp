/* Placeholder until this loader's walk is written: the module is never
 * taken as S3M. */
#include "music_walk.h"

int walk_s3m(ModuleWalk *w)
{
    (void)w;
    return WALK_NOT_TAKEN;
}
