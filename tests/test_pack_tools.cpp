/* The pack build list, the two writers, the extractors and the pack tool. */
#include "pack.h"
#include "file_system.h"
#include "pack_files.h"
#include "support.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/un.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string row(const std::string &name, uint32_t start, uint32_t end)
{
    std::string f = name;
    f.resize(PACK_NAME_SIZE, '\0');
    return f + support_be32(start) + support_be32(end);
}

struct Entry {
    std::string name;
    std::string bytes;
};

/* A pack laid down by hand, independent of the writers. */
std::string hand_pack(const std::vector<Entry> &entries)
{
    uint32_t at = PACK_HEADER_SIZE + PACK_ROW_SIZE * (uint32_t)entries.size() + PACK_NAME_SIZE;
    std::string table("DP\x01", 3), data;
    for (const Entry &e : entries) {
        table += row(e.name, at, at + (uint32_t)e.bytes.size() - 1);
        at += (uint32_t)e.bytes.size();
        data += e.bytes;
    }
    return table + std::string(PACK_NAME_SIZE, '\0') + data;
}

// Windows has no owner, group and other modes: creat's 0600 means nothing
// there.
#ifdef _WIN32
const bool FILE_MODES = false;
#else
const bool FILE_MODES = true;
#endif

bool exists(const std::string &path)
{
    struct stat st;
#ifdef _WIN32
    return stat(path.c_str(), &st) == 0;
#else
    return lstat(path.c_str(), &st) == 0;
#endif
}

/* Listed through the file-system layer, so names outside the ANSI code page
 * come back as written on Windows too. */
std::vector<std::string> dir_names(const std::string &dir)
{
    std::vector<std::string> names;
    FsDir d;
    if (fs_dir_open(&d, dir.c_str()) != 0)
        return names;
    while (const char *name = fs_dir_next(&d))
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
            names.push_back(name);
    fs_dir_close(&d);
    std::sort(names.begin(), names.end());
    return names;
}

/* system() of a UTF-8 command line; Windows' system() would take it in the
 * ANSI code page. */
int run_command(const std::string &command)
{
#ifdef _WIN32
    int n = MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, NULL, 0);
    std::vector<wchar_t> wide((size_t)n);
    MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, wide.data(), n);
    return support_exit_status(_wsystem(wide.data()));
#else
    return support_exit_status(system(command.c_str()));
#endif
}

/* Runs the pack tool with args, its output to log. */
int run_tool(const std::string &args, const std::string &log)
{
    return run_command(support_program_command(support_program("varnolt_pack_tool")) + " " + args +
                       " >" + log + " 2>&1");
}

void write_text(const std::string &path, const std::string &bytes)
{
    support_write_file(path, bytes.data(), bytes.size());
}

/* Build list from (name, dir) pairs; a null dir takes the entry from a pack. */
PackListNode *make_list(const std::vector<std::pair<std::string, const char *>> &items)
{
    PackListNode *list = pack_list_new();
    PackListNode *end = list;
    for (const auto &it : items)
        end = pack_list_append(end, strdup(it.first.c_str()), it.second ? strdup(it.second) : NULL);
    return list;
}

std::vector<std::string> list_names(const PackListNode *list)
{
    std::vector<std::string> names;
    for (; list->name; list = list->next)
        names.push_back(list->name);
    return names;
}

/* Runs f with standard output captured; returns what it printed. */
template <class F> std::string captured(F f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

std::string read_entry(const std::string &pack_path, const std::string &name, bool *found = NULL)
{
    FILE *pack = fs_open(pack_path.c_str(), "rb");
    EXPECT_TRUE(pack != NULL);
    int32_t size = -1;
    uint8_t *data = NULL;
    captured([&] { data = pack_read_object(pack, name.c_str(), &size); });
    fclose(pack);
    if (found)
        *found = data != NULL;
    EXPECT_TRUE(data != NULL) << name;
    std::string bytes = data ? std::string((const char *)data, (size_t)size) : "";
    free(data);
    return bytes;
}

int count_lines(const std::string &s)
{
    return (int)std::count(s.begin(), s.end(), '\n');
}

TEST(PackTools, TwoFilesGiveTheDocumentedLayout)
{
    std::string dir = support_temp_dir("tools") + "/";
    write_text(dir + "a", "0123456789");
    write_text(dir + "b", "");
    PackListNode *list = make_list({{"a", dir.c_str()}, {"b", dir.c_str()}});
    std::string out = dir + "two.dpk";
    int32_t result = 1;
    std::string printed = captured([&] { result = pack_write(list, out.c_str(), NULL); });
    pack_list_free(list);

    EXPECT_EQ(0, result);
    EXPECT_EQ("count = 0\nsize of the file: 10\nsize of the file: 0\n", printed);
    std::string expected = std::string("DP\x01", 3) + row("a", 115, 124) + row("b", 125, 124) +
                           std::string(32, '\0') + "0123456789";
    ASSERT_EQ(125u, expected.size());
    EXPECT_EQ(expected, support_read_file(out));
    struct stat st;
    ASSERT_EQ(0, stat(out.c_str(), &st));
    if (FILE_MODES) {
        EXPECT_EQ(0600u, st.st_mode & 0777);
    }

    EXPECT_EQ("0123456789", read_entry(out, "a"));
    bool found = false;
    EXPECT_EQ("", read_entry(out, "b", &found));
    EXPECT_TRUE(found);
}

TEST(PackTools, BothWritersWriteTheSameBytes)
{
    std::string dir = support_temp_dir("tools") + "/";
    write_text(dir + "f1", "file one");
    write_text(dir + "f2", std::string(1000, 'x'));
    std::string source_path = dir + "source.dpk";
    write_text(source_path, hand_pack({{"p1", "first"}, {"p2", ""}, {"p3", std::string(300, 'p')}}));
    FILE *source = fopen(source_path.c_str(), "rb");
    ASSERT_TRUE(source != NULL);

    struct Case {
        const char *what;
        std::vector<std::pair<std::string, const char *>> items;
        const char *printed;
    };
    const Case cases[] = {
        {"empty list", {}, "count = 0\n"},
        {"files", {{"f1", dir.c_str()}, {"f2", dir.c_str()}},
         "count = 0\nsize of the file: 8\nsize of the file: 1000\n"},
        {"pack entries", {{"p3", NULL}, {"p1", NULL}},
         "count = 2\nNAME: p3\nNAME: p1\nsize=300\nsize=5\n"},
        {"mixed", {{"f1", dir.c_str()}, {"p3", NULL}, {"p2", NULL}, {"f2", dir.c_str()}},
         "count = 2\nNAME: p3\nNAME: p2\nsize of the file: 8\nsize=300\nsize=0\n"
         "size of the file: 1000\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PackListNode *list = make_list(c.items);
        std::string loud = dir + "loud.dpk", quiet = dir + "quiet.dpk";
        int32_t loud_result = 1, quiet_result = 1;
        std::string printed = captured([&] { loud_result = pack_write(list, loud.c_str(), source); });
        std::string quiet_printed =
            captured([&] { quiet_result = pack_write_quiet(list, quiet.c_str(), source); });
        EXPECT_EQ(0, loud_result);
        EXPECT_EQ(0, quiet_result);
        EXPECT_EQ(c.printed, printed);
        EXPECT_EQ("", quiet_printed);
        std::string bytes = support_read_file(loud);
        EXPECT_EQ(bytes, support_read_file(quiet));

        /* The table lists the entries in list order with their bytes. */
        FILE *pack = fopen(loud.c_str(), "rb");
        PackListNode *table = pack_read_table(pack);
        fclose(pack);
        EXPECT_EQ(list_names(list), list_names(table));
        for (const auto &it : c.items) {
            std::string want = it.second ? support_read_file(dir + it.first)
                                         : read_entry(source_path, it.first);
            EXPECT_EQ(want, read_entry(loud, it.first)) << it.first;
        }
        pack_list_free(table);
        pack_list_free(list);
        if (c.items.empty()) {
            EXPECT_EQ(std::string("DP\x01", 3) + std::string(32, '\0'), bytes);
        }
    }
    fclose(source);
}

TEST(PackTools, PackWriteRewritesAPackOntoItsOwnFile)
{
    std::string dir = support_temp_dir("tools") + "/";
    std::string path = dir + "self.dpk";
    std::string original = hand_pack({{"one", "1111"}, {"two", "22"}, {"three", "333"}});
    write_text(path, original);

    /* The whole table written back gives the same file. */
    FILE *pack = fopen(path.c_str(), "rb");
    PackListNode *list = pack_read_table(pack);
    int32_t result = 1;
    captured([&] { result = pack_write(list, path.c_str(), pack); });
    fclose(pack);
    EXPECT_EQ(0, result);
    EXPECT_EQ(original, support_read_file(path));

    /* Dropping the first entry and rewriting in place. */
    pack = fopen(path.c_str(), "rb");
    captured([&] { list = pack_list_remove(list, 0); });
    captured([&] { result = pack_write(list, path.c_str(), pack); });
    fclose(pack);
    pack_list_free(list);
    EXPECT_EQ(0, result);
    EXPECT_EQ(hand_pack({{"two", "22"}, {"three", "333"}}), support_read_file(path));
}

TEST(PackTools, QuietWriterRefusesItsOwnSourcePack)
{
    std::string dir = support_temp_dir("tools") + "/";
    std::string path = dir + "self.dpk";
    std::string original = hand_pack({{"one", "1111"}});
    write_text(path, original);
    FILE *pack = fopen(path.c_str(), "rb");
    PackListNode *list = make_list({{"one", NULL}});
    int32_t result = 0;
    std::string printed = captured([&] { result = pack_write_quiet(list, path.c_str(), pack); });
    fclose(pack);
    pack_list_free(list);
    EXPECT_EQ(-1, result);
    EXPECT_EQ(1, count_lines(printed)) << printed;
    EXPECT_EQ(original, support_read_file(path));
}

TEST(PackTools, ListRemoval)
{
    struct Case {
        int entries;
        int32_t index;
        std::vector<std::string> left;
        bool error;
    };
    const Case cases[] = {
        {3, 0, {"b", "c"}, false},   {3, 1, {"a", "c"}, false},
        {3, 2, {"a", "b"}, false},   {3, 3, {"a", "b", "c"}, true},
        {3, 7, {"a", "b", "c"}, true}, {3, -1, {"a", "b", "c"}, true},
        {1, 0, {}, false},           {0, 0, {}, true},
        {0, 2, {}, true},
    };
    const char *names[] = {"a", "b", "c"};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries, index " << c.index);
        std::vector<std::pair<std::string, const char *>> items;
        for (int i = 0; i < c.entries; i++)
            items.push_back({names[i], i == 1 ? "dir/" : NULL});
        PackListNode *list = make_list(items);
        PackListNode *second = list->next;
        PackListNode *result = NULL;
        std::string printed = captured([&] { result = pack_list_remove(list, c.index); });
        EXPECT_EQ(c.error ? "Error: index not found!\n" : "", printed);
        EXPECT_EQ(c.left, list_names(result));
        if (c.index == 0 && !c.error)
            EXPECT_EQ(second, result);
        else
            EXPECT_EQ(list, result);
        pack_list_free(result);
    }
}

TEST(PackTools, ListAppendAndClear)
{
    PackListNode *list = pack_list_new();
    EXPECT_TRUE(!list->name && !list->dir && !list->next);
    PackListNode *end = pack_list_append(list, strdup("a"), NULL);
    EXPECT_EQ(list->next, end);
    EXPECT_TRUE(!end->name && !end->dir && !end->next);
    /* Appending through the first node still walks to the end. */
    PackListNode *end2 = pack_list_append(list, strdup("b"), strdup("d/"));
    end2 = pack_list_append(end2, strdup("c"), NULL);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), list_names(list));

    pack_list_clear(list);
    EXPECT_TRUE(!list->name && !list->dir && !list->next);
    pack_list_clear(list); /* an empty list stays as it is */
    EXPECT_TRUE(!list->name && !list->next);
    pack_list_append(list, strdup("again"), NULL);
    EXPECT_EQ((std::vector<std::string>{"again"}), list_names(list));
    pack_list_free(list);
}

