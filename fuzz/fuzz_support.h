/* What the fuzz targets share: packs laid out in memory, CompressedBlobs,
 * the player's GL start-up under X, the sample demo's entries, and freeing
 * everything a document read built (the player itself never frees a demo:
 * it ends with it). */
#ifndef VARNOLT_FUZZ_SUPPORT_H
#define VARNOLT_FUZZ_SUPPORT_H

#include <GL/glew.h>
#include <sanitizer/allocator_interface.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "document.h"
#include "engine.h"
#include "pack.h"
#include "player.h"
#include "startup.h"
#include "support.h"

#ifndef VARNOLT_FUZZ_SAMPLE_PACK
#define VARNOLT_FUZZ_SAMPLE_PACK "sample.dpk"
#endif

/* What any one input may take: far more than a well-bounded input needs
 * under the sanitizers, far less than the 10 s that libFuzzer counts as a
 * hang, so that work a guard fails to bound shows before that. */
#define FUZZ_SECONDS_PER_INPUT 3.0

static inline double fuzz_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* What fuzz_check_time allows; a target that watches time itself, with an
 * allowance of its own, sets it to 0 (no check). */
static double fuzz_seconds_allowed = FUZZ_SECONDS_PER_INPUT;

/* Ends the run when what began at `began` took longer than an input may. */
static inline void fuzz_check_time(double began, const char *what)
{
    double took = fuzz_seconds() - began;
    if (fuzz_seconds_allowed > 0 && took > fuzz_seconds_allowed) {
        fprintf(stderr, "%s took %.1f s, more than the %.1f s an input may\n", what, took,
                fuzz_seconds_allowed);
        abort();
    }
}

/* Ends the run when memory rose higher than it was charged for; -1 from
 * support_peak_bytes means it could not be told. */
static inline void fuzz_check_peak(int64_t peak, uint64_t charged, const char *what)
{
    if (peak > (int64_t)charged) {
        fprintf(stderr, "%s took %lld bytes at its highest, charged %llu\n", what,
                (long long)peak, (unsigned long long)charged);
        abort();
    }
}

struct FuzzEntry {
    std::string name;
    std::string bytes;
};

