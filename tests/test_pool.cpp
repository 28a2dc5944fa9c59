/* Resource pools: handle reuse, order list maintenance, the full pool and
 * reference counts with their console lines. */
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine.h"
#include "support.h"

namespace {

// Drives the resource pool through its public functions and checks both their results and the
// tables behind them. Most tests share a fresh pool of 16-byte records, fill it with add, change
// it, then call check_invariants to confirm that slots, positions and the order list still agree.
// A handle names a slot (handle minus 1) and stays fixed, while a position is a 1-based place in
// the order list that shifts when records are inserted, removed or swapped. Tests that need
// another record size, or a new pool per table row, create and destroy their own.
struct PoolTest : testing::Test {
    ResourcePool *pool;
    // A fatal failure here skips the test body but not TearDown, which may then pass null;
    // PoolDestroy.NullIsIgnored covers that call.
    void SetUp() override { pool = pool_create(16); ASSERT_NE(pool, nullptr); }
    void TearDown() override { pool_destroy(pool); }

    // Fills by pool_add alone, so on a fresh pool handle and position are the same number
    // afterwards. A failed ASSERT_NE leaves only this helper, not the calling test.
    void add(int n) {
        for (int i = 0; i < n; i++)
            ASSERT_NE(pool_add(pool), 0u);
    }
    std::vector<Handle> order() const {
        std::vector<Handle> v;
        for (uint32_t p = 1; p <= pool->used_count; p++)
            v.push_back(pool_handle_at(p, pool));
        return v;
    }
    /* Every invariant between operations. */
    void check_invariants() const {
        // Recounts occupied slots and finds the lowest free handle from the slot table alone, so
        // used_count and next_free are compared with independently derived values.
        uint32_t used = 0;
        // One past the last handle means no free slot was found, which is also what next_free must
        // hold in a full pool.
        uint32_t lowest_free = POOL_CAPACITY + 1;
        for (uint32_t s = 0; s < POOL_CAPACITY; s++) {
            Handle h = s + 1;
            if (pool->slot_handle[s] == 0) {
                EXPECT_EQ(pool->records[s], nullptr) << "slot " << s;
                EXPECT_EQ(pool->position[s], 0u) << "slot " << s;
                if (lowest_free > POOL_CAPACITY)
                    lowest_free = h;
                continue;
            }
            used++;
            EXPECT_EQ(pool->slot_handle[s], h);
            EXPECT_NE(pool->records[s], nullptr);
            // Must be fatal: position 0 would make the index on the next line wrap around.
            ASSERT_GE(pool->position[s], 1u);
            // position and order must be inverses. With order 1, 2, 4, 5, handle 4 has position 3
            // and order[2] is 4.
            EXPECT_EQ(pool->order[pool->position[s] - 1], h);
        }
        EXPECT_EQ(pool->used_count, used);
        EXPECT_EQ(pool->next_free, lowest_free);
        // The order list has no holes: its first used entries are nonzero and the rest are zero.
        for (uint32_t p = 0; p < POOL_CAPACITY; p++) {
            if (p < used)
                EXPECT_NE(pool->order[p], 0u) << "position " << p + 1;
            else
                EXPECT_EQ(pool->order[p], 0u) << "position " << p + 1;
        }
    }
};

TEST_F(PoolTest, NewPoolIsEmpty)
{
    EXPECT_EQ(pool->record_size, 16u);
    EXPECT_EQ(pool->next_free, 1u);
    EXPECT_EQ(pool->used_count, 0u);
    check_invariants();
}

TEST_F(PoolTest, AddHandsOutHandlesInOrderWithPositionEqualToHandle)
{
    for (Handle expect = 1; expect <= 10; expect++) {
        Handle h = pool_add(pool);
        EXPECT_EQ(h, expect);
        EXPECT_EQ(pool_position_of(h, pool), expect);
        EXPECT_EQ(pool->ref_count[h - 1], 0u);
        ASSERT_NE(pool_get(h, pool), nullptr);
        EXPECT_EQ(pool_get(h, pool), pool_get_at(expect, pool));
    }
    check_invariants();
}

TEST_F(PoolTest, RecordsAreDistinctAndWritable)
{
    add(3);
    // All records are filled before any is read back, so an overlap would show as a later record's
    // value in the last byte of an earlier one.
    for (Handle h = 1; h <= 3; h++)
        memset(pool_get(h, pool), (int)h, 16);
    for (Handle h = 1; h <= 3; h++)
        EXPECT_EQ(((uint8_t *)pool_get(h, pool))[15], h);
}

TEST_F(PoolTest, LookupsOutsideTheRangeGiveNull)
{
    add(2);
    // With two records, 3 is the first unused handle and position, 4096 the last slot but empty,
    // 4097 one past the tables, and 0 would wrap if 1 were subtracted unchecked.
    struct { uint32_t arg; } cases[] = {{0}, {3}, {4096}, {4097}, {0xffffffffu}};
    for (auto c : cases) {
        EXPECT_EQ(pool_get(c.arg, pool), nullptr) << c.arg;
        EXPECT_EQ(pool_get_at(c.arg, pool), nullptr) << c.arg;
    }
    /* Unchecked lookups answer 0 instead of reading outside the tables. */
    EXPECT_EQ(pool_handle_at(0, pool), 0u);
    EXPECT_EQ(pool_handle_at(4097, pool), 0u);
    EXPECT_EQ(pool_position_of(0, pool), 0u);
    EXPECT_EQ(pool_position_of(4097, pool), 0u);
    EXPECT_EQ(pool_can_remove_at(0, pool), 0);
    EXPECT_EQ(pool_can_remove_at(5000, pool), 0);
}

TEST_F(PoolTest, RemovingClosesTheGapAndTheFreedHandleIsReused)
{
    add(5);
    void *r4 = pool_get(4, pool);
    // Result 0 means removed; other tests show 1 for a record still referenced and 2 for a
    // position without a record.
    EXPECT_EQ(pool_remove_unused_at(3, pool), 0);
    EXPECT_EQ(order(), (std::vector<Handle>{1, 2, 4, 5}));
    EXPECT_EQ(pool_position_of(4, pool), 3u);
    EXPECT_EQ(pool_position_of(5, pool), 4u);
    EXPECT_EQ(pool_position_of(3, pool), 0u);
    EXPECT_EQ(pool_get(3, pool), nullptr);
    EXPECT_EQ(pool_get(4, pool), r4) << "records do not move";
    check_invariants();

    // The handle is reused but not the old place: 3 returns at the end of the list, position 5.
    EXPECT_EQ(pool_add(pool), 3u);
    EXPECT_EQ(pool_position_of(3, pool), 5u);
    EXPECT_EQ(order(), (std::vector<Handle>{1, 2, 4, 5, 3}));
    EXPECT_EQ(pool_add(pool), 6u);
    check_invariants();
}

TEST_F(PoolTest, LowestFreeHandleWinsAfterSeveralRemovals)
{
    add(6);
    // Removing the higher position first keeps position 2 on handle 2, since only later records
    // move up.
    pool_remove_at(5, pool); /* handle 5 */
    pool_remove_at(2, pool); /* handle 2 */
    EXPECT_EQ(pool->next_free, 2u);
    EXPECT_EQ(pool_add(pool), 2u);
    // After 2 is taken, next_free has to skip the occupied 3 and 4 to reach 5, and then 6 to reach
    // 7.
    EXPECT_EQ(pool_add(pool), 5u);
    EXPECT_EQ(pool_add(pool), 7u);
    check_invariants();
}

TEST_F(PoolTest, BadRemovalsChangeNothing)
{
    add(3);
    struct { uint32_t position; } cases[] = {{0}, {4}, {4096}, {4097}};
    for (auto c : cases) {
        EXPECT_EQ(pool_remove_unused_at(c.position, pool), 2) << c.position;
        pool_remove_at(c.position, pool);
        EXPECT_EQ(pool->used_count, 3u);
    }
    check_invariants();
}

TEST_F(PoolTest, InsertTable)
{
    // Position 0 acts as 1, and a position past the end appends. Inserting at 2 into 1, 2, 3 gives
    // 1, 4, 2, 3: the new handle takes the place and later ones shift by one.
    struct Case {
        int existing;
        uint32_t position;
        Handle expect_handle;
        std::vector<Handle> expect_order;
    } cases[] = {
        {0, 0, 1, {1}},
        {0, 1, 1, {1}},
        {0, 7, 1, {1}},
        {3, 0, 4, {4, 1, 2, 3}},
        {3, 1, 4, {4, 1, 2, 3}},
        {3, 2, 4, {1, 4, 2, 3}},
        {3, 3, 4, {1, 2, 4, 3}},
        {3, 4, 4, {1, 2, 3, 4}},
        {3, 100, 4, {1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        ResourcePool *p = pool_create(8);
        for (int i = 0; i < c.existing; i++)
            pool_add(p);
        Handle h = pool_insert_at(c.position, p);
        EXPECT_EQ(h, c.expect_handle) << c.existing << " at " << c.position;
        std::vector<Handle> got;
        for (uint32_t q = 1; q <= p->used_count; q++) {
            got.push_back(p->order[q - 1]);
            EXPECT_EQ(p->position[p->order[q - 1] - 1], q);
        }
        EXPECT_EQ(got, c.expect_order) << c.existing << " at " << c.position;
        EXPECT_EQ(p->ref_count[h - 1], 0u);
        pool_destroy(p);
    }
}

TEST_F(PoolTest, InsertReusesTheLowestFreeHandle)
{
    add(4);
    pool_remove_at(2, pool); /* handle 2 */
    // Removal left 1, 3, 4; the insert takes freed handle 2 and puts it in front.
    EXPECT_EQ(pool_insert_at(1, pool), 2u);
    EXPECT_EQ(order(), (std::vector<Handle>{2, 1, 3, 4}));
    EXPECT_EQ(pool_add(pool), 5u);
    check_invariants();
}

TEST_F(PoolTest, FullPool)
{
    for (Handle expect = 1; expect <= POOL_CAPACITY; expect++)
        ASSERT_EQ(pool_add(pool), expect);
    EXPECT_EQ(pool->next_free, POOL_CAPACITY + 1);
    EXPECT_EQ(pool->used_count, POOL_CAPACITY);

    EXPECT_EQ(pool_add(pool), 0u);
    // A full pool refuses an insert at any position, and handle 1 still at the front shows that
    // nothing was shifted.
    EXPECT_EQ(pool_insert_at(1, pool), 0u);
    EXPECT_EQ(pool_insert_at(5000, pool), 0u);
    EXPECT_EQ(pool_handle_at(1, pool), 1u);
    check_invariants();

    /* A removed record's handle is the next one handed out. */
    pool_remove_at(pool_position_of(1234, pool), pool);
    EXPECT_EQ(pool->next_free, 1234u);
    EXPECT_EQ(pool_add(pool), 1234u);
    // Removing 1234 moved every later record down one position, so the re-added handle lands in
    // the last one.
    EXPECT_EQ(pool_position_of(1234, pool), POOL_CAPACITY);
    EXPECT_EQ(pool->next_free, POOL_CAPACITY + 1);
    check_invariants();

    /* Removing the last handle and inserting it at the front. */
    pool_remove_at(pool_position_of(4096, pool), pool);
    // Handle 4096 had moved to position 4095 in the previous step, which is why it was removed
    // through pool_position_of. It is now the only free handle.
    EXPECT_EQ(pool_insert_at(1, pool), 4096u);
    EXPECT_EQ(pool_handle_at(1, pool), 4096u);
    EXPECT_EQ(pool_handle_at(2, pool), 1u);
    check_invariants();
}

TEST_F(PoolTest, SwapTable)
{
    struct Case {
        uint32_t p1, p2;
        bool swapped;
    } cases[] = {
        {1, 3, true}, {3, 1, true}, {2, 2, true}, {1, 4, false},
        {0, 1, false}, {1, 4096, false}, {4096, 1, false}, {4097, 2, false},
    };
    for (const Case &c : cases) {
        ResourcePool *p = pool_create(4);
        for (int i = 0; i < 3; i++)
            pool_add(p);
        // Handles are read before the swap, for comparison afterwards. A position outside 1 to
        // 4096 is looked up as 1 instead; such rows expect no swap, so the value is not used.
        Handle h1 = pool_handle_at(c.p1 >= 1 && c.p1 <= 4096 ? c.p1 : 1, p);
        Handle h2 = pool_handle_at(c.p2 >= 1 && c.p2 <= 4096 ? c.p2 : 1, p);
        pool_swap_positions(c.p1, c.p2, p);
        if (c.swapped) {
            EXPECT_EQ(pool_handle_at(c.p1, p), h2);
            EXPECT_EQ(pool_handle_at(c.p2, p), h1);
            EXPECT_EQ(pool_position_of(h1, p), c.p2);
            EXPECT_EQ(pool_position_of(h2, p), c.p1);
        } else {
            // Three plain adds put handle q at position q, so any change to the order shows up
            // here.
            for (uint32_t q = 1; q <= 3; q++)
                EXPECT_EQ(pool_handle_at(q, p), q) << c.p1 << "," << c.p2;
        }
        pool_destroy(p);
    }
}

TEST_F(PoolTest, SwapOfFullPoolNeverTouchesPosition4096)
{
    for (uint32_t i = 0; i < POOL_CAPACITY; i++)
        pool_add(pool);
    // Position 4096 is refused even when it holds a record; 4095 is the highest position a swap
    // accepts, as the next swap shows.
    pool_swap_positions(4095, 4096, pool);
    EXPECT_EQ(pool_handle_at(4095, pool), 4095u);
    EXPECT_EQ(pool_handle_at(4096, pool), 4096u);
    pool_swap_positions(4095, 1, pool);
    EXPECT_EQ(pool_handle_at(1, pool), 4095u);
    check_invariants();
}

TEST_F(PoolTest, ReferenceCountsAndTheirLines)
{
    add(3);
    testing::internal::CaptureStdout();
    pool_retain(2, pool);
    pool_retain(2, pool);
    pool_retain(3, pool);
    pool_release(2, pool);
    pool_release(1, pool); /* count 0: silent */
    std::string out = testing::internal::GetCapturedStdout();
    // The number printed is the handle, not the count. Handle 2 goes 0, 1, 2, 1, while releasing
    // handle 1 at count 0 prints nothing and leaves it at 0.
    EXPECT_EQ(out, "Increase 2\nIncrease 2\nIncrease 3\nDecrease 2\n");
    EXPECT_EQ(pool->ref_count[0], 0u);
    EXPECT_EQ(pool->ref_count[1], 1u);
    EXPECT_EQ(pool->ref_count[2], 1u);

    // Nothing has been removed yet, so these positions equal the handles whose counts were just
    // checked.
    EXPECT_EQ(pool_can_remove_at(1, pool), 1);
    EXPECT_EQ(pool_can_remove_at(2, pool), 0);

    /* Still referenced: nothing changes. */
    EXPECT_EQ(pool_remove_unused_at(2, pool), 1);
    EXPECT_EQ(pool->used_count, 3u);
    EXPECT_NE(pool_get(2, pool), nullptr);

    testing::internal::CaptureStdout();
    // Dropping the last reference, from 1 to 0, is what makes the record removable.
    pool_release(2, pool);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Decrease 2\n");
    EXPECT_EQ(pool_can_remove_at(2, pool), 1);
    EXPECT_EQ(pool_remove_unused_at(2, pool), 0);
    check_invariants();
}

TEST_F(PoolTest, OutOfRangeRetainAndReleasePrintNothing)
{
    add(1);
    testing::internal::CaptureStdout();
    pool_retain(0, pool);
    pool_retain(4097, pool);
    pool_release(0, pool);
    pool_release(4097, pool);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(PoolTest, NewRecordStartsUnreferencedInAReusedSlot)
{
    add(2);
    testing::internal::CaptureStdout();
    pool_retain(1, pool);
    pool_retain(1, pool);
    // Ends the capture and drops the text, which keeps the retain lines out of the test output.
    testing::internal::GetCapturedStdout();
    // Unlike pool_remove_unused_at, this call ignores the reference count, so the slot is given up
    // with a count of 2.
    pool_remove_at(1, pool); /* removed although referenced */
    check_invariants();
    EXPECT_EQ(pool_add(pool), 1u);
    EXPECT_EQ(pool->ref_count[0], 0u);
    // Handle 1 came back behind handle 2, at position 2, so its position is looked up.
    pool_remove_at(pool_position_of(1, pool), pool);
    EXPECT_EQ(pool_insert_at(1, pool), 1u);
    EXPECT_EQ(pool->ref_count[0], 0u);
    EXPECT_EQ(pool_can_remove_at(1, pool), 1);
}

TEST(PoolDestroy, NullIsIgnored)
{
    pool_destroy(nullptr);
    // A null pool gives the same result as a full one: handle 0.
    EXPECT_EQ(pool_add(nullptr), 0u);
    EXPECT_EQ(pool_insert_at(1, nullptr), 0u);
}

/* A record that cannot be allocated is not added: no handle, nothing changed. */
TEST(PoolAdd, RecordAllocationFailureLeavesThePoolUnchanged)
{
    // Created before the cap is set, so only the add and the insert run under it.
    ResourcePool *pool = pool_create(0xfff00000u);
    ASSERT_NE(pool, nullptr);
    /* A 32-bit process cannot hold the record, capped or not. */
    if (!support_cap_address_space((uint64_t)2 << 30) && sizeof(void *) > 4) {
        pool_destroy(pool);
        GTEST_SKIP() << "the address space cannot be capped here: a 4 GB record fits";
    }
    // Results are stored and checked only after the limit is lifted, so the test framework does
    // not have to work under the cap.
    Handle added = pool_add(pool);
    Handle inserted = pool_insert_at(1, pool);
    support_restore_address_space();
    EXPECT_EQ(added, 0u);
    EXPECT_EQ(inserted, 0u);
    EXPECT_EQ(pool->used_count, 0u);
    // Handle 1 is still the next one to hand out: the failed attempts did not use it up.
    EXPECT_EQ(pool->next_free, 1u);
    EXPECT_EQ(pool->slot_handle[0], 0u);
    EXPECT_EQ(pool->records[0], nullptr);
    pool_destroy(pool);
}

TEST(PoolCreate, ZeroSizedRecordsStillGetAddresses)
{
    ResourcePool *pool = pool_create(0);
    ASSERT_NE(pool, nullptr);
    Handle h = pool_add(pool);
    EXPECT_EQ(h, 1u);
    // A null record marks an empty slot, so even a record of size 0 needs a non-null address.
    EXPECT_NE(pool_get(h, pool), nullptr);
    pool_destroy(pool);
}

} // namespace