TEST(PackTools, ExtractAllWritesTheFirstOfDuplicateNames)
{
    std::string dir = support_temp_dir("tools") + "/";
    fs_make_dir((dir + "one").c_str(), 0700);
    fs_make_dir((dir + "two").c_str(), 0700);
    fs_make_dir((dir + "out").c_str(), 0700);
    write_text(dir + "one/d", "first");
    write_text(dir + "two/d", "second!");
    std::string one = dir + "one/", two = dir + "two/", path = dir + "dup.dpk";
    PackListNode *list = make_list({{"d", one.c_str()}, {"d", two.c_str()}});
    int32_t result = 1;
    captured([&] { result = pack_write(list, path.c_str(), NULL); });
    pack_list_free(list);
    ASSERT_EQ(0, result);

    FILE *pack = fopen(path.c_str(), "rb");
    std::string printed = captured([&] { result = pack_extract_all(pack, (dir + "out/").c_str()); });
    fclose(pack);
    EXPECT_EQ(0, result);
    EXPECT_EQ("", printed);
    EXPECT_EQ("first", support_read_file(dir + "out/d"));
    EXPECT_EQ(std::vector<std::string>{"d"}, dir_names(dir + "out"));
}

TEST(PackTools, NamesOfExactly32BytesAndLonger)
{
    std::string dir = support_temp_dir("tools") + "/";
    const std::string name32 = "abcdefghijklmnopqrstuvwxyz-32.ab";
    ASSERT_EQ(32u, name32.size());
    write_text(dir + name32, "thirty-two");
    write_text(dir + "x", "x");
    std::string path = dir + "n32.dpk";
    PackListNode *list = make_list({{name32, dir.c_str()}, {"x", dir.c_str()}});
    int32_t result = 1;
    captured([&] { result = pack_write(list, path.c_str(), NULL); });
    pack_list_free(list);
    ASSERT_EQ(0, result);
    std::string bytes = support_read_file(path);
    EXPECT_EQ(name32 + support_be32(115), bytes.substr(3, 36)); /* no terminator */
    EXPECT_EQ(std::string("x\0", 2), bytes.substr(43, 2));
    EXPECT_EQ("thirty-two", read_entry(path, name32));

    FILE *pack = fopen(path.c_str(), "rb");
    PackListNode *table = pack_read_table(pack);
    EXPECT_EQ((std::vector<std::string>{name32, "x"}), list_names(table));
    pack_list_free(table);
    fs_make_dir((dir + "out").c_str(), 0700);
    captured([&] { result = pack_extract_all(pack, (dir + "out/").c_str()); });
    fclose(pack);
    EXPECT_EQ(0, result);
    EXPECT_EQ("thirty-two", support_read_file(dir + "out/" + name32));

    /* 33 bytes would run into the row's offsets: both writers refuse, and
     * an existing output is left alone. */
    const std::string name33 = name32 + "c";
    write_text(dir + name33, "33");
    for (int quiet = 0; quiet < 2; quiet++) {
        SCOPED_TRACE(quiet ? "pack_write_quiet" : "pack_write");
        std::string out = dir + "n33.dpk";
        write_text(out, "old");
        list = make_list({{"x", dir.c_str()}, {name33, dir.c_str()}});
        std::string printed = captured([&] {
            result = quiet ? pack_write_quiet(list, out.c_str(), NULL) : pack_write(list, out.c_str(), NULL);
        });
        pack_list_free(list);
        EXPECT_EQ(-1, result);
        EXPECT_EQ("Entry name \"" + name33 + "\" is longer than 32 bytes.\n", printed);
        EXPECT_EQ("old", support_read_file(out));
    }
}

