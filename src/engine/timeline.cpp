/* Layer timeline: registers each layer's span in its track's one-second slot
 * index and records where the span ends, and finds a track's current
 * layer from them. */
#include "engine.h"

void index_layer_times(uint32_t start, uint32_t end, uint32_t layer_index, uint8_t track,
                       Timeline *timeline)
{
    if (!timeline || track < 1 || track > TIMELINE_TRACKS)
        return;
    /* A layer past the track's last row has nowhere to go. */
    if (layer_index >= TRACK_MAX_LAYERS)
        return;
    LayerTrack *t = &timeline->track[track - 1];

    /* Slots s with start <= 100 * s <= end; the table ends at slot 4095, so
     * the part of a span from 4096 seconds on is not indexed. */
    uint32_t first = start / 100 + (start % 100 != 0);
    uint32_t last = end / 100;
    if (last > TRACK_SLOTS - 1)
        last = TRACK_SLOTS - 1;
    for (uint32_t s = first; s <= last; s++)
        t->slot[s] = layer_index;

    t->end_time[layer_index] = end;
}

/* Times at or past the last slot start the search at the last slot. */
int32_t timeline_current_layer(const LayerTrack *track, uint32_t t, uint32_t *start)
{
    uint32_t count = track->layer_count;
    if (count > TRACK_MAX_LAYERS)
        count = TRACK_MAX_LAYERS;
    uint32_t slot = t / 100;
    if (slot >= TRACK_SLOTS)
        slot = TRACK_SLOTS - 1;
    uint32_t i = track->slot[slot];
    while (i < count && track->end_time[i] < t)
        i++;
    if (i >= count)
        return -1;
    *start = (i ? track->end_time[i - 1] : 0) + track->space_before[i];
    if (t < *start)
        return -1;
    return (int32_t)i;
}
