/* What the image decoder (Debian's stb_image 2.27) will do with a bitmap
 * entry, told before it runs: which format it takes the entry for, whether
 * its reading comes to an end within a bounded amount of work, and the
 * memory it holds meanwhile. Each guard reads the entry as the decoder
 * reads it, its types and casts included; where predicting the decoder
 * would be fragile, the guard bounds the work itself and refuses past it. */
#ifndef VARNOLT_IMAGE_GUARD_H
#define VARNOLT_IMAGE_GUARD_H

#include <stddef.h>
#include <stdint.h>

/* Which of the image formats a bitmap entry may hold its n header bytes
 * name ("PNG", "JPEG" ...), or null. A JPEG counts only with a baseline or
 * extended sequential frame, its markers walked as the decoder walks them. */
const char *bitmap_image_format(const uint8_t *b, int32_t n);

/* Whether the image decoder's reading of an HDR entry ends: 0 where its
 * run-length reader would loop for ever. */
int bitmap_hdr_decode_ends(const uint8_t *b, int32_t n);

/* PNG: what the decoder's inflation of the image data comes to. It checks
 * only that enough came, keeping any surplus; its output buffer starts at a
 * guess and doubles as the data grows, without a bound of its own. */
enum {
    PNG_DECODER_STOPS_BEFORE,     /* it refuses the file before inflating anything */
    PNG_INFLATES_TO_NEED,         /* exactly the bytes the header's size needs */
    PNG_INFLATES_SHORT,           /* fewer: the decoder refuses it */
    PNG_INFLATES_WITH_SURPLUS,    /* more, up to twice the need: the decoder keeps it */
    PNG_INFLATES_PAST_TWICE_NEED, /* more than twice the need: refused */
    PNG_DATA_BROKEN,              /* zlib finds the stream broken before the bound */
    PNG_DATA_PAST_END,            /* an image data chunk runs past the end of the entry */
};

/* Inflates the image data of a PNG entry as the decoder gathers it (every
 * IDAT chunk up to IEND, after its zlib header unless a CgBI chunk says
 * there is none) with zlib, keeping nothing but a small scratch buffer, and
 * stops one byte past twice what the header's size needs: its rows with
 * their filter bytes, summed over the seven passes of an interlaced image.
 * *need receives that size (0 when the decoder stops before); *inflated the
 * most the decoder's own inflation comes to: zlib's count, and where the
 * data runs out before the stream ends, the few bytes the decoder still
 * makes from the zeros it reads past the end. */
int bitmap_png_inflation(const uint8_t *b, int32_t n, uint64_t *need, uint64_t *inflated);

/* JPEG: the scans a sequential image's markers hold, counted as the
 * decoder walks them, up to one more than its components; -1 when the
 * decoder does not reach its frame or it is progressive. components
 * receives the frame's component count. */
int bitmap_jpeg_scans(const uint8_t *b, int32_t n, int *components);

/* The size and channel count the decoder states for an entry (stbi_info),
 * with a BMP's height as the decoder takes it; 0 with the decoder's reason
 * in *failure when it states none, or when it would refuse the size only
 * once it loads (BMP and HDR sizes past its limits). */
int bitmap_image_size(const uint8_t *b, int32_t n, const char *format, int *width, int *height,
                      int *channels, const char **failure);

/* Why the decoder must not be given the entry, as a line fragment after
 * `entry "NAME" ` (written into why), or null when it may: HDR run-length
 * data it would read for ever, PNG image data that inflates past twice what
 * the size needs or that zlib cannot inflate, a sequential JPEG with more
 * scans than components. *inflated receives, for a PNG it lets through, the
 * most its image data inflates to (bitmap_png_inflation), else 0. */
const char *bitmap_guard_refusal(const uint8_t *b, int32_t n, const char *format,
                                 uint64_t *inflated, char *why, size_t size);

/* The most the decoder holds at once while it decodes the entry into
 * `wanted` channels of width x height pixels (as the decoder states them),
 * the pixels it returns included, the entry itself not. A PNG's image data
 * is taken to inflate to `inflated` bytes (bitmap_guard_refusal's count), or
 * to its need where that is 0 or less. */
uint64_t bitmap_decoder_bytes(const uint8_t *b, int32_t n, const char *format, int width,
                              int height, int wanted, uint64_t inflated);

#endif
