/* The sample demo's pack, damaged: cut at many offsets and with bytes
 * flipped in its table, documents, meshes and images. Each damaged pack is
 * loaded and played in a process of its own, as the player does after its
 * settings window: both documents, the demo clock, frames across the
 * timeline. Every run must end by itself with status 0 or 1, with one line
 * saying what is wrong when 1, and within the memory budget.
 *
 * The documents are loaded through the player library rather than by
 * clicking through the settings window of the program itself: the path
 * from the pack to the frames is the same, and a hundred runs take seconds
 * instead of minutes of window driving. */
#include <gtest/gtest.h>

#ifdef _WIN32
/* Each run needs a process of its own, made with fork. */
TEST(CorruptDemo, EveryDamagedPackEndsCleanly)
{
    GTEST_SKIP() << "needs fork";
}
#else

#include <GL/glew.h>
#include <SDL.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "demo_clock.h"
#include "document.h"
#include "image_fixtures.h"
#include "engine.h"
#include "pack.h"
#include "player.h"
#include "startup.h"
#include "support.h"

namespace {

/* The documents at their budget, and what the process needs besides them
 * (SDL, Mesa's llvmpipe, the libraries). */
const uint64_t kMemoryLimit = DOCUMENT_MEMORY_BUDGET + (256ull << 20);
const int kRunSeconds = 30;

/* ASan and TSan reserve terabytes of address space for their shadow memory
 * and count it, with their quarantine, in the resident size: a sanitized
 * build leaves the address space uncapped and allows for that overhead. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif
#else
const bool kSanitized = false;
#endif
const uint64_t kResidentLimit = kSanitized ? 3 * kMemoryLimit : kMemoryLimit;

/* Under an emulator (a cross build's tests) every run takes many times
 * longer: a sample of the variants, no frames, more time. */
bool emulated()
{
    const char *run = getenv("VARNOLT_RUN");
    return run && *run;
}

struct Range {
    std::string name;
    uint32_t start, end;
};

struct Variant {
    std::string what;
    std::string bytes;
};

/* Plays the pack at path as the player does after its settings window and
 * returns its exit status. Runs in the child. */
int play_pack(const char *path, const char *out_path)
{
    support_open_gl(320, 240);
    window_width = 320;
    window_height = 240;
    aspect_ratio = 1.3333334f;
    build_cos_table();
    detect_buffer_support(0, NULL);
    set_engine_gl_state();
    /* What the GL set-up reports is the same for every pack: only what
     * the documents print is looked at. */
    fflush(stdout);
    if (!freopen(out_path, "w", stdout))
        return 4;
    pack_file = fopen(path, "rb");
    if (!pack_file)
        return 3;
    TiXmlDocument *loading_document = new TiXmlDocument();
    TiXmlDocument *demo_document = new TiXmlDocument();
    static DocumentTables loading_tables, demo_tables;
    loading_tables.timeline = (Timeline *)malloc(sizeof(Timeline));
    demo_tables.timeline = (Timeline *)malloc(sizeof(Timeline));
    static PackIndex pack_index;
    if (!document_pack_index(pack_file, &pack_index))
        return 1;
    if (parse_demo_document(&pack_index, "loading.xmlz", loading_document, &loading_tables,
                            NULL) == DOCUMENT_FAILED)
        return 1;
    loading_frames_begin();
    if (parse_demo_document(&pack_index, "demo.xmlz", demo_document, &demo_tables,
                            &loading_tables) != DOCUMENT_READ)
        return 1;
    pack_index_free(&pack_index);
    int music = 0;
    if (!start_demo_clock(demo_document, &music, &demo_tables.memory_spent))
        return 1;
    /* Frames spread over the first minute of the timeline, until it ends. */
    DocumentTables *d = &demo_tables;
    /* Under qemu's user mode, llvmpipe's generated code crashes drawing
     * some textures (a 511 x 256 RGB one, say) that the same 32-bit program
     * run without the emulator draws: emulated runs stop at the loading. */
    if (emulated())
        return 0;
    for (uint32_t t = 0; t < 6000; t += 250) {
        uint32_t drawn = render_layers(d->timeline, d->scenes, d->materials, d->lights, d->proctex,
                                       d->curves, d->effects2d, d->meshes, d->bitmaps,
                                       d->genmeshes, t, window_width, window_height, aspect_ratio,
                                       use_vbo, use_pbo);
        if (drawn == 0)
            break;
        SDL_GL_SwapBuffers();
    }
    return 0;
}

struct Outcome {
    bool exited;
    int status; /* exit status, or the signal */
    bool timed_out;
    long max_rss_kb;
    std::string printed;
};

struct PlayRun {
    pid_t child;
    std::string dir;
    struct timespec begin;
};

/* Starts playing v in a process of its own, its files in dir. */
PlayRun start_variant(const std::string &dir, const Variant &v)
{
    std::string pack_path = dir + "/sample.dpk";
    std::string out_path = dir + "/out";
    support_write_file(pack_path, v.bytes.data(), v.bytes.size());
    unlink(out_path.c_str());
    fflush(stdout);
    PlayRun run;
    run.dir = dir;
    clock_gettime(CLOCK_MONOTONIC, &run.begin);
    run.child = fork();
    if (run.child == 0) {
        if (!freopen("/dev/null", "w", stdout))
            _exit(4);
        /* The address space is capped too, so a loader going past the
         * budget would end in a failed allocation or a signal, never in a
         * swapping machine. */
        struct rlimit cap = {kMemoryLimit + (1ull << 30), kMemoryLimit + (1ull << 30)};
        if (!kSanitized)
            setrlimit(RLIMIT_AS, &cap);
        int status = play_pack(pack_path.c_str(), out_path.c_str());
        fflush(stdout);
        _exit(status);
    }
    return run;
}

/* Null while the run goes on; its outcome once it has ended or was ended
 * for running too long. */
bool poll_variant(PlayRun &run, Outcome *o)
{
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    pid_t done = wait4(run.child, &status, WNOHANG, &usage);
    o->timed_out = false;
    if (done != run.child) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - run.begin.tv_sec <= (emulated() ? 10 : 1) * kRunSeconds)
            return false;
        o->timed_out = true;
        kill(run.child, SIGKILL);
        wait4(run.child, &status, 0, &usage);
    }
    o->exited = WIFEXITED(status);
    o->status = o->exited ? WEXITSTATUS(status) : WTERMSIG(status);
    o->max_rss_kb = usage.ru_maxrss;
    o->printed = support_read_file(run.dir + "/out");
    return true;
}

