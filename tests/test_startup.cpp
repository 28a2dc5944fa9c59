/* The player's start-up decisions: which pack is found, which buffer
 * objects are used. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <dirent.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "file_system.h"
#include "player.h"
#include "startup.h"
#include "support.h"

namespace {

// Driver capabilities and arguments going in, flags and printed text coming out. args leaves out
// the program name, which the test puts in front.
struct BufferCase {
    int vbo, pbo, gl21;
    std::vector<const char *> args;
    uint8_t want_vbo, want_pbo;
    const char *want_output;
};

const char *const kSlowPbo =
    "PBO support detected, but it may be slow (opengl version is lower than 2.1), so i "
    "disable it. Use -forcepbo to enable it.\n";

TEST(BufferSupport, ChoosesFromDriverAndFirstArgument)
{
    // Declared before the table and kept alive for the whole test, because several entries hold
    // its c_str() pointer.
    const std::string slow = std::string("VBO support detected.\n") + kSlowPbo;
    // The first three numbers are vbo, pbo and gl21. Only the first argument counts, and it is
    // compared by its beginning: "-forcepboplease" forces PBO, while "-forcepb" and a "-forcepbo"
    // in second place do not. Forcing overrides the version check but not missing driver support,
    // as the second entry shows.
    const BufferCase cases[] = {
        {1, 1, 1, {}, 1, 1, "VBO support detected.\nPBO support detected.\n"},
        {0, 0, 1, {"-forcepbo"}, 0, 0, "No VBO support.\nNo PBO support.\n"},
        {1, 1, 0, {}, 1, 0, slow.c_str()},
        {1, 1, 0, {"-forcepbo"}, 1, 1, "VBO support detected.\nPBO support detected.\n"},
        {1, 1, 0, {"-forcepboplease"}, 1, 1, "VBO support detected.\nPBO support detected.\n"},
        {1, 1, 0, {"-forcepb"}, 1, 0, slow.c_str()},
        {1, 1, 0, {"-x", "-forcepbo"}, 1, 0, slow.c_str()},
        {0, 1, 0, {"-forcepbo"}, 0, 1, "No VBO support.\nPBO support detected.\n"},
    };
    for (const BufferCase &c : cases) {
        std::vector<char *> argv;
        argv.push_back((char *)"varnoltview");
        for (const char *a : c.args)
            argv.push_back((char *)a);
        // 7 is neither 0 nor 1, so a flag that the call leaves unset fails the comparison.
        use_vbo = use_pbo = 7;
        testing::internal::CaptureStdout();
        choose_buffer_support(c.vbo, c.pbo, c.gl21, (int)argv.size(), argv.data());
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.want_output) << "args " << c.args.size();
        EXPECT_EQ(use_vbo, c.want_vbo);
        EXPECT_EQ(use_pbo, c.want_pbo);
    }
}

/* Runs find_data_pack with dir as the working directory; returns what it
 * printed and whether it opened a pack. */
std::string search_in(const std::string &dir, bool *found)
{
    // The search looks in the working directory, which belongs to the whole process, so the old
    // one is saved here and restored before returning. The checks are non-fatal because gtest's
    // fatal ones need a void function.
    char old[4096];
    EXPECT_TRUE(getcwd(old, sizeof old));
    EXPECT_EQ(chdir(dir.c_str()), 0);
    testing::internal::CaptureStdout();
    FILE *pack = find_data_pack();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(chdir(old), 0);
    *found = pack != NULL;
    // The returned stream belongs to the caller; the tests only need to know whether there was
    // one.
    if (pack)
        fclose(pack);
    return out;
}

/* The same in a fresh directory holding the given files. */
std::string find_in(const std::vector<std::string> &files, bool *found)
{
    // The three bytes are enough for the file to be found and opened; the name decides the
    // outcome.
    std::string dir = support_temp_dir("find");
    for (const std::string &f : files)
        support_write_file(dir + "/" + f, "DP\1", 3);
    return search_in(dir, found);
}

