/* The pack table walked whole, as list and extraction walk it: reading
 * every entry of a table of n rows must grow with n, not n squared. */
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

} // namespace
