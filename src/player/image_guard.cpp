/* The guards a bitmap entry passes before the image decoder sees it: each
 * reads the entry as Debian's stb_image 2.27 reads it (stbi__hdr_load,
 * stbi__parse_png_file, stbi__decode_jpeg_header and
 * stbi__decode_jpeg_image), so that what the guard lets through the
 * decoder reads to an end, within the memory charged for it. */
#include "image_guard.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <limits.h>
#include <zlib.h>

#include <stb_image.h>

/* The decoder's byte source over memory: 0 once the data has run out, and
 * a read past the end does not move; a skip may move past it. */
struct Bytes {
    const uint8_t *b;
    int64_t n, at;
};

static int get8(Bytes *s) { return s->at < s->n ? s->b[s->at++] : 0; }

static int get16be(Bytes *s)
{
    int z = get8(s);
    return (z << 8) + get8(s);
}

static uint32_t get32be(Bytes *s)
{
    uint32_t z = (uint32_t)get16be(s);
    return (z << 16) + (uint32_t)get16be(s);
}

/* n bytes read one at a time, as the decoder's loops of stbi__get8 do. */
static void read_n(Bytes *s, int64_t n)
{
    if (s->at < s->n)
        s->at = n < s->n - s->at ? s->at + n : s->n;
}

/* stbi__skip: a negative count goes to the end. */
static void skip(Bytes *s, int n)
{
    if (n < 0)
        s->at = s->n;
    else
        s->at += n;
}

/* ------------------------------------------------------------------------ */
/* HDR                                                                      */
/* ------------------------------------------------------------------------ */

/* One header line, as stbi__hdr_gettoken reads it: at most 1023 characters
 * kept, the rest of a longer line skipped, and the byte read last before
 * the data runs out dropped. */
static void hdr_line(Bytes *s, char *line)
{
    int length = 0;
    char c = (char)get8(s);
    while (s->at < s->n && c != '\n') {
        line[length++] = c;
        if (length == 1023) {
            while (s->at < s->n && get8(s) != '\n')
                ;
            break;
        }
        c = (char)get8(s);
    }
    line[length] = 0;
}

/* Whether the decoder's reading of an HDR image comes to an end. Its
 * run-length reader takes a count of 0, or the zeros it reads past the end
 * of the data, as a step of no pixels and loops on it for ever: the walk
 * below reads the entry as the decoder does and answers 0 where the decoder
 * would take such a step. Headers the decoder refuses end it too. */
int bitmap_hdr_decode_ends(const uint8_t *b, int32_t n)
{
    Bytes s = {b, n, 0};
    char line[1024];
    hdr_line(&s, line);
    if (strcmp(line, "#?RADIANCE") != 0 && strcmp(line, "#?RGBE") != 0)
        return 1;
    int valid = 0;
    for (;;) {
        hdr_line(&s, line);
        if (line[0] == 0)
            break;
        if (strcmp(line, "FORMAT=32-bit_rle_rgbe") == 0)
            valid = 1;
    }
    if (!valid)
        return 1;
    hdr_line(&s, line);
    char *token = line;
    if (strncmp(token, "-Y ", 3) != 0)
        return 1;
    token += 3;
    /* The decoder's own reading: strtol's long, cast to int. Where long has
     * 64 bits, "4294967297" becomes a height of 1; where it has 32, strtol
     * stops at LONG_MAX. */
    int height = (int)strtol(token, &token, 10);
    while (*token == ' ')
        token++;
    if (strncmp(token, "+X ", 3) != 0)
        return 1;
    int width = (int)strtol(token + 3, NULL, 10);
    /* Sizes past the decoder's limits or its memory end it, and so does
     * flat data (width below 8 or from 32768), read in width x height
     * steps. */
    if (height > (1 << 24) || width > (1 << 24) || height < 1 || width < 8 || width >= 32768)
        return 1;
    if ((int64_t)width * height > INT32_MAX / 12)
        return 1;
    for (int row = 0; row < height; row++) {
        int c1 = get8(&s), c2 = get8(&s), length = get8(&s);
        /* Not run-length coded: the rest is read flat. */
        if (c1 != 2 || c2 != 2 || (length & 0x80))
            return 1;
        if ((length << 8 | get8(&s)) != width)
            return 1;
        for (int channel = 0; channel < 4; channel++) {
            for (int i = 0; i < width;) {
                int count = get8(&s);
                if (count > 128) {
                    get8(&s);
                    count -= 128;
                } else {
                    read_n(&s, count);
                }
                if (count > width - i)
                    return 1;
                if (count == 0)
                    return 0;
                i += count;
            }
        }
    }
    return 1;
}

