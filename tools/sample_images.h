/* Images of the sample demo, computed and written as TGA and BMP files
 * that stb_image decodes. */
#ifndef VARNOLT_SAMPLE_IMAGES_H
#define VARNOLT_SAMPLE_IMAGES_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "sample_common.h"

/* Draws small pictures by formula, pixel by pixel, and stores them as uncompressed image files.
   Each make_ function allocates the pixels through image_new and fills them with image_set, which
   takes colours as fractions and clips them to bytes. The Image then goes to write_tga or
   write_bmp, which reorders the bytes for the format, writes the file and frees the pixels. An
   Image can therefore be written once, and needs another make_ call before its next use. */
typedef struct Image {
    int width;
    int height;
    int components;
    uint8_t *pixels; /* rows top first */
} Image;

static void image_new(Image *img, int width, int height, int components)
{
    img->width = width;
    img->height = height;
    img->components = components;
    img->pixels = (uint8_t *)alloc_or_die((size_t)width * height * components);
    memset(img->pixels, 0, (size_t)width * height * components);
}

/* Adding a half before the cast truncates rounds to the nearest byte: 127.5 becomes 128. Clipping
   comes first because converting a double outside the range of uint8_t is undefined. */
static uint8_t clamp_byte(double v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v + 0.5);
}

/* Colours run from 0 to 1, and larger sums clip to 255. x and y are not checked, so callers must
   stay inside the image; a is ignored with three components. */
static void image_set(Image *img, int x, int y, double r, double g, double b, double a)
{
    uint8_t *p = img->pixels + ((size_t)y * img->width + x) * img->components;
    p[0] = clamp_byte(r * 255);
    p[1] = clamp_byte(g * 255);
    p[2] = clamp_byte(b * 255);
    if (img->components == 4)
        p[3] = clamp_byte(a * 255);
}

/* Uncompressed true-colour TGA, rows stored top first. */
static void write_tga(const char *dir, const char *name, Image *img)
{
    size_t n = (size_t)img->width * img->height * img->components;
    uint8_t *out = (uint8_t *)alloc_or_die(18 + n);
    memset(out, 0, 18);
    /* Type 2 is uncompressed true colour. Width and height are 16-bit little-endian fields, so
       neither may exceed 65535. */
    out[2] = 2;
    out[12] = (uint8_t)img->width;
    out[13] = (uint8_t)(img->width >> 8);
    out[14] = (uint8_t)img->height;
    out[15] = (uint8_t)(img->height >> 8);
    out[16] = (uint8_t)(img->components * 8);
    /* 0x20 declares the first row to be the top one, matching the order of pixels, so no flip is
       needed. The low bits give the alpha bits per pixel. */
    out[17] = (uint8_t)(0x20 | (img->components == 4 ? 8 : 0));
    for (size_t i = 0; i < (size_t)img->width * img->height; i++) {
        const uint8_t *p = img->pixels + i * img->components;
        uint8_t *q = out + 18 + i * img->components;
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
        if (img->components == 4)
            q[3] = p[3];
    }
    write_file(dir, name, out, 18 + n);
    free(out);
    free(img->pixels);
}

/* 24-bit BMP, rows stored bottom first. */
static void write_bmp(const char *dir, const char *name, Image *img)
{
    /* BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets (15 +
       3) & ~3 = 16. */
    size_t row = ((size_t)img->width * 3 + 3) & ~(size_t)3;
    size_t n = 54 + row * img->height;
    uint8_t *out = (uint8_t *)alloc_or_die(n);
    memset(out, 0, n);
    out[0] = 'B';
    out[1] = 'M';
    put_le32(out + 2, (uint32_t)n);
    put_le32(out + 10, 54);
    put_le32(out + 14, 40);
    put_le32(out + 18, (uint32_t)img->width);
    /* A positive height means bottom row first, which the loop below produces by reading row
       height - 1 - y. */
    put_le32(out + 22, (uint32_t)img->height);
    out[26] = 1;
    out[28] = 24;
    put_le32(out + 34, (uint32_t)(row * img->height));
    for (int y = 0; y < img->height; y++) {
        const uint8_t *src =
            img->pixels + (size_t)(img->height - 1 - y) * img->width * img->components;
        uint8_t *dst = out + 54 + row * y;
        for (int x = 0; x < img->width; x++) {
            dst[3 * x] = src[x * img->components + 2];
            dst[3 * x + 1] = src[x * img->components + 1];
            dst[3 * x + 2] = src[x * img->components];
        }
    }
    write_file(dir, name, out, n);
    free(out);
    free(img->pixels);
}

/* Eases from 0 at edge0 to 1 at edge1, flat at both ends; halfway gives 0.25 * (3 - 1) = 0.5. The
   edges must differ, as their distance is the divisor. */
static double smooth(double edge0, double edge1, double x)
{
    double t = (x - edge0) / (edge1 - edge0);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return t * t * (3 - 2 * t);
}

