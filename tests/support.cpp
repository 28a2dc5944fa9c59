/*
 * Helpers that tests call to get an SDL 1.2 OpenGL window, temporary files, child processes, dirty
 * or capped memory, and memory readings. Set-up failures in the window and file-writing helpers
 * print one line and exit with status 1, while reading and measuring helpers report failure
 * through their return value. Several helpers work in pairs around the code under test: dirty then
 * clean the heap, cap then restore the address space, begin then read the peak. Those pairs change
 * or read process-wide state, so they affect the whole test program, and the preprocessor picks
 * their implementation by platform, C library and sanitizer.
 */
#include "support.h"

#include <GL/glew.h>
#include <SDL.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SUPPORT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature, GCC through the macro above. The test is nested because a
// preprocessor without __has_feature could not parse the call in the same condition.
#define SUPPORT_ASAN 1
#endif
#endif
#ifdef SUPPORT_ASAN
#include <atomic>
/* GCC ships no header for these. */
extern "C" {
size_t __sanitizer_get_current_allocated_bytes(void);
size_t __sanitizer_get_allocated_size(const volatile void *p);
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                              void (*)(const volatile void *));
}
#endif
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include "file_system.h"

int support_init_video(void)
{
    /* An X server started without -noreset resets when its last client
     * leaves and drops the connections made meanwhile, so a test that
     * reopens video after SDL_Quit can be refused: try a few times. */
    for (int tries = 0; tries < 50; tries++) {
        if (SDL_Init(SDL_INIT_VIDEO) == 0)
            return 0;
        // Fifty tries 100 ms apart give the server at least five seconds to come back.
        SDL_Delay(100);
    }
    return -1;
}

void support_open_gl(int width, int height)
{
    static int initialised = 0;
    if (!getenv("DISPLAY")) {
        printf("GL tests need an X display (run them under Xvfb)\n");
        exit(1);
    }
    if (!initialised) {
        if (support_init_video() != 0) {
            printf("SDL_Init failed: %s\n", SDL_GetError());
            exit(1);
        }
        initialised = 1;
    }
    // SDL applies these attributes when the video mode is set, so they must come before
    // SDL_SetVideoMode.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    if (!SDL_SetVideoMode(width, height, 0, SDL_OPENGL)) {
        printf("SDL_SetVideoMode failed: %s\n", SDL_GetError());
        exit(1);
    }
    // GLEW looks up its entry points in the current context, so this has to follow the mode
    // change, on later calls too.
    glewInit();
}

std::string support_temp_dir(const char *tag)
{
    char path[512];
    snprintf(path, sizeof path, "%s/varnolt-%s-XXXXXX", fs_temp_root(), tag);
    if (!fs_make_temp_dir(path)) {
        printf("cannot create a temporary directory\n");
        exit(1);
    }
    return path;
}

void support_write_file(const std::string &path, const void *data, size_t size)
{
    FILE *f = fs_open(path.c_str(), "wb");
    // Size 0 skips fwrite, so an empty file can be written with null data.
    if (!f || (size && fwrite(data, 1, size, f) != size)) {
        printf("cannot write %s\n", path.c_str());
        exit(1);
    }
    fclose(f);
}

