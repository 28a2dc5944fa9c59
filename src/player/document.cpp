/* Reading one demo-description document: the entry from the pack, the XML
 * tree, its sections in order, the value conventions shared by the section
 * readers, and the loading frames drawn while the demo document is built. */
#include "document.h"

#include <GL/glew.h>
#include <SDL.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "document_reader.h"
#include "pack.h"
#include "player.h"
#include "xml_text.h"

// Turns a named pack entry into filled document tables: the entry is inflated, its text measured
// against limits, parsed into a TinyXML tree, and the tree's sections are handed in fixed order to
// their readers. Those readers come back here for attribute and value parsing, pooled records and
// memory charges, all through one DocumentReader. The loading document is read first; its tables
// are then passed in when the demo document is read, which lets the budget carry on from it and
// lets loading frames be drawn from it between items. Failures print one line and travel up as 0
// or DOCUMENT_FAILED.
#define SECTION_COUNT 11
#define LOADING_FRAME_INTERVAL_MS 50

// Shared by all loading frames; parse_demo_document resets its counters, but last_frame_ticks is
// set only by loading_frames_begin and reader_item_done.
static LoadingProgress progress;
static uint32_t (*loading_clock)(void) = SDL_GetTicks;

/* ------------------------------------------------------------------------ */
/* Compressed entries                                                       */
/* ------------------------------------------------------------------------ */

uint8_t *pack_read_compressed_within(const PackIndex *pack, const char *name, uint64_t max_size,
                                     uint32_t padding, uint32_t *size_out, const char **fault)
{
    // Most fault texts point into this one static buffer, so a caller must use the text before the
    // next call overwrites it.
    static char why[200];
    *fault = 0;
    *size_out = 0;
    int32_t length = 0;
    int found;
    const char *broken;
    uint8_t *entry =
        pack_index_find_object_within(pack, name, max_size, &length, &found, &broken);
    // An absent entry returns null with *fault still null; that is how the caller tells it from a
    // damaged one.
    if (found == PACK_ENTRY_ABSENT) {
        printf("End of object table reached!\n");
        return 0;
    }
    if (broken == PACK_WHY_TOO_LONG) {
        snprintf(why, sizeof why, "is %d bytes long, more than the %llu the memory budget leaves",
                 length, (unsigned long long)max_size);
        *fault = why;
        return 0;
    }
    if (!entry) {
        *fault = broken;
        return 0;
    }
    // The first four bytes hold the inflated size, and stream_length below subtracts them, so a
    // shorter entry has to stop here.
    if (length < 4) {
        free(entry);
        snprintf(why, sizeof why, "is %d bytes long, too short for its size field", length);
        *fault = why;
        return 0;
    }
    // Little-endian whatever the host: bytes 10 27 00 00 (hex) give 0x2710, 10000 bytes.
    uint32_t size = (uint32_t)entry[0] | (uint32_t)entry[1] << 8 | (uint32_t)entry[2] << 16 |
                    (uint32_t)entry[3] << 24;
    // In the test below, a 100-byte stream may state at most 100 * 1100 + 1024 = 111024 bytes; the
    // product is taken in 64 bits so that it cannot wrap.
    uLong stream_length = (uLong)length - 4;
    /* deflate never packs more than about 1032 bytes into one: a stated size
     * beyond that is a broken header, not a reason to ask for gigabytes. */
    if ((uint64_t)size > (uint64_t)stream_length * 1100u + 1024u) {
        free(entry);
        snprintf(why, sizeof why, "states %u inflated bytes, more than its %lu-byte stream can hold",
                 size, (unsigned long)stream_length);
        *fault = why;
        return 0;
    }
    /* The entry is held while it is inflated. */
    if (size > max_size - (uint64_t)length) {
        // Unlike the other failures, this one reports the stated size in *size_out. The
        // subtraction in the test relies on the lookup having refused entries longer than
        // max_size.
        free(entry);
        *size_out = size;
        snprintf(why, sizeof why,
                 "states %u inflated bytes, more than the %llu the memory budget leaves", size,
                 (unsigned long long)(max_size - (uint64_t)length));
        *fault = why;
        return 0;
    }
    /* The padding is zeroed, so an empty document still gets a buffer and
     * a parser looking a few bytes ahead finds zeros. Where size_t is 32
     * bits, the sum can wrap: such a size is refused, not inflated into a
     * short buffer. */
    uint64_t allocation = (uint64_t)size + padding + 1;
    uint8_t *data = allocation <= SIZE_MAX ? (uint8_t *)malloc((size_t)allocation) : 0;
    if (!data) {
        free(entry);
        snprintf(why, sizeof why, "needs %u bytes of memory, which are not to be had", size);
        *fault = why;
        return 0;
    }
    memset(data + size, 0, (size_t)padding + 1);
    // Goes in as the room available and comes back as the bytes written. It is size and not the
    // whole allocation, so the zeroed padding stays untouched: a stream that holds more ends in
    // Z_BUF_ERROR, one that holds less returns Z_OK with a smaller count.
    uLongf inflated = size;
    int status = uncompress(data, &inflated, entry + 4, stream_length);
    free(entry);
    if (status != Z_OK || inflated != size) {
        free(data);
        if (status == Z_OK)
            snprintf(why, sizeof why, "inflates to %lu bytes, not the %u it states",
                     (unsigned long)inflated, size);
        else if (status == Z_BUF_ERROR)
            snprintf(why, sizeof why, "does not inflate to the %u bytes it states", size);
        else
            snprintf(why, sizeof why, "holds no valid zlib stream (%s)", zError(status));
        *fault = why;
        return 0;
    }
    *size_out = size;
    // The caller owns the buffer and releases it with free.
    return data;
}

