/* Section 3: meshes, each a MeshBlob in a compressed pack entry, put into
 * vertex buffer objects for the demo document when VBOs are in use. */
#include <GL/glew.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "document_reader.h"

#define MESHBLOB_HEADER 5

static uint32_t read_u32_le(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* The arrays start 5 bytes into the blob. Moving the blob 3 bytes into its
 * allocation puts them on an 8-byte boundary, so the float and index arrays
 * the mesh points at are aligned for their types. Returns the allocation
 * (the blob is 3 bytes into it), or null when memory runs out. */
static uint8_t *align_blob(uint8_t *inflated, uint32_t size)
{
    if ((uint64_t)size + 3 > SIZE_MAX)
        return 0;
    uint8_t *base = (uint8_t *)realloc(inflated, (size_t)size + 3);
    if (!base)
        return 0;
    memmove(base + 3, base, size);
    return base;
}

static GLuint make_buffer(GLenum target, const void *data, uint64_t bytes)
{
    GLuint name = 0;
    glGenBuffersARB(1, &name);
    glBindBufferARB(target, name);
    glBufferDataARB(target, (GLsizeiptrARB)bytes, data, GL_STATIC_DRAW_ARB);
    return name;
}

/* Points the mesh's arrays into blob after checking that its counts fit
 * its size and every index names a vertex. */
static int fill_mesh(const DocumentReader *reader, Mesh *mesh, uint8_t *blob, uint32_t size,
                     const char *where, const char *file)
{
    if (size < MESHBLOB_HEADER)
        return reader_fail(reader, "%s: entry \"%s\" is %u bytes long, too short for a mesh",
                           where, file, size);
    uint32_t n = read_u32_le(blob);
    uint8_t u = blob[4];
    if (u == 0)
        return reader_fail(reader, "%s: entry \"%s\" has no texture coordinates", where, file);
    uint64_t arrays = (uint64_t)MESHBLOB_HEADER + 8u * (uint64_t)n * (u + 3u);
    if (arrays > size)
        return reader_fail(reader, "%s: entry \"%s\" is too short for %u vertices", where, file,
                           n);

    mesh->blob = blob;
    mesh->vertex_count = n;
    mesh->positions = (float *)(blob + MESHBLOB_HEADER);
    mesh->uv1 = (float *)(blob + MESHBLOB_HEADER + 12u * (uint64_t)n);
    mesh->uv_sets = u >= 2 ? 2 : 1;
    if (u >= 2)
        mesh->uv2 = (float *)(blob + MESHBLOB_HEADER + 20u * (uint64_t)n);
    mesh->normals = (float *)(blob + MESHBLOB_HEADER + (12u + 8u * u) * (uint64_t)n);
    mesh->indices = (uint32_t *)(blob + arrays);
    mesh->index_count = (uint32_t)((size - arrays) / 4);

    for (uint32_t i = 0; i < mesh->index_count; i++) {
        uint32_t v = read_u32_le(blob + arrays + 4u * (uint64_t)i);
        if (v >= n)
            return reader_fail(reader, "%s: entry \"%s\": index %u names vertex %u of %u", where,
                               file, i, v, n);
    }
    return 1;
}

static void make_mesh_buffers(Mesh *mesh, uint32_t size)
{
    uint64_t n = mesh->vertex_count;
    uint64_t index_bytes = size - ((uint8_t *)mesh->indices - mesh->blob);
    mesh->vbo_positions = make_buffer(GL_ARRAY_BUFFER_ARB, mesh->positions, 12u * n);
    mesh->vbo_uv1 = make_buffer(GL_ARRAY_BUFFER_ARB, mesh->uv1, 8u * n);
    if (mesh->uv_sets >= 2)
        mesh->vbo_uv2 = make_buffer(GL_ARRAY_BUFFER_ARB, mesh->uv2, 8u * n);
    mesh->vbo_normals = make_buffer(GL_ARRAY_BUFFER_ARB, mesh->normals, 12u * n);
    mesh->vbo_indices = make_buffer(GL_ELEMENT_ARRAY_BUFFER_ARB, mesh->indices, index_bytes);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

static int read_mesh(const DocumentReader *reader, TiXmlNode *item, uint32_t number)
{
    DocumentTables *tables = reader->tables;
    char where[64];
    snprintf(where, sizeof where, "mesh %u", number);
    const char *file = reader_attribute(reader, item, "filename", where);
    if (!file)
        return 0;
    Mesh *mesh = (Mesh *)reader_next_record(reader, tables->meshes, "mesh");
    if (!mesh)
        return 0;

    uint32_t size = 0;
    const char *fault = 0;
    /* The blob, its move to aligned memory (which may copy it), and the
     * buffer objects' copy. */
    uint64_t copies = reader->make_vbos ? 3 : 2;
    uint8_t *inflated = pack_read_compressed_within(reader->pack, file,
                                                    reader_budget_left(reader) / copies, 0, &size,
                                                    &fault);
    if (!inflated) {
        /* A size past the budget is refused as any charge past it is. */
        if (fault && size > 0) {
            uint64_t needed = copies * size;
            uint64_t left = reader_budget_left(reader);
            return reader_charge(reader, needed > left ? needed : left + 1,
                                 "%s: entry \"%s\" (%u bytes)", where, file, size);
        }
        if (fault)
            return reader_fail(reader, "%s: entry \"%s\" %s", where, file, fault);
        return reader_fail(reader, "%s: the pack has no entry \"%s\"", where, file);
    }
    if (!reader_charge(reader, copies * size + 5 * READER_GL_OBJECT_BYTES,
                       "%s: entry \"%s\" (%u bytes)", where, file, size)) {
        free(inflated);
        return 0;
    }
    uint8_t *base = align_blob(inflated, size);
    if (!base) {
        free(inflated);
        return reader_fail(reader, "%s: entry \"%s\" needs more memory than there is", where,
                           file);
    }
    /* The move may have copied the blob; the first copy is gone now. */
    reader_refund(reader, size);
    if (!fill_mesh(reader, mesh, base + 3, size, where, file)) {
        memset(mesh, 0, sizeof *mesh);
        free(base);
        return 0;
    }
    if (reader->make_vbos)
        make_mesh_buffers(mesh, size);
    return 1;
}

int read_mesh_section(const DocumentReader *reader, TiXmlNode *section)
{
    return read_pooled_section(reader, section, sizeof(Mesh), "mesh", &reader->tables->meshes,
                               read_mesh);
}
