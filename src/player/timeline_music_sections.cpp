/* Section 11: the timeline's four layer tracks, each layer's span
 * registered with the engine. (The music element that follows is read by
 * read_music_element with the document.) */
#include <stdlib.h>
#include <string.h>

#include "document_reader.h"

#define TIMELINE_END (TRACK_SLOTS * 100u)

static const char *const layer_attributes[] = {"id",   "space_before", "length", "offset", "type",
                                               "posx", "posy",         "posz",   "rotx",   "roty",
                                               "rotz", "pers"};

static int read_layer(const DocumentReader *reader, TiXmlNode *node, LayerTrack *track,
                      uint32_t i, uint32_t k, uint32_t *start)
{
    char where[64];
    snprintf(where, sizeof where, "timeline track %u: layer %u", k, i + 1);
    if (i >= TRACK_MAX_LAYERS)
        return reader_fail(reader, "timeline track %u: more than %d layers", k,
                           TRACK_MAX_LAYERS);
    int32_t v[12];
    for (int a = 0; a < 12; a++)
        if (!reader_int_attribute(reader, node, layer_attributes[a], where, &v[a]))
            return 0;
    uint32_t type = (uint32_t)v[4];
    int32_t rtex = 0;
    if ((type == 1 || type == 4) && !reader_int_attribute(reader, node, "rtex", where, &rtex))
        return 0;

    uint32_t space_before = (uint32_t)v[1], length = (uint32_t)v[2];
    uint64_t end = (uint64_t)*start + length + space_before;
    if (end > TIMELINE_END)
        return reader_fail(reader, "%s ends at %llu, past the timeline's end at %u", where,
                           (unsigned long long)end, TIMELINE_END);

    track->scene[i] = (uint32_t)v[0];
    track->space_before[i] = space_before;
    track->length[i] = length;
    track->offset[i] = (uint32_t)v[3];
    track->type[i] = type;
    if (type == 1 || type == 4)
        track->value[i][0] = (float)rtex;
    track->posx[i] = (uint32_t)v[5];
    track->posy[i] = (uint32_t)v[6];
    track->posz[i] = (uint32_t)v[7];
    track->rotx[i] = (uint32_t)v[8];
    track->roty[i] = (uint32_t)v[9];
    track->rotz[i] = (uint32_t)v[10];
    track->pers[i] = (uint32_t)v[11];
    track->layer_count = i + 1;
    index_layer_times(*start, (uint32_t)end, i, (uint8_t)k, reader->tables->timeline);
    *start = (uint32_t)end;
    return 1;
}

static int compare_times(const void *a, const void *b)
{
    uint32_t x = *(const uint32_t *)a, y = *(const uint32_t *)b;
    return x < y ? -1 : x > y;
}

/* The scenes shown at time t, one per track, added up; shown gets each
 * track's scene handle, 0 for none. */
static SceneDemand demand_at(const Timeline *timeline, const ResourcePool *scenes,
                             const SceneDemand *per_scene, uint32_t t,
                             uint32_t shown[TIMELINE_TRACKS])
{
    SceneDemand sum = {0, 0};
    for (int k = 0; k < TIMELINE_TRACKS; k++) {
        const LayerTrack *track = &timeline->track[k];
        uint32_t start;
        int32_t i = timeline_current_layer(track, t, &start);
        shown[k] = i >= 0 && pool_get(track->scene[i], scenes) ? track->scene[i] : 0;
        if (shown[k]) {
            sum.instances += per_scene[shown[k]].instances;
            sum.indices += per_scene[shown[k]].indices;
        }
    }
    return sum;
}

/* The sums can only grow at a time at which some track's layer begins to
 * show a scene that asks for something: its start, or one later where the
 * layer before ends at that very time. Those times are all looked at. */