TEST(PackTools, ExtractionRefusesNamesLeavingThePrefix)
{
#ifdef _WIN32
    // The temporary directory's path is too long there for a 32-byte name.
    char short_root[] = "C:/varnolt-XXXXXX";
    ASSERT_TRUE(fs_make_temp_dir(short_root));
    std::string root = short_root;
#else
    std::string root = support_temp_dir("tools");
#endif
    std::string packs = support_temp_dir("tools") + "/";
    std::string out = root + "/out/";
    fs_make_dir(out.c_str(), 0700);
    fs_make_dir((out + "sub").c_str(), 0700);
    const std::string absolute = root + "/abs";
    ASSERT_LE(absolute.size(), 32u);
    const std::vector<std::string> hostile = {absolute, "../up", "sub/x", "..", ".", "a\\b", "sub/"};
    std::vector<Entry> entries;
    for (const std::string &name : hostile)
        entries.push_back({name, "evil"});
    entries.push_back({"ok", "fine"});
    std::string pack_path = packs + "hostile.dpk";
    write_text(pack_path, hand_pack(entries));
    /* The same names as file entries, with sources that do exist. */
    write_text(packs + "up", "evil");
    fs_make_dir((packs + "d").c_str(), 0700);
    write_text(packs + "d/ok", "fine");

    std::string expected;
    for (const std::string &name : hostile)
        expected += "Refusing entry \"" + name + "\": its name would leave the target directory.\n";

    auto check_nothing_escaped = [&]() {
        EXPECT_EQ((std::vector<std::string>{"ok", "sub"}), dir_names(out));
        EXPECT_EQ(std::vector<std::string>{}, dir_names(out + "sub"));
        EXPECT_EQ(std::vector<std::string>{"out"}, dir_names(root));
        EXPECT_FALSE(exists(absolute));
        EXPECT_EQ("fine", support_read_file(out + "ok"));
        unlink((out + "ok").c_str());
    };

    int32_t result = 0;
    FILE *pack = fopen(pack_path.c_str(), "rb");
    std::string printed = captured([&] { result = pack_extract_all(pack, out.c_str()); });
    EXPECT_EQ(-1, result);
    EXPECT_EQ(expected, printed);
    check_nothing_escaped();

    /* pack_extract_list, entries from the pack and from files. */
    std::string from_dir = packs + "d/";
    for (int files = 0; files < 2; files++) {
        SCOPED_TRACE(files ? "from files" : "from the pack");
        std::vector<std::pair<std::string, const char *>> items;
        for (const std::string &name : hostile)
            items.push_back({name, files ? from_dir.c_str() : NULL});
        items.push_back({"", files ? from_dir.c_str() : NULL});
        items.push_back({"ok", files ? from_dir.c_str() : NULL});
        PackListNode *list = make_list(items);
        printed = captured([&] { result = pack_extract_list(list, pack, out.c_str()); });
        pack_list_free(list);
        EXPECT_EQ(-1, result);
        EXPECT_EQ(expected + "Refusing entry \"\": its name would leave the target directory.\n", printed);
        check_nothing_escaped();
    }
    fclose(pack);
}

/* What Windows cannot hold as a file name, told apart the same way on every
 * system. */
TEST(FileSystem, PortableNames)
{
    const char *portable[] = {
        "a", "demo.xmlz", ".hidden", "a b", "a..b", "x.nul", "nul_", "nulx", "nul_.txt",
        "con1", "console", "auxiliary.txt", "com", "COM10", "lpt", "lptx", "com0x", "conin",
        "conout", "COM\xc2\xb4", "del\x7f", "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1.png",
        "\xe6\x97\xa5\xe6\x9c\xac", "dir/ok", "dir\\ok", "-", "$", "a=b", "[x]",
    };
    const char *not_portable[] = {
        "", "con", "CON", "Con", "nul.txt", "NUL.tar.gz", "nul .txt", "prn", "aux.dat",
        "com1", "COM9.log", "lpt1", "LPT9", "com0", "lpt0", "COM\xc2\xb9", "lpt\xc2\xb2.txt",
        "Com\xc2\xb3", "conin$", "CONOUT$.x", "a:b", "a:", ":", "C:x", "name.", "name ", ".",
        "..", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b", "a\x01", "\x1f", "tab\tname",
        "dir/con", "con/dir", "ok/..", "a//b", "/abs", "ok/", "ok\\nul.txt", "com1\\ok",
        "x/ y /z ",
    };
    for (const char *name : portable)
        EXPECT_TRUE(fs_name_is_portable(name)) << name;
    for (const char *name : not_portable)
        EXPECT_FALSE(fs_name_is_portable(name)) << name;
    /* Every control byte, alone and inside a name. */
    for (int c = 1; c < 0x20; c++) {
        std::string inside = std::string("a") + (char)c + "b";
        EXPECT_FALSE(fs_name_is_portable(inside.c_str())) << c;
    }
#ifdef _WIN32
    EXPECT_FALSE(fs_name_is_usable("nul.txt"));
    EXPECT_FALSE(fs_name_is_usable("a:b"));
#else
    EXPECT_TRUE(fs_name_is_usable("nul.txt"));
    EXPECT_TRUE(fs_name_is_usable("a:b"));
#endif
    EXPECT_TRUE(fs_name_is_usable("ok"));
}

/* Every name taken for portable is created as that one file, listed back
 * under the same bytes and read back: on Windows this compares the check
 * with the system itself (a device, a stream or an alias would not come back
 * as the name written). */
TEST(FileSystem, PortableNamesAreTheFilesTheySay)
{
    const char *pieces[] = {
        "con", "NUL", "aux", "prn", "com1", "LPT9", "com", "lpt", "conout$", "a", "b", "Z",
        ".", ". ", " ", ":", "<", ">", "\"", "|", "?", "*", "\x01", "\x1f", "$", "1",
        "\xc2\xb9", "\xc3\xa9", "\xce\xa9", "\xe6\x97\xa5", "txt", "-",
    };
    const size_t count = sizeof pieces / sizeof *pieces;
    std::string root = support_temp_dir("names") + "/";
    uint32_t state = 12345;
    int accepted = 0, refused = 0;
    for (int i = 0; i < 400; i++) {
        std::string name;
        int n = 1 + i % 4;
        for (int k = 0; k < n; k++) {
            state = state * 1664525u + 1013904223u;
            name += pieces[(state >> 8) % count];
        }
        if (!fs_name_is_portable(name.c_str())) {
            refused++;
            continue;
        }
        accepted++;
        SCOPED_TRACE(name);
        std::string dir = root + std::to_string(i);
        ASSERT_EQ(0, fs_make_dir(dir.c_str(), 0700));
        support_write_file(dir + "/" + name, name.data(), name.size());
        EXPECT_EQ(std::vector<std::string>{name}, dir_names(dir));
        EXPECT_EQ(name, support_read_file(dir + "/" + name));
    }
    EXPECT_GE(accepted, 100);
    EXPECT_GE(refused, 100);
}

/* Windows takes these names for devices, streams or other names: extraction
 * refuses each there with one line and goes on; elsewhere they are ordinary
 * names. */
