/* Sections 1 and 2: texture layers, generated from their parameters, and
 * procedural textures combined from them and uploaded as GL textures. */
#include <GL/glew.h>
#include <stdlib.h>
#include <string.h>

#include "document_reader.h"

// Three bytes a texel: red, green and blue, as glTexImage2D reads them below.
#define LAYER_PIXEL_BYTES (TEXTURE_LAYER_SIZE * TEXTURE_LAYER_SIZE * 3)
#define LAYER_MAX_VALUES 24

// Until the layer is stored in the tables, its three blocks belong to this function, so each
// failure after the allocation frees them all. The index counts from 0 but messages count from 1:
// index 0 is reported as "texture layer 1".
static int read_texture_layer(const DocumentReader *reader, TiXmlNode *item, uint32_t index)
{
    DocumentTables *tables = reader->tables;
    char where[64];
    snprintf(where, sizeof where, "texture layer %u", index + 1);
    if (index >= DOCUMENT_MAX_TEXTURE_LAYERS)
        return reader_fail(reader, "%s: a document holds at most %d texture layers", where,
                           DOCUMENT_MAX_TEXTURE_LAYERS);
    int32_t type;
    if (!reader_int_attribute(reader, item, "type", where, &type))
        return 0;
    // Charged before allocating, so a refused layer never takes the memory.
    if (!reader_charge(reader, sizeof(TextureLayer) + sizeof(LayerParams) + LAYER_PIXEL_BYTES,
                       "%s", where))
        return 0;

    TextureLayer *layer = (TextureLayer *)calloc(1, sizeof(TextureLayer));
    LayerParams *params = (LayerParams *)calloc(1, sizeof(LayerParams));
    /* Cleared: a generator type without a definition leaves the pixels as
     * they are, which is then black rather than what the heap held. */
    uint8_t *pixels = (uint8_t *)calloc(LAYER_PIXEL_BYTES, 1);
    if (!layer || !params || !pixels) {
        free(layer);
        free(params);
        free(pixels);
        return reader_fail(reader, "%s: out of memory", where);
    }
    layer->params = params;
    layer->pixels = pixels;
    params->type = type;

    uint32_t k = 0;
    for (TiXmlNode *child = item->FirstChild(); child; child = child->NextSibling(), k++) {
        char value_where[96];
        snprintf(value_where, sizeof value_where, "%s: value %u", where, k + 1);
        // Tested before the write, so k is at most 23 there and a 25th child refuses the document.
        // Values that are not given stay 0 from calloc.
        if (k >= LAYER_MAX_VALUES) {
            free(layer);
            free(params);
            free(pixels);
            return reader_fail(reader, "%s: more than %d values", where, LAYER_MAX_VALUES);
        }
        const char *text = reader_text(reader, child, value_where);
        if (!text) {
            free(layer);
            free(params);
            free(pixels);
            return 0;
        }
        params->values[k] = reader_float(text);
    }

    // From here the tables hold the layer. The count is raised only now, so read_operation, which
    // checks ids against it, accepts only stored layers.
    tables->texture_layers[index] = layer;
    tables->texture_layer_count = index + 1;
    generate_texture_layer(layer, TEXTURE_LAYER_SIZE);
    return 1;
}

int read_texture_layer_section(const DocumentReader *reader, TiXmlNode *section)
{
    uint32_t index = 0;
    // An item's position becomes the id that operations use, so reordering the items changes which
    // layer an id names.
    for (TiXmlNode *item = section->FirstChild(); item; item = item->NextSibling(), index++) {
        if (!read_texture_layer(reader, item, index))
            return 0;
        reader_item_done(reader);
    }
    return 1;
}