/* ------------------------------------------------------------------------ */
/* PNG                                                                      */
/* ------------------------------------------------------------------------ */

#define PNG_TYPE(a, b, c, d) (((uint32_t)(a) << 24) + ((uint32_t)(b) << 16) + ((c) << 8) + (d))

/* What the decoder learns from the chunks of a PNG up to its IEND. */
struct PngWalk {
    int inflates; /* it reaches IEND holding image data, and inflates it */
    int past_end; /* an IDAT chunk runs past the end of the entry */
    uint32_t x, y;
    int depth, color, interlace, img_n, pal_img_n, has_trans, is_iphone;
    uint32_t ioff, idata_limit; /* image data bytes gathered; its buffer */
};

typedef void (*PngData)(void *context, const uint8_t *data, uint32_t length);

/* The chunk walk of stbi__parse_png_file when it loads an image: every
 * check it makes before IEND, in its order. feed, when given, receives the
 * data of each IDAT chunk it gathers. */
static void png_walk(const uint8_t *b, int32_t n, PngWalk *w, PngData feed, void *context)
{
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    memset(w, 0, sizeof *w);
    Bytes s = {b, n, 0};
    for (int i = 0; i < 8; i++)
        if (get8(&s) != signature[i])
            return;
    int first = 1, has_idata = 0;
    uint32_t pal_len = 0;
    for (;;) {
        uint32_t length = get32be(&s), type = get32be(&s);
        switch (type) {
        case PNG_TYPE('C', 'g', 'B', 'I'):
            w->is_iphone = 1;
            skip(&s, (int)length);
            break;
        case PNG_TYPE('I', 'H', 'D', 'R'):
            if (!first || length != 13)
                return;
            first = 0;
            w->x = get32be(&s);
            w->y = get32be(&s);
            if (w->y > (1u << 24) || w->x > (1u << 24))
                return;
            w->depth = get8(&s);
            if (w->depth != 1 && w->depth != 2 && w->depth != 4 && w->depth != 8 &&
                w->depth != 16)
                return;
            w->color = get8(&s);
            if (w->color > 6 || (w->color == 3 && w->depth == 16))
                return;
            if (w->color == 3)
                w->pal_img_n = 3;
            else if (w->color & 1)
                return;
            if (get8(&s) != 0 || get8(&s) != 0)
                return;
            w->interlace = get8(&s);
            if (w->interlace > 1 || !w->x || !w->y)
                return;
            if (!w->pal_img_n) {
                w->img_n = (w->color & 2 ? 3 : 1) + (w->color & 4 ? 1 : 0);
                if ((1u << 30) / w->x / (uint32_t)w->img_n < w->y)
                    return;
            } else {
                w->img_n = 1;
                if ((1u << 30) / w->x / 4 < w->y)
                    return;
            }
            break;
        case PNG_TYPE('P', 'L', 'T', 'E'):
            if (first || length > 256 * 3)
                return;
            pal_len = length / 3;
            if (pal_len * 3 != length)
                return;
            read_n(&s, length);
            break;
        case PNG_TYPE('t', 'R', 'N', 'S'):
            if (first || has_idata)
                return;
            if (w->pal_img_n) {
                if (pal_len == 0 || length > pal_len)
                    return;
                w->pal_img_n = 4;
                read_n(&s, length);
            } else {
                if (!(w->img_n & 1) || length != (uint32_t)w->img_n * 2)
                    return;
                w->has_trans = 1;
                read_n(&s, length);
            }
            break;
        case PNG_TYPE('I', 'D', 'A', 'T'):
            if (first || (w->pal_img_n && !pal_len))
                return;
            if ((int)(w->ioff + length) < (int)w->ioff)
                return;
            /* The buffer grows before the chunk is read: a chunk running
             * past the end has the decoder take up to 2 GiB first. */
            if (w->ioff + length > w->idata_limit) {
                if (w->idata_limit == 0)
                    w->idata_limit = length > 4096 ? length : 4096;
                while (w->ioff + length > w->idata_limit)
                    w->idata_limit *= 2;
                has_idata = 1;
            }
            if ((int64_t)length > s.n - s.at) {
                w->past_end = 1;
                return;
            }
            if (feed)
                feed(context, b + s.at, length);
            s.at += length;
            w->ioff += length;
            break;
        case PNG_TYPE('I', 'E', 'N', 'D'):
            if (!first && has_idata)
                w->inflates = 1;
            return;
        default:
            /* An unknown critical chunk ends it. */
            if (first || (type & (1u << 29)) == 0)
                return;
            skip(&s, (int)length);
            break;
        }
        get32be(&s); /* the CRC */
    }
}

