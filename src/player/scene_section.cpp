/* Section 10: scenes, their objects with transform values, visibility, time
 * offset and instance multipliers. */
#include <string.h>

#include "document_reader.h"

// The transform values come first, then visibility as child 10 and time offset as child 11;
// whatever follows is a multiplier.
#define OBJECT_FIXED_CHILDREN 11
#define MULTIPLIER_MAX_VALUES 32

// Reads the type attribute, then takes the children in order as values 0, 1, 2 and so on. Returns
// 0 at the first failure, leaving mult partly filled; a node without children is accepted and
// keeps all its values zero.
static int read_multiplier(const DocumentReader *reader, TiXmlNode *node, Multiplier *mult,
                           const char *where)
{
    int32_t type;
    if (!reader_int_attribute(reader, node, "type", where, &type))
        return 0;
    // Cleared before anything is stored, so values the document does not give, and their mask
    // bits, are zero.
    memset(mult, 0, sizeof *mult);
    mult->type = type;
    uint32_t k = 0;
    for (TiXmlNode *value = node->FirstChild(); value; value = value->NextSibling(), k++) {
        // Tested before value[k] is touched, so the 33rd child is refused and never written.
        if (k >= MULTIPLIER_MAX_VALUES)
            return reader_fail(reader, "%s: more than %d values", where, MULTIPLIER_MAX_VALUES);
        char value_where[160];
        snprintf(value_where, sizeof value_where, "%s: value %u", where, k + 1);
        // Each value has one mask bit, highest bit first: value 10 has bit 0x20 of byte 1.
        if (!read_dynamic_value(reader, value, &mult->value[k], &mult->mask[k / 8],
                                (uint8_t)(0x80u >> (k % 8)), VALUE_DYNAMIC_RULE, value_where))
            return 0;
    }
    return 1;
}

// Stores object o across the scene's parallel arrays, each indexed by o. The object's number and
// child count are checked before the first store, and object_count is raised only at the end, so
// an object that fails midway is not counted.
static int read_object(const DocumentReader *reader, TiXmlNode *node, Scene *scene, uint32_t o,
                       const char *scene_where)
{
    char where[96];
    snprintf(where, sizeof where, "%s: object %u", scene_where, o + 1);
    if (o >= SCENE_MAX_OBJECTS)
        return reader_fail(reader, "%s: more than %d objects", scene_where, SCENE_MAX_OBJECTS);
    int32_t kind, object, material;
    if (!reader_int_attribute(reader, node, "type", where, &kind) ||
        !reader_int_attribute(reader, node, "object", where, &object) ||
        !reader_int_attribute(reader, node, "material", where, &material))
        return 0;
    uint32_t children = reader_child_count(node);
    // The steps below follow NextSibling without testing for null; this minimum is what guarantees
    // that the transform, visibility and time offset nodes exist.
    if (children < OBJECT_FIXED_CHILDREN)
        return reader_fail(reader, "%s has %u children, %d expected", where, children,
                           OBJECT_FIXED_CHILDREN);
    // Bounds m in the multiplier loop below, which has no test of its own.
    if (children > OBJECT_FIXED_CHILDREN + OBJECT_MAX_MULTIPLIERS)
        return reader_fail(reader, "%s has more than %d multipliers", where,
                           OBJECT_MAX_MULTIPLIERS);
    scene->kind[o] = (uint8_t)kind;
    scene->object[o] = (uint32_t)object;
    scene->material[o] = (uint32_t)material;

    TiXmlNode *child = node->FirstChild();
    // The arrays run by transform first and object second, so the mask bit follows the object:
    // object 10 has bit 0x20 of byte 1 in each transform's mask. When the loop ends, child stands
    // on the visibility node.
    for (uint32_t j = 0; j < SCENE_TRANSFORMS; j++, child = child->NextSibling()) {
        char value_where[128];
        snprintf(value_where, sizeof value_where, "%s: transform value %u", where, j + 1);
        if (!read_dynamic_value(reader, child, &scene->transform[j][o],
                                &scene->transform_mask[j][o / 8], (uint8_t)(0x80u >> (o % 8)),
                                VALUE_DYNAMIC_RULE, value_where))
            return 0;
    }

    char child_where[128];
    int32_t visibility;
    snprintf(child_where, sizeof child_where, "%s: visibility (child 10)", where);
    if (!reader_int_attribute(reader, child, "value", child_where, &visibility))
        return 0;
    scene->visibility[o] = (uint32_t)visibility;
    child = child->NextSibling();

    float offset;
    snprintf(child_where, sizeof child_where, "%s: time offset (child 11)", where);
    if (!reader_float_attribute(reader, child, "value", child_where, &offset))
        return 0;
    scene->time_offset[o] = offset;

    uint32_t m = 0;
    // Starts at the node after the time offset; an object with exactly 11 children skips the loop
    // and leaves multiplier_count untouched.
    for (child = child->NextSibling(); child; child = child->NextSibling(), m++) {
        snprintf(child_where, sizeof child_where, "%s: multiplier %u", where, m + 1);
        if (!read_multiplier(reader, child, &scene->multiplier[o][m], child_where))
            return 0;
        // Written after each multiplier that was read in full, so the count never includes one
        // that failed.
        scene->multiplier_count[o] = (uint8_t)(m + 1);
    }
    scene->object_count = o + 1;
    return 1;
}