uint8_t *pack_read_compressed(const PackIndex *pack, const char *name, uint32_t *size_out,
                              const char **fault)
{
    // Measures against the whole budget, not what is left of it, and asks for no padding beyond
    // the single zero byte that always follows the data.
    return pack_read_compressed_within(pack, name, DOCUMENT_MEMORY_BUDGET, 0, size_out, fault);
}

/* ------------------------------------------------------------------------ */
/* Value conventions                                                        */
/* ------------------------------------------------------------------------ */

int reader_fail(const DocumentReader *reader, const char *format, ...)
{
    va_list args;
    printf("%s: ", reader->name);
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    // Always 0, so that a reader can print and fail in one return statement; functions returning
    // pointers call it and return null themselves.
    return 0;
}

TiXmlElement *reader_element(const DocumentReader *reader, TiXmlNode *node, const char *where)
{
    // A null node is reported like a non-element, so callers may pass the result of a sibling or
    // child lookup unchecked.
    TiXmlElement *element = node ? node->ToElement() : 0;
    if (!element)
        reader_fail(reader, "%s is not an element", where);
    return element;
}

const char *reader_attribute(const DocumentReader *reader, TiXmlNode *node, const char *attribute,
                             const char *where)
{
    TiXmlElement *element = reader_element(reader, node, where);
    if (!element)
        return 0;
    const char *text = element->Attribute(attribute);
    if (!text)
        reader_fail(reader, "%s has no attribute \"%s\"", where, attribute);
    // The text belongs to the element in the tree and lasts no longer than it does.
    return text;
}

int32_t reader_int(const char *text)
{
    /* strtoll, not strtol: with a 32-bit long, "4294967295" would saturate
     * instead of wrapping to -1 as it does where long has 64 bits. */
    return (int32_t)strtoll(text, 0, 10);
}

float reader_float(const char *text)
{
    // Text that does not start with a number gives 0 without a message, as it does in reader_int.
    return (float)strtod(text, 0);
}

int reader_int_attribute(const DocumentReader *reader, TiXmlNode *node, const char *attribute,
                         const char *where, int32_t *out)
{
    // On failure *out is left as it was, so callers must not read it after a 0.
    const char *text = reader_attribute(reader, node, attribute, where);
    if (!text)
        return 0;
    *out = reader_int(text);
    return 1;
}

int reader_float_attribute(const DocumentReader *reader, TiXmlNode *node, const char *attribute,
                           const char *where, float *out)
{
    const char *text = reader_attribute(reader, node, attribute, where);
    if (!text)
        return 0;
    *out = reader_float(text);
    return 1;
}

const char *reader_text(const DocumentReader *reader, TiXmlNode *node, const char *where)
{
    // Only the first child counts: an empty element fails, and so does one whose text comes after
    // a comment.
    TiXmlNode *first = node ? node->FirstChild() : 0;
    if (!first || !first->ToText()) {
        reader_fail(reader, "%s has no text", where);
        return 0;
    }
    return first->Value();
}