TEST(PackTools, NamesWindowsCannotHold)
{
    const std::vector<std::string> names = {
        "con", "NUL.txt", "aux .log", "Com1", "lpt9.dat", "CONOUT$", "a:b", "trail.",
        "trail ", "q?", "star*", "pipe|", "lt<", "gt>", "quote\"", std::string("ctrl\x01"),
    };
    std::string root = support_temp_dir("tools");
    std::string out = root + "/out/";
    fs_make_dir(out.c_str(), 0700);
    std::vector<Entry> entries;
    for (const std::string &name : names)
        entries.push_back({name, "bytes of " + name});
    entries.push_back({"ok", "fine"});
    std::string packs = support_temp_dir("tools") + "/";
    std::string pack_path = packs + "devices.dpk";
    write_text(pack_path, hand_pack(entries));

    FILE *pack = fs_open(pack_path.c_str(), "rb");
    ASSERT_TRUE(pack != NULL);
    int32_t result = 1;
    std::string printed = captured([&] { result = pack_extract_all(pack, out.c_str()); });
    fclose(pack);
#ifdef _WIN32
    std::string expected;
    for (const std::string &name : names) {
        char shown[64];
        pack_printable(name.c_str(), shown, sizeof shown);
        expected += std::string("Refusing entry \"") + shown +
                    "\": it is not a file name this system can hold.\n";
    }
    EXPECT_EQ(-1, result);
    EXPECT_EQ(expected, printed);
    EXPECT_EQ(std::vector<std::string>{"ok"}, dir_names(out));
    EXPECT_EQ(std::vector<std::string>{"out"}, dir_names(root));
#else
    EXPECT_EQ(0, result);
    EXPECT_EQ("", printed);
    std::vector<std::string> all = names;
    all.push_back("ok");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, dir_names(out));
    for (const std::string &name : names)
        EXPECT_EQ("bytes of " + name, support_read_file(out + name)) << name;
#endif
    EXPECT_EQ("fine", support_read_file(out + "ok"));

    /* The tool's NAME=PATH staging: the same refusal, and no pack. */
    write_text(packs + "source", "staged");
    std::string log = packs + "log";
    for (const char *name : {"nul.txt", "aux", "a:b"}) {
        SCOPED_TRACE(name);
        std::string staged = packs + "staged.dpk";
        int status = run_tool("create " + staged + " " + name + "=" + packs + "source", log);
#ifdef _WIN32
        EXPECT_EQ(1, status);
        EXPECT_EQ(std::string("Refusing entry \"") + name +
                      "\": it is not a file name this system can hold.\n",
                  support_read_text(log));
        EXPECT_FALSE(exists(staged));
#else
        EXPECT_EQ(0, status);
        EXPECT_EQ("", support_read_text(log));
        EXPECT_EQ("staged", read_entry(staged, name));
        fs_remove(staged.c_str());
#endif
    }
}

TEST(PackTools, WriterFailuresLeaveNoPack)
{
    std::string dir = support_temp_dir("tools") + "/";
    write_text(dir + "good", "good");
    fs_make_dir((dir + "adir").c_str(), 0700);
    std::string source_path = dir + "source.dpk";
    write_text(source_path, hand_pack({{"p", "pp"}}));
    FILE *source = fopen(source_path.c_str(), "rb");

    struct Case {
        const char *what;
        std::vector<std::pair<std::string, const char *>> items;
        std::string out;
        std::string last_line; /* the writer's own line */
    };
    const std::string out = dir + "out.dpk";
    const std::string no_dir = dir + "missing/out.dpk";
    const Case cases[] = {
        {"output cannot be created", {{"good", dir.c_str()}}, no_dir,
         "Cannot create \"" + no_dir + "\": No such file or directory\n"},
        {"source file missing", {{"good", dir.c_str()}, {"absent", dir.c_str()}}, out,
         "Cannot open source file \"" + dir + "absent\": No such file or directory\n"},
        {"source is a directory", {{"adir", dir.c_str()}}, out,
         "Source \"" + dir + "adir\" is not a regular file.\n"},
        {"entry missing from the source pack", {{"good", dir.c_str()}, {"nope", NULL}}, out,
         "Entry \"nope\" is not in the source pack; no pack written.\n"},
        {"empty name", {{"", NULL}}, out, "Cannot pack an entry with an empty name.\n"},
    };
    for (const Case &c : cases) {
        for (int quiet = 0; quiet < 2; quiet++) {
            SCOPED_TRACE(testing::Message() << c.what << (quiet ? ", quiet" : ""));
            unlink(c.out.c_str());
            PackListNode *list = make_list(c.items);
            int32_t result = 0;
            std::string printed = captured([&] {
                result = quiet ? pack_write_quiet(list, c.out.c_str(), source)
                               : pack_write(list, c.out.c_str(), source);
            });
            pack_list_free(list);
            EXPECT_EQ(-1, result);
            ASSERT_GE(printed.size(), c.last_line.size());
            EXPECT_EQ(c.last_line, printed.substr(printed.size() - c.last_line.size())) << printed;
            EXPECT_FALSE(exists(c.out));
            if (quiet) {
                std::string rest = printed.substr(0, printed.size() - c.last_line.size());
                EXPECT_TRUE(rest == "" || rest == "End of object table reached!\n") << rest;
            }
        }
    }
    fclose(source);
}

TEST(PackTools, ExtractListCopiesFilesAndReportsMissingEntries)
{
    std::string dir = support_temp_dir("tools") + "/";
    std::string out = dir + "out/";
    fs_make_dir(out.c_str(), 0700);
    write_text(dir + "f", "from a file");
    write_text(dir + "p.dpk", hand_pack({{"e", "from the pack"}, {"z", ""}}));
    FILE *pack = fopen((dir + "p.dpk").c_str(), "rb");
    PackListNode *list = make_list({{"f", dir.c_str()}, {"nope", NULL}, {"e", NULL}, {"z", NULL}});
    int32_t result = 0;
    std::string printed = captured([&] { result = pack_extract_list(list, pack, out.c_str()); });
    pack_list_free(list);
    EXPECT_EQ(-1, result);
    EXPECT_EQ("End of object table reached!\nEntry \"nope\" not extracted.\n", printed);
    EXPECT_EQ((std::vector<std::string>{"e", "f", "z"}), dir_names(out));
    EXPECT_EQ("from a file", support_read_file(out + "f"));
    EXPECT_EQ("from the pack", support_read_file(out + "e"));
    EXPECT_EQ("", support_read_file(out + "z"));
    struct stat st;
    ASSERT_EQ(0, stat((out + "e").c_str(), &st));
    if (FILE_MODES) {
        EXPECT_EQ(0600u, st.st_mode & 0777);
    }

    /* A prefix that does not exist fails every entry. */
    list = make_list({{"e", NULL}});
    printed = captured([&] { result = pack_extract_list(list, pack, (dir + "gone/").c_str()); });
    pack_list_free(list);
    EXPECT_EQ(-1, result);
    EXPECT_EQ("Cannot create \"" + dir + "gone/e\": No such file or directory\n", printed);
    fclose(pack);
}

TEST(PackTools, ExtractionNeverOverwritesItsSource)
{
    std::string dir = support_temp_dir("tools") + "/";
    std::string pack_path = dir + "self.dpk";
    std::string original = hand_pack({{"self.dpk", "gotcha"}, {"other", "o"}});
    write_text(pack_path, original);
    FILE *pack = fopen(pack_path.c_str(), "rb");
    int32_t result = 0;
    std::string printed = captured([&] { result = pack_extract_all(pack, dir.c_str()); });
    EXPECT_EQ(-1, result);
    EXPECT_EQ("Refusing entry \"self.dpk\": it would overwrite the pack itself.\n", printed);
    EXPECT_EQ(original, support_read_file(pack_path));
    EXPECT_EQ("o", support_read_file(dir + "other"));

    /* A file entry copied onto itself. */
    write_text(dir + "f", "keep me");
    PackListNode *list = make_list({{"f", dir.c_str()}});
    printed = captured([&] { result = pack_extract_list(list, NULL, dir.c_str()); });
    pack_list_free(list);
    EXPECT_EQ(-1, result);
    EXPECT_EQ("Refusing to extract \"" + dir + "f\" onto itself.\n", printed);
    EXPECT_EQ("keep me", support_read_file(dir + "f"));
    fclose(pack);
}

