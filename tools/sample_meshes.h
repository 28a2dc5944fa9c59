/* Meshes of the sample demo, generated and written as compressed mesh
 * blobs with two texture-coordinate sets. */
#ifndef VARNOLT_SAMPLE_MESHES_H
#define VARNOLT_SAMPLE_MESHES_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "sample_common.h"

/* Builds triangle meshes in growing arrays and writes each as one packed blob. The make_ functions
   add corners through mesh_vertex, which returns the new index, and join them through
   mesh_triangle. The arrays grow from nothing, so a MeshData must start zeroed; mesh_write frees
   them and zeroes it again, ready for another mesh. make_quad and make_box can add to a mesh in
   progress, while make_sphere and make_torus count their indices from zero and need an empty one. */
typedef struct MeshData {
    uint32_t vertex_count;
    uint32_t index_count;
    uint32_t vertex_capacity;
    uint32_t index_capacity;
    float *positions;
    float *uv1;
    float *uv2;
    float *normals;
    uint32_t *indices;
} MeshData;

static uint32_t mesh_vertex(MeshData *m, float x, float y, float z, float nx, float ny, float nz,
                            float s, float t, float s2, float t2)
{
    /* The four arrays share one capacity and grow together, so a vertex has the same index in
       each. Positions and normals take 12 bytes a vertex, each coordinate set 8. */
    if (m->vertex_count == m->vertex_capacity) {
        m->vertex_capacity = m->vertex_capacity ? m->vertex_capacity * 2 : 256;
        m->positions = (float *)realloc(m->positions, m->vertex_capacity * 12);
        m->normals = (float *)realloc(m->normals, m->vertex_capacity * 12);
        m->uv1 = (float *)realloc(m->uv1, m->vertex_capacity * 8);
        m->uv2 = (float *)realloc(m->uv2, m->vertex_capacity * 8);
        if (!m->positions || !m->normals || !m->uv1 || !m->uv2)
            fail("out of memory");
    }
    uint32_t v = m->vertex_count++;
    m->positions[3 * v] = x;
    m->positions[3 * v + 1] = y;
    m->positions[3 * v + 2] = z;
    m->normals[3 * v] = nx;
    m->normals[3 * v + 1] = ny;
    m->normals[3 * v + 2] = nz;
    m->uv1[2 * v] = s;
    m->uv1[2 * v + 1] = t;
    m->uv2[2 * v] = s2;
    m->uv2[2 * v + 1] = t2;
    return v;
}

static void mesh_triangle(MeshData *m, uint32_t a, uint32_t b, uint32_t c)
{
    /* 768 is a multiple of 3 and doubling adds at least that many, so one growth step makes room
       for the triangle. */
    if (m->index_count + 3 > m->index_capacity) {
        m->index_capacity = m->index_capacity ? m->index_capacity * 2 : 768;
        m->indices = (uint32_t *)realloc(m->indices, m->index_capacity * 4);
        if (!m->indices)
            fail("out of memory");
    }
    m->indices[m->index_count++] = a;
    m->indices[m->index_count++] = b;
    m->indices[m->index_count++] = c;
}

/* The mesh as a compressed blob: vertex count, two coordinate sets,
 * positions, both sets, normals, then the indices. */
static void mesh_write(const char *dir, const char *name, MeshData *m)
{
    uint32_t n = m->vertex_count;
    /* Four bytes of vertex count, one for the number of sets, then 40 bytes a vertex and 4 an
       index: a quad takes 5 + 160 + 24 = 189. No index count is stored; it follows from the bytes
       left after the normals. */
    size_t size = 5 + (size_t)n * (12 + 8 + 8 + 12) + (size_t)m->index_count * 4;
    uint8_t *blob = (uint8_t *)alloc_or_die(size);
    put_le32(blob, n);
    blob[4] = 2;
    uint8_t *p = blob + 5;
    memcpy(p, m->positions, (size_t)n * 12);
    p += (size_t)n * 12;
    memcpy(p, m->uv1, (size_t)n * 8);
    p += (size_t)n * 8;
    memcpy(p, m->uv2, (size_t)n * 8);
    p += (size_t)n * 8;
    memcpy(p, m->normals, (size_t)n * 12);
    p += (size_t)n * 12;
    memcpy(p, m->indices, (size_t)m->index_count * 4);
    write_compressed(dir, name, blob, size);
    free(blob);
    free(m->positions);
    free(m->uv1);
    free(m->uv2);
    free(m->normals);
    free(m->indices);
    /* Clears the freed pointers together with the capacities, so the next mesh_vertex allocates
       afresh. */
    memset(m, 0, sizeof *m);
}

