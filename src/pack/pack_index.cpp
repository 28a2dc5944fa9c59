/* The object table read into memory once, keyed for lookups whose cost
 * follows the name looked up rather than the table's layout. */
#include "pack.h"

#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>

#define HASH_MODULUS 0x7fffffffu /* 2^31 - 1, a prime */
#define READ_CHUNK 16384

/* x mod 2^31 - 1, for x below 2^63. */
static uint32_t reduce(uint64_t x)
{
    x = (x & HASH_MODULUS) + (x >> 31);
    x = (x & HASH_MODULUS) + (x >> 31);
    return (uint32_t)(x >= HASH_MODULUS ? x - HASH_MODULUS : x);
}

static uint64_t mix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

void pack_index_random_bases(uint32_t bases[2])
{
    /* The clocks and where the system placed this call's stack and data:
     * enough that a pack cannot be made for the bases of a run ahead of it. */
    static uint64_t calls;
    uint64_t seed = mix((uint64_t)time(NULL) ^ mix((uint64_t)clock()) ^
                        mix((uint64_t)(uintptr_t)&seed) ^ mix((uint64_t)(uintptr_t)bases) ^
                        mix(++calls));
    for (int k = 0; k < 2; k++) {
        seed = mix(seed);
        bases[k] = 256 + (uint32_t)(seed % (HASH_MODULUS - 512));
    }
}

/* Slots for the keys of a table of that many rows: a power of two, at
 * least twice as many, so probes stay short. */
static uint64_t slot_count(uint64_t rows)
{
    uint64_t count = 16;
    while (count < 2 * rows)
        count *= 2;
    return count;
}

/* What a table of length bytes takes with its slots, at most. */
static uint64_t index_cost(uint64_t length, int keyed)
{
    return length + (keyed ? slot_count(length / PACK_ROW_SIZE + 1) * sizeof(PackIndexSlot) : 0);
}

/* How many bytes from offset 3 the table takes: through the terminator's
 * name field, or all the file has when it ends first. Read in chunks and
 * kept nowhere, so a table past max_bytes is refused having cost no more
 * than reading that much. */
static int table_length(FILE *pack, uint64_t max_bytes, int keyed, uint64_t *length,
                        uint64_t *needed)
{
    uint8_t chunk[READ_CHUNK];
    uint64_t seen = 0, want = UINT64_MAX, row = 0;
    if (fseeko(pack, PACK_HEADER_SIZE, SEEK_SET) != 0) {
        *length = 0;
        return PACK_INDEX_READ;
    }
    while (seen < want) {
        size_t got = fread(chunk, 1, sizeof chunk, pack);
        if (got == 0)
            break;
        for (; row < seen + got && want == UINT64_MAX; row += PACK_ROW_SIZE)
            if (chunk[row - seen] == 0)
                want = row + PACK_NAME_SIZE;
        seen += got;
        uint64_t held = seen < want ? seen : want;
        if (held >= UINT32_MAX || index_cost(held, keyed) > max_bytes) {
            *needed = index_cost(held, keyed);
            return PACK_INDEX_TOO_LARGE;
        }
    }
    *length = seen < want ? seen : want;
    return PACK_INDEX_READ;
}

static void hash_step(uint32_t hash[2], const uint32_t bases[2], uint8_t byte)
{
    hash[0] = reduce(byte + (uint64_t)bases[0] * hash[0]);
    hash[1] = reduce(byte + (uint64_t)bases[1] * hash[1]);
}

static uint32_t slot_of(uint32_t length, const uint32_t hash[2], uint32_t mask)
{
    return (hash[0] * 0x9e3779b1u ^ hash[1] ^ length * 0x85ebca6bu) & mask;
}

/* Keys every row whose run ends at a zero the table holds. Rows go in from
 * the last, so the first row of each key is the one left in its slot. */
static void key_rows(PackIndex *index)
{
    uint32_t hash[2] = {0, 0};
    uint32_t length = 0;
    int terminated = 0;
    uint64_t row_start = (uint64_t)index->row_count * PACK_ROW_SIZE;
    for (uint64_t i = index->byte_count; i-- > 0;) {
        uint8_t b = index->bytes[i];
        if (b == 0) {
            hash[0] = hash[1] = 0;
            length = 0;
            terminated = 1;
        } else {
            /* The hash of bytes i .. i+length-1 weighs byte i + k by base^k. */
            hash_step(hash, index->bases, b);
            length++;
        }
        if (i + PACK_ROW_SIZE != row_start)
            continue;
        row_start = i;
        if (!terminated)
            continue;
        uint32_t row = (uint32_t)(i / PACK_ROW_SIZE);
        for (uint32_t s = slot_of(length, hash, index->slot_mask);; s = (s + 1) & index->slot_mask) {
            PackIndexSlot *slot = &index->slots[s];
            if (slot->length == 0 ||
                (slot->length == length && slot->hash[0] == hash[0] && slot->hash[1] == hash[1])) {
                slot->length = length;
                slot->row = row;
                slot->hash[0] = hash[0];
                slot->hash[1] = hash[1];
                break;
            }
        }
    }
}

