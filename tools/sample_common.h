/* Shared by the sample demo generator's parts: failing with one line,
 * growing text and writing files and compressed pack entries. */
#ifndef VARNOLT_SAMPLE_COMMON_H
#define VARNOLT_SAMPLE_COMMON_H

#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zlib.h>

/* Gives the generator its error exit, a growing string and file output. Text is built by repeated
   text_add calls on a zeroed Text, which allocates on first use and is released with text_free.
   Failures end in fail, which prints one line to stdout and exits with status 1, so callers carry
   no error codes. */
#define COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))

static const double pi = 3.14159265358979323846;

static void fail(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    printf("make_sample_demo: ");
    vprintf(fmt, args);
    printf("\n");
    va_end(args);
    exit(1);
}

static void *alloc_or_die(size_t n)
{
    /* malloc(0) may return NULL, which would look like running out of memory, so a zero size asks
       for one byte. */
    void *p = malloc(n ? n : 1);
    if (!p)
        fail("out of memory");
    return p;
}

/* ---- Growing text ---- */

typedef struct Text {
    char *data;
    size_t length;
    size_t capacity;
} Text;

static void text_add(Text *t, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char small[1];
    va_list copy;
    /* The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
       real write. */
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        fail("cannot format document text");
    if (t->length + (size_t)n + 1 > t->capacity) {
        size_t capacity = t->capacity ? t->capacity : 4096;
        /* Doubles until text and terminator fit: length 4000 plus 200 new characters needs 4201,
           so 4096 becomes 8192. */
        while (t->length + (size_t)n + 1 > capacity)
            capacity *= 2;
        char *data = (char *)realloc(t->data, capacity);
        if (!data)
            fail("out of memory");
        t->data = data;
        t->capacity = capacity;
    }
    vsnprintf(t->data + t->length, (size_t)n + 1, fmt, args);
    /* The terminator is not counted, so the next call overwrites it and the text stays one string. */
    t->length += (size_t)n;
    va_end(args);
}

static void text_append(Text *t, const Text *other)
{
    /* An empty Text may still have NULL data, which %s must not get. */
    if (other->length)
        text_add(t, "%s", other->data);
}

static void text_free(Text *t)
{
    free(t->data);
    t->data = NULL;
    t->length = t->capacity = 0;
}

/* ---- Files ---- */

static void write_file(const char *dir, const char *name, const void *bytes, size_t n)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE *f = fopen(path, "wb");
    if (!f)
        fail("cannot create %s: %s", path, strerror(errno));
    size_t written = fwrite(bytes, 1, n, f);
    /* fclose flushes buffered bytes, so a full disk may show only here. */
    if (fclose(f) != 0 || written != n)
        fail("cannot write %s: %s", path, strerror(errno));
}

/* A pack entry that starts with its inflated size, then one zlib stream. */
static void write_compressed(const char *dir, const char *name, const void *bytes, size_t n)
{
    uLongf packed = compressBound((uLong)n);
    uint8_t *out = (uint8_t *)alloc_or_die(4 + packed);
    out[0] = (uint8_t)n;
    out[1] = (uint8_t)(n >> 8);
    out[2] = (uint8_t)(n >> 16);
    out[3] = (uint8_t)(n >> 24);
    /* packed goes in as the room available and comes back as the size used. */
    if (compress2(out + 4, &packed, (const Bytef *)bytes, (uLong)n, Z_BEST_COMPRESSION) != Z_OK)
        fail("cannot compress %s", name);
    write_file(dir, name, out, 4 + packed);
    free(out);
}

static void put_le32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

#endif