/* A unit square from (0, 0) to (1, 1) facing +z: full-screen and sprite
 * quads of the orthographic layers, whose y runs downwards like the
 * images' rows. */
static void make_quad(MeshData *m)
{
    uint32_t a = mesh_vertex(m, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    uint32_t b = mesh_vertex(m, 1, 0, 0, 0, 0, 1, 1, 0, 2, 0);
    uint32_t c = mesh_vertex(m, 1, 1, 0, 0, 0, 1, 1, 1, 2, 2);
    uint32_t d = mesh_vertex(m, 0, 1, 0, 0, 0, 1, 0, 1, 0, 2);
    mesh_triangle(m, a, b, c);
    mesh_triangle(m, a, c, d);
}

/* A box of the given size around (cx, cy, cz), four vertices per face so
 * every face has its own normal and a whole texture; set 2 tiles twice. */
static void make_box(MeshData *m, float cx, float cy, float cz, float size)
{
    /* Corners go counter-clockwise seen from outside, starting with the two that get t = 1 from
       uv. The faces must stay in the same order as normals, which is read with the same f. */
    static const float faces[6][4][3] = {
        {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},
        {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
        {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},
        {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
        {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
    };
    static const float normals[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                        {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    static const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    float h = size * 0.5f;
    for (int f = 0; f < 6; f++) {
        uint32_t v[4];
        for (int k = 0; k < 4; k++)
            v[k] = mesh_vertex(m, cx + faces[f][k][0] * h, cy + faces[f][k][1] * h,
                               cz + faces[f][k][2] * h, normals[f][0], normals[f][1], normals[f][2],
                               uv[k][0], uv[k][1], uv[k][0] * 2, uv[k][1] * 2);
        mesh_triangle(m, v[0], v[1], v[2]);
        mesh_triangle(m, v[0], v[2], v[3]);
    }
}

static void make_sphere(MeshData *m, int stacks, int slices)
{
    /* Both loops include their end, giving (stacks + 1) * (slices + 1) vertices. The last column
       lies on the first but has s = 1 instead of 0, so the texture does not run backwards across
       the seam. */
    for (int i = 0; i <= stacks; i++) {
        double phi = pi * i / stacks;
        for (int j = 0; j <= slices; j++) {
            double theta = 2 * pi * j / slices;
            float x = (float)(sin(phi) * cos(theta));
            float y = (float)cos(phi);
            float z = (float)(sin(phi) * sin(theta));
            float s = (float)j / slices, t = (float)i / stacks;
            mesh_vertex(m, x, y, z, x, y, z, s * 2, t, s * 4, t * 2);
        }
    }
    for (int i = 0; i < stacks; i++)
        for (int j = 0; j < slices; j++) {
            /* a is a grid point and b the one below it in the next stack: with 4 slices, i = 1 and
               j = 2 give 1 * 5 + 2 = 7 and 12. */
            uint32_t a = (uint32_t)(i * (slices + 1) + j), b = a + (uint32_t)slices + 1;
            mesh_triangle(m, a, b, a + 1);
            mesh_triangle(m, a + 1, b, b + 1);
        }
}

static void make_torus(MeshData *m, float major, float minor, int rings, int sides)
{
    for (int i = 0; i <= rings; i++) {
        double u = 2 * pi * i / rings;
        for (int j = 0; j <= sides; j++) {
            double v = 2 * pi * j / sides;
            /* The normal points from the middle of the tube to its surface, so it depends on the
               angles alone and has length 1. */
            float nx = (float)(cos(v) * cos(u)), ny = (float)sin(v), nz = (float)(cos(v) * sin(u));
            float x = (float)((major + minor * cos(v)) * cos(u));
            float z = (float)((major + minor * cos(v)) * sin(u));
            float y = minor * ny;
            float s = (float)i / rings, t = (float)j / sides;
            /* Whole numbers of repeats let the texture meet itself where the ring and the tube
               close. */
            mesh_vertex(m, x, y, z, nx, ny, nz, s * 4, t, s * 8, t * 2);
        }
    }
    for (int i = 0; i < rings; i++)
        for (int j = 0; j < sides; j++) {
            /* b is the same point of the tube one ring further on. The order a, a + 1, b is
               counter-clockwise seen from outside. */
            uint32_t a = (uint32_t)(i * (sides + 1) + j), b = a + (uint32_t)sides + 1;
            mesh_triangle(m, a, a + 1, b);
            mesh_triangle(m, a + 1, b + 1, b);
        }
}

#endif
