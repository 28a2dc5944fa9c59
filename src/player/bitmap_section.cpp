/* Section 7: bitmap textures, image files from the pack decoded by
 * stb_image and uploaded with their mipmap chain. */
#include <GL/glew.h>
#include <stdlib.h>
#include <string.h>

#include <stb_image.h>

#include "document_reader.h"
#include "pack.h"

/* The decoder knows more formats (PNM, GIF, PIC), whose readers do not
 * stand up to damaged files; they are refused before it sees them. */
const char *bitmap_image_format(const uint8_t *b, int32_t n)
{
    if (n >= 8 && memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0)
        return "PNG";
    if (n >= 2 && b[0] == 0xff && b[1] == 0xd8) {
        /* Baseline and extended sequential frames only: the first frame
         * header decides. The index is wider than the entry's size, so a
         * segment length added near 2 GiB cannot wrap it. */
        int64_t i = 2;
        while (i + 4 <= n && b[i] == 0xff) {
            uint8_t marker = b[i + 1];
            if (marker == 0xff) {
                i++;
                continue;
            }
            if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
                marker != 0xcc)
                return marker == 0xc0 || marker == 0xc1 ? "JPEG" : 0;
            i += 2 + (b[i + 2] << 8 | b[i + 3]);
        }
        return "JPEG";
    }
    if (n >= 2 && b[0] == 'B' && b[1] == 'M')
        return "BMP";
    if (n >= 4 && memcmp(b, "8BPS", 4) == 0)
        return "PSD";
    if ((n >= 11 && memcmp(b, "#?RADIANCE\n", 11) == 0) || (n >= 7 && memcmp(b, "#?RGBE\n", 7) == 0))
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

/* The HDR reader's byte source: 0 once the data has run out. */
struct HdrBytes {
    const uint8_t *b;
    int64_t n, at;
};

static int hdr_byte(HdrBytes *s) { return s->at < s->n ? s->b[s->at++] : 0; }

/* One header line, as the decoder reads it: at most 1023 characters kept,
 * the rest of a longer line skipped, and the byte read last before the data
 * runs out dropped. */