std::string support_read_file(const std::string &path)
{
    std::string out;
    FILE *f = fs_open(path.c_str(), "rb");
    // A file that cannot be opened reads as empty, so callers cannot tell it from an empty one.
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

std::string support_read_text(const std::string &path)
{
    std::string text = support_read_file(path);
#ifdef _WIN32
    std::string lines;
    // Drops a "\r" only when "\n" follows it: "a\r\r\n" becomes "a\r\n", and a "\r" at the very
    // end stays.
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines += text[i];
    return lines;
#else
    return text;
#endif
}

static std::string env_or_cwd(const char *name)
{
    const char *v = getenv(name);
    // A variable set to the empty string counts as unset.
    if (v && *v)
        return v;
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? cwd : ".";
}

std::string support_source_dir() { return env_or_cwd("VARNOLT_SOURCE_DIR"); }
std::string support_binary_dir() { return env_or_cwd("VARNOLT_BINARY_DIR"); }

std::string support_program_command(const std::string &path)
{
#ifdef _WIN32
    /* A Windows program already runs where its siblings run (under wine, its
     * commands go to wine's own shell). */
    return path;
#else
    const char *run = getenv("VARNOLT_RUN");
    return run && *run ? std::string(run) + " " + path : path;
#endif
}

int support_run_test_alone(const std::string &program, const std::string &test,
                           std::string *printed)
{
    std::string out_path = support_temp_dir("alone") + "/out";
    std::string command = support_program_command(program) +
                          " --gtest_also_run_disabled_tests --gtest_filter=" + test + " > " +
                          out_path;
    // system() waits for the shell, so the output file is complete when it is read. It is read
    // before the status is looked at, so a failed test's output reaches the caller too.
    int status = system(command.c_str());
    *printed = support_read_text(out_path);
    return status == 0;
}

std::string support_be32(uint32_t v)
{
    // Each cast keeps the low 8 bits of the shifted value: 300 (0x12c) gives the bytes 00 00 01
    // 2c.
    std::string b(4, '\0');
    b[0] = (char)(v >> 24);
    b[1] = (char)(v >> 16);
    b[2] = (char)(v >> 8);
    b[3] = (char)v;
    return b;
}

std::string support_repeat(const std::string &s, int n)
{
    std::string r;
    // A negative n must become 0 here, since converted to size_t it would ask for a huge
    // reservation; the loop then runs no times.
    r.reserve(s.size() * (size_t)(n > 0 ? n : 0));
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

std::string support_xml_attributes(int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += " a" + std::to_string(i) + "=''";
    return out;
}

void support_dirty_heap(size_t size)
{
#ifdef __GLIBC__
    // glibc fills new blocks with the complement of this byte, so 0x55 makes them hold 0xAA.
    mallopt(M_PERTURB, 0x55);
#endif
    // All the blocks are held at once before the first is freed; freeing each in turn could hand
    // the same block back every time.
    void *blocks[32];
    for (int k = 0; k < 32; k++) {
        blocks[k] = malloc(size);
        if (blocks[k])
            memset(blocks[k], 0xaa, size);
    }
    for (int k = 31; k >= 0; k--)
        free(blocks[k]);
}

void support_clean_heap(void)
{
#ifdef __GLIBC__
    mallopt(M_PERTURB, 0);
#endif
}

/* Whether an allocation of bytes fails now. The pointer goes through a
 * volatile so that the compiler cannot drop the pair of calls. */
static bool allocation_fails(uint64_t bytes)
{
    // A size that does not fit size_t would be cut short: with 32 bits, 4 GiB would become
    // malloc(0) and seem to succeed. It counts as failing instead.
    if ((uint64_t)(size_t)bytes != bytes)
        return true;
    void *volatile probe = malloc((size_t)bytes);
    bool failed = probe == NULL;
    free(probe);
    return failed;
}

#ifdef _WIN32

void support_setenv(const char *name, const char *value) { _putenv_s(name, value); }
// An empty value makes _putenv_s remove the variable.
void support_unsetenv(const char *name) { _putenv_s(name, ""); }

int support_exit_status(int system_result) { return system_result; }

/* The process joins a job of its own once; the job's limit on committed
 * memory is set and lifted as the tests ask. */
static HANDLE cap_job;

static bool set_job_memory_limit(uint64_t bytes, bool on)
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit;
    // The zeroed structure has no limit flags set, so passing it with on false lifts the limit.
    memset(&limit, 0, sizeof limit);
    if (on) {
        limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limit.ProcessMemoryLimit = (uint64_t)(SIZE_T)bytes == bytes ? (SIZE_T)bytes : ~(SIZE_T)0;
    }
    return SetInformationJobObject(cap_job, JobObjectExtendedLimitInformation, &limit,
                                   sizeof limit) != 0;
}

bool support_cap_address_space(uint64_t bytes)
{
    if (!cap_job) {
        HANDLE job = CreateJobObjectA(NULL, NULL);
        if (!job)
            return false;
        if (!AssignProcessToJobObject(job, GetCurrentProcess())) {
            CloseHandle(job);
            return false;
        }
        // Stored only after the process has joined, so a failed attempt leaves it null and the
        // next call tries again.
        cap_job = job;
    }
    if (!set_job_memory_limit(bytes, true))
        return false;
    if (allocation_fails(bytes))
        return true;
    set_job_memory_limit(0, false);
    return false;
}

void support_restore_address_space(void)
{
    if (cap_job)
        set_job_memory_limit(0, false);
}

std::string support_program(const char *name) { return support_binary_dir() + "/" + name + ".exe"; }

#else

void support_setenv(const char *name, const char *value) { setenv(name, value, 1); }
void support_unsetenv(const char *name) { unsetenv(name); }

int support_exit_status(int system_result)
{
    return WIFEXITED(system_result) ? WEXITSTATUS(system_result) : -1;
}

static struct rlimit saved_limit;
static bool limit_saved;

bool support_cap_address_space(uint64_t bytes)
{
    // Saves the limit in force at this call, so restore one cap before setting the next, or the
    // first cap would be saved as the original.
    if (getrlimit(RLIMIT_AS, &saved_limit) != 0)
        return false;
    limit_saved = true;
    struct rlimit cap = saved_limit;
    // Just the soft limit is lowered; an unprivileged process could not raise a lowered hard limit
    // again.
    cap.rlim_cur = (rlim_t)bytes;
    // setrlimit refuses a soft limit above the hard one.
    if (saved_limit.rlim_max != RLIM_INFINITY && saved_limit.rlim_max < cap.rlim_cur)
        cap.rlim_cur = saved_limit.rlim_max;
    if (setrlimit(RLIMIT_AS, &cap) != 0)
        return false;
    // The program's own mappings already use part of the cap, so a block of the full size cannot
    // fit if the cap binds.
    if (allocation_fails(bytes))
        return true;
    support_restore_address_space();
    return false;
}

void support_restore_address_space(void)
{
    // Without a saved limit the structure is all zeros, and applying it would cap the address
    // space at nothing.
    if (limit_saved)
        setrlimit(RLIMIT_AS, &saved_limit);
}

std::string support_program(const char *name) { return support_binary_dir() + "/" + name; }

#endif

int64_t support_pack_search(const std::string &file, const std::string &name)
{
    const size_t header = 3, row_size = 40, field = 32;
    for (size_t row = 0;; row++) {
        // Row 2 starts at 3 + 40 * 2 = 83. Its 32 name bytes must lie inside the file, though its
        // last 8 bytes need not.
        size_t at = header + row_size * row;
        if (at + field > file.size())
            return SUPPORT_PACK_CUT;
        if (file[at] == 0)
            return SUPPORT_PACK_ABSENT;
        // An empty name matches the first row that is not the terminator, which is always row 0.
        if (name.empty())
            return 0;
        size_t i = 0;
        while (i < name.size() && at + i < file.size() && file[at + i] == name[i])
            i++;
        // The byte after the match must exist and be 0, so "ab" does not match a row named "abc",
        // nor a name that ends exactly at the end of the file.
        if (i == name.size() && at + i < file.size() && file[at + i] == 0)
            return (int64_t)row;
    }
}

int64_t support_heap_bytes(void)
{
#if defined(SUPPORT_ASAN)
    return (int64_t)__sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
    struct mallinfo2 info = mallinfo2();
    // Large blocks that glibc maps on their own are counted in hblkhd and not in uordblks, so both
    // are needed.
    return (int64_t)(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

#if defined(SUPPORT_ASAN)
// Atomic because the hooks run in whichever thread allocates. heap_now counts from the last begin
// and can go below zero when older blocks are freed.
static std::atomic<int64_t> heap_now(0), heap_peak(0);

static void count_malloc(const volatile void *p, size_t size)
{
    (void)p;
    int64_t now = heap_now += (int64_t)size;
    int64_t peak = heap_peak.load();
    // A failed exchange reloads peak. With now 150 and peak 100, another thread storing 200 makes
    // the exchange fail, peak becomes 200 and the loop ends.
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
}

static void count_free(const volatile void *p)
{
    if (p)
        heap_now -= (int64_t)__sanitizer_get_allocated_size(p);
}

void support_peak_begin(void)
{
    static bool installed = false;
    // Installed once, since a second pair of hooks would count each block twice.
    if (!installed)
        installed = __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free) != 0;
    heap_now = 0;
    heap_peak = 0;
}

int64_t support_peak_bytes(void)
{
    return heap_peak.load();
}
#elif defined(__linux__)
static int64_t rss_at_begin = -1;

/* A "Vm...:  N kB" line of /proc/self/status, in bytes; -1 if absent. */
static int64_t status_bytes(const char *field)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    int64_t bytes = -1;
    size_t n = strlen(field);
    // For "VmRSS:  2048 kB", strtoll skips the blanks and stops after the digits, giving 2048 *
    // 1024 = 2097152. The colon test rejects longer field names that start the same.
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0 && line[n] == ':')
            bytes = strtoll(line + n + 1, NULL, 10) * 1024;
    fclose(f);
    return bytes;
}

void support_peak_begin(void)
{
    // Cleared first, so that an early return below makes support_peak_bytes() give -1 rather than
    // use an old baseline.
    rss_at_begin = -1;
#ifdef __GLIBC__
    /* What was freed before goes back to the system, so that the peak
     * counts what is touched from now on. */
    malloc_trim(0);
#endif
    const char *run = getenv("VARNOLT_RUN");
    if (run && *run)
        return;
    FILE *f = fopen("/proc/self/clear_refs", "w");
    if (!f)
        return;
    bool reset = fputs("5", f) >= 0;
    // stdio buffers the write, so a refusal by the kernel may show only when fclose flushes it.
    if (fclose(f) != 0 || !reset)
        return;
    rss_at_begin = status_bytes("VmRSS");
}

int64_t support_peak_bytes(void)
{
    if (rss_at_begin < 0)
        return -1;
    int64_t peak = status_bytes("VmHWM");
    return peak < 0 ? -1 : peak - rss_at_begin;
}
#else
void support_peak_begin(void)
{
}

int64_t support_peak_bytes(void)
{
    return -1;
}
#endif
