/* The music module loader: the input is the module file, loaded by the
 * player's own loading code and then rendered for a few blocks through the
 * audio callback, with no device opened. The heap it takes at its highest
 * is weighed against its charge, and the time against a bound. */
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include "fuzz_support.h"
#include "music.h"

/* About three seconds of 44.1 kHz 16-bit stereo. */
#define FUZZ_BLOCKS 16
#define FUZZ_BLOCK_BYTES 32768

static char path[64];

static void remove_module(void)
{
    unlink(path);
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    snprintf(path, sizeof path, "%s/varnolt-fuzz-XXXXXX", base);
    int fd = mkstemp(path);
    if (fd < 0)
        abort();
    close(fd);
    atexit(remove_module);
    return 0;
}

/* What the documents leave of their budget: enough for any real module,
 * little enough that a module the charge lets through stays quick. */
#define FUZZ_MUSIC_LEFT (64ull << 20)
/* The same for a packed module: unpacking runs some 50 times slower under
 * the fuzzer's comparison hooks, so more would pass the time bound with
 * modules the player unpacks in a fraction of a second. */
#define FUZZ_PACKED_LEFT (4ull << 20)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = fopen(path, "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0)
        abort();
    /* What the module and the library take, playing included, never
     * passes what it was charged. */
    uint32_t unpacked = 0;
    int packed = size <= UINT32_MAX &&
                 music_packed_format(data, (uint32_t)size, &unpacked) != MUSIC_PACKED_NONE;
    uint64_t spent = DOCUMENT_MEMORY_BUDGET - (packed ? FUZZ_PACKED_LEFT : FUZZ_MUSIC_LEFT);
    uint64_t spent_before = spent;
    double began = fuzz_seconds();
    support_peak_begin();
    if (load_music(path, &spent)) {
        static uint8_t block[FUZZ_BLOCK_BYTES];
        for (int k = 0; k < FUZZ_BLOCKS; k++)
            music_callback(0, block, (int)sizeof block);
        fuzz_check_peak(support_peak_bytes(), spent - spent_before, "the module");
        ModPlug_Unload(music_module);
        music_module = NULL;
    } else {
        fuzz_check_peak(support_peak_bytes(), spent - spent_before + MUSIC_LIBRARY_FIXED_BYTES,
                        "a module refused");
    }
    free(music_data);
    music_data = NULL;
    fuzz_check_time(began, "loading and playing the module");
    return 0;
}
