/* The pack reader against packs whose bytes are laid down by hand here, so
 * the fixtures do not depend on the pack writer. */
#include "pack.h"
#include "support.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

struct RawRow {
    std::string name; /* cut or zero-padded to 32 bytes */
    uint32_t start;
    uint32_t end;
};

std::string name_field(const std::string &name)
{
    std::string f = name.substr(0, PACK_NAME_SIZE);
    f.resize(PACK_NAME_SIZE, '\0');
    return f;
}

/* Header, rows, terminator, then data, exactly as given. */
std::string raw_pack(const std::vector<RawRow> &rows, const std::string &data)
{
    std::string b("DP\x01", 3);
    for (const RawRow &r : rows)
        b += name_field(r.name) + support_be32(r.start) + support_be32(r.end);
    b += std::string(PACK_NAME_SIZE, '\0');
    return b + data;
}

struct Entry {
    std::string name;
    std::string bytes;
};

/* A well-formed pack: data in table order right after the terminator. */
std::string laid_out_pack(const std::vector<Entry> &entries)
{
    uint32_t at = PACK_HEADER_SIZE + PACK_ROW_SIZE * (uint32_t)entries.size() + PACK_NAME_SIZE;
    std::vector<RawRow> rows;
    std::string data;
    for (const Entry &e : entries) {
        rows.push_back({e.name, at, at + (uint32_t)e.bytes.size() - 1});
        at += (uint32_t)e.bytes.size();
        data += e.bytes;
    }
    return raw_pack(rows, data);
}

struct Lookup {
    bool found;
    std::string bytes;
    int32_t size;
    std::string output;
};

Lookup lookup(const std::string &pack_bytes, const std::string &name)
{
    static int serial = 0;
    static const std::string dir = support_temp_dir("reader");
    std::string path = dir + "/p" + std::to_string(serial++) + ".dpk";
    support_write_file(path, pack_bytes.data(), pack_bytes.size());
    FILE *pack = fopen(path.c_str(), "rb");
    EXPECT_TRUE(pack != NULL);
    Lookup r;
    r.size = -7;
    testing::internal::CaptureStdout();
    uint8_t *data = pack_read_object(pack, name.c_str(), &r.size);
    r.output = testing::internal::GetCapturedStdout();
    r.found = data != NULL;
    if (data)
        r.bytes.assign((const char *)data, (size_t)r.size);
    free(data);
    fclose(pack);
    return r;
}

const char *const kEnd = "End of object table reached!\n";
const std::string kName32 = "abcdefghijklmnopqrstuvwxyz012345";

struct NameCase {
    const char *what;
    std::string name;
    bool found;
    std::string bytes;
};

TEST(PackReader, FindsOnlyTheExactName)
{
    std::string pack = laid_out_pack({
        {"demo.xmlz", "AAA"},
        {"demo.xmlzX", "BBBB"},
        {"Mesh.bin", "mm"},
        {"empty", ""},
        {"demo.xmlz", "second"},
        {kName32, "L32"},
    });
    const NameCase cases[] = {
        {"exact name, first of two rows with it", "demo.xmlz", true, "AAA"},
        {"stored name longer than another's", "demo.xmlzX", true, "BBBB"},
        {"strict beginning of two names", "demo.xml", false, ""},
        {"longer than every stored name", "demo.xmlzXY", false, ""},
        {"other case", "DEMO.XMLZ", false, ""},
        {"other case of a mixed-case name", "mesh.bin", false, ""},
        {"mixed-case name", "Mesh.bin", true, "mm"},
        {"empty entry", "empty", true, ""},
        {"empty name takes the first row", "", true, "AAA"},
        {"32-byte name filling its field", kName32, true, "L32"},
        {"31-byte beginning of the 32-byte name", kName32.substr(0, 31), false, ""},
        {"33 bytes running past the field", kName32 + "x", false, ""},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.what);
        Lookup r = lookup(pack, c.name);
        EXPECT_EQ(c.found, r.found);
        if (c.found) {
            EXPECT_EQ(c.bytes, r.bytes);
            EXPECT_EQ((int32_t)c.bytes.size(), r.size);
            EXPECT_EQ("", r.output);
        } else {
            EXPECT_EQ(kEnd, r.output);
            EXPECT_EQ(-7, r.size); /* size_out untouched */
        }
    }
}

TEST(PackReader, PackWithoutEntriesFindsNothing)
{
    std::string pack = raw_pack({}, "");
    ASSERT_EQ(35u, pack.size());
    for (const char *name : {"", "demo.xmlz", "a"}) {
        SCOPED_TRACE(name);
        Lookup r = lookup(pack, name);
        EXPECT_FALSE(r.found);
        EXPECT_EQ(kEnd, r.output);
        EXPECT_EQ(-7, r.size);
    }
}

