/* What the section readers of a demo-description document share: the
 * reading context, the value conventions and the progress step. Every
 * reader returns 1, or 0 after printing one line that names the document and
 * the element at fault. */
#ifndef VARNOLT_DOCUMENT_READER_H
#define VARNOLT_DOCUMENT_READER_H

#include <stdint.h>
#include <stdio.h>

#include <tinyxml.h>

#include "document.h"
#include "engine.h"

typedef struct DocumentReader {
    const char *name; /* the pack entry, heading every message */
    DocumentTables *tables;
    const PackIndex *pack;
    uint8_t make_vbos;
    uint8_t make_pbos;
    LoadingProgress *progress; /* null: no loading frames */
    uint64_t *spent;           /* bytes of the documents' memory budget taken so far */
} DocumentReader;

/* What the GL and the heap keep for each texture or buffer object beside
 * its data: the driver's records of it, rounded up. */
#define READER_GL_OBJECT_BYTES 4096

/* The two rules of typed values. */
enum { VALUE_DYNAMIC_RULE, VALUE_STATIC_RULE };

/* Prints "<document>: <message>" as one line; returns 0. */
int reader_fail(const DocumentReader *reader, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

/* The node as an element, or null after a line saying it is none. */
TiXmlElement *reader_element(const DocumentReader *reader, TiXmlNode *node, const char *where);

/* The text of an attribute, or null after a line naming it. */
const char *reader_attribute(const DocumentReader *reader, TiXmlNode *node, const char *attribute,
                             const char *where);

int reader_int_attribute(const DocumentReader *reader, TiXmlNode *node, const char *attribute,
                         const char *where, int32_t *out);
int reader_float_attribute(const DocumentReader *reader, TiXmlNode *node, const char *attribute,
                           const char *where, float *out);

/* The character data under node (its first child), or null after a line. */
const char *reader_text(const DocumentReader *reader, TiXmlNode *node, const char *where);

int32_t reader_int(const char *text);
float reader_float(const char *text);

/* 1 when node is an element with exactly this name. */
int reader_is_named(TiXmlNode *node, const char *name);

/* Number of child nodes of any kind. */
uint32_t reader_child_count(TiXmlNode *node);

/* A value element with "type" and "value" into cell; a curve handle sets bit
 * in *mask_byte. */
int read_dynamic_value(const DocumentReader *reader, TiXmlNode *value, DynamicValue *cell,
                       uint8_t *mask_byte, uint8_t bit, int rule, const char *where);

/* The next record of pool, cleared to zero, or null after a line saying the
 * section is full. */
void *reader_next_record(const DocumentReader *reader, ResourcePool *pool, const char *section);

/* Takes bytes from the documents' memory budget before they are allocated;
 * 0 after one line naming what would take them (format: the section and
 * item) and the figure when they do not fit. */
int reader_charge(const DocumentReader *reader, uint64_t bytes, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

/* Gives back a charge for memory that has been freed again (a decoder's
 * working copy, a staging buffer), once it is. */
void reader_refund(const DocumentReader *reader, uint64_t bytes);

/* What the GL holds for a texture of width x height at texel_bytes a texel
 * (three channels are kept as four), its mipmap chain too when mipmaps is
 * 1: each level's rows are kept in multiples of 64 bytes, 4 rows at a time,
 * so a narrow texture costs far more than its texels. */
uint64_t reader_gl_texture_bytes(uint32_t width, uint32_t height, uint32_t texel_bytes,
                                 int mipmaps);

/* Bytes of the budget still free. */
uint64_t reader_budget_left(const DocumentReader *reader);

/* Creates a pool, or prints a line. */
ResourcePool *reader_pool(const DocumentReader *reader, uint32_t record_size,
                          const char *section);

/* Reads one item of a pooled section; number is its 1-based position. */
typedef int (*SectionItemReader)(const DocumentReader *reader, TiXmlNode *item, uint32_t number);

/* The common walk of a pooled section: creates its pool into *pool, then
 * reads each item in order and takes the loading-progress step after it. */
int read_pooled_section(const DocumentReader *reader, TiXmlNode *section, uint32_t record_size,
                        const char *what, ResourcePool **pool, SectionItemReader read_item);

/* One item finished: the loading-frame check of the demo document. */
void reader_item_done(const DocumentReader *reader);

int read_texture_layer_section(const DocumentReader *reader, TiXmlNode *section);
int read_procedural_texture_section(const DocumentReader *reader, TiXmlNode *section);
int read_mesh_section(const DocumentReader *reader, TiXmlNode *section);
int read_curve_section(const DocumentReader *reader, TiXmlNode *section);
int read_light_section(const DocumentReader *reader, TiXmlNode *section);
int read_effect2d_section(const DocumentReader *reader, TiXmlNode *section);
int read_bitmap_section(const DocumentReader *reader, TiXmlNode *section);
int read_material_section(const DocumentReader *reader, TiXmlNode *section);
int read_genmesh_section(const DocumentReader *reader, TiXmlNode *section);
int read_scene_section(const DocumentReader *reader, TiXmlNode *section);
int read_timeline_section(const DocumentReader *reader, TiXmlNode *section);

/* What the scenes a document's tracks show together ask for by their
 * static counts: the largest sums at any one time (each on its own), and
 * the first time a sum passes what a frame may draw, with the sums then
 * and each track's scene (0 for none). */
typedef struct TimelinePeak {
    SceneDemand most;
    int past_bound;
    uint32_t past_time;
    SceneDemand past;
    uint32_t past_shown[TIMELINE_TRACKS];
} TimelinePeak;

/* Fills *peak from a read timeline and its scenes; 0 when memory for the
 * sums runs out. */
int timeline_peak(const DocumentTables *tables, TimelinePeak *peak);

#endif
