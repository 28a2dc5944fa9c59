/* Small image files made byte by byte for the image guards' tests and the
 * fuzz regressions: PNG chunks over chosen zlib streams (decompression
 * bombs among them), JPEG marker sequences, HDR size lines and BMP
 * headers. */
#ifndef VARNOLT_IMAGE_FIXTURES_H
#define VARNOLT_IMAGE_FIXTURES_H

#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <string>

static inline std::string image_be16(uint32_t v)
{
    return std::string{(char)(v >> 8), (char)v};
}

static inline std::string image_be32(uint32_t v)
{
    return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

static inline std::string image_le16(uint32_t v)
{
    return std::string{(char)v, (char)(v >> 8)};
}

static inline std::string image_le32(uint32_t v)
{
    return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

/* ---------------------------------------------------------------------- */
/* PNG                                                                    */
/* ---------------------------------------------------------------------- */

/* A zlib stream (raw: no header, no check value) of data. */
static inline std::string fixture_deflate(const std::string &data, bool raw = false)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit2(&z, 9, Z_DEFLATED, raw ? -15 : 15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

/* A zlib stream of `size` zero bytes, made a megabyte at a time: a
 * decompression bomb of about size / 1000 bytes. */
static inline std::string fixture_deflate_zeros(uint64_t size)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit(&z, 9);
    std::string zeros(1 << 20, '\0'), out;
    char buffer[1 << 16];
    uint64_t left = size;
    int flush;
    do {
        uInt part = left < zeros.size() ? (uInt)left : (uInt)zeros.size();
        left -= part;
        flush = left ? Z_NO_FLUSH : Z_FINISH;
        z.next_in = (Bytef *)zeros.data();
        z.avail_in = part;
        do {
            z.next_out = (Bytef *)buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

static inline std::string fixture_png_chunk(const char *type, const std::string &data)
{
    std::string body = std::string(type, 4) + data;
    uint32_t crc = (uint32_t)crc32(0, (const Bytef *)body.data(), (uInt)body.size());
    return image_be32((uint32_t)data.size()) + body + image_be32(crc);
}

static inline std::string fixture_png_ihdr(uint32_t width, uint32_t height, int depth, int color,
                                           int interlace = 0)
{
    return fixture_png_chunk("IHDR", image_be32(width) + image_be32(height) +
                                         std::string{(char)depth, (char)color, 0, 0,
                                                     (char)interlace});
}

/* Signature, IHDR, the chunks between (PLTE, tRNS ...), the image data in
 * IDAT chunks of at most `split` bytes, IEND. */
static inline std::string fixture_png(uint32_t width, uint32_t height, int depth, int color,
                                      int interlace, const std::string &zlib_data,
                                      const std::string &between = "", size_t split = 0)
{
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) +
                      fixture_png_ihdr(width, height, depth, color, interlace) + between;
    if (!split)
        split = zlib_data.size() ? zlib_data.size() : 1;
    for (size_t at = 0; at < zlib_data.size(); at += split)
        png += fixture_png_chunk("IDAT", zlib_data.substr(at, split));
    return png + fixture_png_chunk("IEND", "");
}

/* The bytes a PNG's inflated data holds: each row of each pass (all seven
 * for an interlaced image), a filter byte of 0 then `row_bytes(width)`
 * bytes of a ramp. */
static inline std::string fixture_png_rows(uint32_t width, uint32_t height, int bits_per_pixel,
                                           int interlace)
{
    static const uint32_t xorig[7] = {0, 4, 0, 2, 0, 1, 0}, yorig[7] = {0, 0, 4, 0, 2, 0, 1},
                          xspc[7] = {8, 8, 4, 4, 2, 2, 1}, yspc[7] = {8, 8, 8, 4, 4, 2, 2};
    std::string rows;
    for (int p = 0; p < (interlace ? 7 : 1); p++) {
        uint32_t x = interlace ? (width - xorig[p] + xspc[p] - 1) / xspc[p] : width;
        uint32_t y = interlace ? (height - yorig[p] + yspc[p] - 1) / yspc[p] : height;
        if (!x || !y)
            continue;
        for (uint32_t j = 0; j < y; j++) {
            rows += '\0';
            for (uint32_t k = 0; k < (x * bits_per_pixel + 7) / 8; k++)
                rows += (char)(j * 31 + k * 7);
        }
    }
    return rows;
}

/* ---------------------------------------------------------------------- */
/* JPEG                                                                   */
/* ---------------------------------------------------------------------- */

/* The tables of the JPEG fixtures: quantisation table 0 of ones; DC and AC
 * Huffman tables 0 with one code each, a single 0 bit: a DC difference of
 * 0 and end of block. Every block is then two 0 bits, and the zeros the
 * decoder reads past a marker make whole blocks too. */
static inline std::string fixture_jpeg_tables()
{
    std::string counts = std::string(1, '\x01') + std::string(15, '\0');
    return std::string("\xff\xdb\x00\x43\x00", 5) + std::string(64, '\x01') +
           std::string("\xff\xc4\x00\x14\x00", 5) + counts + std::string(1, '\0') +
           std::string("\xff\xc4\x00\x14\x10", 5) + counts + std::string(1, '\0');
}

/* A frame header: marker 0xC0 (baseline), 0xC1 (extended) or 0xC2
 * (progressive), components 1 to `components`, each 1x1 sampled. */
static inline std::string fixture_jpeg_frame(int marker, uint32_t width, uint32_t height,
                                             int components)
{
    std::string f = std::string{'\xff', (char)marker} + image_be16(8 + 3 * components) +
                    std::string(1, '\x08') + image_be16(height) + image_be16(width) +
                    std::string(1, (char)components);
    for (int c = 1; c <= components; c++)
        f += std::string{(char)c, '\x11', '\0'};
    return f;
}

/* A scan of component `component` (sequential: all 64 coefficients), its
 * entropy-coded data `data` after it. */
static inline std::string fixture_jpeg_scan(int component, const std::string &data = "",
                                            int spectral_end = 63)
{
    return std::string("\xff\xda\x00\x08\x01", 5) + std::string{(char)component, '\0', '\0'} +
           std::string(1, (char)spectral_end) + std::string(1, '\0') + data;
}

/* SOI, the tables, `before_frame` (padding, segments), the frame, then
 * `scans` scans over the components in turn, EOI. */
static inline std::string fixture_jpeg(int marker, uint32_t width, uint32_t height,
                                       int components, int scans,
                                       const std::string &before_frame = "",
                                       const std::string &scan_data = "")
{
    std::string j = std::string("\xff\xd8", 2) + fixture_jpeg_tables() + before_frame +
                    fixture_jpeg_frame(marker, width, height, components);
    for (int s = 0; s < scans; s++)
        j += fixture_jpeg_scan(s % components + 1, scan_data, marker == 0xc2 ? 0 : 63);
    return j + std::string("\xff\xd9", 2);
}

/* ---------------------------------------------------------------------- */
/* HDR and BMP                                                            */
/* ---------------------------------------------------------------------- */

/* An RGBE image whose size line is `size_line`, then `data`. */
static inline std::string fixture_hdr(const std::string &size_line, const std::string &data)
{
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + size_line + "\n" + data;
}

/* A 24-bit BMP with a BITMAPINFOHEADER whose height field holds `height`
 * (negative: rows top down); `rows` rows of pixels are stored. */
static inline std::string fixture_bmp(int32_t width, int32_t height, uint32_t rows)
{
    uint32_t stride = ((uint32_t)width * 3 + 3) / 4 * 4;
    std::string pixels;
    for (uint32_t j = 0; j < rows; j++)
        for (uint32_t k = 0; k < stride; k++)
            pixels += (char)(j * 16 + k);
    return "BM" + image_le32(54 + (uint32_t)pixels.size()) + image_le32(0) +
           image_le32(54) + image_le32(40) + image_le32((uint32_t)width) +
           image_le32((uint32_t)height) + image_le16(1) + image_le16(24) +
           image_le32(0) + image_le32((uint32_t)pixels.size()) + image_le32(2835) +
           image_le32(2835) + image_le32(0) + image_le32(0) + pixels;
}

#endif