// Sets up the scene pool, charges for the whole section, then fills one record per item. Any
// failure ends the section with 0, and the scenes read before it stay in the pool.
int read_scene_section(const DocumentReader *reader, TiXmlNode *section)
{
    reader->tables->scenes = reader_pool(reader, sizeof(Scene), "scene");
    // The charge is made once for all items, before the first record is taken. The product is
    // formed in 64 bits so that a large child count cannot wrap it to a small one.
    if (!reader->tables->scenes ||
        !reader_charge(reader, reader_child_count(section) * (uint64_t)sizeof(Scene),
                       "the %u items of the scene section", reader_child_count(section)))
        return 0;
    uint32_t number = 1;
    for (TiXmlNode *item = section->FirstChild(); item; item = item->NextSibling(), number++) {
        /* A scene item is only walked: any node, a comment too, is a scene. */
        Scene *scene = (Scene *)reader_next_record(reader, reader->tables->scenes, "scene");
        if (!scene)
            return 0;
        char where[64];
        snprintf(where, sizeof where, "scene %u", number);
        // Objects are numbered from 0 within each scene, while the messages count from 1.
        uint32_t o = 0;
        for (TiXmlNode *object = item->FirstChild(); object; object = object->NextSibling(), o++)
            if (!read_object(reader, object, scene, o, where))
                return 0;
        /* What the static counts ask for is drawn in full in every frame
         * that shows the scene, or refused here, once, rather than cut in
         * every frame. The timeline adds up the scenes shown together. */
        SceneDemand demand =
            scene_static_demand(scene, reader->tables->meshes, reader->tables->genmeshes);
        // A scene that makes exactly the limit passes. The check has to follow the object loop,
        // since the demand is worked out from the finished scene and the mesh tables.
        if (demand.instances > FRAME_MAX_INSTANCES)
            return reader_fail(reader, "%s: its objects make %.15g instances, more than the %u "
                                       "a frame may draw",
                               where, demand.instances, FRAME_MAX_INSTANCES);
        if (demand.indices > FRAME_MAX_INDICES)
            return reader_fail(reader, "%s: its objects make %.15g vertices, more than the %u "
                                       "a frame may draw",
                               where, demand.indices, FRAME_MAX_INDICES);
        // Reached only by a scene whose objects were all read and whose demand is within both
        // limits.
        reader_item_done(reader);
    }
    return 1;
}
