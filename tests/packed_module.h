/* Writers of the two packed module formats the music library unpacks,
 * for the tests and the fuzz seeds: MMCMP, its blocks stored or packed as
 * 8-bit codes of changing width, and PowerPacker, literal runs and runs of
 * one byte. Small and slow; they only have to be read right. */
#ifndef VARNOLT_PACKED_MODULE_H
#define VARNOLT_PACKED_MODULE_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "xm_module.h"

enum MmcmpMode {
    MMCMP_STORED,
    MMCMP_CODES,
    MMCMP_DELTA_CODES,
    MMCMP_CODES16,      /* 16-bit words, stored with the top bit flipped */
    MMCMP_DELTA_CODES16
};

/* Bits, low first, as MMCMP's reader takes them. */
struct MmcmpBitWriter {
    std::string bytes;
    uint32_t used = 0;
    void put(uint32_t value, uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++, used++) {
            if (used % 8 == 0)
                bytes += '\0';
            if (value >> i & 1)
                bytes.back() = (char)(bytes.back() | 1 << (used % 8));
        }
    }
};

/* Values as MMCMP codes, bytes (table indexes) or, wide, 16-bit words:
 * each in the narrowest width that holds it, a width change before it when
 * that is another; the largest 8 (16) through the escape of the width in
 * use. */
