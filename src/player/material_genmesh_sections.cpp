/* Sections 8 and 9: materials and genmeshes (water surfaces). */
#include <stdlib.h>
#include <string.h>

#include "document_reader.h"

// Turns document items into Material and GenmeshObject records. Each section function hands its
// table, record size and item reader to read_pooled_section; the item reader then draws its record
// from that same table with reader_next_record and fills it from the item's attributes and
// children. Item readers return 1 on success and 0 on failure, and build a label such as "material
// 3" for error messages.
#define MATERIAL_MAX_VALUES 32
#define MATERIAL_MAX_HANDLES 16
#define GENMESH_MAX_PARAMS 32

// Children are read in two runs: leading "p" nodes become values, and everything from the first
// other node on becomes a handle. Order matters, since a "p" after that point is taken as a
// texture handle.
static int read_material(const DocumentReader *reader, TiXmlNode *item, uint32_t number)
{
    char where[64];
    snprintf(where, sizeof where, "material %u", number);
    int32_t type;
    if (!reader_int_attribute(reader, item, "type", where, &type))
        return 0;
    Material *m = (Material *)reader_next_record(reader, reader->tables->materials, "material");
    if (!m)
        return 0;
    m->type = (uint32_t)type;
    memset(m->dynamic_mask, 0, sizeof m->dynamic_mask);

    TiXmlNode *child = item->FirstChild();
    uint32_t i = 0;
    for (; reader_is_named(child, "p"); child = child->NextSibling(), i++) {
        // Checked before the slot is used, so 32 values pass and a 33rd fails the item.
        if (i >= MATERIAL_MAX_VALUES)
            return reader_fail(reader, "%s: more than %d values", where, MATERIAL_MAX_VALUES);
        char value_where[96];
        snprintf(value_where, sizeof value_where, "%s: value %u", where, i + 1);
        // Each value owns one mask bit, highest bit first: i = 10 uses byte 1 and 0x80 >> 2 =
        // 0x20.
        if (!read_dynamic_value(reader, child, &m->value[i], &m->dynamic_mask[i / 8],
                                (uint8_t)(0x80u >> (i % 8)), VALUE_STATIC_RULE, value_where))
            return 0;
    }

    /* Everything after the values is a handle: 2D effect textures in one
     * list, textures and lights (whatever the name) in the other. */
    uint32_t textures = 0, effects = 0;
    // Numbering carries on from the values, so after three of them the first handle is reported as
    // child 4.
    for (uint32_t c = i + 1; child; child = child->NextSibling(), c++) {
        char child_where[96];
        snprintf(child_where, sizeof child_where, "%s: child %u", where, c);
        int32_t handle;
        if (!reader_int_attribute(reader, child, "value", child_where, &handle))
            return 0;
        int is_effect = strcmp(child->Value(), "effect2d") == 0;
        // Each list has its own limit of 16, so a full texture list doesn't stop effects from
        // being added.
        uint32_t *count = is_effect ? &effects : &textures;
        if (*count >= MATERIAL_MAX_HANDLES)
            return reader_fail(reader, "%s: more than %d %s handles", where, MATERIAL_MAX_HANDLES,
                               is_effect ? "2D effect" : "texture");
        if (is_effect)
            m->effect2d[effects++] = (uint32_t)handle;
        else
            m->texture[textures++] = (uint32_t)handle;
    }
    return 1;
}

// The size, table and callback must agree, because read_material casts records of this table to
// Material.
int read_material_section(const DocumentReader *reader, TiXmlNode *section)
{
    return read_pooled_section(reader, section, sizeof(Material), "material", &reader->tables->materials,
                               read_material);
}

static int read_genmesh(const DocumentReader *reader, TiXmlNode *item, uint32_t number)
{
    char where[64];
    snprintf(where, sizeof where, "genmesh %u", number);
    int32_t type;
    if (!reader_int_attribute(reader, item, "type", where, &type))
        return 0;
    GenmeshObject *g =
        (GenmeshObject *)reader_next_record(reader, reader->tables->genmeshes, "genmesh");
    if (!g)
        return 0;
    g->type = (uint32_t)type;
    /* heights and vertex arrays of a water grid */
    if (!reader_charge(reader,
                       (uint64_t)WATER_CELLS * (3 * 4 + 12 + 8 + 8 + 12) +
                           6u * (WATER_SIZE - 1) * (WATER_SIZE - 1) * 4 + 256,
                       "%s", where))
        return 0;
    // Allocated only after the charge above succeeds; the record keeps this zeroed pointer slot,
    // which create_genmesh receives by address.
    g->state_cell = (void **)calloc(1, sizeof(void *));
    if (!g->state_cell)
        return reader_fail(reader, "%s: out of memory", where);
    create_genmesh(g->type, g->state_cell, &g->mesh);

    uint32_t i = 0;
    // Stops at the first child not named "p"; later children are ignored without an error.
    for (TiXmlNode *child = item->FirstChild(); reader_is_named(child, "p");
         child = child->NextSibling(), i++) {
        if (i >= GENMESH_MAX_PARAMS)
            return reader_fail(reader, "%s: more than %d parameter curves", where,
                               GENMESH_MAX_PARAMS);
        char p_where[96];
        snprintf(p_where, sizeof p_where, "%s: parameter %u", where, i + 1);
        const char *text = reader_text(reader, child, p_where);
        if (!text)
            return 0;
        // A negative number wraps when stored: -1 becomes 4294967295.
        g->param_curve[i] = (uint32_t)reader_int(text);
    }
    return 1;
}

int read_genmesh_section(const DocumentReader *reader, TiXmlNode *section)
{
    return read_pooled_section(reader, section, sizeof(GenmeshObject), "genmesh", &reader->tables->genmeshes,
                               read_genmesh);
}
