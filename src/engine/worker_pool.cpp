/* Worker threads for per-frame pixel work. The threads are started once, on
 * the first job that wants them, and then sleep between jobs; they never
 * touch GL. The calling thread always takes part, so a job never waits for a
 * thread that the system has not scheduled yet: whoever is running claims the
 * next range. With one worker the job runs on the calling thread alone. */
#include "engine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif
#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#endif
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

/* Each claim takes the items left divided by this many times the threads
 * taking part: large ranges first, for few claims, then ever smaller ones, so
 * that threads running at different speeds (other load, cores shared by the
 * host) all finish within a small range of each other. */
#define WORKER_CLAIM_DIVISOR 2u

/* How long the caller, its own ranges done, waits for the last ranges
 * without sleeping. By then only ranges already under way remain, and the
 * ranges claimed last are the smallest, so this is usually a few
 * microseconds; waking from a sleep costs tens in a virtual machine. */
#define WORKER_FINISH_SPIN_US 100

typedef struct WorkerPool {
    /* Guards everything below up to `ticket`, and the wake-up. */
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable finished;
    /* One job at a time, from any thread. */
    std::mutex run_lock;
    /* Threads that take part, the calling one included; 0 until chosen. */
    uint32_t count;
    /* Threads started so far (the caller not counted); they live until the
     * process ends. Changed under both locks, so either lock reads it. */
    uint32_t started;
    /* Started threads that have reached worker_main, and the notice of each
     * arrival (see wait_arrivals). */
    uint32_t arrived;
    std::condition_variable arrival;
    /* Whether the process's end was seen to: wait_arrivals registered to run
     * then, or found not needed (see exit_needs_wait). */
    bool exit_seen_to;
    /* The current job; `generation` counts jobs. */
    uint32_t generation;
    WorkerJob job;
    void *context;
    uint32_t items;
    /* Threads taking part in the current job, the caller included; the
     * started ones with an index below `helpers` may. */
    uint32_t threads;
    uint32_t helpers;
    /* The job's generation in the high half, the first unclaimed item in the
     * low half: a thread that wakes late for a job already done can never
     * claim items of the next one. */
    std::atomic<uint64_t> ticket;
    /* Items of the current job completed. */
    std::atomic<uint32_t> done;
} WorkerPool;

static uint32_t processor_count(void)
{
#ifdef __linux__
    /* The processors this process may run on, so that taskset or a container's
     * limit gives as many threads as cores. */
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0)
            return (uint32_t)n;
    }
#endif
    unsigned n = std::thread::hardware_concurrency();
    return n ? (uint32_t)n : 1u;
}

/* The default: one thread per processor. */
static uint32_t default_count(void)
{
    uint32_t n = processor_count();
    return n > WORKER_MAX ? WORKER_MAX : n;
}

/* Created on first use and never destroyed: threads still sleeping in it when
 * the process ends must not see it torn down by static destructors. */
static WorkerPool *the_pool(void)
{
    static WorkerPool *pool = new WorkerPool();
    return pool;
}

/* How long the process's end waits for started threads that have not yet
 * run any of our code; only a thread the system never schedules takes that
 * long. */
#define WORKER_ARRIVAL_WAIT_MS 10000

/* Claims and runs ranges of the job of `generation` until none is left. */
static void take_ranges(WorkerPool *pool, uint32_t generation, WorkerJob job, void *context,
                        uint32_t items, uint32_t threads)
{
    uint64_t t = pool->ticket.load(std::memory_order_relaxed);
    for (;;) {
        uint32_t first = (uint32_t)t;
        if ((uint32_t)(t >> 32) != generation || first >= items)
            return;
        uint32_t size = (items - first) / (threads * WORKER_CLAIM_DIVISOR);
        if (size == 0)
            size = 1;
        if (!pool->ticket.compare_exchange_weak(t, t + size, std::memory_order_relaxed))
            continue;
        job(context, first, first + size);
        if (pool->done.fetch_add(size, std::memory_order_acq_rel) + size == items) {
            /* Under the lock, so a caller gone to sleep cannot miss the
             * notice between its test and its wait. */
            std::lock_guard<std::mutex> hold(pool->lock);
            pool->finished.notify_all();
        }
        t = pool->ticket.load(std::memory_order_relaxed);
    }
}