TEST(DataPackSearch, NameMustEndInDpk)
{
    // Only the last three letters count, and their case matters: "mydpk" passes without a dot,
    // while "demo.DPK" and "dpk.txt" do not. "pk" covers a name shorter than the ending.
    struct {
        std::vector<std::string> files;
        bool found;
        const char *output;
    } cases[] = {
        {{"x.dpk"}, true, "Found x.dpk.\nStarting the demo.\n"},
        {{"mydpk"}, true, "Found mydpk.\nStarting the demo.\n"},
        {{"readme"}, false, "Sux... no dpk file.\n"},
        {{}, false, "Sux... no dpk file.\n"},
        {{"demo.DPK", "dpk.txt", "pk"}, false, "Sux... no dpk file.\n"},
    };
    for (auto &c : cases) {
        bool found = false;
        EXPECT_EQ(find_in(c.files, &found), c.output);
        EXPECT_EQ(found, c.found);
    }
}

TEST(DataPackSearch, PackThatCannotBeOpenedIsReported)
{
    // A dangling link named like a pack: found, but fopen fails even as root.
#ifdef _WIN32
    GTEST_SKIP() << "no dangling links on Windows without privileges";
#endif
    std::string dir = support_temp_dir("find");
    // Nothing creates the target, so the directory lists the link but opening it fails with "No
    // such file or directory".
    ASSERT_EQ(fs_link((dir + "/missing").c_str(), (dir + "/dead.dpk").c_str()), 0);
    // Starts as true so that the false expected below must come from the search.
    bool found = true;
    std::string out = search_in(dir, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(out, "Found dead.dpk.\nCannot open dead.dpk: No such file or directory\n");
}

TEST(DataPackSearch, NameOutsideTheAnsiCodePage)
{
    // Listed and opened through the wide calls on Windows: the narrow ones
    // would give "??????.dpk", which opens nothing.
    std::string dir = support_temp_dir("find");
    // UTF-8 bytes written as escapes, two per Greek letter, so the name does not depend on the
    // source encoding.
    const std::string name = "\xcf\x80\xce\xb1\xce\xba\xce\xad\xcf\x84\xce\xbf.dpk"; // πακέτο.dpk
    FILE *f = fs_open((dir + "/" + name).c_str(), "wb");
    ASSERT_TRUE(f != NULL);
    fputs("DP\1", f);
    fclose(f);
    bool found = false;
    std::string out = search_in(dir, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(out, "Found " + name + ".\nStarting the demo.\n");
}

TEST(DataPackSearch, FirstListedPackWins)
{
    // With two packs the one readdir lists first is taken; compare with the
    // directory's own listing order.
    std::string dir = support_temp_dir("find");
    support_write_file(dir + "/a.dpk", "DP\1", 3);
    support_write_file(dir + "/b.dpk", "DP\1", 3);
    DIR *d = opendir(dir.c_str());
    ASSERT_TRUE(d);
    std::string first;
    struct dirent *e;
    // The name is tested after each readdir, so one further entry is read once a match is found;
    // first keeps the earlier one.
    while ((e = readdir(d)) && first.empty())
        if (std::string(e->d_name).size() > 3 &&
            std::string(e->d_name).compare(std::string(e->d_name).size() - 3, 3, "dpk") == 0)
            first = e->d_name;
    closedir(d);
    bool found = false;
    std::string out = search_in(dir, &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(out, "Found " + first + ".\nStarting the demo.\n");
}

TEST(WindowTables, SizesAndAspectBits)
{
    EXPECT_EQ(window_sizes[0][0], 320u);
    EXPECT_EQ(window_sizes[5][0], 1024u);
    EXPECT_EQ(window_sizes[5][1], 768u);
    EXPECT_EQ(window_sizes[14][1], 1080u);
    // The exact single-precision bits of 4/3, 16/9 and 16/10, about 1.3333, 1.7778 and 1.6, in the
    // order of the aspect rows. Comparing bits catches even a last-digit rounding difference.
    const uint32_t bits[3] = {0x3faaaaabu, 0x3fe38e39u, 0x3fcccccdu};
    for (int i = 0; i < 3; i++) {
        uint32_t b;
        // Copies the bytes because reading a float through an integer pointer would break the
        // aliasing rules.
        memcpy(&b, &aspect_ratios[i], 4);
        EXPECT_EQ(b, bits[i]) << i;
    }
}

} // namespace
