/* Resource pools: fixed tables of up to 4096 records named by handle, with an
 * order list (1-based positions) and a reference count per record. Handle h
 * always lives in slot h - 1; the lowest free handle is handed out next. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine.h"

ResourcePool *pool_create(uint32_t record_size)
{
    ResourcePool *pool = (ResourcePool *)malloc(sizeof(ResourcePool));
    if (!pool)
        return 0;
    memset(pool, 0, sizeof(ResourcePool));
    pool->record_size = record_size;
    pool->next_free = 1;
    pool->used_count = 0;
    return pool;
}

/* Allocates the record of handle h (content left as malloc gives it) and marks
 * the slot used. Returns 0 when the block cannot be had, leaving the pool as
 * it was. */
static int pool_fill_slot(Handle h, ResourcePool *pool)
{
    /* malloc(0) may legally return null; ask for at least one byte so a
     * zero-sized record still gets a distinct address. */
    void *record = malloc(pool->record_size ? pool->record_size : 1);
    if (!record)
        return 0;
    pool->records[h - 1] = record;
    pool->ref_count[h - 1] = 0;
    pool->slot_handle[h - 1] = h;
    return 1;
}

/* After handle h was taken, finds the next lowest free handle. h was the
 * lowest free one, so searching upwards from it is enough. */
static void pool_find_next_free(Handle h, ResourcePool *pool)
{
    if (pool->used_count >= POOL_CAPACITY) {
        pool->next_free = POOL_CAPACITY + 1;
        return;
    }
    uint32_t k = h + 1;
    while (k <= POOL_CAPACITY && pool->slot_handle[k - 1] != 0)
        k++;
    pool->next_free = k;
}

Handle pool_add(ResourcePool *pool)
{
    if (!pool || pool->used_count >= POOL_CAPACITY)
        return 0;
    Handle h = pool->next_free;
    if (!pool_fill_slot(h, pool))
        return 0;
    pool->order[pool->used_count] = h;
    pool->position[h - 1] = pool->used_count + 1;
    pool->used_count++;
    pool_find_next_free(h, pool);
    return h;
}

Handle pool_insert_at(uint32_t position, ResourcePool *pool)
{
    if (!pool || pool->used_count >= POOL_CAPACITY)
        return 0;
    if (position == 0)
        position = 1;
    if (position > pool->used_count)
        return pool_add(pool);

    Handle h = pool->next_free;
    if (!pool_fill_slot(h, pool))
        return 0;
    pool->position[h - 1] = position;
    for (uint32_t p = pool->used_count; p >= position; p--) {
        Handle moved = pool->order[p - 1];
        pool->order[p] = moved;
        pool->position[moved - 1]++;
    }
    pool->order[position - 1] = h;
    pool->used_count++;
    pool_find_next_free(h, pool);
    return h;
}

void *pool_get(Handle handle, const ResourcePool *pool)
{
    if (handle - 1u >= POOL_CAPACITY)
        return 0;
    return pool->records[handle - 1];
}

void *pool_get_at(uint32_t position, const ResourcePool *pool)
{
    if (position - 1u >= POOL_CAPACITY)
        return 0;
    Handle h = pool->order[position - 1];
    if (h == 0)
        return 0;
    return pool->records[h - 1];
}

/* Out-of-range arguments to the unchecked lookups answer "none" (0) instead
 * of reading outside the tables. */
Handle pool_handle_at(uint32_t position, const ResourcePool *pool)
{
    if (position - 1u >= POOL_CAPACITY)
        return 0;
    return pool->order[position - 1];
}

uint32_t pool_position_of(Handle handle, const ResourcePool *pool)
{
    if (handle - 1u >= POOL_CAPACITY)
        return 0;
    return pool->position[handle - 1];
}

void pool_swap_positions(uint32_t position1, uint32_t position2, ResourcePool *pool)
{
    /* Position 4096 is never swapped. */
    if (position1 - 1u >= POOL_CAPACITY - 1 || position2 - 1u >= POOL_CAPACITY - 1)
        return;
    Handle h1 = pool->order[position1 - 1];
    Handle h2 = pool->order[position2 - 1];
    if (h1 == 0 || h2 == 0)
        return;
    pool->order[position1 - 1] = h2;
    pool->order[position2 - 1] = h1;
    uint32_t p = pool->position[h1 - 1];
    pool->position[h1 - 1] = pool->position[h2 - 1];
    pool->position[h2 - 1] = p;
}

int pool_can_remove_at(uint32_t position, const ResourcePool *pool)
{
    Handle h = pool_handle_at(position, pool);
    if (h == 0)
        return 0;
    return pool->records[h - 1] != 0 && pool->ref_count[h - 1] == 0;
}

/* Handles outside 1..4096 are ignored: there is no count to change. */
void pool_retain(Handle handle, ResourcePool *pool)
{
    if (handle - 1u >= POOL_CAPACITY)
        return;
    printf("Increase %u\n", handle);
    pool->ref_count[handle - 1]++;
}

void pool_release(Handle handle, ResourcePool *pool)
{
    if (handle - 1u >= POOL_CAPACITY)
        return;
    if (pool->ref_count[handle - 1] == 0)
        return;
    printf("Decrease %u\n", handle);
    pool->ref_count[handle - 1]--;
}

/* 0 removed, 1 still referenced (when the count is checked), 2 bad position. */
static int pool_remove(uint32_t position, int check_count, ResourcePool *pool)
{
    if (position - 1u >= POOL_CAPACITY)
        return 2;
    Handle h = pool->order[position - 1];
    if (h == 0 || pool->records[h - 1] == 0)
        return 2;
    if (check_count && pool->ref_count[h - 1] != 0)
        return 1;

    free(pool->records[h - 1]);
    pool->records[h - 1] = 0;
    pool->slot_handle[h - 1] = 0;
    pool->position[h - 1] = 0;
    if (h < pool->next_free)
        pool->next_free = h;

    for (uint32_t p = position; p < pool->used_count; p++) {
        Handle moved = pool->order[p];
        pool->order[p - 1] = moved;
        pool->position[moved - 1]--;
    }
    pool->order[pool->used_count - 1] = 0;
    pool->used_count--;
    return 0;
}

int pool_remove_unused_at(uint32_t position, ResourcePool *pool)
{
    return pool_remove(position, 1, pool);
}

void pool_remove_at(uint32_t position, ResourcePool *pool)
{
    pool_remove(position, 0, pool);
}

void pool_destroy(ResourcePool *pool)
{
    if (!pool)
        return;
    for (uint32_t p = pool->used_count; p >= 1; p--) {
        Handle h = pool->order[p - 1];
        if (h != 0 && pool->records[h - 1])
            free(pool->records[h - 1]);
    }
    free(pool);
}