/* The emblem: a glowing ring around a "V", soft-edged on transparency. */
static void make_logo(Image *img)
{
    image_new(img, 128, 128, 4);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            /* Samples pixel centres in a square from -1 to 1, with v growing downwards: x = 0
               gives u = -0.992. */
            double u = (x + 0.5) / 64 - 1, v = (y + 0.5) / 64 - 1;
            double r = sqrt(u * u + v * v);
            double ring = 1 - smooth(0.0, 0.06, fabs(r - 0.82));
            /* Two strokes meeting at the bottom. */
            double vy = (v + 0.55) / 1.1;
            double stroke = 0;
            if (vy >= 0 && vy <= 1) {
                /* Half the gap between the strokes, 0.5 at the top and 0 at the bottom. fabs(u)
                   mirrors one stroke into two, each solid up to 0.05 from its middle and gone at
                   0.11. */
                double half = 0.5 * (1 - vy);
                double d = fabs(fabs(u) - half);
                stroke = 1 - smooth(0.05, 0.11, d);
            }
            double glow = 0.35 * (1 - smooth(0.0, 0.9, r));
            double a = fmax(fmax(ring, stroke), glow);
            double white = fmax(ring, stroke);
            image_set(img, x, y, 0.55 + 0.45 * white, 0.7 + 0.3 * white, 1.0, a);
        }
}

static void make_checker(Image *img)
{
    image_new(img, 128, 128, 3);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            /* The lowest bit of the sum alternates between neighbouring 16-pixel squares: (0, 0)
               is dark, (16, 0) light, (16, 16) dark again. */
            int on = ((x / 16) + (y / 16)) & 1;
            double edge = (x % 16 == 0 || y % 16 == 0) ? 0.7 : 1.0;
            double shade = 0.85 + 0.15 * sin(x * 0.05) * cos(y * 0.05);
            if (on)
                image_set(img, x, y, 0.95 * edge * shade, 0.85 * edge * shade, 0.55 * edge * shade,
                          1);
            else
                image_set(img, x, y, 0.2 * edge, 0.25 * edge * shade, 0.45 * edge * shade, 1);
        }
}

/* A sphere-map picture of a sky over dark ground with a low sun. */
static void make_environment(Image *img)
{
    image_new(img, 128, 128, 3);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            double u = (x + 0.5) / 64 - 1, v = (y + 0.5) / 64 - 1;
            double r, g, b;
            if (v < 0.1) {
                double k = smooth(-1, 0.1, v);
                r = 0.15 + 0.75 * k;
                g = 0.3 + 0.6 * k;
                b = 0.7 + 0.3 * k;
            } else {
                double k = smooth(0.1, 1, v);
                r = 0.45 - 0.2 * k;
                g = 0.42 - 0.15 * k;
                b = 0.5 - 0.15 * k;
            }
            /* A round spot centred on u = 0.35, v = -0.25. It lifts all three channels past 1, so
               the clipping in image_set turns its middle white. */
            double sun = exp(-((u - 0.35) * (u - 0.35) + (v + 0.25) * (v + 0.25)) * 40);
            image_set(img, x, y, r + sun, g + 0.9 * sun, b + 0.6 * sun, 1);
        }
}

static void make_flare(Image *img)
{
    image_new(img, 64, 64, 3);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            double u = (x + 0.5) / 32 - 1, v = (y + 0.5) / 32 - 1;
            double r = sqrt(u * u + v * v);
            double core = exp(-r * r * 9);
            double rays = 0.5 * exp(-fabs(u) * 30) * (1 - smooth(0, 1, fabs(v))) +
                          0.5 * exp(-fabs(v) * 30) * (1 - smooth(0, 1, fabs(u)));
            /* The last factor falls to zero at r = 1, which fades the rays out towards the border.
               Near the centre k is about 1.6, so red and green clip and the core looks almost
               white. */
            double k = (core + rays) * (1 - smooth(0.8, 1.0, r));
            image_set(img, x, y, k, 0.85 * k, 0.6 * k, 1);
        }
}

/* A sky for the inside of a big sphere: night blue overhead with stars,
 * a warm horizon at the middle row, dark ground below. */
static void make_sky(Image *img)
{
    image_new(img, 128, 128, 3);
    uint32_t seed = 7;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            double v = (y + 0.5) / 128;
            double r, g, b;
            if (v < 0.5) {
                double k = smooth(0.1, 0.5, v);
                r = 0.04 + 0.86 * k * k;
                g = 0.06 + 0.5 * k * k;
                b = 0.22 + 0.25 * k;
            } else {
                /* At v = 0.5 both branches give (0.9, 0.56, 0.47), so no step shows at the
                   horizon. */
                double k = smooth(0.5, 0.6, v);
                r = 0.9 - 0.8 * k;
                g = 0.56 - 0.5 * k;
                b = 0.47 - 0.33 * k;
            }
            /* Advances once per pixel, star or not, and wraps modulo 2^32; the fixed start value
               gives the same stars on every run. */
            seed = seed * 1103515245u + 12345u;
            /* About 300 in 32768 pixels, just under 1%, become stars, and only in the top 45 rows.
               Other bits of seed set the brightness, from 0.5 to 1. */
            if (v < 0.35 && ((seed >> 16) & 0x7fff) < 300) {
                double star = 0.5 + 0.5 * ((seed >> 8) & 0xff) / 255.0;
                r = g = b = star;
            }
            image_set(img, x, y, r, g, b, 1);
        }
}

/* Dark at the edges: subtracted from the frame it darkens the corners. */
static void make_vignette(Image *img)
{
    image_new(img, 128, 128, 3);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            double u = (x + 0.5) / 64 - 1, v = (y + 0.5) / 64 - 1;
            /* Zero within 0.5 of the centre and about 0.74 in the corners. */
            double k = 0.75 * smooth(0.5, 1.45, sqrt(u * u + v * v));
            double scan = (y & 3) == 0 ? 0.04 : 0;
            image_set(img, x, y, k + scan, k + scan, k * 0.8 + scan, 1);
        }
}

#endif
