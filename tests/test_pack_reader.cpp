/* The pack reader against packs whose bytes are laid down by hand here, so
 * the fixtures do not depend on the pack writer. */
#include "pack.h"
#include "support.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <algorithm>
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

/* The bytes in a file of their own, opened for reading. */
FILE *opened(const std::string &bytes)
{
    static int serial = 0;
    static const std::string dir = support_temp_dir("reader");
    std::string path = dir + "/p" + std::to_string(serial++) + ".dpk";
    support_write_file(path, bytes.data(), bytes.size());
    FILE *file = fopen(path.c_str(), "rb");
    EXPECT_TRUE(file != NULL);
    return file;
}

Lookup lookup(const std::string &pack_bytes, const std::string &name)
{
    FILE *pack = opened(pack_bytes);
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

/* ---------------------------------------------------------------------- */
/* The table held in memory against the plain search                     */
/* ---------------------------------------------------------------------- */

/* The pack bytes in a file, their table read: scanned when bases is null,
 * keyed otherwise. */
void read_index(const std::string &bytes, const uint32_t *bases, PackIndex *index)
{
    FILE *file = opened(bytes);
    ASSERT_TRUE(file != NULL);
    uint64_t needed = 0;
    ASSERT_EQ(PACK_INDEX_READ, pack_index_read(file, UINT64_MAX, bases, index, &needed));
}

void close_index(PackIndex *index)
{
    FILE *file = index->file;
    pack_index_free(index);
    fclose(file);
}

/* Every way of holding the table: scanned, keyed at random, and keyed so
 * that keys collide (base 0 keys a run by its length and first byte; base 1
 * by its length and byte sum, so anagrams collide). */
void expect_lookups_as_searched(const std::string &bytes, const std::vector<std::string> &names)
{
    uint32_t random_bases[2];
    pack_index_random_bases(random_bases);
    const uint32_t first_byte[2] = {0, 0};
    const uint32_t byte_sum[2] = {1, 1};
    const uint32_t *ways[] = {NULL, random_bases, first_byte, byte_sum};
    std::vector<int64_t> wants;
    for (const std::string &name : names)
        wants.push_back(support_pack_search(bytes, name));
    for (const uint32_t *bases : ways) {
        SCOPED_TRACE(bases == NULL ? "scanned" : bases == random_bases ? "random bases"
                                             : bases == first_byte     ? "base 0"
                                                                       : "base 1");
        PackIndex index;
        read_index(bytes, bases, &index);
        for (size_t k = 0; k < names.size(); k++) {
            const std::string &name = names[k];
            int64_t want = wants[k];
            int result = -1;
            int64_t row = pack_index_find(&index, name.c_str(), &result);
            int want_result = want >= 0                     ? PACK_ENTRY_READ
                              : want == SUPPORT_PACK_ABSENT ? PACK_ENTRY_ABSENT
                                                            : PACK_ENTRY_BROKEN;
            EXPECT_EQ(want < 0 ? -1 : want, row)
                << name.size() << "-byte name \"" << name.substr(0, 50) << "\"";
            EXPECT_EQ(want_result, result) << name.substr(0, 50);
        }
        close_index(&index);
    }
}

uint32_t next_random(uint32_t *state)
{
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

std::string random_text(uint32_t *seed, size_t length, const char *alphabet)
{
    std::string t;
    size_t k = strlen(alphabet);
    for (size_t i = 0; i < length; i++)
        t += alphabet[next_random(seed) % k];
    return t;
}

/* A small table of the shapes that make names run on: short names, names
 * of 30 to 32 bytes against offsets whose first byte is or is not 0, rows
 * full of one byte, repeated rows; then a terminator and data, or a cut
 * anywhere. */
std::string random_table(uint32_t *seed)
{
    std::string b("DP\x01", 3);
    int rows = (int)(next_random(seed) % 12);
    const char *alphabet = next_random(seed) % 2 ? "ab" : "abA";
    for (int r = 0; r < rows; r++) {
        std::string row;
        switch (next_random(seed) % 5) {
        case 0:
            row = random_text(seed, 1 + next_random(seed) % 8, alphabet);
            break;
        case 1:
            row = random_text(seed, 30 + next_random(seed) % 3, alphabet);
            break;
        case 2:
            row = std::string(PACK_ROW_SIZE, 'A');
            break;
        case 3:
            if (r > 0) {
                size_t from = PACK_HEADER_SIZE + PACK_ROW_SIZE * (next_random(seed) % r);
                row = b.substr(from, PACK_ROW_SIZE);
            } else {
                row = "a";
            }
            break;
        default:
            row = random_text(seed, PACK_ROW_SIZE, alphabet);
        }
        if (row.size() < PACK_ROW_SIZE) {
            row.resize(PACK_NAME_SIZE, '\0');
            uint32_t start = next_random(seed) % 3 == 0 ? next_random(seed) : next_random(seed) % 64;
            row += support_be32(start) + support_be32(start + next_random(seed) % 4);
        }
        b += row;
    }
    std::string terminator(PACK_NAME_SIZE, '\0');
    if (next_random(seed) % 2)
        terminator = '\0' + random_text(seed, PACK_NAME_SIZE - 1, alphabet);
    b += terminator + random_text(seed, next_random(seed) % 40, "ab\x01");
    if (next_random(seed) % 4 == 0)
        b.resize(next_random(seed) % (b.size() + 1));
    return b;
}

/* What lookups try: each row's run as stored (up to its zero, or to the
 * file's end), one byte shorter and longer, its field alone; names of 28
 * to 42 bytes; runs of 'A'; the empty name. */
std::vector<std::string> names_for(const std::string &b, uint32_t *seed)
{
    std::vector<std::string> names = {"", "a", "b", "A"};
    for (size_t at = PACK_HEADER_SIZE; at < b.size(); at += PACK_ROW_SIZE) {
        std::string run = b.c_str() + at; /* std::string ends the run at its zero */
        run = run.substr(0, b.size() - at);
        if (run.empty())
            continue;
        names.push_back(run);
        names.push_back(run.substr(0, run.size() - 1));
        names.push_back(run + "a");
        names.push_back(run.substr(0, PACK_NAME_SIZE));
    }
    for (int k = 0; k < 6; k++)
        names.push_back(random_text(seed, 28 + next_random(seed) % 15, "ab"));
    for (size_t n : {31, 32, 33, 39, 40, 41, 72, 80, 120})
        names.push_back(std::string(n, 'A'));
    names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
    names.push_back("");
    return names;
}

TEST(PackIndex, RandomTablesFindWhatThePlainSearchFinds)
{
    uint32_t seed = 2024;
    for (int t = 0; t < 400; t++) {
        std::string b = random_table(&seed);
        SCOPED_TRACE("table " + std::to_string(t) + " of " + std::to_string(b.size()) + " bytes");
        expect_lookups_as_searched(b, names_for(b, &seed));
        if (HasFailure())
            return;
    }
}

/* 2,000 rows of 'A' bytes, then a row "x": the run of row a is 80,000 - 40a
 * bytes of 'A' and the name "x", so a long name matches exactly one row or,
 * one byte off, none. */
TEST(PackIndex, LongNamesRunningOverManyRows)
{
    const int kRows = 2000;
    std::string b = std::string("DP\x01", 3) + std::string(PACK_ROW_SIZE * kRows, 'A') +
                    name_field("x") + support_be32(0) + support_be32(1) +
                    std::string(PACK_NAME_SIZE, '\0');
    std::vector<std::string> names;
    for (int a : {0, 1, 999, 1000, 1999}) {
        std::string run = std::string(PACK_ROW_SIZE * (kRows - a), 'A') + "x";
        names.push_back(run);
        names.push_back(run.substr(1));
        names.push_back("A" + run);
    }
    names.push_back(std::string(40001, 'A'));
    names.push_back(std::string(40000, 'A'));
    names.push_back("x");
    expect_lookups_as_searched(b, names);
    /* The same rows with no row ending them: every run stops at the
     * terminator, so runs of 'A' alone match. */
    std::string bare = std::string("DP\x01", 3) + std::string(PACK_ROW_SIZE * kRows, 'A') +
                       std::string(PACK_NAME_SIZE, '\0');
    expect_lookups_as_searched(bare, {std::string(40000, 'A'), std::string(40001, 'A'),
                                      std::string(80000, 'A'), std::string(40, 'A')});
    EXPECT_EQ(1000, support_pack_search(bare, std::string(40000, 'A')));
    /* And cut short: no run ends, nothing matches, the cut is reported. */
    expect_lookups_as_searched(bare.substr(0, bare.size() - PACK_NAME_SIZE - 5),
                               {std::string(40000, 'A'), "A", ""});
}

/* A million rows before the entries a demo names, with repeated names. */
TEST(PackIndex, MillionRowsBeforeTheEntries)
{
    const int kFiller = 1000000;
    std::string b("DP\x01", 3);
    b.reserve(PACK_ROW_SIZE * (kFiller + 8) + 64);
    char field[PACK_NAME_SIZE + 1];
    for (int i = 0; i < kFiller; i++) {
        memset(field, 0, sizeof field);
        snprintf(field, sizeof field, "filler%07d", i % 500000); /* each name twice */
        b.append(field, PACK_NAME_SIZE);
        b += support_be32((uint32_t)i) + support_be32((uint32_t)i);
    }
    for (const char *name : {"loading.xmlz", "demo.xmlz", "mesh.mshz", "demo.xmlz"})
        b += name_field(name) + support_be32(1) + support_be32(2);
    b += std::string(PACK_NAME_SIZE, '\0');
    std::vector<std::string> names = {"loading.xmlz", "demo.xmlz", "mesh.mshz", "filler0499999",
                                      "filler0000000", "filler0500000", "absent", ""};
    /* The plain search is what the old reader did, in memory: fine here. */
    const uint32_t keyed[2] = {7777, 4242};
    for (const uint32_t *bases : {(const uint32_t *)NULL, keyed}) {
        PackIndex index;
        read_index(b, bases, &index);
        EXPECT_EQ((uint32_t)kFiller + 4, index.row_count);
        for (const std::string &name : names) {
            int result;
            int64_t want = support_pack_search(b, name);
            EXPECT_EQ(want < 0 ? -1 : want, pack_index_find(&index, name.c_str(), &result))
                << name;
        }
        close_index(&index);
    }
}

/* The table is read up to its terminator's name field only, and refused as
 * soon as it would take more than the bound. */
TEST(PackIndex, ReadsOnlyTheTableAndWithinItsBound)
{
    std::string data(1 << 20, 'd');
    std::string small = raw_pack({{"a", 3, 4}, {"b", 5, 6}}, data);
    std::string rows;
    for (int i = 0; i < 1000; i++)
        rows += name_field("r" + std::to_string(i)) + support_be32(0) + support_be32(0);
    std::string large = std::string("DP\x01", 3) + rows + std::string(PACK_NAME_SIZE, '\0');
    std::string cut = std::string("DP\x01", 3) + rows;
    struct Case {
        const char *what;
        std::string bytes;
        uint64_t bound;
        bool keyed;
        int status;
    } cases[] = {
        {"two rows before 1 MB of data", small, 2 * PACK_ROW_SIZE + PACK_NAME_SIZE, false,
         PACK_INDEX_READ},
        {"two rows, keyed", small, 4096, true, PACK_INDEX_READ},
        {"1,000 rows", large, 1000 * PACK_ROW_SIZE + PACK_NAME_SIZE, false, PACK_INDEX_READ},
        {"1,000 rows, one byte short", large, 1000 * PACK_ROW_SIZE + PACK_NAME_SIZE - 1, false,
         PACK_INDEX_TOO_LARGE},
        {"1,000 rows keyed within the bytes alone", large, 1000 * PACK_ROW_SIZE + PACK_NAME_SIZE,
         true, PACK_INDEX_TOO_LARGE},
        {"1,000 rows cut, no terminator", cut, 4096, false, PACK_INDEX_TOO_LARGE},
        {"1,000 rows cut, within", cut, 1000 * PACK_ROW_SIZE, false, PACK_INDEX_READ},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FILE *file = opened(c.bytes);
        ASSERT_TRUE(file != NULL);
        PackIndex index;
        uint64_t needed = 0;
        uint32_t bases[2] = {300, 400};
        int status = pack_index_read(file, c.bound, c.keyed ? bases : NULL, &index, &needed);
        EXPECT_EQ(c.status, status);
        if (status == PACK_INDEX_READ) {
            EXPECT_LE(index.memory, c.bound);
            EXPECT_LE((uint64_t)index.byte_count, c.bound);
            pack_index_free(&index);
        } else {
            EXPECT_GT(needed, c.bound);
        }
        fclose(file);
    }
}

} // namespace