int pack_index_read(FILE *pack, uint64_t max_bytes, const uint32_t *bases, PackIndex *index,
                    uint64_t *needed)
{
    memset(index, 0, sizeof *index);
    index->file = pack;
    uint64_t length = 0;
    int status = table_length(pack, max_bytes, bases != NULL, &length, needed);
    if (status != PACK_INDEX_READ)
        return status;
    index->bytes = length <= SIZE_MAX ? (uint8_t *)malloc(length ? (size_t)length : 1) : NULL;
    if (!index->bytes) {
        *needed = length;
        return PACK_INDEX_NO_MEMORY;
    }
    /* A file that shrank since it was measured is read as cut where it ends. */
    if (fseeko(pack, PACK_HEADER_SIZE, SEEK_SET) == 0)
        index->byte_count = (uint32_t)fread(index->bytes, 1, (size_t)length, pack);
    uint32_t row = 0;
    for (;; row++) {
        uint64_t at = (uint64_t)row * PACK_ROW_SIZE;
        if (at + PACK_NAME_SIZE > index->byte_count)
            break;
        if (index->bytes[at] == 0) {
            index->complete = 1;
            break;
        }
    }
    index->row_count = row;
    index->memory = length;
    if (!bases)
        return PACK_INDEX_READ;

    uint64_t slots = slot_count(row);
    index->slots = slots * sizeof(PackIndexSlot) <= SIZE_MAX
                       ? (PackIndexSlot *)calloc((size_t)slots, sizeof(PackIndexSlot))
                       : NULL;
    if (!index->slots) {
        *needed = length + slots * sizeof(PackIndexSlot);
        pack_index_free(index);
        return PACK_INDEX_NO_MEMORY;
    }
    index->slot_mask = (uint32_t)(slots - 1);
    index->bases[0] = bases[0];
    index->bases[1] = bases[1];
    index->memory += slots * sizeof(PackIndexSlot);
    key_rows(index);
    return PACK_INDEX_READ;
}

void pack_index_free(PackIndex *index)
{
    free(index->bytes);
    free(index->slots);
    index->bytes = NULL;
    index->slots = NULL;
    index->byte_count = 0;
    index->row_count = 0;
}

/* The first row whose run is name, from the held bytes alone: for each zero
 * the only row that can end there with n bytes starts n bytes before it, and
 * the runs so tried never overlap, so one pass settles the lookup. */
static int64_t scan_rows(const PackIndex *index, const char *name, size_t n)
{
    const uint8_t *b = index->bytes;
    uint64_t rows_end = (uint64_t)index->row_count * PACK_ROW_SIZE;
    uint64_t at = 0;
    int64_t previous_zero = -1;
    while (at < index->byte_count) {
        const uint8_t *zero = (const uint8_t *)memchr(b + at, 0, index->byte_count - at);
        if (!zero)
            break;
        uint64_t z = (uint64_t)(zero - b);
        if (z >= n) {
            uint64_t start = z - n;
            if (start >= rows_end)
                break;
            if ((int64_t)start > previous_zero && start % PACK_ROW_SIZE == 0 &&
                memcmp(b + start, name, n) == 0)
                return (int64_t)(start / PACK_ROW_SIZE);
        }
        previous_zero = (int64_t)z;
        at = z + 1;
    }
    return -1;
}

static int64_t find_row(const PackIndex *index, const char *name, size_t n)
{
    /* A run the table holds is shorter than the table. */
    if (n >= index->byte_count)
        return -1;
    if (!index->slots)
        return scan_rows(index, name, n);
    uint32_t hash[2] = {0, 0};
    for (size_t i = n; i-- > 0;)
        hash_step(hash, index->bases, (uint8_t)name[i]);
    uint32_t length = (uint32_t)n;
    for (uint32_t s = slot_of(length, hash, index->slot_mask);; s = (s + 1) & index->slot_mask) {
        const PackIndexSlot *slot = &index->slots[s];
        if (slot->length == 0)
            return -1;
        if (slot->length == length && slot->hash[0] == hash[0] && slot->hash[1] == hash[1]) {
            const uint8_t *run = index->bytes + (uint64_t)slot->row * PACK_ROW_SIZE;
            if (memcmp(run, name, n) == 0)
                return slot->row;
            /* Another run with the same key: a later row may still be name. */
            return scan_rows(index, name, n);
        }
    }
}

int64_t pack_index_find(const PackIndex *index, const char *name, int *result)
{
    size_t n = strlen(name);
    /* An empty name stands for the first entry, whatever it is called. */
    int64_t row = n == 0 ? (index->row_count > 0 ? 0 : -1) : find_row(index, name, n);
    if (row >= 0)
        *result = PACK_ENTRY_READ;
    else
        *result = index->complete ? PACK_ENTRY_ABSENT : PACK_ENTRY_BROKEN;
    return row;
}