/* Does dir's file system take "p" for an existing "P"? */
bool folds_case(const std::string &dir)
{
    write_text(dir + "P", "");
    bool folds = fs_kind((dir + "p").c_str()) == FS_REGULAR;
    fs_remove((dir + "P").c_str());
    return folds;
}

/* Entries "A" and "a": one file where names fold case (Windows, and wine on
 * any host), where the second would overwrite the first's bytes; two files
 * elsewhere. The library call and the tool, twice into the same directory:
 * files that were there before a run are overwritten as ever. */
TEST(PackTools, NamesDifferingOnlyInCase)
{
    std::string dir = support_temp_dir("tools") + "/";
    std::string out = dir + "out/";
    ASSERT_EQ(0, fs_make_dir(out.c_str(), 0700));
    bool folds = folds_case(out);
#ifdef _WIN32
    ASSERT_TRUE(folds);
#endif
    std::string pack_path = dir + "case.dpk";
    write_text(pack_path, hand_pack({{"A", "upper"}, {"b", "bee"}, {"a", "lower"}}));
    const std::string refusal = "Refusing entry \"a\": it would overwrite entry \"A\", extracted "
                                "before it.\n";
    std::string log = dir + "log";
    for (int run = 0; run < 4; run++) {
        SCOPED_TRACE(run);
        bool tool = run >= 2;
        int32_t result = 1;
        std::string printed;
        if (tool) {
            /* Exit status 1 stands for the call's -1; a crash matches neither. */
            int status = run_tool("extract " + pack_path + " " + out, log);
            result = status == 0 ? 0 : status == 1 ? -1 : status;
            printed = support_read_text(log);
        } else {
            FILE *pack = fs_open(pack_path.c_str(), "rb");
            ASSERT_TRUE(pack != NULL);
            printed = captured([&] { result = pack_extract_all(pack, out.c_str()); });
            fclose(pack);
        }
        EXPECT_EQ("bee", support_read_file(out + "b"));
        if (folds) {
            EXPECT_EQ(-1, result);
            EXPECT_EQ(refusal, printed);
            EXPECT_EQ((std::vector<std::string>{"A", "b"}), dir_names(out));
            EXPECT_EQ("upper", support_read_file(out + "A"));
        } else {
            EXPECT_EQ(0, result);
            EXPECT_EQ("", printed);
            EXPECT_EQ((std::vector<std::string>{"A", "a", "b"}), dir_names(out));
            EXPECT_EQ("upper", support_read_file(out + "A"));
            EXPECT_EQ("lower", support_read_file(out + "a"));
        }
    }
}

/* Two names of one file planted in the target directory: each entry's name
 * becomes a file of its own, never written through to the other name, and
 * every entry goes on. A file this run wrote is still never written by
 * another entry, however many came between. */
TEST(PackTools, LinkedNamesInTheTargetBecomeFilesOfTheirOwn)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX's: on Windows a file with other hard links is refused, not replaced "
                    "(PackTool.WhatTheTargetHoldsUnderAnEntrysName)";
#else
    struct Case {
        const char *what;
        int (*link)(const char *target, const char *link_path);
    };
    const Case cases[] = {
        {"hard link", link},
        {"symbolic link", symlink},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = support_temp_dir("tools") + "/";
        std::string out = dir + "out/";
        ASSERT_EQ(0, fs_make_dir(out.c_str(), 0700));
        write_text(out + "x", "there before");
        ASSERT_EQ(0, c.link((out + "x").c_str(), (out + "y").c_str()));
        FILE *x = fs_open((out + "x").c_str(), "rb");
        ASSERT_TRUE(x != NULL);
        ASSERT_TRUE(fs_same_file(x, (out + "y").c_str())) << "not a link but a copy";
        fclose(x);

        std::string pack_path = dir + "p.dpk";
        /* Enough files between x and the rest that the run's record of the
         * files it wrote grows. */
        std::vector<Entry> entries = {{"x", "one"}};
        for (int i = 0; i < 100; i++)
            entries.push_back({"f" + std::to_string(i), std::to_string(i)});
        entries.push_back({"y", "two"});
        entries.push_back({"z", "three"});
        write_text(pack_path, hand_pack(entries));
        FILE *pack = fs_open(pack_path.c_str(), "rb");
        int32_t result = 1;
        std::string printed = captured([&] { result = pack_extract_all(pack, out.c_str()); });
        EXPECT_EQ(0, result);
        EXPECT_EQ("", printed);
        EXPECT_EQ("one", support_read_file(out + "x"));
        EXPECT_EQ("two", support_read_file(out + "y"));
        EXPECT_EQ("three", support_read_file(out + "z"));
        EXPECT_EQ("99", support_read_file(out + "f99"));

        /* y alone, through a fresh link: x keeps its bytes. */
        fs_remove((out + "y").c_str());
        ASSERT_EQ(0, c.link((out + "x").c_str(), (out + "y").c_str()));
        write_text(dir + "q.dpk", hand_pack({{"y", "only y"}}));
        FILE *q = fs_open((dir + "q.dpk").c_str(), "rb");
        printed = captured([&] { result = pack_extract_all(q, out.c_str()); });
        fclose(q);
        EXPECT_EQ(0, result);
        EXPECT_EQ("", printed);
        EXPECT_EQ("one", support_read_file(out + "x"));
        EXPECT_EQ("only y", support_read_file(out + "y"));

        /* x again from a file, after the pack's 100 others. */
        std::string src = dir + "src/";
        ASSERT_EQ(0, fs_make_dir(src.c_str(), 0700));
        write_text(src + "x", "from a file");
        std::vector<std::pair<std::string, const char *>> items = {{"x", NULL}};
        for (int i = 0; i < 100; i++)
            items.push_back({"f" + std::to_string(i), NULL});
        items.push_back({"x", src.c_str()});
        PackListNode *list = make_list(items);
        printed = captured([&] { result = pack_extract_list(list, pack, out.c_str()); });
        pack_list_free(list);
        fclose(pack);
        EXPECT_EQ(-1, result);
        EXPECT_EQ("Refusing entry \"x\": it would overwrite entry \"x\", extracted before it.\n",
                  printed);
        EXPECT_EQ("one", support_read_file(out + "x"));
    }
#endif
}

