/* Demo-description documents: the records one document builds, reading a
 * document from the pack and the loading frames drawn while the demo is
 * built. */
#ifndef VARNOLT_DOCUMENT_H
#define VARNOLT_DOCUMENT_H

#include <stdint.h>
#include <stdio.h>

#include <tinyxml.h>

#include "engine.h"
#include "pack.h"

#define DOCUMENT_MAX_TEXTURE_LAYERS 248
#define TEXTURE_LAYER_SIZE 256

/* What the two documents together may cost in memory: their entries, text
 * and trees, their records and every copy of their pixels and blobs (the
 * decoders' and the GL's too), all counted before they are allocated. The
 * loading document stays in memory while the demo is built and played, so
 * the demo document gets what it leaves. Far above any real demo (the
 * sample demo's documents take a few MB). */
#define DOCUMENT_MEMORY_BUDGET (512ull << 20)

/* Taken from the budget before the first document: what the GL keeps to
 * draw their frames (compiled state, binned scenes, a staging buffer),
 * about 15 MB under llvmpipe. */
#define DOCUMENT_DRAWING_BYTES (24ull << 20)

/* Takes bytes from the budget of which *spent is taken: 1, or 0 with
 * *spent as it was when they do not fit. */
int document_budget_take(uint64_t *spent, uint64_t bytes);

/* Megabytes, rounded up: a figure past the budget never reads as the
 * budget itself. */
unsigned long long document_megabytes(uint64_t bytes);

typedef struct DocumentTables {
    TextureLayer *texture_layers[DOCUMENT_MAX_TEXTURE_LAYERS];
    uint32_t texture_layer_count;
    ResourcePool *proctex;
    ResourcePool *meshes;
    ResourcePool *curves;
    ResourcePool *lights;
    ResourcePool *effects2d;
    ResourcePool *bitmaps;
    ResourcePool *materials;
    ResourcePool *genmeshes;
    ResourcePool *scenes;
    Timeline *timeline;
    /* 1 once the whole document has been read; loading frames are drawn
     * only from read tables. */
    uint8_t loaded;
    /* Bytes of the memory budget taken by this document and by the loading
     * document read before it, and what drawing them takes. */
    uint64_t memory_spent;
} DocumentTables;

/* Results of parse_demo_document. */
enum { DOCUMENT_FAILED = 0, DOCUMENT_READ = 1, DOCUMENT_ABSENT = 2 };

/* Reads the object table of pack for the documents' lookups, keyed, before
 * either document: it and its keys are the first charge on their memory
 * budget. 0 after one line saying why it cannot be read. */
int document_pack_index(FILE *pack, PackIndex *index);

/* Reads the pack entry called name into document and tables (whose
 * timeline block the caller has allocated). With loading_tables given, this
 * is the demo document: loading frames are drawn from them while the items
 * are built and the meshes and 2D effect textures get buffer objects as
 * use_vbo and use_pbo say, and the memory budget starts from what the
 * loading document took; the loading document's starts from what drawing
 * and the pack's index take. Returns DOCUMENT_READ; DOCUMENT_ABSENT when
 * the pack has no such entry; DOCUMENT_FAILED after one line naming the
 * document and what was wrong in it. */
int parse_demo_document(const PackIndex *pack, const char *name, TiXmlDocument *document,
                        DocumentTables *tables, const DocumentTables *loading_tables);

/* The inflated data of a CompressedBlob entry (a 32-bit little-endian size
 * S, then a zlib stream), S bytes in a new buffer the caller frees, with S
 * in size_out. Null when the entry is absent (*fault null) or when its data
 * is not S bytes of zlib stream (*fault a line fragment saying why, valid
 * until the next call). */
uint8_t *pack_read_compressed(const PackIndex *pack, const char *name, uint32_t *size_out,
                              const char **fault);

/* pack_read_compressed for at most max_size bytes of entry and inflated
 * data together, the entry being held while it is inflated (a longer entry
 * or a larger stated size is a fault, found before either is allocated),
 * with padding zero bytes (and one more) after the data. A
 * broken entry (offsets outside the file, a table cut short) is a fault
 * too; only an absent one prints "End of object table reached!". A stated
 * size past what max_size leaves is put in size_out with its fault. */
uint8_t *pack_read_compressed_within(const PackIndex *pack, const char *name, uint64_t max_size,
                                     uint32_t padding, uint32_t *size_out, const char **fault);

/* The "file" attribute of the music element that follows the timeline
 * section of a read document, or null when there is none. */
const char *read_music_element(TiXmlDocument *document);

/* Loading progress of the demo document. */
typedef struct LoadingProgress {
    const DocumentTables *loading;
    int32_t items_done;
    int32_t items_total;
    uint32_t last_frame_ticks;
    uint32_t frames_drawn;
    uint32_t last_frame_time;
    uint32_t last_frame_ms; /* how long the latest loading frame took */
} LoadingProgress;

/* Takes the reference time of the loading frames. */
void loading_frames_begin(void);

/* The clock of the loading frames, in milliseconds: SDL_GetTicks, or one a
 * test steps by hand (null restores SDL's). */
void loading_frames_set_clock(uint32_t (*clock)(void));

/* The progress of the latest demo document read. */
const LoadingProgress *loading_progress(void);

/* Timeline time of a loading frame: 100 x done / total, truncated. */
uint32_t loading_frame_time(int32_t items_done, int32_t items_total);

/* Counts one finished item; 1 when a loading frame is due at now_ticks: more
 * than 50 ms after the previous one, and more than that one took to draw. */
int loading_progress_step(LoadingProgress *progress, uint32_t now_ticks);

/* Renders one frame of the loading document at the time of items_done and
 * presents it; nothing when the loading document was not read. */
void draw_loading_frame(const DocumentTables *loading_tables, int32_t items_done,
                        int32_t items_total, uint32_t window_width, uint32_t window_height,
                        float aspect_ratio);

#endif