/* The bytes an image's inflated data must hold, as
 * stbi__create_png_image reads them: each row's filter byte and its
 * samples packed to whole bytes, in each of the seven passes of an
 * interlaced image that has pixels. */
static uint64_t png_need(const PngWalk *w)
{
    if (!w->interlace)
        return ((((uint64_t)w->img_n * w->x * w->depth) + 7) / 8 + 1) * w->y;
    static const uint32_t xorig[7] = {0, 4, 0, 2, 0, 1, 0}, yorig[7] = {0, 0, 4, 0, 2, 0, 1},
                          xspc[7] = {8, 8, 4, 4, 2, 2, 1}, yspc[7] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t need = 0;
    for (int p = 0; p < 7; p++) {
        uint32_t x = (w->x - xorig[p] + xspc[p] - 1) / xspc[p];
        uint32_t y = (w->y - yorig[p] + yspc[p] - 1) / yspc[p];
        if (x && y)
            need += ((((uint64_t)w->img_n * x * w->depth) + 7) / 8 + 1) * y;
    }
    return need;
}

/* The state of the count while the image data is fed chunk by chunk. */
#define INFLATION_GOES_ON (-1)

/* What the decoder may still make when the data runs out before the stream
 * ends: it decodes while 16 bits are in hand and reads zeros past the end to
 * fill them, and for extra bits. From trees zlib accepts, zero bits decode
 * to the same code each time and the bits run out within a few codes (at
 * most ten copies of 258 bytes). */
#define PNG_ZERO_TAIL_BYTES 4096u

struct Inflation {
    z_stream z;
    int header_left; /* zlib header bytes still to come */
    uint8_t header[2];
    uint32_t total;  /* image data bytes in all */
    uint64_t out, need;
    int result;      /* INFLATION_GOES_ON, or the answer */
    const char *broken;
    uint8_t scratch[32768];
};

/* The answer for a stream that came to out bytes. */
static int png_count(uint64_t out, uint64_t need)
{
    if (out < need)
        return PNG_INFLATES_SHORT;
    if (out == need)
        return PNG_INFLATES_TO_NEED;
    return out <= 2 * need ? PNG_INFLATES_WITH_SURPLUS : PNG_INFLATES_PAST_TWICE_NEED;
}

static void inflate_data(void *context, const uint8_t *data, uint32_t length)
{
    Inflation *f = (Inflation *)context;
    while (f->header_left && length && f->result == INFLATION_GOES_ON) {
        f->header[2 - f->header_left--] = *data++;
        length--;
        if (f->header_left)
            continue;
        /* stbi__parse_zlib_header: two bytes and more data after them, a
         * multiple of 31, no preset dictionary, deflate (the window size
         * is not looked at). */
        int cmf = f->header[0], flg = f->header[1];
        if (f->total <= 2 || (cmf * 256 + flg) % 31 != 0 || (flg & 32) || (cmf & 15) != 8)
            f->result = PNG_DECODER_STOPS_BEFORE;
    }
    if (f->result != INFLATION_GOES_ON || f->header_left)
        return;
    f->z.next_in = (Bytef *)data;
    f->z.avail_in = length;
    /* The decoder takes any surplus; past twice the need the count stops. */
    uint64_t bound = 2 * f->need;
    for (;;) {
        uint64_t room = bound + 1 - f->out;
        f->z.next_out = f->scratch;
        f->z.avail_out = room < sizeof f->scratch ? (uInt)room : (uInt)sizeof f->scratch;
        uInt before = f->z.avail_out;
        int status = inflate(&f->z, Z_NO_FLUSH);
        f->out += before - f->z.avail_out;
        if (f->out > bound) {
            f->result = PNG_INFLATES_PAST_TWICE_NEED;
            return;
        }
        /* The decoder stops at the end of the final block too, and reads
         * no check value. */
        if (status == Z_STREAM_END) {
            f->result = png_count(f->out, f->need);
            return;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            f->result = PNG_DATA_BROKEN;
            f->broken = f->z.msg ? f->z.msg : zError(status);
            return;
        }
        if (f->z.avail_in == 0 && (f->z.avail_out != 0 || status == Z_BUF_ERROR))
            return;
    }
}

