/* The music library's MIDI loader, as far as the player can follow it. Its
 * instruments are GUS patches it reads from the disk through timidity.cfg
 * (or the directory MMPAT_PATH_TO_CFG names), at whatever length those
 * files hold, and its events are built by interpreting every track: what
 * it allocates depends on files outside the module, so a module it takes
 * is refused as unbounded. What it turns away before reading any track is
 * followed exactly, so that such a module goes on to the next loader. */
#include "music_walk.h"

int walk_mid(ModuleWalk *w)
{
    /* TestMID: "MThd" and a header length of 6. */
    if (w->length < 4 || walk_be32(w, 0) != 0x4d546864u || walk_be32(w, 4) != 6)
        return WALK_NOT_TAKEN;
    /* The handle it allocates and frees again on the way out. */
    walk_allocate_freed(w, 256);
    int16_t format = (int16_t)walk_be16(w, 8);
    int16_t tracks = (int16_t)walk_be16(w, 10);
    if (format == 0)
        tracks = 1;
    if (tracks == 0)
        return WALK_NOT_TAKEN;
    /* The first track must be "MTrk"; past that the loader may still give
     * up, but only after interpreting the tracks: refusing the module then
     * costs nothing the library could have played. */
    if (walk_be32(w, 14) != 0x4d54726bu)
        return w->outside ? WALK_BROKEN : WALK_NOT_TAKEN;
    return WALK_UNBOUNDED;
}