#ifndef _WIN32
/* A socket at path; false when the path is too long for one. */
bool make_socket(const std::string &path)
{
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    bool made = fd >= 0 && bind(fd, (struct sockaddr *)&address, sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return made;
}
#endif

#ifdef _WIN32
const char *const HARD_LINK_REFUSAL = "Refusing entry \"n\": the target directory holds a file "
                                      "with other hard links under that name.\n";
#else
const char *const HARD_LINK_REFUSAL = NULL;
#endif

/* What the target directory may already hold under an entry's name. A link
 * (symbolic, dangling or not, or a second hard name of a file, but on
 * Windows that is refused) is replaced by a file of the entry's own;
 * anything but a regular file is refused with one line, never opened for
 * writing (a FIFO would block the open). Either way nothing outside the
 * target directory changes or appears, the other entries are written, and a
 * refusal makes the tool exit with status 1. */
TEST(PackTool, WhatTheTargetHoldsUnderAnEntrysName)
{
    enum Plant { SYMLINK, DANGLING, DIR_SYMLINK, FIFO_SYMLINK, HARD_LINK, FIFO, DIRECTORY, SOCKET,
                 DIR_SYMLINK_IN_NAME };
    struct Case {
        const char *what;
        Plant plant;
        const char *refusal; /* the tool's line, or null when the entry is written */
    };
    const Case cases[] = {
        {"symbolic link to a file outside", SYMLINK, NULL},
        {"dangling symbolic link", DANGLING, NULL},
        {"symbolic link to a directory outside", DIR_SYMLINK, NULL},
        {"symbolic link to a FIFO outside", FIFO_SYMLINK, NULL},
        {"hard link to a file outside", HARD_LINK, HARD_LINK_REFUSAL},
        {"FIFO", FIFO, "Refusing entry \"n\": the target directory holds a FIFO under that name.\n"},
        {"directory", DIRECTORY,
         "Refusing entry \"n\": the target directory holds a directory under that name.\n"},
        {"socket", SOCKET,
         "Refusing entry \"n\": the target directory holds a socket under that name.\n"},
        {"symbolic link to a directory outside, in the entry's name", DIR_SYMLINK_IN_NAME,
         "Refusing entry \"n/x\": its name would leave the target directory.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = support_temp_dir("tool") + "/";
        std::string out = dir + "out/", outside = dir + "outside/";
        ASSERT_EQ(0, fs_make_dir(out.c_str(), 0700));
        ASSERT_EQ(0, fs_make_dir(outside.c_str(), 0700));
        write_text(outside + "victim", "outside bytes");
        std::string n = out + "n";
        bool planted = false;
#ifdef _WIN32
        if (c.plant == HARD_LINK)
            planted = fs_link((outside + "victim").c_str(), n.c_str()) == 0;
        else if (c.plant == DIRECTORY)
            planted = fs_make_dir(n.c_str(), 0700) == 0;
        else
            continue; /* symbolic links, FIFOs and sockets: POSIX's; each kind's skip below */
#else
        switch (c.plant) {
        case SYMLINK:
            planted = symlink((outside + "victim").c_str(), n.c_str()) == 0;
            break;
        case DANGLING:
            planted = symlink((outside + "new").c_str(), n.c_str()) == 0;
            break;
        case DIR_SYMLINK:
        case DIR_SYMLINK_IN_NAME:
            planted = symlink(outside.c_str(), n.c_str()) == 0;
            break;
        case FIFO_SYMLINK:
            planted = mkfifo((outside + "fifo").c_str(), 0600) == 0 &&
                      symlink((outside + "fifo").c_str(), n.c_str()) == 0;
            break;
        case HARD_LINK:
            planted = link((outside + "victim").c_str(), n.c_str()) == 0;
            break;
        case FIFO:
            planted = mkfifo(n.c_str(), 0600) == 0;
            break;
        case DIRECTORY:
            planted = mkdir(n.c_str(), 0700) == 0;
            break;
        case SOCKET:
            if (!make_socket(n))
                continue; /* a temporary directory too deep for a socket's path */
            planted = true;
            break;
        }
#endif
        ASSERT_TRUE(planted);
        std::vector<std::string> outside_before = dir_names(outside);
        std::string entry = c.plant == DIR_SYMLINK_IN_NAME ? "n/x" : "n";
        std::string pack_path = dir + "p.dpk";
        write_text(pack_path, hand_pack({{"a", "first"}, {entry, "entry bytes"}, {"z", "last"}}));

        std::string log = dir + "log";
        int status = run_tool("extract " + pack_path + " " + out, log);
        EXPECT_EQ(c.refusal ? 1 : 0, status);
        EXPECT_EQ(c.refusal ? c.refusal : "", support_read_text(log));
        EXPECT_EQ("first", support_read_file(out + "a"));
        EXPECT_EQ("last", support_read_file(out + "z"));
        EXPECT_EQ(outside_before, dir_names(outside));
        EXPECT_EQ("outside bytes", support_read_file(outside + "victim"));
        if (!c.refusal) {
            EXPECT_EQ("entry bytes", support_read_file(n));
            EXPECT_EQ(FS_ENTRY_FILE, [&] {
                FsEntry e;
                return fs_look(n.c_str(), &e) == 0 ? e.kind : -1;
            }()) << "not a file of its own";
        }
    }
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links, FIFOs and sockets are POSIX's: only the hard link and the "
                    "directory ran";
#endif
}

/* The 8.3 short name Windows gives path's file, or "" when it gives none
 * (no short names on this volume, or not Windows). */
std::string short_name(const std::string &path)
{
#ifdef _WIN32
    std::vector<wchar_t> wide(path.size() + 1);
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), (int)wide.size());
    wchar_t out[MAX_PATH];
    DWORD n = GetShortPathNameW(wide.data(), out, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return "";
    char utf8[4 * MAX_PATH];
    WideCharToMultiByte(CP_UTF8, 0, out, -1, utf8, sizeof utf8, NULL, NULL);
    std::string base = fs_path_base(utf8);
    return base == fs_path_base(path.c_str()) ? "" : base;
#else
    (void)path;
    return "";
#endif
}

/* An entry named as the short name of a file the run has written. The file
 * is there before the run, so its short name is known: the long name's
 * entry overwrites it as ever, and the short name's is refused. */
TEST(PackTools, EntryNamedAsAnEarlierFilesShortName)
{
    std::string out = support_temp_dir("tools") + "/out/";
    ASSERT_EQ(0, fs_make_dir(out.c_str(), 0700));
    const std::string long_name = "longfilename.text";
    write_text(out + long_name, "there before");
    std::string short_one = short_name(out + long_name);
    if (short_one.empty())
        GTEST_SKIP() << "no 8.3 short names here: they are Windows's, and a volume may make none";
    std::string pack_path = support_temp_dir("tools") + "/short.dpk";
    write_text(pack_path, hand_pack({{long_name, "long"}, {short_one, "short"}}));
    FILE *pack = fs_open(pack_path.c_str(), "rb");
    int32_t result = 0;
    std::string printed = captured([&] { result = pack_extract_all(pack, out.c_str()); });
    fclose(pack);
    EXPECT_EQ(-1, result);
    EXPECT_EQ("Refusing entry \"" + short_one + "\": it would overwrite entry \"" + long_name +
                  "\", extracted before it.\n",
              printed);
    EXPECT_EQ(std::vector<std::string>{long_name}, dir_names(out));
    EXPECT_EQ("long", support_read_file(out + long_name));
}

/* pack_extract_list: a second entry for a file already written this run is
 * refused unless it is the same entry again, whose bytes are the same. */
TEST(PackTools, ExtractListWritesEachFileFromOneEntry)
{
    std::string dir = support_temp_dir("tools") + "/";
    std::string one = dir + "one/", two = dir + "two/";
    fs_make_dir(one.c_str(), 0700);
    fs_make_dir(two.c_str(), 0700);
    write_text(one + "d", "first");
    write_text(two + "d", "second!");
    write_text(dir + "p.dpk", hand_pack({{"d", "from the pack"}}));
    const std::string refused =
        "Refusing entry \"d\": it would overwrite entry \"d\", extracted before it.\n";

    struct Case {
        const char *what;
        std::vector<std::pair<std::string, const char *>> items;
        int32_t result;
        std::string printed;
        std::string bytes;
    };
    const Case cases[] = {
        {"one file twice", {{"d", one.c_str()}, {"d", one.c_str()}}, 0, "", "first"},
        {"one pack entry twice", {{"d", NULL}, {"d", NULL}}, 0, "", "from the pack"},
        {"two files", {{"d", one.c_str()}, {"d", two.c_str()}}, -1, refused, "first"},
        {"a file, then the pack", {{"d", one.c_str()}, {"d", NULL}}, -1, refused, "first"},
        {"the pack, then a file", {{"d", NULL}, {"d", two.c_str()}}, -1, refused, "from the pack"},
    };
    FILE *pack = fs_open((dir + "p.dpk").c_str(), "rb");
    int k = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = dir + "out" + std::to_string(k++) + "/";
        ASSERT_EQ(0, fs_make_dir(out.c_str(), 0700));
        PackListNode *list = make_list(c.items);
        int32_t result = 1;
        std::string printed =
            captured([&] { result = pack_extract_list(list, pack, out.c_str()); });
        pack_list_free(list);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.printed, printed);
        EXPECT_EQ(c.bytes, support_read_file(out + "d"));
    }
    fclose(pack);
}