static void hdr_line(HdrBytes *s, char *line)
{
    int length = 0;
    char c = (char)hdr_byte(s);
    while (s->at < s->n && c != '\n') {
        line[length++] = c;
        if (length == 1023) {
            while (s->at < s->n && hdr_byte(s) != '\n')
                ;
            break;
        }
        c = (char)hdr_byte(s);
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
    HdrBytes s = {b, n, 0};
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
    long height = strtol(token, &token, 10);
    while (*token == ' ')
        token++;
    if (strncmp(token, "+X ", 3) != 0)
        return 1;
    long width = strtol(token + 3, NULL, 10);
    /* Flat data, and sizes past the decoder's limits or its memory, end. */
    if (width < 8 || width >= 32768 || height < 1 || height > (1 << 24))
        return 1;
    for (long row = 0; row < height; row++) {
        int c1 = hdr_byte(&s), c2 = hdr_byte(&s), length = hdr_byte(&s);
        /* Not run-length coded: the rest is read flat. */
        if (c1 != 2 || c2 != 2 || (length & 0x80))
            return 1;
        if ((length << 8 | hdr_byte(&s)) != width)
            return 1;
        for (int channel = 0; channel < 4; channel++) {
            for (long i = 0; i < width;) {
                int count = hdr_byte(&s);
                if (count > 128) {
                    hdr_byte(&s);
                    count -= 128;
                } else {
                    s.at += count;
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

static int read_bitmap(const DocumentReader *reader, TiXmlNode *item, uint32_t number)
{
    char where[64];
    snprintf(where, sizeof where, "bitmap texture %u", number);
    const char *file = reader_attribute(reader, item, "filename", where);
    if (!file)
        return 0;
    BitmapTexture *bitmap =
        (BitmapTexture *)reader_next_record(reader, reader->tables->bitmaps, "bitmap texture");
    if (!bitmap)
        return 0;

    int32_t length = 0;
    int found;
    const char *broken;
    uint8_t *entry = pack_index_find_object_within(reader->pack, file, reader_budget_left(reader),
                                                   &length, &found, &broken);
    if (found == PACK_ENTRY_ABSENT) {
        printf("End of object table reached!\n");
        return reader_fail(reader, "%s: the pack has no entry \"%s\"", where, file);
    }
    if (broken == PACK_WHY_TOO_LONG)
        return reader_charge(reader, (uint32_t)length, "%s: entry \"%s\" (%d bytes)", where, file,
                             length);
    if (!entry)
        return reader_fail(reader, "%s: entry \"%s\" %s", where, file, broken);

    /* Only what the header promises is decoded, and only when it fits the
     * memory budget. */
    int width = 0, height = 0, channels = 0;
    if (!bitmap_image_format(entry, length)) {
        free(entry);
        return reader_fail(reader,
                           "%s: entry \"%s\" is not a PNG, baseline JPEG, BMP, TGA, PSD or HDR "
                           "image",
                           where, file);
    }
    if (strcmp(bitmap_image_format(entry, length), "HDR") == 0 &&
        !bitmap_hdr_decode_ends(entry, length)) {
        free(entry);
        return reader_fail(reader,
                           "%s: entry \"%s\" does not decode as an image (bad RLE data in HDR)",
                           where, file);
    }
    if (!stbi_info_from_memory(entry, length, &width, &height, &channels)) {
        free(entry);
        return reader_fail(reader, "%s: entry \"%s\" does not decode as an image (%s)", where,
                           file, stbi_failure_reason());
    }
    if (width < 1 || height < 1) {
        free(entry);
        return reader_fail(reader, "%s: entry \"%s\" is %dx%d pixels", where, file, width,
                           height);
    }
    /* Grey images become RGB, grey with alpha RGBA: the uploads and the
     * mipmap builder take three or four channels. */
    int wanted = channels < 3 ? channels + 2 : channels;
    uint64_t image_bytes = (uint64_t)width * (uint64_t)height * (uint64_t)wanted;
    /* Kept: the decoded pixels and the GL's copies: the first level as
     * uploaded, which the driver holds until the texture is first drawn,
     * and the whole mipmap chain; and the halved levels made for it, whose
     * memory the heap keeps once they are freed.
     * Held only while the texture is made: the entry, the decoder's copy of
     * its compressed data and its working copy of the pixels. */
    uint64_t kept = image_bytes + reader_gl_texture_bytes(width, height, 4, 0) +
                    reader_gl_texture_bytes(width, height, 4, 1) + image_bytes * 5 / 16 +
                    READER_GL_OBJECT_BYTES;
    uint64_t passing = 2 * (uint64_t)length + image_bytes;
    if (!reader_charge(reader, kept + passing,
                       "%s: entry \"%s\" (%dx%d pixels)", where, file, width, height)) {
        free(entry);
        return 0;
    }
    int decoded_width = 0, decoded_height = 0;
    uint8_t *pixels =
        stbi_load_from_memory(entry, length, &decoded_width, &decoded_height, 0, wanted);
    free(entry);
    if (!pixels)
        return reader_fail(reader, "%s: entry \"%s\" does not decode as an image (%s)", where,
                           file, stbi_failure_reason());
    if (decoded_width != width || decoded_height != height) {
        stbi_image_free(pixels);
        return reader_fail(reader, "%s: entry \"%s\" decodes to another size than it states",
                           where, file);
    }
    channels = wanted;
    /* A GL whose largest texture is smaller refuses every level of this one
     * (level k may be at most that size shifted right by k). The texture is
     * then incomplete, which the GL draws as no texture: not a reason to
     * stop the demo. */
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (width > max_size || height > max_size)
        printf("%s: %s: entry \"%s\" is %dx%d pixels, beyond the largest texture the GL holds "
               "(%dx%d): the texture stays incomplete\n",
               reader->name, where, file, width, height, (int)max_size, (int)max_size);
    bitmap->pixels = pixels;
    bitmap->width = (uint32_t)width;
    bitmap->height = (uint32_t)height;
    bitmap->components = (uint32_t)channels;

    GLuint texture = 0;
    glGenTextures(1, &texture);
    bitmap->gl_texture = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    /* Decoded rows are tightly packed; an RGB row need not fill whole
     * 4-byte words. */
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)channels, width, height, 0,
                 channels == 3 ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    upload_mipmaps(bitmap->width, bitmap->height, pixels, (uint8_t)channels);
    reader_refund(reader, passing);
    return 1;
}

int read_bitmap_section(const DocumentReader *reader, TiXmlNode *section)
{
    return read_pooled_section(reader, section, sizeof(BitmapTexture), "bitmap texture", &reader->tables->bitmaps,
                               read_bitmap);
}
