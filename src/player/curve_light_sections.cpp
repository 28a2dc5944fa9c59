/* Sections 4 and 5: animation curves and lights. */
#include <stdlib.h>
#include <string.h>

#include "document_reader.h"

// Builds the curve and light records of a document from the children of their two sections. Each
// section reader passes its item function to read_pooled_section, which calls it once per child;
// that function takes a zeroed record from the section's pool and fills it from attributes and
// child nodes. Children are matched by position and not by element name, so their order carries
// meaning. A 0 from any step has already been explained by one printed line and ends the section.
static int read_segment(const DocumentReader *reader, TiXmlNode *child, Curve *curve, uint32_t n,
                        const char *item_where)
{
    char where[96];
    snprintf(where, sizeof where, "%s: segment %u", item_where, n + 1);
    // n counts from 0, so this must come before the writes below: n equal to CURVE_MAX_SEGMENTS
    // would already index past the last slot.
    if (n >= CURVE_MAX_SEGMENTS)
        return reader_fail(reader, "%s: more than %d segments", item_where, CURVE_MAX_SEGMENTS);
    int32_t type, length;
    if (!reader_int_attribute(reader, child, "type", where, &type) ||
        !reader_int_attribute(reader, child, "length", where, &length))
        return 0;
    curve->segment_type[n] = (uint32_t)type;
    curve->segment_length[n] = (uint32_t)length;

    uint32_t j = 0;
    // Fewer parameters than CURVE_SEGMENT_PARAMS are accepted; the rest keep the 0 that
    // reader_next_record put there.
    for (TiXmlNode *param = child->FirstChild(); param; param = param->NextSibling(), j++) {
        if (j >= CURVE_SEGMENT_PARAMS)
            return reader_fail(reader, "%s: more than %d parameters", where,
                               CURVE_SEGMENT_PARAMS);
        char param_where[128];
        snprintf(param_where, sizeof param_where, "%s: parameter %u", where, j + 1);
        const char *text = reader_text(reader, param, param_where);
        if (!text)
            return 0;
        curve->param[n][j] = reader_float(text);
    }
    // Raised only once the whole segment has been read, so the count covers complete segments
    // only.
    curve->segment_count = (uint8_t)(n + 1);
    return 1;
}

static int read_curve(const DocumentReader *reader, TiXmlNode *item, uint32_t number)
{
    char where[64];
    snprintf(where, sizeof where, "curve %u", number);
    int32_t type, loop_type;
    float loop_begin, loop_end;
    if (!reader_int_attribute(reader, item, "type", where, &type) ||
        !reader_int_attribute(reader, item, "loop_type", where, &loop_type) ||
        !reader_float_attribute(reader, item, "loop_begin", where, &loop_begin) ||
        !reader_float_attribute(reader, item, "loop_end", where, &loop_end))
        return 0;
    // Taken after the four attributes have been read, so an item with a missing attribute uses up
    // no record.
    Curve *curve = (Curve *)reader_next_record(reader, reader->tables->curves, "curve");
    if (!curve)
        return 0;
    curve->type = (uint8_t)type;
    curve->loop_type = (uint8_t)loop_type;
    curve->loop_begin = loop_begin;
    curve->loop_end = loop_end;
    curve->segment_count = 0;
    curve->cached_time = CURVE_NOT_CACHED;
    curve->cached_value = 0.0f;

    uint32_t n = 0;
    for (TiXmlNode *child = item->FirstChild(); child; child = child->NextSibling(), n++)
        if (!read_segment(reader, child, curve, n, where))
            return 0;
    return 1;
}

int read_curve_section(const DocumentReader *reader, TiXmlNode *section)
{
    return read_pooled_section(reader, section, sizeof(Curve), "curve", &reader->tables->curves,
                               read_curve);
}

static const char *const light_groups[3] = {"ambient colour", "diffuse colour", "position"};

static int read_light(const DocumentReader *reader, TiXmlNode *item, uint32_t number)
{
    char where[64];
    snprintf(where, sizeof where, "light %u", number);
    if (!reader_element(reader, item, where))
        return 0;
    Light *light = (Light *)reader_next_record(reader, reader->tables->lights, "light");
    if (!light)
        return 0;
    // read_dynamic_value only sets bits, so both masks have to start at 0.
    light->colour_mask = 0;
    light->position_mask = 0;

    // Same order as light_groups: g picks the cells, the mask and the name used in messages.
    DynamicValue *cells[3] = {light->ambient, light->diffuse, light->position};
    TiXmlNode *group = item->FirstChild();
    // The step to the next sibling runs after the null check in the body, so a short list is
    // reported and not dereferenced. Groups after the third are ignored.
    for (int g = 0; g < 3; g++, group = group->NextSibling()) {
        if (!group)
            return reader_fail(reader, "%s has no %s group (child %d)", where, light_groups[g],
                               g + 1);
        TiXmlNode *value = group->FirstChild();
        for (int k = 0; k < 3; k++, value = value->NextSibling()) {
            char value_where[128];
            snprintf(value_where, sizeof value_where, "%s: %s value %d", where, light_groups[g],
                     k + 1);
            if (!value)
                return reader_fail(reader, "%s is missing", value_where);
            /* Colours share one mask, ambient in its top three bits and
             * diffuse in the next three. */
            uint8_t *mask = g == 2 ? &light->position_mask : &light->colour_mask;
            // Ambient gives 0x80, 0x40, 0x20 and diffuse 0x10, 0x08, 0x04 in the colour mask;
            // position uses 0x80, 0x40, 0x20 in its own.
            uint8_t bit = (uint8_t)(0x80u >> ((g == 1 ? 3 : 0) + k));
            if (!read_dynamic_value(reader, value, &cells[g][k], mask, bit, VALUE_DYNAMIC_RULE,
                                    value_where))
                return 0;
        }
    }
    return 1;
}

int read_light_section(const DocumentReader *reader, TiXmlNode *section)
{
    return read_pooled_section(reader, section, sizeof(Light), "light", &reader->tables->lights,
                               read_light);
}
