/* The worker pool: every item exactly once for any count and size, one
 * worker on the calling thread, threads started once and no more than the
 * count, real parallel work, callers from several threads, a process that
 * ends while its threads are still starting. */
#include "engine.h"
#include "support.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace {

/* Puts back the run's worker count (--workers). */
struct RestoreCount {
    uint32_t workers = worker_pool_count();
    ~RestoreCount() { worker_pool_set_count(workers); }
};

/* Counts the calls of every item and checks each range's bounds. */
struct Coverage {
    uint32_t items;
    std::vector<uint32_t> calls;  // one writer per item, or a race TSan sees
    std::atomic<int> bad_ranges{0};
};

void count_items(void *context, uint32_t first, uint32_t end)
{
    Coverage *c = (Coverage *)context;
    if (first >= end || end > c->items) {
        c->bad_ranges++;
        return;
    }
    for (uint32_t k = first; k < end; k++)
        c->calls[k]++;
}

TEST(WorkerPool, EveryItemOnceForAnyCountAndSize)
{
    RestoreCount restore;
    for (uint32_t count : {1u, 2u, 3u, 8u, 64u})
        for (uint32_t items : {1u, 2u, 7u, 63u, 512u, 100003u}) {
            worker_pool_set_count(count);
            for (int run = 0; run < 3; run++) {
                Coverage c;
                c.items = items;
                c.calls.assign(items, 0);
                worker_pool_run(count_items, &c, items);
                EXPECT_EQ(c.bad_ranges.load(), 0) << count << " workers, " << items << " items";
                uint32_t wrong = 0;
                for (uint32_t k = 0; k < items; k++)
                    wrong += c.calls[k] != 1;
                EXPECT_EQ(wrong, 0u) << count << " workers, " << items << " items, run " << run;
            }
        }
    // Nothing to do calls nothing.
    Coverage none;
    none.items = 0;
    worker_pool_run(count_items, &none, 0);
    EXPECT_EQ(none.bad_ranges.load(), 0);
}

struct ThreadLog {
    std::mutex lock;
    std::set<std::thread::id> threads;
    // A number per thread ever seen: unlike thread ids, never reused by a
    // thread started after another one ended.
    std::set<uint32_t> serials;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
};

std::atomic<uint32_t> serials_given{0};
thread_local uint32_t thread_serial = 0;

void log_thread(void *context, uint32_t first, uint32_t end)
{
    ThreadLog *log = (ThreadLog *)context;
    if (!thread_serial)
        thread_serial = ++serials_given;
    std::lock_guard<std::mutex> hold(log->lock);
    log->threads.insert(std::this_thread::get_id());
    log->serials.insert(thread_serial);
    log->ranges.push_back(std::make_pair(first, end));
}

TEST(WorkerPool, OneWorkerRunsTheWholeJobOnTheCallingThread)
{
    RestoreCount restore;
    worker_pool_set_count(8);
    ThreadLog warm;
    worker_pool_run(log_thread, &warm, 64);  // workers exist from here on
    worker_pool_set_count(1);
    EXPECT_EQ(worker_pool_count(), 1u);
    ThreadLog log;
    worker_pool_run(log_thread, &log, 1000);
    ASSERT_EQ(log.ranges.size(), 1u);
    EXPECT_EQ(log.ranges[0], std::make_pair(0u, 1000u));
    ASSERT_EQ(log.threads.size(), 1u);
    EXPECT_EQ(*log.threads.begin(), std::this_thread::get_id());
}

/* Waits, inside the job, until `expected` threads are inside at once: proof
 * that that many run the job in parallel. Gives up after a minute (a hung
 * pool), reporting how many came. */
struct Meeting {
    std::mutex lock;
    std::condition_variable arrived;
    uint32_t expected;
    uint32_t inside = 0;
    uint32_t most = 0;
    std::set<std::thread::id> threads;
};

void meet(void *context, uint32_t first, uint32_t end)
{
    (void)first;
    (void)end;
    Meeting *m = (Meeting *)context;
    std::unique_lock<std::mutex> hold(m->lock);
    m->threads.insert(std::this_thread::get_id());
    m->inside++;
    if (m->inside > m->most)
        m->most = m->inside;
    m->arrived.notify_all();
    m->arrived.wait_for(hold, std::chrono::seconds(60), [m] { return m->most >= m->expected; });
    m->inside--;
}

/* Ranges on the helpers finish only after a pause, so the caller runs out
 * of work first and must wait for them: briefly, or long enough to sleep. */
struct SlowHelpers {
    std::thread::id caller;
    std::chrono::microseconds pause;
    std::vector<std::atomic<int>> done;
    explicit SlowHelpers(uint32_t items) : done(items) {}
};

