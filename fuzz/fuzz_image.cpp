/* Image entries: the input is the entry of the one bitmap texture of a
 * document, decoded and uploaded under a real GL context.
 *
 * Besides the sanitizers and the check that what a document keeps stays
 * within its charge, two oracles find a guard that lets through what the
 * decoder then spins or balloons on:
 * - time: an input read for longer than VARNOLT_FUZZ_IMAGE_SECONDS
 *   (default 2) and a second for each 50 MB charged ends the run, from a
 *   watchdog thread: a decode's work grows with the pixels it makes, and
 *   so does its charge (a 5000x5000 JPEG takes about 3 s here, charged
 *   400 MB). libFuzzer's own -timeout stays for hangs elsewhere;
 * - memory: at every allocation while the document is read, the heap it
 *   holds (the bytes asked for, counted by the allocator's hooks, the GL's
 *   and the decoder's included) must stay within what the reader has
 *   charged to the budget by then. The slack is the image entry itself,
 *   read before its size is known, and the document's fixed costs. */
#include <stdint.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fuzz_support.h"

static std::vector<FuzzEntry> entries;

static const char document[] =
    "<?xml version=\"1.0\"?><section1/><section2/><section3/><section4/><section5/>"
    "<section6/><section7><bitmap filename=\"fuzz.img\"/></section7>"
    "<section8/><section9/><section10/>"
    "<section11><track/><track/><track/><track/></section11>";

/* ---------------------------------------------------------------------- */
/* Memory: the heap held against the charge, at every allocation          */
/* ---------------------------------------------------------------------- */

/* Bytes the process holds on the heap, as asked for. */
static std::atomic<int64_t> heap_bytes(0);
static std::atomic<int> watching(0);
static int64_t heap_at_start;
static int64_t slack;
/* The worst moment of the read under way: the most held beyond its charge. */
static std::atomic<int64_t> worst_excess(INT64_MIN);
static std::atomic<int64_t> worst_held(0), worst_charged(0);

static void on_malloc(const volatile void *p, size_t size)
{
    (void)p;
    int64_t now = heap_bytes.fetch_add((int64_t)size, std::memory_order_relaxed) + (int64_t)size;
    if (!watching.load(std::memory_order_relaxed))
        return;
    int64_t held = now - heap_at_start;
    int64_t charged = (int64_t) * (volatile uint64_t *)&fuzz_tables().memory_spent;
    int64_t excess = held - charged - slack;
    int64_t worst = worst_excess.load(std::memory_order_relaxed);
    while (excess > worst)
        if (worst_excess.compare_exchange_weak(worst, excess)) {
            worst_held.store(held, std::memory_order_relaxed);
            worst_charged.store(charged, std::memory_order_relaxed);
            break;
        }
}

static void on_free(const volatile void *p)
{
    const void *block = (const void *)p;
    if (block && __sanitizer_get_ownership(block))
        heap_bytes.fetch_sub((int64_t)__sanitizer_get_allocated_size(block),
                             std::memory_order_relaxed);
}

/* ---------------------------------------------------------------------- */
/* Time: a watchdog over each input                                       */
/* ---------------------------------------------------------------------- */

/* Never destroyed: the watchdog still waits on them when the process
 * exits, and glibc's pthread_cond_destroy would wait for it. */
static std::mutex &watch_mutex = *new std::mutex;
static std::condition_variable &watch_signal = *new std::condition_variable;
static bool input_running;
static std::chrono::steady_clock::time_point input_start;
static int base_seconds = 2;
/* A decode's work grows with what it makes, which it is charged for. */
static const uint64_t kBytesPerSecond = 50u << 20;

static void watchdog(void)
{
    std::unique_lock<std::mutex> lock(watch_mutex);
    uint64_t charged = 0;
    for (;;) {
        if (!input_running) {
            charged = 0;
            watch_signal.wait(lock);
            continue;
        }
        watch_signal.wait_for(lock, std::chrono::milliseconds(100));
        if (!input_running)
            continue;
        uint64_t now = *(volatile uint64_t *)&fuzz_tables().memory_spent;
        charged = now > charged ? now : charged;
        double allowed = base_seconds + (double)charged / kBytesPerSecond;
        std::chrono::duration<double> taken = std::chrono::steady_clock::now() - input_start;
        if (taken.count() > allowed) {
            fprintf(stderr,
                    "fuzz_image: the input has been read for %.1f s, charged %llu bytes at "
                    "most (%.1f s allowed): the guards let through an image the decoder reads "
                    "without end or too slowly\n",
                    taken.count(), (unsigned long long)charged, allowed);
            abort();
        }
    }
}

static void watch_input(bool running)
{
    std::lock_guard<std::mutex> lock(watch_mutex);
    input_running = running;
    input_start = std::chrono::steady_clock::now();
    watch_signal.notify_one();
}

static void parse_begins(void)
{
    heap_at_start = heap_bytes.load();
    watching.store(1);
}

static void parse_ends(void) { watching.store(0); }

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    fuzz_open_gl();
    entries = fuzz_document_and_entry(document, "fuzz.img");
    const char *seconds = getenv("VARNOLT_FUZZ_IMAGE_SECONDS");
    if (seconds && atoi(seconds) > 0)
        base_seconds = atoi(seconds);
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    fuzz_parse_begins = parse_begins;
    fuzz_parse_ends = parse_ends;
    /* The watchdog's allowance grows with the charge; no fixed one besides. */
    fuzz_seconds_allowed = 0;
    std::thread(watchdog).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    entries[1].bytes.assign((const char *)data, size);
    /* The entry; the pools every document makes, a fixed cost; its text,
     * tree and records (a few KB). */
    slack = (int64_t)size + 9 * (int64_t)sizeof(ResourcePool) + (256 << 10);
    worst_excess.store(INT64_MIN);
    watch_input(true);
    fuzz_read_document(entries);
    watch_input(false);
    if (worst_excess.load() > 0) {
        fprintf(stderr,
                "fuzz_image: the document held %lld bytes on the heap while charged %lld "
                "(and %lld of slack): the decoder took memory its charge does not cover\n",
                (long long)worst_held.load(), (long long)worst_charged.load(), (long long)slack);
        abort();
    }
    return 0;
}
