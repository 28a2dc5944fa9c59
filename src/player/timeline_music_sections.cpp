/* Section 11: the timeline's four layer tracks, each layer's span
 * registered with the engine. (The music element that follows is read by
 * read_music_element with the document.) */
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
    return 1;
}