TEST(PackTools, TableCutShort)
{
    std::string dir = support_temp_dir("tools") + "/";
    /* Row a points at the signature's "D"; the file ends inside row b. */
    std::string cut = std::string("DP\x01", 3) + row("a", 0, 0) + "bbbbbbbbbb";
    std::string path = dir + "cut.dpk";
    write_text(path, cut);

    FILE *pack = fopen(path.c_str(), "rb");
    PackListNode *list = NULL;
    std::string printed = captured([&] { list = pack_read_table(pack); });
    EXPECT_EQ("unexpected error\n", printed);
    EXPECT_EQ(std::vector<std::string>{"a"}, list_names(list));
    pack_list_free(list);

    /* The rows before the cut are extracted, but the whole is a failure. */
    fs_make_dir((dir + "out").c_str(), 0700);
    int32_t result = 0;
    printed = captured([&] { result = pack_extract_all(pack, (dir + "out/").c_str()); });
    fclose(pack);
    EXPECT_EQ(-1, result);
    EXPECT_EQ("unexpected error\n", printed);
    EXPECT_EQ("D", support_read_file(dir + "out/a"));
}

/* The table's storage grows by doubling; its size in bytes must be the true
 * product, never one wrapped by a 32-bit size_t, and the count must stay
 * within what a row's first field can index. */
TEST(PackTools, TableCapacityNeverWraps)
{
    std::vector<uint32_t> capacities = {0, 64, 128, 0x01000000u, 0x02000000u, 0x03000000u,
                                        0x04000000u, 0x05555555u, 0x05555556u, 0x08000000u,
                                        0x10000000u, 0x40000000u, 0x7ffffffeu,
                                        PACK_TABLE_MAX_ROWS};
    for (uint32_t c = 64; c && c <= PACK_TABLE_MAX_ROWS; c *= 2)
        capacities.push_back(c);
    for (uint32_t capacity : capacities) {
        SCOPED_TRACE(capacity);
        size_t bytes = 0;
        uint32_t next = pack_table_next_capacity(capacity, &bytes);
        uint64_t wanted = capacity ? std::min<uint64_t>(2 * (uint64_t)capacity, PACK_TABLE_MAX_ROWS)
                                   : 64;
        uint64_t wanted_bytes = wanted * sizeof(PackTableRow);
        if (wanted <= capacity || wanted_bytes > SIZE_MAX) {
            EXPECT_EQ(0u, next);
        } else {
            EXPECT_EQ(wanted, next);
            EXPECT_EQ(wanted_bytes, (uint64_t)bytes);
        }
    }
    /* Where size_t has 32 bits, 0x08000000 rows' bytes would wrap to a
     * fraction of them: refused there, doubled elsewhere. */
    size_t bytes = 0;
    EXPECT_EQ(sizeof(size_t) == 4 ? 0u : 0x08000000u,
              pack_table_next_capacity(0x04000000u, &bytes));
    EXPECT_EQ(0u, pack_table_next_capacity(PACK_TABLE_MAX_ROWS, &bytes));
}

TEST(PackTools, ATableReadOnceGivesWhatEachLookupGives)
{
    /* 5,000 rows (the size that took 20 s when every entry rescanned the
     * table): duplicate names, 32-byte names whose start offset does or does
     * not continue them, offsets outside the file, and a cut last row. */
    std::string dir = support_temp_dir("tools") + "/";
    const uint32_t rows = 5000;
    std::string data;
    for (uint32_t i = 0; i < 64; i++)
        data += (char)('a' + i % 26);
    uint32_t data_at = PACK_HEADER_SIZE + PACK_ROW_SIZE * rows;
    std::string table;
    for (uint32_t i = 0; i < rows; i++) {
        std::string name = "e" + std::to_string(i % 1700);
        if (i % 97 == 5)
            name = std::string(32, (char)('A' + i % 3));
        uint32_t start = data_at + i % 50, end = start + i % 9;
        if (i % 211 == 7)
            end = 0xfffffff0u;
        if (name.size() == 32 && i % 2)
            start |= 0x01000000u;
        table += row(name, start, end);
    }
    for (int cut : {0, 1}) {
        std::string bytes = std::string("DP\x01", 3) + table;
        if (cut)
            bytes.resize(bytes.size() - 5);
        else
            bytes += std::string(PACK_NAME_SIZE, '\0') + data;
        std::string path = dir + "many" + std::to_string(cut) + ".dpk";
        write_text(path, bytes);
        FILE *pack = fopen(path.c_str(), "rb");
        PackTable t;
        captured([&] { pack_table_read(pack, &t); });
        /* The cut row still has its whole name: it is a row of the table. */
        ASSERT_EQ(t.count, rows);
        /* Every row, or a sample of the cut table and its cut row. */
        std::vector<uint32_t> checked;
        for (uint32_t i = 0; i < t.count; i += cut ? 37 : 1)
            checked.push_back(i);
        if (checked.back() != t.count - 1)
            checked.push_back(t.count - 1);
        for (uint32_t i : checked) {
            int32_t size_a = -1, size_b = -1;
            uint8_t *a = NULL, *b = NULL;
            std::string printed_a = captured([&] { a = pack_table_entry(pack, &t, i, &size_a); });
            std::string printed_b =
                captured([&] { b = pack_read_object(pack, t.rows[i].name, &size_b); });
            ASSERT_EQ(a != NULL, b != NULL) << "row " << i;
            EXPECT_EQ(printed_a, printed_b) << "row " << i;
            if (a) {
                ASSERT_EQ(size_a, size_b) << "row " << i;
                EXPECT_EQ(0, memcmp(a, b, (size_t)size_a)) << "row " << i;
            }
            free(a);
            free(b);
        }
        pack_table_free(&t);
        fclose(pack);
    }
}

/* The command-line front end, once through create, list and extract. */
TEST(PackTool, CreateListExtract)
{
    std::string tool = support_program("varnolt_pack_tool");
    ASSERT_TRUE(exists(tool)) << tool;
    std::string dir = support_temp_dir("tool") + "/";
    write_text(dir + "a.txt", "alpha");
    write_text(dir + "empty", "");
    fs_make_dir((dir + "src").c_str(), 0700);
    write_text(dir + "src/build-output.bin", "renamed");
    std::string log = dir + "log";
    auto run = [&](const std::string &args) {
        int status =
            system((support_program_command(tool) + " " + args + " >" + log + " 2>&1").c_str());
        return support_exit_status(status);
    };

    EXPECT_EQ(0, run("create " + dir + "p.dpk " + dir + "a.txt " + dir + "empty demo.xmlz=" + dir +
                     "src/build-output.bin"));
    EXPECT_EQ("", support_read_text(log));
    EXPECT_EQ("alpha", read_entry(dir + "p.dpk", "a.txt"));
    EXPECT_EQ("renamed", read_entry(dir + "p.dpk", "demo.xmlz"));

    EXPECT_EQ(0, run("list " + dir + "p.dpk"));
    EXPECT_EQ("a.txt 5\nempty 0\ndemo.xmlz 7\n", support_read_text(log));

    EXPECT_EQ(0, run("extract " + dir + "p.dpk " + dir + "x"));
    EXPECT_EQ((std::vector<std::string>{"a.txt", "demo.xmlz", "empty"}), dir_names(dir + "x"));
    EXPECT_EQ("renamed", support_read_file(dir + "x/demo.xmlz"));

    /* Errors: exit status 1 with a line. */
    const std::string failing[] = {
        "",
        "frobnicate " + dir + "p.dpk",
        "create " + dir + "q.dpk " + dir + "absent",
        "list " + dir + "a.txt",
        "extract " + dir + "absent.dpk " + dir + "y",
    };
    for (const std::string &args : failing) {
        SCOPED_TRACE(args);
        EXPECT_EQ(1, run(args));
        EXPECT_EQ(1, count_lines(support_read_text(log))) << support_read_text(log);
    }
    EXPECT_FALSE(exists(dir + "q.dpk"));
}

/* A table cut short is a broken pack for every command: the rows before the
 * cut are listed or extracted, and the status says it failed. */