static void spin_pause(void)
{
#if defined(__i386__) || defined(__x86_64__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

/* Returns once every item of the current job is done: by spinning a short
 * while, then asleep. */
static void wait_finished(WorkerPool *pool, uint32_t items)
{
    typedef std::chrono::steady_clock Clock;
    Clock::time_point limit = Clock::now() + std::chrono::microseconds(WORKER_FINISH_SPIN_US);
    for (uint32_t spin = 1;; spin++) {
        if (pool->done.load(std::memory_order_acquire) == items)
            return;
        spin_pause();
        if (spin % 64 == 0 && Clock::now() >= limit)
            break;
    }
    std::unique_lock<std::mutex> hold(pool->lock);
    while (pool->done.load(std::memory_order_acquire) != items)
        pool->finished.wait(hold);
}

/* A started thread: sleeps until a job it may take part in, helps, sleeps
 * again. On 32-bit x86 the stack a new thread starts on may be aligned to 4
 * bytes only (Windows), which vector spills need at 16. */
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
static void worker_main(WorkerPool *pool, uint32_t index)
{
    uint32_t seen = 0;
    std::unique_lock<std::mutex> hold(pool->lock);
    pool->arrived++;
    pool->arrival.notify_all();
    for (;;) {
        while (pool->generation == seen || index >= pool->helpers) {
            seen = pool->generation;
            pool->wake.wait(hold);
        }
        seen = pool->generation;
        WorkerJob job = pool->job;
        void *context = pool->context;
        uint32_t items = pool->items;
        uint32_t threads = pool->threads;
        hold.unlock();
        take_ranges(pool, seen, job, context, items, threads);
        hold.lock();
    }
}

/* Registered with atexit when the first thread starts, where
 * exit_needs_wait says so: the process ends only once every started thread
 * runs our code. 32-bit wine kills the other threads at the end, and one
 * killed while wine is still setting it up crashes the whole process in
 * wine's own signal handler (its libc segment register not yet recorded);
 * jobs do not wait for threads to arrive, so a thread started by one of the
 * last jobs can still be that young. */
static void wait_arrivals(void)
{
    WorkerPool *pool = the_pool();
    std::unique_lock<std::mutex> hold(pool->lock);
    std::chrono::steady_clock::time_point limit =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(WORKER_ARRIVAL_WAIT_MS);
    while (pool->arrived < pool->started)
        if (pool->arrival.wait_until(hold, limit) == std::cv_status::timeout) {
            fprintf(stderr,
                    "worker pool: %u of %u threads not started after %d ms at exit; "
                    "ending without them\n",
                    (unsigned)(pool->started - pool->arrived), (unsigned)pool->started,
                    WORKER_ARRIVAL_WAIT_MS);
            return;
        }
}

/* Whether the process's end must wait for the threads to arrive: only under
 * wine, which tells itself by an export of its ntdll that Windows lacks.
 * Elsewhere a thread still starting at the end is simply ended. */
static bool exit_needs_wait(void)
{
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != NULL;
#else
    return false;
#endif
}

/* Starts threads until `count` - 1 run (under the run lock). A thread that
 * cannot be started leaves the job to those that run. */
static void start_threads(WorkerPool *pool, uint32_t count)
{
    while (pool->started + 1 < count) {
        if (!pool->exit_seen_to) {
            if (exit_needs_wait() && atexit(wait_arrivals) != 0)
                return;
            pool->exit_seen_to = true;
        }
        try {
            std::lock_guard<std::mutex> hold(pool->lock);
            std::thread(worker_main, pool, pool->started).detach();
            pool->started++;
        } catch (const std::system_error &) {
            return;
        }
    }
}

void worker_pool_set_count(uint32_t count)
{
    WorkerPool *pool = the_pool();
    std::lock_guard<std::mutex> running(pool->run_lock);
    if (count == 0)
        count = default_count();
    pool->count = count > WORKER_MAX ? WORKER_MAX : count;
}

uint32_t worker_pool_count(void)
{
    WorkerPool *pool = the_pool();
    std::lock_guard<std::mutex> running(pool->run_lock);
    if (!pool->count)
        pool->count = default_count();
    return pool->count;
}

void worker_pool_run(WorkerJob job, void *context, uint32_t items)
{
    if (!job || items == 0)
        return;
    WorkerPool *pool = the_pool();
    std::lock_guard<std::mutex> running(pool->run_lock);
    if (!pool->count)
        pool->count = default_count();
    uint32_t count = pool->count < items ? pool->count : items;
    if (count > 1)
        start_threads(pool, count);
    uint32_t helpers = count - 1 < pool->started ? count - 1 : pool->started;
    if (helpers == 0) {
        job(context, 0, items);
        return;
    }

    uint32_t generation;
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        generation = ++pool->generation;
        if (generation == 0)  /* 0 is every thread's "nothing seen yet" */
            generation = ++pool->generation;
        pool->job = job;
        pool->context = context;
        pool->items = items;
        pool->threads = helpers + 1;
        pool->helpers = helpers;
        pool->done.store(0, std::memory_order_relaxed);
        pool->ticket.store((uint64_t)generation << 32, std::memory_order_relaxed);
    }
    pool->wake.notify_all();
    take_ranges(pool, generation, job, context, items, helpers + 1);
    wait_finished(pool, items);
}