TEST(PackReader, FileEndingInsideTheTableIsAnErrorNotALoop)
{
    std::string one_row = std::string("DP\x01", 3) + name_field("a") + support_be32(0) + support_be32(1);
    struct Case {
        const char *what;
        std::string bytes;
        const char *name;
    };
    const Case cases[] = {
        {"empty file", "", "x"},
        {"header only", std::string("DP\x01", 3), "x"},
        {"header only, empty name", std::string("DP\x01", 3), ""},
        {"cut inside the second name field", one_row + "bc", "x"},
        {"no terminator after the last row", one_row, "x"},
        {"cut inside the found row's offsets", one_row.substr(0, 3 + 32 + 3), "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Lookup r = lookup(c.bytes, c.name);
        EXPECT_FALSE(r.found);
        EXPECT_EQ("unexpected error\n", r.output);
        EXPECT_EQ(-7, r.size);
    }
    /* A row before the cut is still found: it points at "DP". */
    Lookup r = lookup(one_row + "bc", "a");
    EXPECT_TRUE(r.found);
    EXPECT_EQ("DP", r.bytes);
}

TEST(PackReader, FollowsOffsetsOutOfTableOrder)
{
    uint32_t base = PACK_HEADER_SIZE + 3 * PACK_ROW_SIZE + PACK_NAME_SIZE;
    /* Data "bbbb" "aa" "c": row a points behind row b's bytes, and c
     * overlaps the end of b. */
    std::string pack = raw_pack({{"a", base + 4, base + 5}, {"b", base, base + 3},
                                 {"c", base + 3, base + 6}},
                                "bbbbaac");
    EXPECT_EQ("aa", lookup(pack, "a").bytes);
    EXPECT_EQ("bbbb", lookup(pack, "b").bytes);
    EXPECT_EQ("baac", lookup(pack, "c").bytes);
}

TEST(PackReader, RefusesOffsetsOutsideTheFile)
{
    uint32_t base = PACK_HEADER_SIZE + PACK_ROW_SIZE + PACK_NAME_SIZE;
    uint32_t file_size = base + 8;
    struct Case {
        const char *what;
        uint32_t start, end;
    };
    const Case cases[] = {
        {"end before start - 1", base + 4, base + 2},
        {"end past the file", base, base + 100},
        {"empty entry starting past the end", file_size + 1, file_size},
        {"whole 32-bit range, size wraps to 0", 0, 0xffffffffu},
        {"near the top of the range", 0xfffffff0u, 0xffffffffu},
        {"2 GiB entry", 0, 0x7fffffffu},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string pack = raw_pack({{"bad", c.start, c.end}}, "12345678");
        ASSERT_EQ(file_size, pack.size());
        for (const char *name : {"bad", ""}) {
            Lookup r = lookup(pack, name);
            EXPECT_FALSE(r.found);
            EXPECT_EQ("Entry \"bad\" lies outside the pack file.\n", r.output);
            EXPECT_EQ(-7, r.size);
        }
    }
    /* Empty entries at the very end of the file or anywhere inside are fine,
     * as are the last byte and the whole file. */
    const Case fine[] = {
        {"empty at the end", file_size, file_size - 1},
        {"empty at 1", 1, 0},
        {"last byte", file_size - 1, file_size - 1},
        {"whole file", 0, file_size - 1},
    };
    for (const Case &c : fine) {
        SCOPED_TRACE(c.what);
        Lookup r = lookup(raw_pack({{"ok", c.start, c.end}}, "12345678"), "ok");
        EXPECT_TRUE(r.found);
        EXPECT_EQ((int32_t)(c.end + 1 - c.start), r.size);
        EXPECT_EQ("", r.output);
    }
}

/* A bounded lookup refuses an entry longer than the bound before reading
 * it, giving its length; offsets outside the file are still that fault. */
TEST(PackReader, EntriesPastTheBoundAreNotRead)
{
    uint32_t base = PACK_HEADER_SIZE + 3 * PACK_ROW_SIZE + PACK_NAME_SIZE;
    std::string pack = raw_pack({{"eight", base, base + 7},
                                 {"empty", base, base - 1},
                                 {"outside", base, base + 100}},
                                "12345678");
    static const std::string dir = support_temp_dir("bounded");
    std::string path = dir + "/p.dpk";
    support_write_file(path, pack.data(), pack.size());
    struct Case {
        const char *name;
        uint64_t bound;
        int result;
        const char *why; /* null: read */
        int32_t size;
    };
    const Case cases[] = {
        {"eight", 8, PACK_ENTRY_READ, NULL, 8},
        {"eight", 7, PACK_ENTRY_BROKEN, PACK_WHY_TOO_LONG, 8},
        {"eight", 0, PACK_ENTRY_BROKEN, PACK_WHY_TOO_LONG, 8},
        {"empty", 0, PACK_ENTRY_READ, NULL, 0},
        {"outside", 1000, PACK_ENTRY_BROKEN, PACK_WHY_OUTSIDE, -7},
        {"outside", 1, PACK_ENTRY_BROKEN, PACK_WHY_OUTSIDE, -7},
        {"absent", 0, PACK_ENTRY_ABSENT, NULL, -7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " within " + std::to_string(c.bound));
        FILE *file = fopen(path.c_str(), "rb");
        ASSERT_TRUE(file != NULL);
        int32_t size = -7;
        int result = -1;
        const char *why = NULL;
        uint8_t *data = pack_find_object_within(file, c.name, c.bound, &size, &result, &why);
        fclose(file);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.why, why);
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(c.result == PACK_ENTRY_READ, data != NULL);
        if (data && c.size == 8) {
            EXPECT_EQ(0, memcmp(data, "12345678", 8));
        }
        free(data);
    }
}

} // namespace