Outcome run_variant(const std::string &dir, const Variant &v)
{
    PlayRun run = start_variant(dir, v);
    Outcome o;
    while (!poll_variant(run, &o))
        usleep(2000);
    return o;
}

/* The lines a run printed, less the pack reader's fixed "End of object
 * table reached!" that comes before the player's own line for an absent
 * entry. */
std::vector<std::string> diagnostics(const std::string &printed)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < printed.size()) {
        size_t end = printed.find('\n', at);
        if (end == std::string::npos)
            end = printed.size();
        std::string line = printed.substr(at, end - at);
        if (line != "End of object table reached!")
            lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

uint32_t be32(const std::string &b, size_t at)
{
    return (uint32_t)(uint8_t)b[at] << 24 | (uint32_t)(uint8_t)b[at + 1] << 16 |
           (uint32_t)(uint8_t)b[at + 2] << 8 | (uint8_t)b[at + 3];
}

std::vector<Range> table_of(const std::string &pack)
{
    std::vector<Range> rows;
    for (size_t at = PACK_HEADER_SIZE; at + PACK_ROW_SIZE <= pack.size() && pack[at];
         at += PACK_ROW_SIZE)
        rows.push_back({std::string(pack.c_str() + at), be32(pack, at + 32), be32(pack, at + 36)});
    return rows;
}

/* A fixed generator: the same variants on every run. */
uint32_t next_random(uint32_t *state)
{
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

std::vector<Variant> make_variants(const std::string &pack)
{
    std::vector<Variant> v;
    std::vector<Range> rows = table_of(pack);
    uint32_t table_end = PACK_HEADER_SIZE + PACK_ROW_SIZE * (uint32_t)rows.size() + PACK_NAME_SIZE;
    uint32_t seed = 11;

    /* Cut: inside the header and table, at and inside every entry. */
    std::vector<uint32_t> cuts = {0, 1, 3, 20, 43, 50, table_end - 1, table_end};
    for (const Range &r : rows) {
        cuts.push_back(r.start + 1);
        cuts.push_back(r.start + (r.end - r.start) / 2);
        cuts.push_back(r.end);
    }
    for (uint32_t at : cuts)
        if (at < pack.size())
            v.push_back({"cut at " + std::to_string(at), pack.substr(0, at)});

    auto flip = [&](const std::string &what, uint32_t at, uint8_t mask) {
        std::string b = pack;
        b[at] = (char)(b[at] ^ mask);
        v.push_back({what + " (byte " + std::to_string(at) + " ^ " + std::to_string(mask) + ")", b});
    };
    /* The table: names, and every byte of some rows' offsets. */
    for (size_t i = 0; i < rows.size(); i++) {
        uint32_t row = PACK_HEADER_SIZE + PACK_ROW_SIZE * (uint32_t)i;
        flip("table: name of " + rows[i].name, row, 0x20);
        flip("table: name end of " + rows[i].name, row + (uint32_t)rows[i].name.size(), 0x41);
        if (i < 3)
            for (uint32_t k = 32; k < 40; k++)
                flip("table: offsets of " + rows[i].name, row + k, k % 2 ? 0x80 : 0x01);
    }
    flip("table: terminator", table_end - 32, 0x61);
    /* Entries: the first bytes (size words, image headers) and random
     * bytes through each. */
    for (const Range &r : rows) {
        bool document = r.name.find(".xmlz") != std::string::npos;
        uint32_t head = std::min<uint32_t>(r.end - r.start + 1, document ? 8 : 24);
        for (uint32_t k = 0; k < head; k += document ? 1 : 6)
            flip(r.name + " header", r.start + k, 0xff);
        int random_flips = document ? 12 : 2;
        for (int k = 0; k < random_flips; k++) {
            uint32_t at = r.start + next_random(&seed) % (r.end - r.start + 1);
            flip(r.name, at, (uint8_t)(1u << (next_random(&seed) % 8)));
        }
    }
    return v;
}

TEST(CorruptDemo, EveryDamagedPackEndsCleanly)
{
    std::string dir = support_temp_dir("corrupt");
    std::string make = support_program_command(support_binary_dir() + "/make_sample_demo") + " " +
                       dir + "/sample --short > " + dir +
                       "/make.out";
    ASSERT_EQ(system(make.c_str()), 0) << support_read_file(dir + "/make.out");
    std::string pack = support_read_file(dir + "/sample/sample.dpk");
    ASSERT_GT(pack.size(), 1000u);

    /* The undamaged pack first: it plays, and tells what a real demo costs. */
    Outcome good = run_variant(dir, {"undamaged", pack});
    ASSERT_TRUE(good.exited && good.status == 0) << good.status << ": " << good.printed;
    printf("undamaged sample pack: %ld KB at most\n", good.max_rss_kb);

    std::vector<Variant> variants = make_variants(pack);
    if (emulated()) {
        std::vector<Variant> sample;
        for (size_t i = 0; i < variants.size(); i += 6)
            sample.push_back(variants[i]);
        variants.swap(sample);
    }
    int failed_runs = 0, played = 0;
    long most_kb = 0;
    /* A few at a time: each waits mostly on the X server. */
    const size_t kParallel = 4;
    std::vector<PlayRun> runs(kParallel);
    std::vector<int> running(kParallel, -1);
    size_t next = 0, finished = 0;
    while (finished < variants.size()) {
        for (size_t slot = 0; slot < kParallel; slot++) {
            if (running[slot] < 0 && next < variants.size()) {
                std::string slot_dir = dir + "/run" + std::to_string(slot);
                mkdir(slot_dir.c_str(), 0700);
                runs[slot] = start_variant(slot_dir, variants[next]);
                running[slot] = (int)next++;
            }
            Outcome o;
            if (running[slot] < 0 || !poll_variant(runs[slot], &o))
                continue;
            const Variant &v = variants[running[slot]];
            running[slot] = -1;
            finished++;
            std::vector<std::string> lines = diagnostics(o.printed);
            most_kb = std::max(most_kb, o.max_rss_kb);
            bool ok = !o.timed_out && o.exited && (o.status == 0 || o.status == 1) &&
                      (o.status == 0 || lines.size() == 1) &&
                      (uint64_t)o.max_rss_kb * 1024 < kResidentLimit;
            if (o.exited && o.status == 0)
                played++;
            if (!ok) {
                failed_runs++;
                ADD_FAILURE() << v.what << ": " << (o.timed_out ? "did not end, " : "")
                              << (o.exited ? "status " : "signal ") << o.status << ", "
                              << o.max_rss_kb << " KB, printed:\n"
                              << o.printed;
            }
        }
        usleep(2000);
    }
    printf("%zu damaged packs: %d played, %zu refused, %d wrong; at most %ld KB\n",
           variants.size(), played, variants.size() - played, failed_runs, most_kb);
    if (failed_runs == 0)
        system(("rm -rf " + dir).c_str());
}

/* The pack with entry name's bytes replaced, and rows_before (whole rows)
 * ahead of its own rows. */
std::string with_entry(const std::string &pack, const std::string &name, const std::string &bytes,
                       const std::string &rows_before = "")
{
    std::vector<Range> rows = table_of(pack);
    uint32_t at = PACK_HEADER_SIZE + (uint32_t)rows_before.size() +
                  PACK_ROW_SIZE * (uint32_t)rows.size() + PACK_NAME_SIZE;
    std::string table = pack.substr(0, PACK_HEADER_SIZE) + rows_before, data;
    for (size_t k = 0; k < rows.size(); k++) {
        const Range &r = rows[k];
        std::string entry = r.name == name ? bytes : pack.substr(r.start, r.end - r.start + 1);
        table += pack.substr(PACK_HEADER_SIZE + PACK_ROW_SIZE * k, PACK_NAME_SIZE) +
                 support_be32(at) + support_be32(at + (uint32_t)entry.size() - 1);
        at += (uint32_t)entry.size();
        data += entry;
    }
    return table + std::string(PACK_NAME_SIZE, '\0') + data;
}

std::string document_text(const std::string &pack, const std::string &name)
{
    for (const Range &r : table_of(pack))
        if (r.name == name) {
            std::string blob = pack.substr(r.start, r.end - r.start + 1);
            uLongf size = (uint8_t)blob[0] | (uint8_t)blob[1] << 8 | (uint8_t)blob[2] << 16 |
                          (uint32_t)(uint8_t)blob[3] << 24;
            std::string text(size, '\0');
            uncompress((Bytef *)&text[0], &size, (const Bytef *)blob.data() + 4, blob.size() - 4);
            return text;
        }
    return "";
}

std::string document_blob(const std::string &text)
{
    uLongf length = compressBound(text.size());
    std::string stream(length, '\0');
    compress2((Bytef *)&stream[0], &length, (const Bytef *)text.data(), text.size(), 9);
    stream.resize(length);
    uint32_t n = (uint32_t)text.size();
    return std::string{(char)n, (char)(n >> 8), (char)(n >> 16), (char)(n >> 24)} + stream;
}

/* The sample demo's pack, made in dir/sample; empty if it cannot be. */
std::string sample_pack(const std::string &dir)
{
    std::string make = support_program_command(support_binary_dir() + "/make_sample_demo") + " " +
                       dir + "/sample --short > " + dir + "/make.out";
    if (system(make.c_str()) != 0) {
        ADD_FAILURE() << support_read_file(dir + "/make.out");
        return "";
    }
    return support_read_file(dir + "/sample/sample.dpk");
}

TEST(CorruptDemo, HostileDocumentsEndWithOneLine)
{
    std::string dir = support_temp_dir("hostile");
    std::string pack = sample_pack(dir);
    std::string demo = document_text(pack, "demo.xmlz");
    ASSERT_NE(demo.find("<texturelayers>"), std::string::npos);

    /* Two levels for each declaration whose quoted value holds the end tags
     * that seem to close them: a few KB that once ran the parser's
     * recursion off its stack. */
    std::string nested = "<demo>";
    for (int i = 0; i < 30000; i++)
        nested += "<a><a><?xml version=\"></a></a>\"?>";
    nested += "</demo>";
    /* The sample itself, its texture-layer section carrying unused
     * attributes that the parser would compare pairwise. */
    std::string attributes;
    for (int i = 0; i < 100000; i++)
        attributes += " a" + std::to_string(i) + "=\"\"";
    std::string crowded = demo;
    crowded.replace(crowded.find("<texturelayers>"), 15, "<texturelayers" + attributes + ">");

    struct Case {
        const char *what;
        std::string text;
        std::string line;
    } cases[] = {
        {"declarations quoting end tags, 60,000 levels", nested,
         "demo.xmlz: the document nests elements more than 256 levels deep"},
        {"100,000 attributes on one element", crowded,
         "demo.xmlz: an element of the document has more than 1024 attributes"},
    };
    for (const Case &c : cases) {
        std::string hostile = with_entry(pack, "demo.xmlz", document_blob(c.text));
        Outcome o = run_variant(dir, {c.what, hostile});
        EXPECT_TRUE(o.exited && o.status == 1 && !o.timed_out)
            << c.what << ": " << (o.timed_out ? "did not end, " : "")
            << (o.exited ? "status " : "signal ") << o.status;
        std::vector<std::string> lines = diagnostics(o.printed);
        EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.what;
    }
    system(("rm -rf " + dir).c_str());
}

/* Tables that made each lookup walk them row by row and byte by byte: the
 * demo plays, or ends with its one line, as soon as the table is read. */
TEST(CorruptDemo, HostileTablesPlayOrEndWithOneLine)
{
    std::string dir = support_temp_dir("tables");
    std::string pack = sample_pack(dir);
    std::string demo = document_text(pack, "demo.xmlz");
    const std::string kFirstBitmap = "<bitmap filename=\"logo.tga\"/>";
    ASSERT_NE(demo.find(kFirstBitmap), std::string::npos);

    std::string filler;
    filler.reserve(PACK_ROW_SIZE * 1000000);
    for (int i = 0; i < 1000000; i++) {
        char field[PACK_NAME_SIZE + 1] = {0};
        snprintf(field, sizeof field, "filler%07d", i);
        filler.append(field, PACK_NAME_SIZE);
        filler += support_be32(0) + support_be32(0);
    }
    /* Row a of 2,000 rows of 'A' runs 80,000 - 40a bytes of 'A' into the
     * first name of the sample's table. */
    std::string a_rows(PACK_ROW_SIZE * 2000, 'A');
    std::string run_of_row_1000 = std::string(40000, 'A') + "loading.xmlz";
    auto naming = [&](const std::string &file) {
        std::string text = demo;
        text.replace(text.find(kFirstBitmap), kFirstBitmap.size(),
                     "<bitmap filename=\"" + file + "\"/>");
        return document_blob(text);
    };
    /* Each pack is made when its turn comes: a run starts with all the
     * memory of this process in its capped address space. */
    struct Case {
        const char *what;
        std::function<std::string()> bytes;
        int status;
        std::string line; /* for status 1 */
    } cases[] = {
        {"1,000,000 filler rows before the entries",
         [&] { return with_entry(pack, "", "", filler); }, 0, ""},
        {"40,001-byte bitmap name over 2,000 rows of 'A'",
         [&] { return with_entry(pack, "demo.xmlz", naming(std::string(40001, 'A')), a_rows); },
         1,
         "demo.xmlz: bitmap texture 1: the pack has no entry \"" + std::string(40001, 'A') +
             "\""},
        {"bitmap name running from row 1,000 of 'A' into the next name",
         [&] { return with_entry(pack, "demo.xmlz", naming(run_of_row_1000), a_rows); }, 1,
         "demo.xmlz: bitmap texture 1: entry \"" + run_of_row_1000 +
             "\" lies outside the pack file"},
        {"7,500,000 rows of 'A', a table past the memory budget with its keys",
         [&] { return with_entry(pack, "", "", std::string(PACK_ROW_SIZE * 7500000, 'A')); }, 1,
         "The pack's object table would take more than the 488 MB left of the documents' memory "
         "budget of 512 MB"},
    };
    for (const Case &c : cases) {
        /* Copies of a 300 MB pack do not fit beside a run in 32 bits. */
        if (sizeof(void *) < 8 && c.line.find("memory budget") != std::string::npos) {
            printf("not run on a 32-bit build: %s\n", c.what);
            continue;
        }
        Variant v{c.what, c.bytes()};
        Outcome o = run_variant(dir, v);
        v.bytes.clear();
        v.bytes.shrink_to_fit();
        EXPECT_TRUE(o.exited && o.status == c.status && !o.timed_out)
            << c.what << ": " << (o.timed_out ? "did not end, " : "")
            << (o.exited ? "status " : "signal ") << o.status << ", printed:\n"
            << o.printed.substr(0, 2000);
        std::vector<std::string> lines = diagnostics(o.printed);
        if (c.status == 1) {
            EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.what;
        }
        EXPECT_LT((uint64_t)o.max_rss_kb * 1024, kResidentLimit) << c.what;
    }
    system(("rm -rf " + dir).c_str());
}

/* Images that once made the decoder spin or balloon, in place of the
 * sample's first bitmap: each ends with one line and status 1, or plays,
 * within the run's time and memory limits. */
TEST(CorruptDemo, HostileImagesEndWithOneLineOrPlay)
{
    std::string dir = support_temp_dir("hostile_images");
    std::string pack = sample_pack(dir);
    ASSERT_NE(document_text(pack, "demo.xmlz").find("<bitmap filename=\"logo.tga\"/>"),
              std::string::npos);

    const bool long64 = sizeof(long) > 4;
    const std::string tail("\x02\x02\x00\x08\x00", 5);
    const std::string refused = "demo.xmlz: bitmap texture 1: entry \"logo.tga\" ";
    const std::string not_taken =
        refused + "is not a PNG, baseline JPEG, BMP, TGA, PSD or HDR image";
    const std::string spins = long64 ? refused + "does not decode as an image (bad RLE data in HDR)"
                                     : refused + "does not decode as an image (too large)";
    struct Case {
        const char *what;
        std::string image;
        std::string line; /* empty: it plays */
    } cases[] = {
        {"HDR -Y 4294967297", fixture_hdr("-Y 4294967297 +X 8", tail), spins},
        {"HDR +X 4294967304", fixture_hdr("-Y 1 +X 4294967304", tail), spins},
        {"HDR -Y -4294967295", fixture_hdr("-Y -4294967295 +X 8", tail), spins},
        {"1x1 PNG inflating to 256 MB",
         fixture_png(1, 1, 8, 0, 0, fixture_deflate_zeros(256u << 20)),
         refused + "holds image data that inflates past twice the 2 bytes its 1x1 pixels "
                   "need"},
        {"5000x5000 baseline JPEG of 3,000 scans", fixture_jpeg(0xc0, 5000, 5000, 1, 3000),
         refused + "is a sequential JPEG with more scans than its 1 component"},
        {"progressive JPEG", fixture_jpeg(0xc2, 16, 16, 1, 1), not_taken},
        {"progressive JPEG, a padding byte before its frame",
         fixture_jpeg(0xc2, 16, 16, 1, 1, std::string(1, '\0')), not_taken},
        {"16x16 BMP stored top down", fixture_bmp(16, -16, 16), ""},
    };
    for (const Case &c : cases) {
        Outcome o = run_variant(dir, {c.what, with_entry(pack, "logo.tga", c.image)});
        int status = c.line.empty() ? 0 : 1;
        EXPECT_TRUE(o.exited && o.status == status && !o.timed_out)
            << c.what << ": " << (o.timed_out ? "did not end, " : "")
            << (o.exited ? "status " : "signal ") << o.status;
        std::vector<std::string> lines = diagnostics(o.printed);
        EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{c.line})
            << c.what;
        EXPECT_LT((uint64_t)o.max_rss_kb << 10, kResidentLimit) << c.what;
    }
    system(("rm -rf " + dir).c_str());
}

} // namespace

#endif