/* The inflation of a PNG's image data, with zlib's message when broken. */
static int png_inflation(const uint8_t *b, int32_t n, uint64_t *need, uint64_t *inflated,
                         const char **broken, PngWalk *w)
{
    *need = *inflated = 0;
    *broken = 0;
    png_walk(b, n, w, NULL, NULL);
    if (w->past_end)
        return PNG_DATA_PAST_END;
    if (!w->inflates)
        return PNG_DECODER_STOPS_BEFORE;
    Inflation *f = (Inflation *)calloc(1, sizeof(Inflation));
    if (!f || inflateInit2(&f->z, -15) != Z_OK) {
        free(f);
        return PNG_DECODER_STOPS_BEFORE;
    }
    f->header_left = w->is_iphone ? 0 : 2;
    f->total = w->ioff;
    f->need = *need = png_need(w);
    f->result = INFLATION_GOES_ON;
    png_walk(b, n, w, inflate_data, f);
    int result = f->result;
    *inflated = f->out;
    /* The data ran out before the stream ended: the decoder reads zeros on
     * a little and stops. */
    if (result == INFLATION_GOES_ON) {
        result = f->header_left ? PNG_DECODER_STOPS_BEFORE : png_count(f->out, f->need);
        *inflated += PNG_ZERO_TAIL_BYTES;
    }
    if (result == PNG_DATA_BROKEN)
        *broken = f->broken;
    inflateEnd(&f->z);
    free(f);
    return result;
}

int bitmap_png_inflation(const uint8_t *b, int32_t n, uint64_t *need, uint64_t *inflated)
{
    const char *broken;
    PngWalk w;
    return png_inflation(b, n, need, inflated, &broken, &w);
}

/* ------------------------------------------------------------------------ */
/* JPEG                                                                     */
/* ------------------------------------------------------------------------ */

#define JPEG_NO_MARKER 0xff

/* stbi__get_marker: a byte other than 0xFF is no marker (and is consumed);
 * 0xFF fill bytes before a marker are skipped. */
static int jpeg_marker(Bytes *s)
{
    int x = get8(s);
    if (x != 0xff)
        return JPEG_NO_MARKER;
    while (x == 0xff)
        x = get8(s);
    return x;
}

/* A segment stbi__process_marker reads, skipped by its length: where the
 * decoder reads it whole it has read exactly that many bytes. 0 where the
 * decoder stops (a marker it does not know, a length too short). */
static int jpeg_segment(Bytes *s, int m)
{
    if (m == 0xdd) {
        if (get16be(s) != 4)
            return 0;
        get16be(s);
        return 1;
    }
    if (m == 0xdb || m == 0xc4 || (m >= 0xe0 && m <= 0xef) || m == 0xfe) {
        int length = get16be(s);
        if (length < 2)
            return 0;
        skip(s, length - 2);
        return 1;
    }
    return 0;
}

struct JpegWalk {
    int soi;     /* the decoder takes it for a JPEG */
    int frame;   /* the frame marker the header ends on, 0 if none */
    int frame_read; /* its header as the decoder takes it when loading */
    int components, h[4], v[4];
    uint32_t x, y;
    int scans;   /* counted up to components + 1 */
};

static int jpeg_is_frame(int m) { return m == 0xc0 || m == 0xc1 || m == 0xc2; }

/* Frame markers the decoder does not take (lossless, hierarchical,
 * arithmetic coding): it stops at them as at any marker it does not know. */
static int jpeg_is_other_frame(int m)
{
    return m >= 0xc3 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
}

