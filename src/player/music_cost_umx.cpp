/* What the music library's UMX loader takes in memory for a module: an
 * Unreal package whose first export is a module the library reads with
 * its IT, S3M, XM or MOD loader, found as the loader finds it (the export
 * table's compact indices, then the name table) and walked with that
 * loader's walk over the bytes the package gives it. */
#include <string.h>
#include <strings.h>

#include "music_walk.h"

#define UMX_MIN_FILE 0x800
#define UMX_MAX_FILE 0x7fffffffu
#define UMX_TAG 0x9e2a83c1u

enum { UMX_IT, UMX_S3M, UMX_XM, UMX_MOD };

/* A compact index from in (the loader's plain chars), moving *pos on. */
static int32_t umx_index(const int8_t *in, int *pos)
{
    int size = 1;
    uint32_t a = (uint32_t)(in[0] & 0x3f);
    if (in[0] & 0x40) {
        size++;
        a |= (uint32_t)(in[1] & 0x7f) << 6;
        if (in[1] & 0x80) {
            size++;
            a |= (uint32_t)(in[2] & 0x7f) << 13;
            if (in[2] & 0x80) {
                size++;
                a |= (uint32_t)(in[3] & 0x7f) << 20;
                if (in[3] & 0x80) {
                    size++;
                    a |= (uint32_t)(in[4] & 0x3f) << 27;
                }
            }
        }
    }
    int32_t v = (int32_t)a;
    if (in[0] & 0x80)
        v = (int32_t)(0u - a);
    *pos += size;
    return v;
}

/* Copies count bytes from at into out, as the loader's memcpy does. */
static void umx_copy(ModuleWalk *w, uint64_t at, int8_t *out, uint32_t count)
{
    if (at + count > w->readable) {
        w->outside = 1;
        memset(out, 0, count);
        return;
    }
    memcpy(out, w->data + at, count);
}

/* The type name of export type t, from the name table; -1 where the
 * loader gives up. */
static int umx_type_name(ModuleWalk *w, int32_t version, int32_t name_count, int32_t name_offset,
                         int32_t t, char *out)
{
    if (t >= name_count)
        return -1;
    int8_t buf[64];
    buf[63] = 0;
    int64_t l = 0;
    for (int32_t i = 0; i <= t; i++) {
        umx_copy(w, (uint64_t)name_offset + (uint64_t)l, buf, 63);
        if (w->outside)
            return -1;
        if (version >= 64) {
            int s = buf[0];
            if (s <= 0 || s > 64)
                return -1;
            l += s + 5;
        } else {
            l += (int64_t)strlen((const char *)buf) + 5;
        }
    }
    strcpy(out, (const char *)(version >= 64 ? buf + 1 : buf));
    return 0;
}

/* The loader's test that the export holds a module of the type named. */
static int umx_check_type(ModuleWalk *w, uint32_t at, int type)
{
    int8_t b[48];
    if (type == UMX_XM) {
        umx_copy(w, at, b, 38);
        if (memcmp(b, "Extended Module: ", 17) != 0 || (uint8_t)b[37] != 0x1a)
            return -1;
        return UMX_XM;
    }
    if (type == UMX_MOD) {
        umx_copy(w, (uint64_t)at + 1080, b, 4);
        return memcmp(b, "M.K.", 4) == 0 || memcmp(b, "M!K!", 4) == 0 ? UMX_MOD : -1;
    }
    if (type == UMX_S3M) {
        umx_copy(w, (uint64_t)at + 44, b, 4);
        if (memcmp(b, "SCRM", 4) == 0)
            return UMX_S3M;
    }
    /* IT, and S3M exports that hold IT. */
    umx_copy(w, at, b, 4);
    return memcmp(b, "IMPM", 4) == 0 ? UMX_IT : -1;
}

/* Finds the module as the loader does: its type, offset and size. */
static int umx_find(ModuleWalk *w, uint32_t *offset, uint32_t *size)
{
    const int32_t length = (int32_t)w->length;
    int32_t h[16];
    for (int i = 0; i < 16; i++)
        h[i] = (int32_t)walk_le32(w, 4 * i);
    int32_t version = h[1], name_count = h[3], name_offset = h[4];
    int32_t export_offset = h[6];
    if ((uint32_t)h[0] != UMX_TAG || h[3] < 0 || h[4] < 0 || h[5] < 0 || h[6] < 0 || h[7] < 0 ||
        h[8] < 0)
        return -1;
    switch (version) {
    case 35: case 37: case 40: case 41: case 61: case 62: case 63: case 64: case 66:
    case 68: case 69: case 83:
        break;
    default:
        return -1;
    }
    int32_t s = length - export_offset;
    if (s <= 0)
        return -1;
    if (s > 64)
        s = 64;
    int8_t buf[64];
    memset(buf, 0, sizeof buf);
    umx_copy(w, (uint32_t)export_offset, buf, (uint32_t)s);
    int idx = 0;
    umx_index(buf + idx, &idx);
    umx_index(buf + idx, &idx);
    if (version >= 60)
        idx += 4;
    umx_index(buf + idx, &idx);
    idx += 4;
    s = umx_index(buf + idx, &idx);
    if (s <= 0)
        return -1;
    int32_t pos = umx_index(buf + idx, &idx);
    if (pos < 0 || pos > length - 40)
        return -1;
    int8_t ex[40];
    umx_copy(w, (uint32_t)pos, ex, 40);
    idx = 0;
    if (version < 40)
        idx += 8;
    if (version < 60)
        idx += 16;
    umx_index(ex + idx, &idx);
    int32_t t = umx_index(ex + idx, &idx);
    if (version > 61)
        idx += 4;
    s = umx_index(ex + idx, &idx);
    pos += idx;
    if (t < 0)
        return -1;
    if (s <= 0 || s > length - pos)
        return -1;
    char name[64];
    if (umx_type_name(w, version, name_count, name_offset, t, name) < 0)
        return -1;
    static const char *const types[4] = {"IT", "S3M", "XM", "MOD"};
    int type = -1;
    for (int i = 0; i < 4 && type < 0; i++)
        if (!strcasecmp(name, types[i]))
            type = i;
    if (type < 0)
        return -1;
    type = umx_check_type(w, (uint32_t)pos, type);
    if (type < 0)
        return -1;
    *offset = (uint32_t)pos;
    *size = (uint32_t)s;
    return type;
}

int walk_umx(ModuleWalk *w)
{
    if (w->length < UMX_MIN_FILE || w->length > UMX_MAX_FILE)
        return WALK_NOT_TAKEN;
    uint32_t offset = 0, size = 0;
    int type = umx_find(w, &offset, &size);
    if (w->outside)
        return WALK_BROKEN;
    if (type < 0)
        return WALK_NOT_TAKEN;
    /* The inner loader reads from the module's start on, the padding after
     * the whole file still readable past its end. */
    ModuleWalk inner;
    walk_begin(&inner, w->data + offset, size, (uint32_t)(w->readable - offset - size));
    int result;
    switch (type) {
    case UMX_IT:
        result = walk_it(&inner);
        break;
    case UMX_S3M:
        result = walk_s3m(&inner);
        break;
    case UMX_XM:
        result = walk_xm(&inner);
        break;
    default:
        result = walk_mod(&inner);
        break;
    }
    w->bytes += inner.bytes;
    if (inner.largest_freed > w->largest_freed)
        w->largest_freed = inner.largest_freed;
    if (inner.outside)
        w->outside = 1;
    return result;
}
