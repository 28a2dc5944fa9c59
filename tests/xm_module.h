/* XM modules of any shape for the tests and the fuzz seeds: patterns,
 * instruments and samples whose stated sizes need not match the data that
 * follows, as the music charge must read them. */
#ifndef VARNOLT_XM_MODULE_H
#define VARNOLT_XM_MODULE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "../tools/module_bytes.h"

struct XmSample {
    uint32_t stated;     /* the length its header gives */
    uint8_t type;        /* 0x10: 16-bit, 0x20: stereo */
    uint8_t reserved;    /* 0xad: 4-bit ADPCM */
    uint32_t data_bytes; /* what follows in the file */
};

typedef std::vector<XmSample> XmInstrument;

/* An XM module: patterns of rows on channels, each holding the packed
 * cells given (by default a note of instrument 1 in the first cell);
 * instruments of the samples given, stated as that many or as
 * stated_instruments; then trailer bytes. */
static inline std::string xm_module(uint32_t channels, uint32_t patterns, uint32_t rows,
                      const std::vector<XmInstrument> &instruments,
                      const std::string &trailer = "",
                      const std::string &cells = std::string("\x31\x01\x00\x00\x00", 5),
                      uint32_t stated_instruments = 0)
{
    std::string b = "Extended Module: ";
    b += std::string(20, 't') + '\x1a' + std::string(20, 'w');
    mw_le16(b, 0x0104);
    mw_le32(b, 276);
    mw_le16(b, patterns ? patterns : 1);
    mw_le16(b, 0);
    mw_le16(b, channels);
    mw_le16(b, patterns);
    mw_le16(b, stated_instruments ? stated_instruments : (uint32_t)instruments.size());
    mw_le16(b, 1);
    mw_le16(b, 6);
    mw_le16(b, 125);
    for (uint32_t i = 0; i < 256; i++)
        b += (char)(i < patterns ? i : 0);
    for (uint32_t p = 0; p < patterns; p++) {
        mw_le32(b, 9);
        b += '\0';
        mw_le16(b, rows);
        mw_le16(b, (uint32_t)cells.size());
        b += cells;
    }
    for (const XmInstrument &samples : instruments) {
        mw_le32(b, samples.empty() ? 29 : 263);
        b += std::string(22, 'i') + '\0';
        mw_le16(b, (uint32_t)samples.size());
        if (samples.empty())
            continue;
        mw_le32(b, 40);
        b += std::string(230, '\0');
        for (const XmSample &s : samples) {
            mw_le32(b, s.stated);
            mw_le32(b, 0);
            mw_le32(b, 0);
            b += std::string("\x40\x00", 2) + (char)s.type + '\x80' + '\0' + (char)s.reserved;
            b += std::string(22, 's');
        }
        for (const XmSample &s : samples)
            for (uint32_t k = 0; k < s.data_bytes; k++)
                b += (char)(k * 7);
    }
    b += trailer;
    return mw_pad(b, 0x200);
}

/* count instruments of samples_each samples like sample. */
static inline std::vector<XmInstrument> xm_instruments(size_t count, const XmSample &sample,
                                                       size_t samples_each = 1)
{
    return std::vector<XmInstrument>(count, XmInstrument(samples_each, sample));
}

/* An instrument of samples whose stated size moves the offset back by 16
 * bytes: each is read again from nearly the same bytes, at the library's
 * longest length (its stated size halved for 16 bits and for stereo, then
 * cut to 16,000,000), and kept when the bytes after it hold as many; only
 * the first carries data. */
static inline XmInstrument xm_wrapping_samples(uint8_t type, size_t count, uint32_t data_bytes)
{
    XmInstrument samples(count, XmSample{0xfffffff0u, type, 0, 0});
    samples[0].data_bytes = data_bytes;
    return samples;
}

#endif