/* stbi__decode_jpeg_header, then (count_scans) the marker walk of
 * stbi__decode_jpeg_image. Before the frame the decoder skips any bytes
 * between segments that are no marker; after it, none. Entropy-coded data
 * ends at the first 0xFF followed (after fill bytes) by neither 0 nor a
 * restart marker: the decoder's bit reader stops there, and when it has
 * decoded every block before, its search for the next 0xFF finds it too. */
static void jpeg_walk(const uint8_t *b, int32_t n, JpegWalk *j, int count_scans)
{
    memset(j, 0, sizeof *j);
    Bytes s = {b, n, 0};
    if (jpeg_marker(&s) != 0xd8)
        return;
    j->soi = 1;
    int m = jpeg_marker(&s);
    while (!jpeg_is_frame(m)) {
        if (jpeg_is_other_frame(m)) {
            j->frame = m;
            return;
        }
        if (!jpeg_segment(&s, m))
            return;
        m = jpeg_marker(&s);
        while (m == JPEG_NO_MARKER) {
            if (s.at >= s.n)
                return;
            m = jpeg_marker(&s);
        }
    }
    j->frame = m;
    /* stbi__process_frame_header */
    int length = get16be(&s);
    if (length < 11 || get8(&s) != 8)
        return;
    j->y = (uint32_t)get16be(&s);
    j->x = (uint32_t)get16be(&s);
    int c = get8(&s);
    if (!j->y || !j->x || (c != 1 && c != 3 && c != 4) || length != 8 + 3 * c)
        return;
    int h_max = 1, v_max = 1;
    for (int i = 0; i < c; i++) {
        get8(&s);
        int q = get8(&s);
        j->h[i] = q >> 4;
        j->v[i] = q & 15;
        if (!j->h[i] || j->h[i] > 4 || !j->v[i] || j->v[i] > 4 || get8(&s) > 3)
            return;
        h_max = j->h[i] > h_max ? j->h[i] : h_max;
        v_max = j->v[i] > v_max ? j->v[i] : v_max;
    }
    for (int i = 0; i < c; i++)
        if (h_max % j->h[i] || v_max % j->v[i])
            return;
    j->components = c;
    j->frame_read = 1;
    if (!count_scans || m == 0xc2)
        return;
    m = jpeg_marker(&s);
    while (m != 0xd9) {
        if (m == 0xda) {
            if (++j->scans > j->components)
                return;
            int header = get16be(&s);
            if (header < 8)
                return;
            skip(&s, header - 2);
            m = -1;
            while (s.at < s.n) {
                if (s.b[s.at++] != 0xff)
                    continue;
                int x = get8(&s);
                while (x == 0xff)
                    x = get8(&s);
                if (x != 0 && !(x >= 0xd0 && x <= 0xd7)) {
                    m = x;
                    break;
                }
            }
            if (m < 0)
                return;
            continue;
        }
        if (m == 0xdc) {
            if (get16be(&s) != 4 || (uint32_t)get16be(&s) != j->y)
                return;
        } else if (!jpeg_segment(&s, m)) {
            return;
        }
        m = jpeg_marker(&s);
    }
}

int bitmap_jpeg_scans(const uint8_t *b, int32_t n, int *components)
{
    JpegWalk j;
    jpeg_walk(b, n, &j, 1);
    *components = j.components;
    return j.frame_read && j.frame != 0xc2 ? j.scans : -1;
}

/* ------------------------------------------------------------------------ */
/* Formats                                                                  */
/* ------------------------------------------------------------------------ */

/* The decoder knows more formats (PNM, GIF, PIC), whose readers do not
 * stand up to damaged files; they are refused before it sees them. */