TEST(PackTool, CutTableExitsWithStatus1)
{
    std::string dir = support_temp_dir("tool") + "/";
    /* Row a holds the signature's "D"; the file ends inside row b. */
    std::string path = dir + "cut.dpk";
    write_text(path, std::string("DP\x01", 3) + row("a", 0, 0) + "bbbbbbbbbb");
    std::string log = dir + "log";

    EXPECT_EQ(1, run_tool("list " + path, log));
    EXPECT_EQ("unexpected error\na 1\n", support_read_text(log));
    EXPECT_EQ(1, run_tool("extract " + path + " " + dir + "x", log));
    EXPECT_EQ("unexpected error\n", support_read_text(log));
    EXPECT_EQ("D", support_read_file(dir + "x/a"));

    /* The same pack whole lists with status 0. */
    write_text(path, std::string("DP\x01", 3) + row("a", 0, 0) + std::string(PACK_NAME_SIZE, '\0'));
    EXPECT_EQ(0, run_tool("list " + path, log));
    EXPECT_EQ("a 1\n", support_read_text(log));
}

/* Names outside any ANSI code page, Greek and Japanese, for the pack's own
 * file, its directory, its entries (as files and as NAME=PATH) and the
 * extraction target: created, listed and extracted as the same bytes. */
TEST(PackTool, NamesOutsideTheAnsiCodePage)
{
    const std::string greek = "\xce\x94\xce\xbf\xce\xba\xce\xb9\xce\xbc\xce\xae";   /* Δοκιμή */
    const std::string omega = "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1.png";       /* Ωμέγα.png */
    const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.xmlz";       /* 日本語.xmlz */
    std::string dir = support_temp_dir("tool") + "/" + greek + "/";
    ASSERT_EQ(0, fs_make_dir(dir.c_str(), 0700));
    support_write_file(dir + omega, "omega bytes", 11);
    support_write_file(dir + "plain", "renamed bytes", 13);
    std::string pack_path = dir + "\xcf\x80\xce\xb1\xce\xba\xce\xad\xcf\x84\xce\xbf.dpk"; /* πακέτο */
    std::string log = support_temp_dir("tool") + "/log";

    EXPECT_EQ(0, run_tool("create " + pack_path + " " + dir + omega + " " + japanese + "=" + dir +
                              "plain",
                          log));
    EXPECT_EQ("", support_read_text(log));
    EXPECT_EQ("omega bytes", read_entry(pack_path, omega));
    EXPECT_EQ("renamed bytes", read_entry(pack_path, japanese));

    EXPECT_EQ(0, run_tool("list " + pack_path, log));
    EXPECT_EQ(omega + " 11\n" + japanese + " 13\n", support_read_text(log));

    std::string out = dir + "\xce\xad\xce\xbe\xce\xbf\xce\xb4\xce\xbf\xcf\x82"; /* έξοδος */
    EXPECT_EQ(0, run_tool("extract " + pack_path + " " + out, log));
    EXPECT_EQ("", support_read_text(log));
    std::vector<std::string> both = {omega, japanese};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, dir_names(out));
    EXPECT_EQ("omega bytes", support_read_file(out + "/" + omega));
    EXPECT_EQ("renamed bytes", support_read_file(out + "/" + japanese));

    /* The library calls behind the tool, on the same names. */
    FILE *pack = fs_open(pack_path.c_str(), "rb");
    ASSERT_TRUE(pack != NULL);
    PackListNode *table = pack_read_table(pack);
    EXPECT_EQ((std::vector<std::string>{omega, japanese}), list_names(table));
    pack_list_free(table);
    std::string again = dir + "again/";
    ASSERT_EQ(0, fs_make_dir(again.c_str(), 0700));
    int32_t result = 1;
    std::string printed = captured([&] { result = pack_extract_all(pack, again.c_str()); });
    fclose(pack);
    EXPECT_EQ(0, result);
    EXPECT_EQ("", printed);
    EXPECT_EQ(both, dir_names(again));
    EXPECT_EQ("renamed bytes", support_read_file(again + japanese));
}

/* list prints one line per row whatever its name holds: the backslash and
 * control bytes as C escapes, bytes from 0x80 (UTF-8) as they are. */
TEST(PackTool, ListEscapesNames)
{
    std::string dir = support_temp_dir("tool") + "/";
    const std::string omega = "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1"; /* Ωμέγα */
    std::string path = dir + "names.dpk";
    write_text(path, hand_pack({{"two\nlines", "12"},
                                {"tab\tcr\r", "1"},
                                {"back\\slash", ""},
                                {"\x01\x1b\x1f\x7f", "123"},
                                {omega, "1234"},
                                {std::string(32, '\n'), "x"},
                                {"plain name", "12345"}}));
    std::string log = dir + "log";
    EXPECT_EQ(0, run_tool("list " + path, log));
    EXPECT_EQ("two\\nlines 2\n"
              "tab\\tcr\\r 1\n"
              "back\\\\slash 0\n"
              "\\x01\\x1b\\x1f\\x7f 3\n" +
                  omega + " 4\n" + [] {
                      std::string s;
                      for (int i = 0; i < 32; i++)
                          s += "\\n";
                      return s;
                  }() + " 1\nplain name 5\n",
              support_read_text(log));

    /* The usage line says so, and stays one line. */
    EXPECT_EQ(1, run_tool("", log));
    std::string usage = support_read_text(log);
    EXPECT_EQ(1, count_lines(usage));
    EXPECT_NE(std::string::npos, usage.find("\\\\ \\n \\t \\r \\xHH")) << usage;
}

/* list takes the sizes from the rows, reading no entry, and prints what it
 * printed when it read each one: a row whose bytes do not lie in the file
 * gets the line reading it gave, and a name the pack holds twice the first
 * row's size. */
TEST(PackTool, ListSizesFromTheRows)
{
    std::string dir = support_temp_dir("tool") + "/";
    std::string bytes = hand_pack({{"a", "12345"}, {"past", "xx"}, {"a", "1"}, {"b", "1"},
                                   {"backwards", "12"}, {"to the end", "123"}});
    /* past: from the last byte of the file to one beyond; backwards: end two
     * before start; "to the end": its last byte is the file's. */
    uint32_t size = (uint32_t)bytes.size();
    bytes.replace(PACK_HEADER_SIZE + PACK_ROW_SIZE, PACK_ROW_SIZE, row("past", size - 1, size));
    bytes.replace(PACK_HEADER_SIZE + 4 * PACK_ROW_SIZE, PACK_ROW_SIZE, row("backwards", 50, 47));
    std::string path = dir + "rows.dpk";
    write_text(path, bytes);
    std::string log = dir + "log";
    EXPECT_EQ(1, run_tool("list " + path, log));
    EXPECT_EQ("a 5\n"
              "Entry \"past\" lies outside the pack file.\n"
              "a 5\n"
              "b 1\n"
              "Entry \"backwards\" lies outside the pack file.\n"
              "to the end 3\n",
              support_read_text(log));
    /* The library's reading of each row agrees. */
    FILE *pack = fs_open(path.c_str(), "rb");
    PackTable table;
    pack_table_read(pack, &table);
    int64_t file_size = pack_file_size(pack);
    for (uint32_t i = 0; i < table.count; i++) {
        int32_t read_size = -1, row_size = -1;
        uint8_t *data = NULL;
        std::string read_line = captured([&] { data = pack_table_entry(pack, &table, i, &read_size); });
        int got = 0;
        std::string row_line = captured(
            [&] { got = pack_table_entry_size(&table, i, file_size, table.rows[i].name, &row_size); });
        EXPECT_EQ(read_line, row_line) << i;
        EXPECT_EQ(data != NULL, got == 0) << i;
        if (data) {
            EXPECT_EQ(read_size, row_size) << i;
        }
        free(data);
    }
    pack_table_free(&table);
    fclose(pack);
}

} // namespace
