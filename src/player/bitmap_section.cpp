/* Section 7: bitmap textures, image files from the pack decoded by
 * stb_image and uploaded with their mipmap chain. */
#include <GL/glew.h>
#include <stdlib.h>

#include <stb_image.h>

#include "document_reader.h"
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
    uint8_t *entry = pack_read_object(reader->pack, file, &length);
    if (!entry)
        return reader_fail(reader, "%s: the pack has no entry \"%s\"", where, file);
    int width = 0, height = 0, channels = 0;
    uint8_t *pixels = stbi_load_from_memory(entry, length, &width, &height, &channels, 0);
    if (pixels && channels < 3) {
        /* Grey images become RGB, grey with alpha RGBA: the uploads and the
         * mipmap builder take three or four channels. */
        stbi_image_free(pixels);
        channels = channels == 1 ? 3 : 4;
        pixels = stbi_load_from_memory(entry, length, &width, &height, 0, channels);
    }
    free(entry);
    if (!pixels)
        return reader_fail(reader, "%s: entry \"%s\" does not decode as an image (%s)", where,
                           file, stbi_failure_reason());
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
    return 1;
}

int read_bitmap_section(const DocumentReader *reader, TiXmlNode *section)
{
    return read_pooled_section(reader, section, sizeof(BitmapTexture), "bitmap texture", &reader->tables->bitmaps,
                               read_bitmap);
}