int reader_is_named(TiXmlNode *node, const char *name)
{
    // The element test comes first because Value() of a text node is its text, which could happen
    // to equal the name.
    return node && node->ToElement() && strcmp(node->Value(), name) == 0;
}

uint32_t reader_child_count(TiXmlNode *node)
{
    // Counts every kind of child node, comments included, just as the item loop in
    // read_pooled_section visits them, so the charge and the progress total match the items read.
    uint32_t count = 0;
    for (TiXmlNode *child = node->FirstChild(); child; child = child->NextSibling())
        count++;
    return count;
}

int read_dynamic_value(const DocumentReader *reader, TiXmlNode *value, DynamicValue *cell,
                       uint8_t *mask_byte, uint8_t bit, int rule, const char *where)
{
    const char *type = reader_attribute(reader, value, "type", where);
    if (!type)
        return 0;
    const char *text = reader_attribute(reader, value, "value", where);
    if (!text)
        return 0;
    // The two rules differ on unknown types: "other" is a constant under VALUE_DYNAMIC_RULE, where
    // only "dynamic" names a curve, but a curve under the other rule, where only "static" is a
    // constant.
    int is_curve = rule == VALUE_DYNAMIC_RULE ? strcmp(type, "dynamic") == 0
                                              : strcmp(type, "static") != 0;
    if (is_curve) {
        // The number is a curve reference and not a value; the mask bit set next is what tells the
        // two apart later. A constant leaves its bit as the caller had it.
        cell->curve = (uint32_t)reader_int(text);
        *mask_byte |= bit;
    } else {
        cell->value = reader_float(text);
    }
    return 1;
}

unsigned long long document_megabytes(uint64_t bytes)
{
    // Rounds up without adding to bytes first, which could wrap: 1048576 bytes are 1 MB, 1048577
    // are 2.
    return (unsigned long long)(bytes / (1u << 20) + (bytes % (1u << 20) != 0));
}

int document_budget_take(uint64_t *spent, uint64_t bytes)
{
    // The first test keeps the subtraction in the second from wrapping below zero. A refusal
    // leaves *spent unchanged.
    if (bytes > DOCUMENT_MEMORY_BUDGET || *spent > DOCUMENT_MEMORY_BUDGET - bytes)
        return 0;
    *spent += bytes;
    return 1;
}

int reader_charge(const DocumentReader *reader, uint64_t bytes, const char *format, ...)
{
    // A reader without a counter has no budget to keep, so every charge passes.
    if (!reader->spent || document_budget_take(reader->spent, bytes))
        return 1;
    char what[256];
    va_list args;
    va_start(args, format);
    vsnprintf(what, sizeof what, format, args);
    va_end(args);
    // Only for the message: the sum stops at the largest value instead of wrapping to a small,
    // misleading total.
    uint64_t total = bytes <= UINT64_MAX - *reader->spent ? *reader->spent + bytes : UINT64_MAX;
    return reader_fail(reader, "%s would take the documents to %llu MB, past their memory budget "
                               "of %llu MB",
                       what, document_megabytes(total),
                       document_megabytes(DOCUMENT_MEMORY_BUDGET));
}

void reader_refund(const DocumentReader *reader, uint64_t bytes)
{
    // Stops at zero, since a refund larger than the total would wrap the counter to a huge figure
    // and make every later charge fail.
    if (reader->spent)
        *reader->spent -= bytes < *reader->spent ? bytes : *reader->spent;
}

