/* Section 7: bitmap textures, image files from the pack decoded by
 * stb_image and uploaded with their mipmap chain. */
#include <GL/glew.h>
#include <stdlib.h>
#include <string.h>

#include <stb_image.h>

#include "document_reader.h"
#include "image_guard.h"
#include "pack.h"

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

    /* Only what the header promises is decoded, only when it fits the
     * memory budget, and only once the guards have read the entry as the
     * decoder will. */
    int width = 0, height = 0, channels = 0;
    const char *format = bitmap_image_format(entry, length);
    if (!format) {
        free(entry);
        return reader_fail(reader,
                           "%s: entry \"%s\" is not a PNG, baseline JPEG, BMP, TGA, PSD or HDR "
                           "image",
                           where, file);
    }
    const char *failure;
    if (!bitmap_image_size(entry, length, format, &width, &height, &channels, &failure)) {
        free(entry);
        return reader_fail(reader, "%s: entry \"%s\" does not decode as an image (%s)", where,
                           file, failure);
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
     * Held only while the texture is made: the entry, and the most the
     * decoder holds at once (its copies of the data, its working buffers
     * and the pixels it returns). */
    uint64_t kept = image_bytes + reader_gl_texture_bytes(width, height, 4, 0) +
                    reader_gl_texture_bytes(width, height, 4, 1) + image_bytes * 5 / 16 +
                    READER_GL_OBJECT_BYTES;
    uint64_t passing =
        (uint64_t)length + bitmap_decoder_bytes(entry, length, format, width, height, wanted, 0);
    if (!reader_charge(reader, kept + passing,
                       "%s: entry \"%s\" (%dx%d pixels)", where, file, width, height)) {
        free(entry);
        return 0;
    }
    char why[160];
    uint64_t inflated = 0;
    if (bitmap_guard_refusal(entry, length, format, &inflated, why, sizeof why)) {
        free(entry);
        return reader_fail(reader, "%s: entry \"%s\" %s", where, file, why);
    }
    /* PNG image data that inflates past the need grows the decoder's
     * buffer: charged once the guard has counted it, and not before, so
     * that an image past the budget is refused without inflating it. */
    uint64_t surplus =
        (uint64_t)length +
        bitmap_decoder_bytes(entry, length, format, width, height, wanted, inflated) - passing;
    if (surplus && !reader_charge(reader, surplus, "%s: entry \"%s\" (%dx%d pixels)", where,
                                  file, width, height)) {
        free(entry);
        return 0;
    }
    passing += surplus;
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