void slow_on_helpers(void *context, uint32_t first, uint32_t end)
{
    SlowHelpers *s = (SlowHelpers *)context;
    if (std::this_thread::get_id() != s->caller)
        std::this_thread::sleep_for(s->pause);
    for (uint32_t k = first; k < end; k++)
        s->done[k].store(1, std::memory_order_relaxed);
}

TEST(WorkerPool, ReturnsOnlyWhenTheLastRangeIsDone)
{
    RestoreCount restore;
    worker_pool_set_count(4);
    for (int pause_us : {0, 50, 2000, 30000}) {
        SlowHelpers s(4000);
        s.caller = std::this_thread::get_id();
        s.pause = std::chrono::microseconds(pause_us);
        worker_pool_run(slow_on_helpers, &s, 4000);
        uint32_t missing = 0;
        for (std::atomic<int> &d : s.done)
            missing += d.load(std::memory_order_relaxed) != 1;
        EXPECT_EQ(missing, 0u) << "helpers pausing " << pause_us << " us";
    }
}

TEST(WorkerPool, CountThreadsWorkAtOnceAndNoMore)
{
    RestoreCount restore;
    for (uint32_t count : {4u, 2u, 6u}) {
        worker_pool_set_count(count);
        Meeting m;
        m.expected = count;
        // Each thread holds its first range until all came; a thread beyond
        // the count would show in the set from the later ranges.
        worker_pool_run(meet, &m, count * 4);
        EXPECT_EQ(m.most, count) << count << " workers";
        EXPECT_EQ(m.threads.size(), count) << count << " workers";
    }
}

TEST(WorkerPool, ThreadsAreStartedOnceNotPerJob)
{
    RestoreCount restore;
    worker_pool_set_count(4);
    ThreadLog log;
    for (int run = 0; run < 300; run++)
        worker_pool_run(log_thread, &log, 64);
    // The caller and at most three helpers, however many jobs ran.
    EXPECT_LE(log.serials.size(), 4u);
}

/* The default is the processor count, whatever the environment holds: the
 * player has no setting of its own there. */
TEST(WorkerPool, DefaultFollowsTheProcessorCount)
{
    RestoreCount restore;
    uint32_t expected = std::thread::hardware_concurrency();
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        expected = (uint32_t)CPU_COUNT(&set);
#endif
    if (expected == 0)
        expected = 1;
    if (expected > WORKER_MAX)
        expected = WORKER_MAX;
    char other[16];
    snprintf(other, sizeof other, "%u", expected == 3 ? 5u : 3u);
    for (const char *value : {(const char *)0, (const char *)other, "0", "many"}) {
        SCOPED_TRACE(value ? value : "unset");
        if (value)
            support_setenv("VARNOLT_WORKERS", value);
        else
            support_unsetenv("VARNOLT_WORKERS");
        worker_pool_set_count(5);
        worker_pool_set_count(0);
        EXPECT_EQ(worker_pool_count(), expected);
    }
    support_unsetenv("VARNOLT_WORKERS");
}

TEST(WorkerPool, CallersFromSeveralThreadsTakeTurns)
{
    RestoreCount restore;
    worker_pool_set_count(4);
    const int callers = 4;
    std::vector<int> failures(callers, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; t++)
        threads.emplace_back([t, &failures] {
            for (int run = 0; run < 50; run++) {
                Coverage c;
                c.items = 1000 + t;
                c.calls.assign(c.items, 0);
                worker_pool_run(count_items, &c, c.items);
                for (uint32_t k = 0; k < c.items; k++)
                    failures[t] += c.calls[k] != 1;
                failures[t] += c.bad_ranges.load();
            }
        });
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < callers; t++)
        EXPECT_EQ(failures[t], 0) << "caller " << t;
}

/* Run alone by the next test: starts threads with a job too small to wait
 * for them, and ends the process at once, while they may still be
 * starting. */
TEST(WorkerPool, DISABLED_EndsWhileThreadsStart)
{
    worker_pool_set_count(8);
    Coverage c;
    c.items = 64;
    c.calls.assign(c.items, 0);
    worker_pool_run(count_items, &c, c.items);
}

/* Where the end waits for young threads (wine), it waits quietly, without
 * running out; everywhere the process ends with status 0. */
TEST(WorkerPool, ProcessEndsCleanlyWhileThreadsStart)
{
    std::string dir = support_temp_dir("pool_end");
    std::string command = support_program_command(testing::internal::GetArgvs()[0]) +
                          " --gtest_also_run_disabled_tests"
                          " --gtest_filter=WorkerPool.DISABLED_EndsWhileThreadsStart > " +
                          dir + "/out 2> " + dir + "/err";
    for (int run = 0; run < 5; run++) {
        int status = support_exit_status(system(command.c_str()));
        EXPECT_EQ(status, 0) << "run " << run << ":\n" << support_read_text(dir + "/out");
        EXPECT_EQ(support_read_text(dir + "/err"), "") << "run " << run;
    }
}

}  // namespace