static inline std::string mmcmp_codes(const std::vector<uint32_t> &values, bool wide)
{
    static const uint32_t commands8[8] = {0x01, 0x03, 0x07, 0x0F, 0x1E, 0x3C, 0x78, 0xF8};
    static const uint32_t fetch8[8] = {3, 3, 3, 3, 2, 1, 0, 0};
    static const uint32_t commands16[16] = {0x01,  0x03,  0x07,   0x0F,   0x1E,   0x3C,
                                            0x78,  0xF0,  0x1F0,  0x3F0,  0x7F0,  0xFF0,
                                            0x1FF0, 0x3FF0, 0x7FF0, 0xFFF0};
    static const uint32_t fetch16[16] = {4, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint32_t *commands = wide ? commands16 : commands8;
    const uint32_t *fetch = wide ? fetch16 : fetch8;
    const uint32_t escape_bits = wide ? 4 : 3, all = (1u << escape_bits) - 1;
    const uint32_t top = wide ? 0x10000 : 0x100;
    MmcmpBitWriter w;
    uint32_t bits = wide ? 15 : 7;
    auto command = [&](uint32_t to) {
        w.put(commands[bits] + (to >> fetch[bits]), bits + 1);
        w.put(to & ((1u << fetch[bits]) - 1), fetch[bits]);
    };
    for (uint32_t v : values) {
        if (v >= top - all - 1) {
            command(bits);
            if (v == top - 1) {
                w.put(all, escape_bits);
                w.put(0, 1);
            } else {
                w.put(v - (top - all - 1), escape_bits);
            }
            continue;
        }
        uint32_t need = 0;
        while (v >= commands[need])
            need++;
        if (need != bits) {
            command(need);
            bits = need;
        }
        w.put(v, bits + 1);
    }
    return w.bytes;
}

/* MMCMP's 24-byte header: blocks blocks making unpacked bytes, the table
 * of their offsets right after it. */
static inline void mmcmp_header(std::string &b, uint32_t blocks, uint32_t unpacked)
{
    b += "ziRCONia";
    mw_le16(b, 14);
    mw_le16(b, 0x1310);
    mw_le16(b, blocks);
    mw_le32(b, unpacked);
    mw_le32(b, 24);
    b += std::string(2, '\0');
}

/* plain packed by MMCMP in blocks of block_bytes (fewer than plain holds,
 * as the library skips a sub-block as large as the file), one sub-block
 * each; in 16-bit modes a block of an odd size is stored. At least 256
 * bytes. */
static inline std::string mmcmp_pack(const std::string &plain, uint32_t block_bytes,
                                     MmcmpMode mode)
{
    uint32_t blocks = (uint32_t)((plain.size() + block_bytes - 1) / block_bytes);
    std::string b;
    mmcmp_header(b, blocks, (uint32_t)plain.size());
    size_t table = b.size();
    b += std::string(4 * blocks, '\0');
    std::vector<uint32_t> coded_pos, coded_at;
    for (uint32_t k = 0; k < blocks; k++) {
        uint32_t at = (uint32_t)b.size();
        for (int i = 0; i < 4; i++)
            b[table + 4 * k + i] = (char)(at >> (8 * i));
        uint32_t pos = k * block_bytes;
        std::string data = plain.substr(pos, block_bytes);
        uint32_t flags = 0, entries = 0, bits = 0;
        std::string packed = data;
        bool wide = mode == MMCMP_CODES16 || mode == MMCMP_DELTA_CODES16;
        if (wide && data.size() % 2 == 0) {
            /* Words as signed values, 0, -1, 1, -2, ... as 0, 1, 2, 3, ... */
            std::vector<uint32_t> values;
            uint32_t previous = 0;
            for (size_t i = 0; i < data.size(); i += 2) {
                uint32_t word = (uint8_t)data[i] | (uint32_t)(uint8_t)data[i + 1] << 8;
                uint32_t value = (mode == MMCMP_CODES16 ? word ^ 0x8000 : word - previous) & 0xffff;
                int32_t sv = (int16_t)value;
                values.push_back(sv >= 0 ? 2 * (uint32_t)sv : (uint32_t)(-2 * sv - 1));
                previous = word;
            }
            packed = mmcmp_codes(values, true);
            flags = 1 | 4 | (mode == MMCMP_DELTA_CODES16 ? 2 : 0);
            bits = 15;
        } else if (mode != MMCMP_STORED && !wide) {
            /* Deltas go through a table that gives small ones small
             * indexes: 0, 1, -1, 2, -2, ... */
            std::string tt(256, '\0');
            uint32_t index_of[256];
            for (uint32_t i = 0; i < 256; i++) {
                uint32_t v = mode == MMCMP_CODES ? i : (i & 1) ? (i + 1) / 2 : 256 - i / 2;
                tt[i] = (char)v;
                index_of[v & 0xff] = i;
            }
            std::vector<uint32_t> indexes;
            uint8_t previous = 0;
            for (unsigned char c : data) {
                indexes.push_back(index_of[mode == MMCMP_CODES ? c : (uint8_t)(c - previous)]);
                previous = c;
            }
            packed = tt + mmcmp_codes(indexes, false);
            flags = 1 | (mode == MMCMP_DELTA_CODES ? 2 : 0);
            entries = 256;
            bits = 7;
        }
        mw_le32(b, (uint32_t)data.size());
        mw_le32(b, (uint32_t)packed.size());
        mw_le32(b, 0);
        mw_le16(b, 1);
        mw_le16(b, flags);
        mw_le16(b, entries);
        mw_le16(b, bits);
        mw_le32(b, pos);
        mw_le32(b, (uint32_t)data.size());
        b += packed;
        if (flags)
            coded_pos.push_back(pos);
        else
            coded_pos.push_back(0);
        coded_at.push_back((uint32_t)(b.size() - packed.size()));
    }
    /* The library unpacks a coded block only when as many bytes follow
     * its data's start as its position in the output. */
    uint32_t short_by = 0;
    for (size_t k = 0; k < coded_pos.size(); k++) {
        uint32_t follow = (uint32_t)b.size() - coded_at[k];
        if (coded_pos[k] > follow + short_by)
            short_by = coded_pos[k] - follow;
    }
    b += std::string(short_by, '\0');
    if (b.size() < 256)
        b += std::string(256 - b.size(), '\0');
    return b;
}

/* head stored, then zeros zero bytes (a multiple of 64) in one block of
 * 8-bit codes, with changes width changes (0, 2 or 8) for each 8 bytes:
 * the work the unpacking does is 8 + changes codes for each 8 bytes. */
static inline std::string mmcmp_width_changes(const std::string &head, uint32_t zeros,
                                              int changes)
{
    std::string b;
    mmcmp_header(b, 2, (uint32_t)head.size() + zeros);
    uint32_t first = (uint32_t)b.size() + 8;
    mw_le32(b, first);
    mw_le32(b, first + 28 + (uint32_t)head.size());
    const uint32_t stored[7] = {(uint32_t)head.size(), (uint32_t)head.size(), 0, 1, 0, 0, 0};
    for (int k = 0; k < 3; k++)
        mw_le32(b, stored[k]);
    for (int k = 3; k < 7; k++)
        mw_le16(b, stored[k]);
    mw_le32(b, 0);
    mw_le32(b, (uint32_t)head.size());
    b += head;
    /* From width 0: a value is one 0 bit; a change to width 1 is 1 then
     * 001, a value there 00, a change back 11 then 000. */
    MmcmpBitWriter bits;
    for (int group = 0; group < 8; group++)
        for (int k = 0; k < 8; k++) {
            bool change = changes == 8 ? k % 2 == 0 : changes == 2 && k == 0;
            if (change) {
                bits.put(1, 1);
                bits.put(1, 3);
                bits.put(0, 2);
                bits.put(3, 2);
                bits.put(0, 3);
            } else {
                bits.put(0, 1);
            }
        }
    /* The table (one zero byte), then the bits for each 64 bytes. */
    std::string packed(1 + (size_t)zeros / 64 * bits.bytes.size(), '\0');
    for (size_t at = 1; at < packed.size(); at += bits.bytes.size())
        memcpy(&packed[at], bits.bytes.data(), bits.bytes.size());
    mw_le32(b, zeros);
    mw_le32(b, (uint32_t)packed.size());
    mw_le32(b, 0);
    mw_le16(b, 1);
    mw_le16(b, 1);
    mw_le16(b, 1);
    mw_le16(b, 0);
    mw_le32(b, (uint32_t)head.size());
    mw_le32(b, zeros);
    b += packed;
    return b;
}

/* Bits as PowerPacker's reader takes them: values high bit first, each
 * byte low bit first, the bytes from the end of the stream back. */
struct Pp20BitWriter {
    std::string bytes;
    uint32_t used = 0;
    void put(uint32_t value, uint32_t n)
    {
        for (uint32_t i = n; i-- > 0; used++) {
            if (used % 8 == 0)
                bytes += '\0';
            if (value >> i & 1)
                bytes.back() = (char)(bytes.back() | 1 << (used % 8));
        }
    }
    /* A length in codes of n bits: all ones go on, while the length is
     * below what is left (the reader stops asking there). */
    void put_length(uint32_t from, uint32_t to, uint32_t left, uint32_t n)
    {
        uint32_t ones = (1u << n) - 1;
        while (from < left) {
            uint32_t code = to - from >= ones ? ones : to - from;
            put(code, n);
            from += code;
            if (code != ones)
                break;
        }
    }
};

/* plain packed by PowerPacker: it is rebuilt from its end, a literal run
 * or a run copying the byte after; at least 256 bytes. */
static inline std::string pp20_pack(const std::string &plain)
{
    const uint8_t *out = (const uint8_t *)plain.data();
    const uint32_t total = (uint32_t)plain.size();
    static const uint8_t offset_bits[4] = {7, 8, 9, 10};
    /* How many bytes from left - 1 down equal the one at left. */
    auto run_at = [&](uint32_t left) {
        uint32_t n = 0;
        while (left < total && n < left && out[left - 1 - n] == out[left])
            n++;
        return n;
    };
    Pp20BitWriter w;
    auto copy = [&](uint32_t left, uint32_t length) {
        uint32_t n = length - 1;
        if (n < 4) {
            w.put(n - 1, 2);
            w.put(0, offset_bits[n - 1]);
        } else {
            w.put(3, 2);
            w.put(0, 1);
            w.put(0, 7);
            w.put_length(4, n, left, 3);
        }
    };
    uint32_t left = total;
    while (left > 0) {
        uint32_t run = run_at(left);
        if (run >= 2) {
            w.put(1, 1);
            copy(left, run);
            left -= run;
            continue;
        }
        uint32_t literal = 0;
        while (literal < left && (literal == 0 || run_at(left - literal) < 2))
            literal++;
        w.put(0, 1);
        w.put_length(1, literal, left, 2);
        for (uint32_t i = 0; i < literal; i++)
            w.put(out[left - 1 - i], 8);
        left -= literal;
        if (left) {
            run = run_at(left);
            copy(left, run);
            left -= run;
        }
    }
    std::string stream(w.bytes.rbegin(), w.bytes.rend());
    std::string b = "PP20";
    b += std::string((const char *)offset_bits, 4);
    size_t least = total / 16 + 1 > 256 ? total / 16 + 1 : 256;
    if (b.size() + stream.size() + 4 < least)
        b += std::string(least - b.size() - stream.size() - 4, '\0');
    b += stream;
    b += (char)(total >> 16);
    b += (char)(total >> 8);
    b += (char)total;
    b += '\0';
    return b;
}

#endif
