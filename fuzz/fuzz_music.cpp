/* The music module loader: the input is the module file, loaded by the
 * player's own loading code and then rendered for a few blocks through the
 * audio callback, with no device opened. */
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = fopen(path, "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0)
        abort();
    if (load_music(path)) {
        static uint8_t block[FUZZ_BLOCK_BYTES];
        for (int k = 0; k < FUZZ_BLOCKS; k++)
            music_callback(0, block, (int)sizeof block);
        ModPlug_Unload(music_module);
        music_module = NULL;
    }
    free(music_data);
    music_data = NULL;
    return 0;
}