/* One operation child: its code, source layer and four parameters. */
static int read_operation(const DocumentReader *reader, TiXmlNode *child, ProceduralTexture *t,
                          uint32_t i, const char *item_where)
{
    char where[96];
    snprintf(where, sizeof where, "%s: operation %u", item_where, i + 1);
    if (i >= PROCTEX_MAX_OPS)
        return reader_fail(reader, "%s: more than %d operations", item_where, PROCTEX_MAX_OPS);
    int32_t op;
    if (!reader_int_attribute(reader, child, "type", where, &op))
        return 0;
    t->op[i] = (uint32_t)op;

    t->source[i] = 0;
    // Only the first five characters of the name are compared. Other children keep source 0 and
    // their id is not read.
    if (strncmp(child->Value(), "layer", 5) == 0) {
        int32_t id;
        if (!reader_int_attribute(reader, child, "id", where, &id))
            return 0;
        /* The engine indexes the layer list with it unchecked. */
        uint32_t count = reader->tables->texture_layer_count;
        // Ids count from 0: with 3 layers, 0 to 2 pass and 3 is refused. Without layers no id
        // passes.
        if (id < 0 || (uint32_t)id >= count)
            return reader_fail(reader,
                               "%s: source layer %d names no texture layer (the document has %u)",
                               where, id, count);
        t->source[i] = (uint32_t)id;
    }

    TiXmlNode *param = child->FirstChild();
    for (int j = 0; j < 4; j++) {
        if (!param) {
            // Missing parameters become 1: children 0.5 and 0.25 give 0.5, 0.25, 1, 1. Children
            // after the fourth are not looked at.
            t->param[i][j] = 1.0f;
            continue;
        }
        char param_where[128];
        snprintf(param_where, sizeof param_where, "%s: parameter %d", where, j + 1);
        const char *text = reader_text(reader, param, param_where);
        if (!text)
            return 0;
        t->param[i][j] = reader_float(text);
        param = param->NextSibling();
    }
    // Written last, so an operation that failed half-way is not counted.
    t->op_count = (uint8_t)(i + 1);
    return 1;
}

static int read_procedural_texture(const DocumentReader *reader, TiXmlNode *item, uint32_t number)
{
    DocumentTables *tables = reader->tables;
    char where[64];
    snprintf(where, sizeof where, "procedural texture %u", number);
    /* The pixels, and the GL's copy of them at 4 bytes a texel. */
    if (!reader_element(reader, item, where) ||
        !reader_charge(reader,
                       LAYER_PIXEL_BYTES +
                           reader_gl_texture_bytes(TEXTURE_LAYER_SIZE, TEXTURE_LAYER_SIZE, 4, 0) +
                           READER_GL_OBJECT_BYTES,
                       "%s", where))
        return 0;
    ProceduralTexture *t =
        (ProceduralTexture *)reader_next_record(reader, tables->proctex, "procedural texture");
    if (!t)
        return 0;
    // Stored in the record at once, so a later failure does not lose the buffer; this function
    // frees nothing itself.
    t->image.pixels = (uint8_t *)calloc(LAYER_PIXEL_BYTES, 1);
    if (!t->image.pixels)
        return reader_fail(reader, "%s: out of memory", where);
    t->op_count = 0;

    uint32_t i = 0;
    for (TiXmlNode *child = item->FirstChild(); child; child = child->NextSibling(), i++)
        if (!read_operation(reader, child, t, i, where))
            return 0;

    // The combiner is handed the image, not the record, so this link back to the operations must
    // be set before it runs and after they are all read.
    t->image.texture = t;
    GLuint name = 0;
    glGenTextures(1, &name);
    t->gl_texture = name;
    combine_texture_layers(&t->image, tables->texture_layers, TEXTURE_LAYER_SIZE);

    glBindTexture(GL_TEXTURE_2D, name);
    // GL copies the pixels during this call, so combining has to be finished. The 3 asks for three
    // colour components.
    glTexImage2D(GL_TEXTURE_2D, 0, 3, TEXTURE_LAYER_SIZE, TEXTURE_LAYER_SIZE, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, t->image.pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Only level 0 is uploaded. GL's default minifying filter expects mipmaps, and without this
    // line the texture would be incomplete and not applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    return 1;
}

int read_procedural_texture_section(const DocumentReader *reader, TiXmlNode *section)
{
    // The texture layers must already be loaded, because operations are checked against their
    // count and combined while reading. The pool pointer is passed by address, and
    // read_procedural_texture takes its records through tables->proctex.
    return read_pooled_section(reader, section, sizeof(ProceduralTexture), "procedural texture", &reader->tables->proctex,
                               read_procedural_texture);
}