const char *bitmap_image_format(const uint8_t *b, int32_t n)
{
    if (n >= 8 && memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0)
        return "PNG";
    if (n >= 2 && b[0] == 0xff) {
        /* Baseline and extended sequential frames only: the first frame
         * marker decides. The walk's index is wider than the entry's
         * size, so a segment length added near 2 GiB cannot wrap it. */
        JpegWalk j;
        jpeg_walk(b, n, &j, 0);
        if (j.soi)
            return j.frame == 0xc2 || jpeg_is_other_frame(j.frame) ? 0 : "JPEG";
    }
    if (n >= 2 && b[0] == 'B' && b[1] == 'M')
        return "BMP";
    if (n >= 4 && memcmp(b, "8BPS", 4) == 0)
        return "PSD";
    if ((n >= 11 && memcmp(b, "#?RADIANCE\n", 11) == 0) ||
        (n >= 7 && memcmp(b, "#?RGBE\n", 7) == 0))
        return "HDR";
    if (n >= 4 && (memcmp(b, "GIF8", 4) == 0 || memcmp(b, "\x53\x80\xf6\x34", 4) == 0))
        return 0;
    if (n >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7')
        return 0;
    /* TGA has no signature: its colour-map flag and image type. */
    if (n >= 18 && b[1] <= 1 &&
        (b[2] == 1 || b[2] == 2 || b[2] == 3 || b[2] == 9 || b[2] == 10 || b[2] == 11))
        return "TGA";
    return 0;
}

int bitmap_image_size(const uint8_t *b, int32_t n, const char *format, int *width, int *height,
                      int *channels, const char **failure)
{
    *width = *height = *channels = 0;
    *failure = 0;
    if (!stbi_info_from_memory(b, n, width, height, channels)) {
        *failure = stbi_failure_reason();
        return 0;
    }
    /* The checks the decoder makes only when it loads. stbi__bmp_parse_header
     * reads the size as unsigned 32-bit fields, which stbi_info hands on as
     * ints; stbi__bmp_load takes rows stored top down when the height is
     * negative and decodes its absolute value (abs() of INT_MIN staying
     * INT_MIN), and refuses either size past 2^24 as an unsigned number. */
    if (strcmp(format, "BMP") == 0) {
        if (*height < 0 && *height != INT_MIN)
            *height = -*height;
        if ((uint32_t)*height > (1u << 24) || (uint32_t)*width > (1u << 24)) {
            *failure = "too large";
            return 0;
        }
    }
    /* stbi__hdr_load refuses sizes past 2^24, and negative ones, or float
     * pixels past INT_MAX bytes (stbi__mad4sizes_valid). */
    if (strcmp(format, "HDR") == 0 &&
        (*height > (1 << 24) || *width > (1 << 24) || *height < 0 || *width < 0 ||
         (int64_t)*width * *height > INT32_MAX / 12)) {
        *failure = "too large";
        return 0;
    }
    return 1;
}

const char *bitmap_guard_refusal(const uint8_t *b, int32_t n, const char *format,
                                 uint64_t *inflated, char *why, size_t size)
{
    *inflated = 0;
    if (strcmp(format, "HDR") == 0 && !bitmap_hdr_decode_ends(b, n)) {
        snprintf(why, size, "does not decode as an image (bad RLE data in HDR)");
        return why;
    }
    if (strcmp(format, "PNG") == 0) {
        uint64_t need;
        const char *broken;
        PngWalk w;
        switch (png_inflation(b, n, &need, inflated, &broken, &w)) {
        case PNG_INFLATES_PAST_TWICE_NEED:
            *inflated = 0;
            snprintf(why, size, "holds image data that inflates past twice the %llu bytes its "
                     "%ux%u pixels need", (unsigned long long)need, w.x, w.y);
            return why;
        case PNG_DATA_BROKEN:
            *inflated = 0;
            snprintf(why, size, "holds image data that zlib cannot inflate (%s)", broken);
            return why;
        case PNG_DATA_PAST_END:
            snprintf(why, size, "holds image data that runs past the end of the entry");
            return why;
        }
    }
    if (strcmp(format, "JPEG") == 0) {
        int components = 0;
        if (bitmap_jpeg_scans(b, n, &components) > components) {
            snprintf(why, size, "is a sequential JPEG with more scans than its %d component%s",
                     components, components == 1 ? "" : "s");
            return why;
        }
    }
    return 0;
}

/* ------------------------------------------------------------------------ */
/* The decoder's memory                                                     */
/* ------------------------------------------------------------------------ */

/* The decoder's records (its JPEG state, tables, line buffers), rounded up. */
#define DECODER_RECORD_BYTES (64u << 10)

static uint64_t max64(uint64_t a, uint64_t b) { return a > b ? a : b; }

/* stbi__parse_png_file and stbi__do_png: the image data gathered (a buffer
 * doubled as it grows, realloc holding the old one while it copies), the
 * inflated data (a buffer from a guess, doubled until it holds what the
 * stream makes: the need, or the surplus the decoder keeps besides), the
 * unfiltered rows (and an interlaced image's passes beside the whole), the
 * palette's expansion, and the conversions to the channels asked for and
 * from 16 bits. */
static uint64_t png_decoder_bytes(const uint8_t *b, int32_t n, int wanted, uint64_t inflated)
{
    PngWalk w;
    png_walk(b, n, &w, NULL, NULL);
    uint64_t gathered = (uint64_t)w.idata_limit * 3 / 2;
    if (!w.inflates)
        return gathered;
    uint64_t xy = (uint64_t)w.x * w.y;
    uint32_t bpl = (w.x * (uint32_t)w.depth + 7) / 8;
    uint64_t need = png_need(&w);
    uint64_t made = inflated > need ? inflated : need;
    /* stbi__zexpand doubles the buffer until the bytes being written fit. */
    uint64_t buffer = (uint32_t)(bpl * w.y * (uint32_t)w.img_n + w.y);
    while (buffer && buffer < made)
        buffer *= 2;
    int bytes = w.depth == 16 ? 2 : 1;
    int out_n = ((wanted == w.img_n + 1 && wanted != 3 && !w.pal_img_n) || w.has_trans)
                    ? w.img_n + 1
                    : w.img_n;
    uint64_t rows = xy * out_n * bytes;
    uint64_t peak = gathered + buffer * 3 / 2;
    peak = max64(peak, buffer + rows * (w.interlace ? 2 : 1));
    uint64_t pixels = rows;
    if (w.pal_img_n) {
        peak = max64(peak, buffer + rows + xy * wanted);
        pixels = xy * wanted;
    } else if (out_n != wanted) {
        peak = max64(peak, rows + xy * wanted * bytes);
        pixels = xy * wanted * bytes;
    }
    if (bytes == 2)
        peak = max64(peak, pixels + xy * wanted);
    return peak;
}

/* stbi__jpeg_load: its state, each component's blocks (padded to whole
 * MCUs), its coefficients when progressive, a line buffer per component
 * and the output. */
static uint64_t jpeg_decoder_bytes(const uint8_t *b, int32_t n, int width, int height,
                                   int wanted)
{
    JpegWalk j;
    jpeg_walk(b, n, &j, 0);
    uint64_t total = (uint64_t)width * height * wanted + 1;
    if (!j.frame_read)
        return total;
    int h_max = 1, v_max = 1;
    for (int i = 0; i < j.components; i++) {
        h_max = j.h[i] > h_max ? j.h[i] : h_max;
        v_max = j.v[i] > v_max ? j.v[i] : v_max;
    }
    uint64_t mcu_x = (j.x + h_max * 8 - 1) / (h_max * 8);
    uint64_t mcu_y = (j.y + v_max * 8 - 1) / (v_max * 8);
    for (int i = 0; i < j.components; i++) {
        uint64_t blocks = mcu_x * j.h[i] * 8 * mcu_y * j.v[i] * 8;
        total += blocks + 15 + (j.frame == 0xc2 ? blocks * 2 + 15 : 0) + j.x + 3;
    }
    return total;
}

uint64_t bitmap_decoder_bytes(const uint8_t *b, int32_t n, const char *format, int width,
                              int height, int wanted, uint64_t inflated)
{
    uint64_t xy = (uint64_t)(width > 0 ? width : 0) * (uint64_t)(height > 0 ? height : 0);
    uint64_t bytes;
    if (strcmp(format, "PNG") == 0)
        bytes = png_decoder_bytes(b, n, wanted, inflated);
    else if (strcmp(format, "JPEG") == 0)
        bytes = jpeg_decoder_bytes(b, n, width, height, wanted);
    else if (strcmp(format, "HDR") == 0)
        /* Floats, a run-length line, and the bytes made from the floats. */
        bytes = xy * 3 * 4 + (uint64_t)width * 4 + xy * wanted;
    else
        /* BMP, TGA and PSD: the pixels as read (at most four channels of
         * 16 bits), a colour map, and the conversion. */
        bytes = xy * 8 + xy * wanted + (256u << 10);
    return bytes + DECODER_RECORD_BYTES;
}
