/* The pack table walked whole, as list and extraction walk it: reading
 * every entry of a table of n rows must grow with n, not n squared. And
 * lookups by name over a million rows: the table read and keyed once, then
 * each lookup as cheap as its name; one lookup without keys, as the pack
 * tools make it, reading and scanning the table once. */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>

#include "pack.h"
#include "support.h"

namespace {

/* A pack of n one-byte entries named e0, e1, ... */
std::string many_rows_pack(int64_t n)
{
    static std::string dir = support_temp_dir("bench_pack");
    std::string path = dir + "/rows" + std::to_string(n) + ".dpk";
    uint32_t data_at = PACK_HEADER_SIZE + PACK_ROW_SIZE * (uint32_t)n + PACK_NAME_SIZE;
    std::string b("DP\x01", 3), data;
    for (int64_t i = 0; i < n; i++) {
        std::string name = "e" + std::to_string(i);
        name.resize(PACK_NAME_SIZE, '\0');
        b += name + support_be32(data_at + (uint32_t)i) + support_be32(data_at + (uint32_t)i);
        data += 'x';
    }
    b += std::string(PACK_NAME_SIZE, '\0') + data;
    support_write_file(path, b.data(), b.size());
    return path;
}

void BM_pack_table_every_entry(benchmark::State &state)
{
    std::string path = many_rows_pack(state.range(0));
    FILE *pack = fopen(path.c_str(), "rb");
    for (auto _ : state) {
        PackTable table;
        pack_table_read(pack, &table);
        for (uint32_t i = 0; i < table.count; i++) {
            int32_t size;
            free(pack_table_entry(pack, &table, i, &size));
        }
        pack_table_free(&table);
    }
    fclose(pack);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_pack_table_every_entry)->Arg(500)->Arg(5000)->Arg(50000)->Complexity();

/* The table of a million rows read and keyed, as the player does once. */
void BM_pack_index_read_keyed(benchmark::State &state)
{
    std::string path = many_rows_pack(state.range(0));
    FILE *pack = fopen(path.c_str(), "rb");
    uint32_t bases[2];
    pack_index_random_bases(bases);
    for (auto _ : state) {
        PackIndex index;
        uint64_t needed;
        if (pack_index_read(pack, UINT64_MAX, bases, &index, &needed) != PACK_INDEX_READ)
            state.SkipWithError("table not read");
        benchmark::DoNotOptimize(index.row_count);
        pack_index_free(&index);
    }
    fclose(pack);
}
BENCHMARK(BM_pack_index_read_keyed)->Arg(1000000)->Unit(benchmark::kMillisecond);

/* One keyed lookup of the last row's name, its entry not read. */
void BM_pack_index_lookup(benchmark::State &state)
{
    int64_t n = state.range(0);
    std::string path = many_rows_pack(n);
    FILE *pack = fopen(path.c_str(), "rb");
    uint32_t bases[2];
    pack_index_random_bases(bases);
    PackIndex index;
    uint64_t needed;
    pack_index_read(pack, UINT64_MAX, bases, &index, &needed);
    std::string name = "e" + std::to_string(n - 1);
    for (auto _ : state) {
        int result;
        benchmark::DoNotOptimize(pack_index_find(&index, name.c_str(), &result));
    }
    pack_index_free(&index);
    fclose(pack);
}
BENCHMARK(BM_pack_index_lookup)->Arg(1000000);

/* pack_find_object of the last row: the table read and scanned, no keys. */
void BM_pack_lookup_once(benchmark::State &state)
{
    int64_t n = state.range(0);
    std::string path = many_rows_pack(n);
    FILE *pack = fopen(path.c_str(), "rb");
    std::string name = "e" + std::to_string(n - 1);
    for (auto _ : state) {
        int32_t size;
        int result;
        const char *why;
        free(pack_find_object(pack, name.c_str(), &size, &result, &why));
    }
    fclose(pack);
}
BENCHMARK(BM_pack_lookup_once)->Arg(1000000)->Unit(benchmark::kMillisecond);

/* A name of 40,001 bytes of 'A' over 2,000 rows of 'A': keyed, and the
 * same lookup scanning the table. */
void BM_pack_long_name_lookup(benchmark::State &state)
{
    static std::string dir = support_temp_dir("bench_pack_long");
    std::string path = dir + "/a.dpk";
    std::string b = std::string("DP\x01", 3) + std::string(PACK_ROW_SIZE * 2000, 'A') +
                    std::string(PACK_NAME_SIZE, '\0');
    support_write_file(path, b.data(), b.size());
    FILE *pack = fopen(path.c_str(), "rb");
    uint32_t bases[2];
    pack_index_random_bases(bases);
    PackIndex index;
    uint64_t needed;
    pack_index_read(pack, UINT64_MAX, state.range(0) ? bases : NULL, &index, &needed);
    std::string name(40001, 'A');
    for (auto _ : state) {
        int result;
        benchmark::DoNotOptimize(pack_index_find(&index, name.c_str(), &result));
    }
    pack_index_free(&index);
    fclose(pack);
}
BENCHMARK(BM_pack_long_name_lookup)->ArgName("keyed")->Arg(0)->Arg(1);

} // namespace