static inline void fuzz_be32(std::string &out, uint32_t v)
{
    const char b[4] = {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    out.append(b, 4);
}

static inline std::string fuzz_le32(uint32_t v)
{
    const char b[4] = {(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
    return std::string(b, 4);
}

/* The bytes of a well-formed pack holding the entries in order. */
static inline std::string fuzz_pack_bytes(const std::vector<FuzzEntry> &entries)
{
    uint32_t at = PACK_HEADER_SIZE + PACK_ROW_SIZE * (uint32_t)entries.size() + PACK_NAME_SIZE;
    std::string table("DP\x01", 3), data;
    for (const FuzzEntry &e : entries) {
        std::string name = e.name.substr(0, PACK_NAME_SIZE);
        name.resize(PACK_NAME_SIZE, '\0');
        table += name;
        fuzz_be32(table, at);
        fuzz_be32(table, at + (uint32_t)e.bytes.size() - 1);
        at += (uint32_t)e.bytes.size();
        data += e.bytes;
    }
    table += std::string(PACK_NAME_SIZE, '\0');
    return table + data;
}

/* A read-only stream over bytes, which must outlive it; null for no bytes
 * (fmemopen refuses a zero size). */
static inline FILE *fuzz_open_bytes(const std::string &bytes)
{
    if (bytes.empty())
        return 0;
    return fmemopen((void *)bytes.data(), bytes.size(), "rb");
}

/* A CompressedBlob: the size, little-endian, then the zlib stream. */
static inline std::string fuzz_compressed_blob(const uint8_t *data, size_t size)
{
    uLongf length = compressBound(size);
    std::string stream(length, '\0');
    compress2((Bytef *)&stream[0], &length, data, size, 1);
    stream.resize(length);
    return fuzz_le32((uint32_t)size) + stream;
}

/* Sums every byte, so that ASan sees a buffer shorter than it claims. */
static inline uint32_t fuzz_touch(const uint8_t *data, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < size; i++)
        sum += data[i];
    return sum;
}

/* The player's GL window and start-up state: 64x64, buffer objects on so
 * that their paths are read too. */
static inline void fuzz_open_gl(void)
{
    support_open_gl(64, 64);
    set_engine_gl_state();
    build_cos_table();
    window_width = 64;
    window_height = 64;
    aspect_ratio = 1.3333334f;
    use_vbo = 1;
    use_pbo = 1;
}

/* Every entry of the pack at `path`, or all but its documents; a pack that
 * cannot be opened or read ends the process. `hint` follows the path in the
 * message. */
static inline std::vector<FuzzEntry> fuzz_pack_entries(const char *path, bool skip_documents,
                                                       const char *hint)
{
    std::vector<FuzzEntry> entries;
    FILE *pack = fopen(path, "rb");
    if (!pack) {
        fprintf(stderr, "cannot open %s%s\n", path, hint);
        exit(1);
    }
    PackListNode *list = pack_read_table(pack);
    for (PackListNode *node = list; node->name; node = node->next) {
        const char *dot = strrchr(node->name, '.');
        if (skip_documents && dot && strcmp(dot, ".xmlz") == 0)
            continue;
        int32_t size = 0;
        uint8_t *data = pack_read_object(pack, node->name, &size);
        if (!data)
            exit(1);
        entries.push_back(FuzzEntry{node->name, std::string((const char *)data, (size_t)size)});
        free(data);
    }
    pack_list_free(list);
    fclose(pack);
    return entries;
}

/* The entries of the sample pack (VARNOLT_FUZZ_SAMPLE, else the one the
 * fuzz build generates) but its documents, so that documents under test
 * find the meshes and images they name. */
static inline std::vector<FuzzEntry> fuzz_sample_entries(void)
{
    const char *path = getenv("VARNOLT_FUZZ_SAMPLE");
    if (!path)
        path = VARNOLT_FUZZ_SAMPLE_PACK;
    return fuzz_pack_entries(path, true, " (the sample pack; set VARNOLT_FUZZ_SAMPLE)");
}

/* A pack of `document` as demo.xmlz and, second, an empty entry `name` that
 * each input fills. */
static inline std::vector<FuzzEntry> fuzz_document_and_entry(const char *document,
                                                             const char *name)
{
    std::vector<FuzzEntry> entries;
    entries.push_back(
        FuzzEntry{"demo.xmlz", fuzz_compressed_blob((const uint8_t *)document, strlen(document))});
    entries.push_back(FuzzEntry{name, ""});
    return entries;
}

/* The start of the heap block that p lies in, at most 15 bytes in: the
 * loader may place a blob a few bytes into its allocation to align its
 * arrays. */
static inline void *fuzz_allocation_of(uint8_t *p)
{
    for (int k = 0; p && k < 16; k++)
        if (__sanitizer_get_ownership(p - k))
            return p - k;
    return p;
}

/* Frees every record of a document read, complete or not, with its GL
 * objects, and clears the tables for the next read. */
static inline void fuzz_free_tables(DocumentTables *t)
{
    for (uint32_t k = 0; k < DOCUMENT_MAX_TEXTURE_LAYERS; k++) {
        TextureLayer *layer = t->texture_layers[k];
        if (!layer)
            continue;
        free(layer->params);
        free(layer->pixels);
        free(layer);
    }
    ResourcePool *p;
    if ((p = t->proctex))
        for (uint32_t i = 0; i < p->used_count; i++) {
            ProceduralTexture *r = (ProceduralTexture *)pool_get_at(i + 1, p);
            free(r->image.pixels);
            glDeleteTextures(1, &r->gl_texture);
        }
    if ((p = t->meshes))
        for (uint32_t i = 0; i < p->used_count; i++) {
            Mesh *r = (Mesh *)pool_get_at(i + 1, p);
            free(fuzz_allocation_of(r->blob));
            GLuint names[5] = {r->vbo_positions, r->vbo_uv1, r->vbo_uv2, r->vbo_normals,
                               r->vbo_indices};
            glDeleteBuffersARB(5, names);
        }
    if ((p = t->effects2d))
        for (uint32_t i = 0; i < p->used_count; i++) {
            Effect2DTexture *r = (Effect2DTexture *)pool_get_at(i + 1, p);
            free_effect2d_state(r->type, r->width, r->height, r->bpp, r->state_cell);
            free(r->state_cell);
            glDeleteTextures(1, &r->gl_texture);
            glDeleteBuffersARB(1, &r->pbo);
        }
    if ((p = t->bitmaps))
        for (uint32_t i = 0; i < p->used_count; i++) {
            BitmapTexture *r = (BitmapTexture *)pool_get_at(i + 1, p);
            free(r->pixels);
            glDeleteTextures(1, &r->gl_texture);
        }
    if ((p = t->genmeshes))
        for (uint32_t i = 0; i < p->used_count; i++) {
            GenmeshObject *r = (GenmeshObject *)pool_get_at(i + 1, p);
            free_genmesh(r->type, r->state_cell, &r->mesh);
            free(r->state_cell);
        }
    ResourcePool *pools[9] = {t->proctex,   t->meshes,    t->curves,    t->lights,   t->effects2d,
                              t->bitmaps,   t->materials, t->genmeshes, t->scenes};
    for (int k = 0; k < 9; k++)
        pool_destroy(pools[k]);
    Timeline *timeline = t->timeline;
    memset(t, 0, sizeof *t);
    t->timeline = timeline;
}

/* A few frames of a read demo: at 0 and in the last hundredth of the first
 * layers of each track, as the frame loop would draw them. */
static inline void fuzz_draw_frames(const DocumentTables *t)
{
    uint32_t times[1 + TIMELINE_TRACKS * 2] = {0};
    uint32_t count = 1;
    for (int k = 0; k < TIMELINE_TRACKS; k++) {
        const LayerTrack *track = &t->timeline->track[k];
        for (uint32_t l = 0; l < track->layer_count && l < 2; l++)
            if (track->end_time[l] > 0)
                times[count++] = track->end_time[l] - 1;
    }
    for (uint32_t i = 0; i < count; i++)
        render_layers(t->timeline, t->scenes, t->materials, t->lights, t->proctex, t->curves,
                      t->effects2d, t->meshes, t->bitmaps, t->genmeshes, times[i], window_width,
                      window_height, aspect_ratio, use_vbo, use_pbo);
}

/* Reads demo.xmlz from a pack of the entries, as the demo document (buffer
 * objects, loading progress with no loading screen), draws a few frames of
 * it when it reads (draw), then frees all of it. */
/* The tables fuzz_read_document reads into, kept from one read to the
 * next; an oracle may look at their charge while a read goes on. */
static inline DocumentTables &fuzz_tables(void)
{
    static DocumentTables tables;
    return tables;
}

/* Called right before and right after fuzz_read_document parses the
 * document: the window of an oracle that watches what the read does. */
static void (*fuzz_parse_begins)(void);
static void (*fuzz_parse_ends)(void);

static inline int fuzz_read_document(const std::vector<FuzzEntry> &entries, int draw = 0)
{
    DocumentTables &tables = fuzz_tables();
    static DocumentTables loading;
    if (!tables.timeline)
        tables.timeline = (Timeline *)malloc(sizeof(Timeline));
    std::string bytes = fuzz_pack_bytes(entries);
    FILE *pack = fuzz_open_bytes(bytes);
    PackIndex index;
    if (!document_pack_index(pack, &index))
        abort();
    TiXmlDocument document;
    size_t before = __sanitizer_get_current_allocated_bytes();
    double began = fuzz_seconds();
    if (fuzz_parse_begins)
        fuzz_parse_begins();
    int result = parse_demo_document(&index, "demo.xmlz", &document, &tables, &loading);
    if (fuzz_parse_ends)
        fuzz_parse_ends();
    fuzz_check_time(began, "reading the document");
    /* What the document holds, read or not, never passes what it was
     * charged, but for its pools (a fixed cost of every document). */
    size_t held = __sanitizer_get_current_allocated_bytes() - before;
    ResourcePool *pools[] = {tables.proctex,   tables.meshes,    tables.curves,
                             tables.lights,    tables.effects2d, tables.bitmaps,
                             tables.materials, tables.genmeshes, tables.scenes};
    uint64_t fixed = 64u << 10;
    for (ResourcePool *p : pools)
        fixed += p ? sizeof *p : 0;
    if (held > tables.memory_spent + fixed) {
        fprintf(stderr, "the document holds %zu bytes, charged %llu (and %llu fixed)\n", held,
                (unsigned long long)tables.memory_spent, (unsigned long long)fixed);
        abort();
    }
    if (result == DOCUMENT_READ) {
        read_music_element(&document);
        if (draw)
            fuzz_draw_frames(&tables);
    }
    fuzz_free_tables(&tables);
    pack_index_free(&index);
    fclose(pack);
    return result;
}

#endif