uint64_t reader_gl_texture_bytes(uint32_t width, uint32_t height, uint32_t texel_bytes,
                                 int mipmaps)
{
    uint64_t total = 0;
    uint64_t w = width ? width : 1, h = height ? height : 1;
    for (;;) {
        // An estimate with rows rounded up to 64 bytes and the height to 4 rows: 100x50 at 4 bytes
        // takes 448 * 52 = 23296 bytes. With mipmaps the sum runs down to 1x1, so 4x1 adds three
        // levels of 256 bytes, 768 in all.
        total += (w * texel_bytes + 63) / 64 * 64 * ((h + 3) / 4 * 4);
        if (!mipmaps || (w == 1 && h == 1))
            return total;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

uint64_t reader_budget_left(const DocumentReader *reader)
{
    if (!reader->spent)
        return DOCUMENT_MEMORY_BUDGET;
    // Clamped, because a total at or past the budget must read as nothing left and not wrap.
    return *reader->spent < DOCUMENT_MEMORY_BUDGET ? DOCUMENT_MEMORY_BUDGET - *reader->spent : 0;
}

ResourcePool *reader_pool(const DocumentReader *reader, uint32_t record_size,
                          const char *section)
{
    ResourcePool *pool = pool_create(record_size);
    if (!pool)
        reader_fail(reader, "out of memory for the %s section", section);
    return pool;
}

int read_pooled_section(const DocumentReader *reader, TiXmlNode *section, uint32_t record_size,
                        const char *what, ResourcePool **pool, SectionItemReader read_item)
{
    *pool = reader_pool(reader, record_size, what);
    // The pool is already stored in the tables, because the item readers fetch it from there and
    // not from this function. All records are charged here in one go from the child count, so item
    // readers charge only for what they hold besides their record.
    uint32_t items = reader_child_count(section);
    if (!*pool || !reader_charge(reader, items * (uint64_t)record_size, "the %u items of the %s "
                                 "section", items, what))
        return 0;
    uint32_t number = 1;
    for (TiXmlNode *item = section->FirstChild(); item; item = item->NextSibling(), number++) {
        if (!read_item(reader, item, number))
            return 0;
        reader_item_done(reader);
    }
    return 1;
}

void *reader_next_record(const DocumentReader *reader, ResourcePool *pool, const char *section)
{
    Handle handle = pool_add(pool);
    void *record = handle ? pool_get(handle, pool) : 0;
    if (!record) {
        // A full pool and a failed allocation both arrive as a missing record; the count decides
        // which message fits.
        if (pool->used_count >= POOL_CAPACITY)
            reader_fail(reader, "the %s section has more than %u items", section, POOL_CAPACITY);
        else
            reader_fail(reader, "out of memory for %s %u", section, pool->used_count + 1);
        return 0;
    }
    /* Records come uninitialised; what the document leaves unfilled is 0. */
    memset(record, 0, pool->record_size);
    return record;
}

/* ------------------------------------------------------------------------ */
/* Loading frames                                                           */
/* ------------------------------------------------------------------------ */

void loading_frames_set_clock(uint32_t (*clock)(void))
{
    loading_clock = clock ? clock : SDL_GetTicks;
}

void loading_frames_begin(void)
{
    // Has to run before the demo document is read: the wait for the first loading frame is
    // measured from here.
    progress.last_frame_ticks = loading_clock();
}

const LoadingProgress *loading_progress(void)
{
    return &progress;
}

uint32_t loading_frame_time(int32_t items_done, int32_t items_total)
{
    if (items_total <= 0)
        return 0;
    // A whole percentage, rounded down, which serves as the time in the loading document's
    // timeline: 1 of 3 items gives 33.
    return (uint32_t)(100 * items_done / items_total);
}

int loading_progress_step(LoadingProgress *p, uint32_t now_ticks)
{
    // Every finished item counts, whether or not a frame is due.
    p->items_done++;
    /* A loading frame slow to draw (a loading scene of many instances on a
     * software renderer) waits as long again: drawing never takes more than
     * half of the loading time. */
    uint32_t interval = LOADING_FRAME_INTERVAL_MS;
    if (p->last_frame_ms > interval)
        interval = p->last_frame_ms;
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x30 is 64
    // ms, which is past the 50. Exactly 50 ms is not yet enough.
    return (uint32_t)(now_ticks - p->last_frame_ticks) > interval;
}

void draw_loading_frame(const DocumentTables *loading_tables, int32_t items_done,
                        int32_t items_total, uint32_t width, uint32_t height, float aspect)
{
    /* Without a loading document there is nothing to show. */
    if (!loading_tables || !loading_tables->loaded)
        return;
    const DocumentTables *t = loading_tables;
    render_layers(t->timeline, t->scenes, t->materials, t->lights, t->proctex, t->curves,
                  t->effects2d, t->meshes, t->bitmaps, t->genmeshes,
                  loading_frame_time(items_done, items_total), width, height, aspect, 0, 0);
    SDL_GL_SwapBuffers();
    // Cleared after the swap, so that whatever is drawn next does not start on top of this frame.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void reader_item_done(const DocumentReader *reader)
{
    // Null while the loading document itself is read, which therefore draws no frames.
    LoadingProgress *p = reader->progress;
    if (!p)
        return;
    if (!loading_progress_step(p, loading_clock()))
        return;
    uint32_t begin = loading_clock();
    draw_loading_frame(p->loading, p->items_done, p->items_total, window_width, window_height,
                       aspect_ratio);
    // draw_loading_frame returns silently without a loaded document, so the same condition is
    // tested here to count only frames really drawn.
    if (p->loading && p->loading->loaded) {
        p->frames_drawn++;
        p->last_frame_time = loading_frame_time(p->items_done, p->items_total);
    }
    // The wait starts again after drawing, and the drawing time becomes the next minimum wait: a
    // frame that took 200 ms is followed by more than 200 ms of building.
    p->last_frame_ticks = loading_clock();
    p->last_frame_ms = p->last_frame_ticks - begin;
}

/* ------------------------------------------------------------------------ */
/* One document                                                             */
/* ------------------------------------------------------------------------ */

typedef int (*SectionReader)(const DocumentReader *reader, TiXmlNode *section);

// The order is the order of the sections in the document. section_names runs parallel to it, so a
// change to one table needs the same change in the other and in SECTION_COUNT.
static const SectionReader section_readers[SECTION_COUNT] = {
    read_texture_layer_section, read_procedural_texture_section, read_mesh_section,
    read_curve_section,         read_light_section,              read_effect2d_section,
    read_bitmap_section,        read_material_section,           read_genmesh_section,
    read_scene_section,         read_timeline_section,
};

static const char *const section_names[SECTION_COUNT] = {
    "texture layer", "procedural texture", "mesh",     "curve",   "light",    "2D effect texture",
    "bitmap texture", "material",          "genmesh",  "scene",   "timeline",
};

int document_pack_index(FILE *pack, PackIndex *index)
{
    uint32_t bases[2];
    pack_index_random_bases(bases);
    uint64_t needed = 0;
    int status = pack_index_read(pack, DOCUMENT_MEMORY_BUDGET - DOCUMENT_DRAWING_BYTES, bases,
                                 index, &needed);
    // The room left is shifted down, not rounded up, so the message never states more than the
    // index was allowed.
    if (status == PACK_INDEX_TOO_LARGE)
        printf("The pack's object table would take more than the %llu MB left of the documents' "
               "memory budget of %llu MB\n",
               (unsigned long long)((DOCUMENT_MEMORY_BUDGET - DOCUMENT_DRAWING_BYTES) >> 20),
               document_megabytes(DOCUMENT_MEMORY_BUDGET));
    else if (status == PACK_INDEX_NO_MEMORY)
        printf("The pack's object table needs %llu MB of memory, which are not to be had\n",
               document_megabytes(needed));
    return status == PACK_INDEX_READ;
}

int parse_demo_document(const PackIndex *pack, const char *name, TiXmlDocument *document,
                        DocumentTables *tables, const DocumentTables *loading_tables)
{
    // The timeline is supplied by the caller and must survive the clearing; all other members
    // start at zero.
    Timeline *timeline = tables->timeline;
    memset(tables, 0, sizeof *tables);
    tables->timeline = timeline;

    /* The budget is shared with the loading document, which stays. */
    tables->memory_spent =
        loading_tables ? loading_tables->memory_spent : DOCUMENT_DRAWING_BYTES + pack->memory;
    // What the earlier documents left; both the size limit for the text and the check of the
    // tree's cost use it.
    uint64_t left = tables->memory_spent < DOCUMENT_MEMORY_BUDGET
                        ? DOCUMENT_MEMORY_BUDGET - tables->memory_spent
                        : 0;
    uint32_t size = 0;
    const char *fault = 0;
    /* The text alone costs at least its bytes' share of the tree. */
    uint8_t *text = pack_read_compressed_within(pack, name, left / XML_TREE_BYTES_PER_BYTE,
                                                XML_TEXT_PADDING, &size, &fault);
    if (!text) {
        // No text and no fault means that the entry is absent. Only the demo document, recognised
        // by loading_tables, complains; a missing loading document is passed over in silence apart
        // from the lookup's own line.
        if (fault) {
            printf("%s: the entry %s\n", name, fault);
            return DOCUMENT_FAILED;
        }
        if (loading_tables)
            printf("The pack holds no %s: there is no demo to play.\n", name);
        return DOCUMENT_ABSENT;
    }
    // The limits are checked on the raw text because TinyXML descends into nested elements by
    // recursion: by the time it had met the depth, the stack would already be in use.
    XmlTextShape shape =
        xml_text_shape(text, (int64_t)size, XML_TEXT_MAX_DEPTH, XML_TEXT_MAX_ATTRIBUTES);
    if (shape.depth > XML_TEXT_MAX_DEPTH) {
        free(text);
        printf("%s: the document nests elements more than %d levels deep\n", name,
               XML_TEXT_MAX_DEPTH);
        return DOCUMENT_FAILED;
    }
    if (shape.attributes > XML_TEXT_MAX_ATTRIBUTES) {
        free(text);
        printf("%s: an element of the document has more than %d attributes\n", name,
               XML_TEXT_MAX_ATTRIBUTES);
        return DOCUMENT_FAILED;
    }
    // Pairs grow with the square of the count: one element with 100 attributes has 100 * 99 / 2 =
    // 4950. The limit on attributes per element does not bound their sum over many elements.
    if (shape.attribute_pairs > XML_TEXT_MAX_ATTRIBUTE_PAIRS) {
        free(text);
        printf("%s: the document's elements have %llu pairs of attributes for the parser to "
               "compare, more than %llu\n",
               name, (unsigned long long)shape.attribute_pairs,
               (unsigned long long)XML_TEXT_MAX_ATTRIBUTE_PAIRS);
        return DOCUMENT_FAILED;
    }
    uint64_t tree_cost = xml_text_tree_bytes(&shape, size);
    if (tree_cost > left) {
        free(text);
        printf("%s: the document's text once parsed would take the documents to %llu MB, past "
               "their memory budget of %llu MB\n",
               name, document_megabytes(tables->memory_spent + tree_cost),
               document_megabytes(DOCUMENT_MEMORY_BUDGET));
        return DOCUMENT_FAILED;
    }
    // Charged before the tree is built and not refunded here, since the tree outlives this call in
    // the caller's document.
    tables->memory_spent += tree_cost;
    bool parsed = xml_text_parse_in_place(document, text, (int64_t)size, TIXML_ENCODING_UNKNOWN);
    free(text);
    if (!parsed) {
        printf("%s: the document does not parse: %s (row %d, column %d)\n", name,
               document->ErrorDesc(), document->ErrorRow(), document->ErrorCol());
        return DOCUMENT_FAILED;
    }

    DocumentReader reader;
    reader.name = name;
    reader.tables = tables;
    reader.pack = pack;
    // Buffer objects are asked for only in the demo document, and only when the matching switch is
    // exactly 1.
    reader.make_vbos = loading_tables && use_vbo == 1;
    reader.make_pbos = loading_tables && use_pbo == 1;
    reader.progress = loading_tables ? &progress : 0;
    reader.spent = &tables->memory_spent;

    // The first top-level node is not a section: the sections start at its next sibling, which is
    // why the loop below steps before it reads.
    TiXmlNode *node0 = document->FirstChild();
    if (loading_tables) {
        progress.loading = loading_tables;
        progress.items_done = 0;
        progress.items_total = 0;
        progress.frames_drawn = 0;
        progress.last_frame_time = 0;
        progress.last_frame_ms = 0;
        // Covers all later siblings, including any after the last section, so items_done can end
        // below items_total if those have children.
        for (TiXmlNode *n = node0 ? node0->NextSibling() : 0; n; n = n->NextSibling())
            progress.items_total += (int32_t)reader_child_count(n);
    }

    TiXmlNode *section = node0;
    for (int s = 0; s < SECTION_COUNT; s++) {
        section = section ? section->NextSibling() : 0;
        // reader_fail's 0 leaves as this function's status, so DOCUMENT_FAILED has to be 0.
        if (!section)
            return reader_fail(&reader, "the document ends before its %s section (section %d)",
                               section_names[s], s + 1);
        if (!section_readers[s](&reader, section))
            return DOCUMENT_FAILED;
    }
    // Set last, since draw_loading_frame trusts it: tables abandoned halfway are never drawn.
    tables->loaded = 1;
    return DOCUMENT_READ;
}

const char *read_music_element(TiXmlDocument *document)
{
    TiXmlNode *node = document ? document->FirstChild() : 0;
    // Takes SECTION_COUNT + 1 = 12 steps from the first node, past that node and the 11 sections,
    // to the sibling right after the timeline.
    for (int s = 0; s <= SECTION_COUNT && node; s++)
        node = node->NextSibling();
    TiXmlElement *music = node ? node->ToElement() : 0;
    // Null for a missing document, node or attribute alike, which start_demo_clock takes as a
    // request for the timer.
    return music ? music->Attribute("file") : 0;
}