int timeline_peak(const DocumentTables *tables, TimelinePeak *peak)
{
    memset(peak, 0, sizeof *peak);
    const Timeline *timeline = tables->timeline;
    const ResourcePool *scenes = tables->scenes;
    /* Without a first track nothing is ever drawn. */
    if (!timeline || !scenes || timeline->track[0].layer_count == 0)
        return 1;
    SceneDemand *per_scene = (SceneDemand *)calloc(POOL_CAPACITY + 1, sizeof(SceneDemand));
    uint32_t *times =
        (uint32_t *)malloc(2u * TIMELINE_TRACKS * TRACK_MAX_LAYERS * sizeof(uint32_t));
    if (!per_scene || !times) {
        free(per_scene);
        free(times);
        return 0;
    }
    for (Handle h = 1; h <= POOL_CAPACITY; h++) {
        const Scene *scene = (const Scene *)pool_get(h, scenes);
        if (scene)
            per_scene[h] = scene_static_demand(scene, tables->meshes, tables->genmeshes);
    }
    uint32_t n = 0;
    for (int k = 0; k < TIMELINE_TRACKS; k++) {
        const LayerTrack *track = &timeline->track[k];
        for (uint32_t i = 0; i < track->layer_count && i < TRACK_MAX_LAYERS; i++) {
            Handle h = track->scene[i];
            if (!pool_get(h, scenes) || (per_scene[h].instances == 0 && per_scene[h].indices == 0))
                continue;
            uint32_t start = (i ? track->end_time[i - 1] : 0) + track->space_before[i];
            times[n++] = start;
            times[n++] = start + 1;
        }
    }
    qsort(times, n, sizeof *times, compare_times);
    for (uint32_t c = 0; c < n; c++) {
        if (c > 0 && times[c] == times[c - 1])
            continue;
        uint32_t shown[TIMELINE_TRACKS];
        SceneDemand sum = demand_at(timeline, scenes, per_scene, times[c], shown);
        if (sum.instances > peak->most.instances)
            peak->most.instances = sum.instances;
        if (sum.indices > peak->most.indices)
            peak->most.indices = sum.indices;
        if (!peak->past_bound &&
            (sum.instances > FRAME_MAX_INSTANCES || sum.indices > FRAME_MAX_INDICES)) {
            peak->past_bound = 1;
            peak->past_time = times[c];
            peak->past = sum;
            memcpy(peak->past_shown, shown, sizeof shown);
        }
    }
    free(per_scene);
    free(times);
    return 1;
}

/* Every scene passed its own check, but a frame draws the scenes of all
 * four tracks within one bound: what their static counts ask for together
 * is checked too, so that a frame draws them in full or the document is
 * refused. */
static int check_scenes_shown_together(const DocumentReader *reader)
{
    TimelinePeak peak;
    if (!timeline_peak(reader->tables, &peak))
        return reader_fail(reader, "timeline: out of memory to add up its scenes");
    if (!peak.past_bound)
        return 1;
    char tracks[64] = "", scene_list[64] = "";
    for (int k = 0; k < TIMELINE_TRACKS; k++) {
        if (!peak.past_shown[k])
            continue;
        size_t tl = strlen(tracks), sl = strlen(scene_list);
        snprintf(tracks + tl, sizeof tracks - tl, "%s%d", tl ? ", " : "", k + 1);
        snprintf(scene_list + sl, sizeof scene_list - sl, "%s%u", sl ? ", " : "",
                 peak.past_shown[k]);
    }
    int instances = peak.past.instances > FRAME_MAX_INSTANCES;
    return reader_fail(reader, "timeline: at time %u tracks %s show scenes %s, which together "
                               "make %.15g %s, more than the %u a frame may draw",
                       peak.past_time, tracks, scene_list,
                       instances ? peak.past.instances : peak.past.indices,
                       instances ? "instances" : "vertices",
                       instances ? FRAME_MAX_INSTANCES : FRAME_MAX_INDICES);
}

int read_timeline_section(const DocumentReader *reader, TiXmlNode *section)
{
    Timeline *timeline = reader->tables->timeline;
    if (!timeline)
        return reader_fail(reader, "no timeline block to fill");
    /* The block comes from malloc: clear all of it, not only the counts,
     * slots and ends, so no layer field is left undefined. */
    memset(timeline, 0, sizeof *timeline);

    TiXmlNode *track_node = section->FirstChild();
    for (uint32_t k = 1; k <= TIMELINE_TRACKS; k++, track_node = track_node->NextSibling()) {
        if (!track_node)
            return reader_fail(reader, "the timeline has %u tracks, %d expected", k - 1,
                               TIMELINE_TRACKS);
        /* A track is only walked: a comment is an empty track. */
        LayerTrack *track = &timeline->track[k - 1];
        uint32_t start = 0, i = 0;
        for (TiXmlNode *layer = track_node->FirstChild(); layer; layer = layer->NextSibling(), i++)
            if (!read_layer(reader, layer, track, i, k, &start))
                return 0;
        reader_item_done(reader);
    }
    return check_scenes_shown_together(reader);
}
