/* Byte-level pieces the test module writers share: little- and big-endian
 * fields appended to a std::string or written over ones already there,
 * zeros, padding to a size or a boundary, fixed-width names and a simple
 * saw wave for sample data. Header only. */
#ifndef VARNOLT_MODULE_BYTES_H
#define VARNOLT_MODULE_BYTES_H

#include <stdint.h>
#include <string.h>

#include <string>

static inline void mw_u8(std::string &b, uint32_t v)
{
    b += (char)(v & 0xff);
}

static inline void mw_le16(std::string &b, uint32_t v)
{
    b += (char)(v & 0xff);
    b += (char)(v >> 8 & 0xff);
}

static inline void mw_le32(std::string &b, uint32_t v)
{
    mw_le16(b, v & 0xffff);
    mw_le16(b, v >> 16);
}

static inline void mw_be16(std::string &b, uint32_t v)
{
    b += (char)(v >> 8 & 0xff);
    b += (char)(v & 0xff);
}

static inline void mw_be32(std::string &b, uint32_t v)
{
    mw_be16(b, v >> 16);
    mw_be16(b, v & 0xffff);
}

/* Overwrite a field written before, at byte offset at. */
static inline void mw_set_le16(std::string &b, size_t at, uint32_t v)
{
    b[at] = (char)(v & 0xff);
    b[at + 1] = (char)(v >> 8 & 0xff);
}

static inline void mw_set_le32(std::string &b, size_t at, uint32_t v)
{
    mw_set_le16(b, at, v & 0xffff);
    mw_set_le16(b, at + 2, v >> 16);
}

static inline void mw_set_be32(std::string &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (char)(v >> (24 - 8 * i) & 0xff);
}

static inline void mw_zeros(std::string &b, size_t n)
{
    b.append(n, '\0');
}

/* Zeros up to size bytes in all; b itself is returned so that a module
 * can end with `return mw_pad(b, size);`. */
static inline std::string &mw_pad(std::string &b, size_t size)
{
    if (b.size() < size)
        b.append(size - b.size(), '\0');
    return b;
}

/* Zeros up to the next multiple of unit bytes. */
static inline void mw_align(std::string &b, size_t unit)
{
    b.append((unit - b.size() % unit) % unit, '\0');
}

/* A name field of exactly n bytes: text cut or padded with zeros. */
static inline void mw_text(std::string &b, const char *text, size_t n)
{
    size_t length = strlen(text);
    for (size_t i = 0; i < n; i++)
        b += i < length ? text[i] : '\0';
}

/* Sample data that is not all zeros: byte i is (i * step) & 0x7f. */
static inline std::string mw_saw(uint32_t bytes, uint32_t step)
{
    std::string d(bytes, '\0');
    for (uint32_t i = 0; i < bytes; i++)
        d[i] = (char)((i * step) & 0x7f);
    return d;
}

#endif
