/* Entry point of every test program: GoogleTest's own options, and
 * --workers=N, the engine's worker count for the whole run (ctest runs the
 * worker pool's users again with one worker and with seven). The player has
 * no such setting: it follows the processors.
 *
 * GoogleTest counts a skipped test as a pass in its exit status; a program
 * in which anything was skipped and nothing failed exits with 77 instead,
 * which ctest reports as skipped, so no machine that cannot run a test shows
 * it as passed.
 *
 * Under wine the program ends only once every thread it started has been
 * set up: 32-bit wine kills the other threads when a process ends, and a
 * thread killed while wine is still setting it up crashes the whole process
 * in wine's own signal handler. GoogleTest starts such a thread (the watcher
 * of a thread's thread-local values) at the first skip or failure, so a
 * program that skips at once and ends would crash now and then. Threads
 * already there when main began (the loader's own, on Windows) are not
 * waited for. */
#include "engine.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#endif

enum { EXIT_SOME_SKIPPED = 77 };

static void print_skipped(const testing::UnitTest *unit)
{
    printf("%d of %d tests skipped, %d passed:\n", unit->skipped_test_count(),
           unit->test_to_run_count(), unit->successful_test_count());
    for (int s = 0; s < unit->total_test_suite_count(); s++) {
        const testing::TestSuite *suite = unit->GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); t++) {
            const testing::TestInfo *info = suite->GetTestInfo(t);
            if (info->should_run() && info->result()->Skipped())
                printf("  %s.%s\n", suite->name(), info->name());
        }
    }
    fflush(stdout);
}

#ifdef _WIN32
/* The threads that have reached the program's thread-attach callback and
 * not yet left, which it runs once wine has set a new thread up; each
 * arrival sets the event. And the threads there when main began, which are
 * not waited for. A slot holds a thread id, 0 when free. */
enum { ATTACHED_MAX = 1024 };
static volatile LONG attached_ids[ATTACHED_MAX];
static volatile LONG present_ids[ATTACHED_MAX];
static HANDLE attached_event;

static bool listed(volatile LONG *ids, DWORD id)
{
    for (int k = 0; k < ATTACHED_MAX; k++)
        if ((DWORD)InterlockedCompareExchange(&ids[k], 0, 0) == id)
            return true;
    return false;
}

static void add_id(volatile LONG *ids, DWORD id)
{
    for (int k = 0; k < ATTACHED_MAX; k++)
        if (InterlockedCompareExchange(&ids[k], (LONG)id, 0) == 0)
            return;
}

static void NTAPI note_attached(PVOID module, DWORD reason, PVOID reserved)
{
    (void)module;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH && !attached_event)
        attached_event = CreateEventA(NULL, FALSE, FALSE, NULL);
    DWORD id = GetCurrentThreadId();
    if (reason == DLL_THREAD_ATTACH) {
        add_id(attached_ids, id);
        if (attached_event)
            SetEvent(attached_event);
    } else if (reason == DLL_THREAD_DETACH) {
        /* Ids are used again once a thread is gone. */
        for (int k = 0; k < ATTACHED_MAX; k++) {
            InterlockedCompareExchange(&attached_ids[k], 0, (LONG)id);
            InterlockedCompareExchange(&present_ids[k], 0, (LONG)id);
        }
    }
}

extern "C" __attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK
    main_note_attached = note_attached;

/* Wine's ntdll has an export that Windows' lacks. */
static bool under_wine(void)
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != NULL;
}

/* Calls seen(id) for each thread of this process other than the calling
 * one, until it returns true; false when it never did or the threads
 * cannot be listed. */
static bool any_other_thread(bool (*seen)(DWORD id))
{
    HANDLE list = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (list == INVALID_HANDLE_VALUE)
        return false;
    DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
    bool found = false;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(list, &entry); more && !found;
         more = Thread32Next(list, &entry))
        if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self)
            found = seen(entry.th32ThreadID);
    CloseHandle(list);
    return found;
}

static bool note_present(DWORD id)
{
    add_id(present_ids, id);
    return false;
}

/* Whether the thread is one started since main began that has not yet
 * reached the callback. */
static bool being_set_up(DWORD id)
{
    return !listed(attached_ids, id) && !listed(present_ids, id);
}

/* Run at exit: waits for the threads still being set up, for at most a few
 * seconds (a thread started without the callback never reaches it). */
static void wait_threads_set_up(void)
{
    const DWORD wait_ms = 5000;
    ULONGLONG limit = GetTickCount64() + wait_ms;
    while (attached_event && any_other_thread(being_set_up)) {
        ULONGLONG now = GetTickCount64();
        if (now >= limit ||
            WaitForSingleObject(attached_event, (DWORD)(limit - now)) != WAIT_OBJECT_0) {
            fprintf(stderr, "test program: a thread was still being set up %lu ms into the "
                            "program's end; ending without it\n",
                    (unsigned long)wait_ms);
            return;
        }
    }
}
#endif

int main(int argc, char **argv)
{
#ifdef _WIN32
    if (under_wine()) {
        any_other_thread(note_present);
        atexit(wait_threads_set_up);
    }
#endif
    testing::InitGoogleTest(&argc, argv);
    for (int k = 1; k < argc; k++) {
        const char *value = strncmp(argv[k], "--workers=", 10) == 0 ? argv[k] + 10 : 0;
        char *end = 0;
        long workers = value && *value ? strtol(value, &end, 10) : 0;
        if (!value || !*value || *end || workers < 1 || workers > (long)WORKER_MAX) {
            printf("%s: %s is no option of this program (GoogleTest's, and --workers=1..%u)\n",
                   argv[0], argv[k], WORKER_MAX);
            return 1;
        }
        worker_pool_set_count((uint32_t)workers);
    }
    int result = RUN_ALL_TESTS();
    const testing::UnitTest *unit = testing::UnitTest::GetInstance();
    if (result != 0 || unit->skipped_test_count() == 0)
        return result;
    print_skipped(unit);
    return EXIT_SOME_SKIPPED;
}
