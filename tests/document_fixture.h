/* Shared fixture for the document loader tests: documents written as XML
 * text, CompressedBlobs, MeshBlobs and small image files, laid into a data
 * pack by hand and read back with parse_demo_document under a real GL
 * context. */
#ifndef VARNOLT_DOCUMENT_FIXTURE_H
#define VARNOLT_DOCUMENT_FIXTURE_H

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "document.h"
#include "engine.h"
#include "pack.h"
#include "player.h"
#include "support.h"

struct PackEntry {
    std::string name;
    std::string bytes;
};

static inline std::string fixture_le32(uint32_t v)
{
    std::string b(4, '\0');
    b[0] = (char)v;
    b[1] = (char)(v >> 8);
    b[2] = (char)(v >> 16);
    b[3] = (char)(v >> 24);
    return b;
}

static inline std::string fixture_float(float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    return fixture_le32(v);
}

/* A pack file holding the entries, opened for reading. */
static inline FILE *fixture_pack(const std::vector<PackEntry> &entries)
{
    uint32_t at = PACK_HEADER_SIZE + PACK_ROW_SIZE * (uint32_t)entries.size() + PACK_NAME_SIZE;
    std::string table("DP\x01", 3), data;
    for (const PackEntry &e : entries) {
        std::string name = e.name.substr(0, PACK_NAME_SIZE);
        name.resize(PACK_NAME_SIZE, '\0');
        table += name + support_be32(at) + support_be32(at + (uint32_t)e.bytes.size() - 1);
        at += (uint32_t)e.bytes.size();
        data += e.bytes;
    }
    table += std::string(PACK_NAME_SIZE, '\0');
    static int serial = 0;
    std::string path = support_temp_dir("doc") + "/p" + std::to_string(serial++) + ".dpk";
    std::string all = table + data;
    support_write_file(path, all.data(), all.size());
    return fopen(path.c_str(), "rb");
}

/* A CompressedBlob: the size, little-endian, then the zlib stream. */
static inline std::string compressed_blob(const std::string &data)
{
    uLongf length = compressBound(data.size());
    std::string stream(length, '\0');
    compress((Bytef *)&stream[0], &length, (const Bytef *)data.data(), data.size());
    stream.resize(length);
    return fixture_le32((uint32_t)data.size()) + stream;
}

/* A MeshBlob of n vertices with u texture-coordinate sets: position x of
 * vertex v is v, set s coordinates are 10 s + v, normals 100 + v. */
static inline std::string mesh_blob(uint32_t n, uint8_t u, const std::vector<uint32_t> &indices,
                                    const std::string &tail = "")
{
    std::string b = fixture_le32(n) + std::string(1, (char)u);
    for (uint32_t v = 0; v < n; v++)
        b += fixture_float((float)v) + fixture_float(0.5f) + fixture_float(1.0f);
    for (uint32_t s = 0; s < u; s++)
        for (uint32_t v = 0; v < n; v++)
            b += fixture_float((float)(10 * (s + 1) + v)) + fixture_float(0.25f);
    for (uint32_t v = 0; v < n; v++)
        b += fixture_float((float)(100 + v)) + fixture_float(0.0f) + fixture_float(1.0f);
    for (uint32_t i : indices)
        b += fixture_le32(i);
    return b + tail;
}

/* An uncompressed true-colour (3 channels) or grey (1 channel) TGA, rows top
 * to bottom; pixels are given as RGB or grey. */
static inline std::string plain_tga(int width, int height, int channels, const std::string &pixels)
{
    std::string h(18, '\0');
    h[2] = channels == 1 ? 3 : 2;
    h[12] = (char)width;
    h[13] = (char)(width >> 8);
    h[14] = (char)height;
    h[15] = (char)(height >> 8);
    h[16] = (char)(8 * channels);
    h[17] = 0x20; /* top-left origin */
    std::string stored = pixels;
    if (channels == 3)
        for (size_t i = 0; i + 2 < stored.size(); i += 3)
            std::swap(stored[i], stored[i + 2]);
    return h + stored;
}

/* An uncompressed 32-bit TGA (4 channels, rows top to bottom). */
static inline std::string tga_image(int width, int height, const std::string &bgra)
{
    std::string h(18, '\0');
    h[2] = 2;
    h[12] = (char)width;
    h[13] = (char)(width >> 8);
    h[14] = (char)height;
    h[15] = (char)(height >> 8);
    h[16] = 32;
    h[17] = 0x28; /* 8 alpha bits, top-left origin */
    return h + bgra;
}

/* The twelve top-level nodes after node 0: sections 1 to 11 as elements
 * holding the given items (the timeline four empty tracks unless given),
 * then the music element. */
static inline std::string document_xml(std::map<int, std::string> items,
                                       const std::string &music = "<music file=\"song.xm\"/>",
                                       const std::string &before = "")
{
    if (!items.count(11))
        items[11] = "<track/><track/><track/><track/>";
    std::string xml = "<?xml version=\"1.0\"?>" + before;
    for (int s = 1; s <= 11; s++)
        xml += "<section" + std::to_string(s) + ">" + items[s] + "</section" + std::to_string(s) +
               ">";
    return xml + music;
}

/* An open pack with its table read as the player reads it; closed with
 * it. */
struct IndexedPack {
    PackIndex index;
    explicit IndexedPack(FILE *file)
    {
        if (!file || !document_pack_index(file, &index)) {
            fprintf(stderr, "cannot index the fixture pack\n");
            abort();
        }
    }
    ~IndexedPack()
    {
        pack_index_free(&index);
        fclose(index.file);
    }
};

/* One read of a document: its tree, tables and everything printed. */
struct LoadedDocument {
    TiXmlDocument document;
    DocumentTables tables;
    int result;
    std::string printed;

    LoadedDocument()
    {
        memset(&tables, 0, sizeof tables);
        tables.timeline = (Timeline *)malloc(sizeof(Timeline));
        result = -1;
    }
    ~LoadedDocument() { free(tables.timeline); }

    /* Reads entry name from a pack of entries; loading given: as the demo
     * document. */
    int read(const std::vector<PackEntry> &entries, const char *name = "demo.xmlz",
             const DocumentTables *loading = NULL)
    {
        IndexedPack pack(fixture_pack(entries));
        testing::internal::CaptureStdout();
        result = parse_demo_document(&pack.index, name, &document, &tables, loading);
        printed = testing::internal::GetCapturedStdout();
        return result;
    }

    int read_xml(const std::string &xml, std::vector<PackEntry> more = {},
                 const DocumentTables *loading = NULL)
    {
        more.insert(more.begin(), PackEntry{"demo.xmlz", compressed_blob(xml)});
        return read(more, "demo.xmlz", loading);
    }

    template <class T> T *record(ResourcePool *pool, Handle h)
    {
        return pool ? (T *)pool_get(h, pool) : NULL;
    }
};

/* The player's GL window, start-up state and cosine table, once. */
static inline void fixture_gl(void)
{
    static int done = 0;
    if (done)
        return;
    support_open_gl(64, 64);
    build_cos_table();
    window_width = 64;
    window_height = 64;
    aspect_ratio = 1.3333334f;
    use_vbo = 0;
    use_pbo = 0;
    done = 1;
}

#endif
