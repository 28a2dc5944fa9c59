#include "music.h"

#include <SDL.h>

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include "demo_clock.h"
#include "document.h"
#include "file_system.h"

std::atomic<uint32_t> audio_bytes_before(0);
std::atomic<uint32_t> audio_callback_ticks(0);
uint32_t audio_bytes_total = 0;
ModPlugFile *music_module = NULL;
uint8_t *music_data = NULL;

/* Odd while the audio thread is rewriting the pair, even once it is whole:
 * a reader that sees the same even value before and after reading the pair
 * has one callback's pair. */
static std::atomic<uint32_t> audio_clock_sequence(0);

/* Takes bytes from the budget, or says what would pass it. */
static int music_charge(uint64_t *spent, uint64_t bytes, const char *path, const char *what)
{
    if (document_budget_take(spent, bytes))
        return 1;
    uint64_t total = bytes <= UINT64_MAX - *spent ? *spent + bytes : UINT64_MAX;
    printf("The music file %s%s would take the documents and the music to %llu MB, past their "
           "memory budget of %llu MB.\n",
           path, what, document_megabytes(total), document_megabytes(DOCUMENT_MEMORY_BUDGET));
    return 0;
}

/* Reads the whole file at path into music_data, after the padding, once
 * its size is charged. Returns its size, or -1 after one line saying why. */
static int64_t music_read_file(const char *path, uint64_t *spent)
{
    FILE *file = fs_open(path, "rb");
    if (!file) {
        printf("Cannot open the music file %s: %s\n", path, strerror(errno));
        return -1;
    }
    int64_t size = -1;
    if (fseeko(file, 0, SEEK_END) == 0)
        size = (int64_t)ftello(file);
    /* The library takes the length as an int (a directory reads as the
     * largest offset there is). */
    if (size < 0 || size > INT_MAX - MUSIC_DATA_PADDING || fseeko(file, 0, SEEK_SET) != 0) {
        printf("Cannot read the music file %s.\n", path);
        fclose(file);
        return -1;
    }
    char what[64];
    snprintf(what, sizeof what, " (%lld bytes)", (long long)size);
    if (!music_charge(spent, (uint64_t)size + MUSIC_DATA_PADDING, path, what)) {
        fclose(file);
        return -1;
    }
    music_data = (uint8_t *)calloc((size_t)size + MUSIC_DATA_PADDING, 1);
    if (!music_data || fread(music_data, 1, (size_t)size, file) != (size_t)size) {
        printf("Cannot read the music file %s.\n", path);
        free(music_data);
        music_data = NULL;
        fclose(file);
        return -1;
    }
    fclose(file);
    return size;
}

/* What the library will take for the module in music_data, charged; 0
 * after one line when it cannot be told or does not fit. A packed module's
 * unpacked copy is charged before it is made; once the module is weighed,
 * the library's share takes the copy's place. */
static int music_charge_library(const char *path, uint32_t size, uint64_t *spent)
{
    uint32_t unpacked = 0;
    uint64_t unpacking = 0;
    if (music_packed_format(music_data, size, &unpacked) != MUSIC_PACKED_NONE) {
        unpacking = music_unpacked_charge(unpacked);
        if (!music_charge(spent, unpacking, path, " once unpacked"))
            return 0;
    }
    uint64_t bytes = 0;
    int format = MUSIC_FORMAT_NONE;
    switch (music_library_cost(music_data, size, MUSIC_DATA_PADDING, &bytes, &format)) {
    case MUSIC_MODULE_PLAYABLE:
        /* Our unpacked copy is gone when the library's is made; a module
         * refused here leaves it charged, the most it took. */
        *spent -= unpacking;
        if (music_charge(spent, bytes + MUSIC_LIBRARY_FIXED_BYTES, path, " once loaded"))
            return 1;
        *spent += unpacking;
        return 0;
    case MUSIC_MODULE_UNPACKED_NO_MEMORY:
        printf("Cannot unpack the music file %s: out of memory.\n", path);
        return 0;
    case MUSIC_MODULE_BROKEN_PACKED:
        printf("The music file %s is a broken packed module: its blocks lead past its end or "
               "write the same bytes again and again.\n", path);
        return 0;
    case MUSIC_MODULE_BROKEN:
        printf("The music file %s is a broken %s module: its offsets lead past its end.\n",
               path, music_format_name(format));
        return 0;
    case MUSIC_MODULE_UNBOUNDED:
        printf("The music file %s is a module in %s format, whose memory the player cannot "
               "bound before loading it.\n",
               path, music_format_name(format));
        return 0;
    case MUSIC_MODULE_SLOW:
        printf("The music file %s is a module in %s format that would take the library far "
               "too long to load.\n",
               path, music_format_name(format));
        return 0;
    default:
        printf("The music file %s is not a module that can be played.\n", path);
        return 0;
    }
}

int load_music(const char *path, uint64_t *memory_spent)
{
    int64_t size = music_read_file(path, memory_spent);
    if (size < 0)
        return 0;
    if (!music_charge_library(path, (uint32_t)size, memory_spent))
        return 0;
    music_module = ModPlug_Load(music_data, (int)size);
    if (!music_module) {
        printf("The music file %s is not a module that can be played.\n", path);
        return 0;
    }
    ModPlug_SetMasterVolume(music_module, 512);

    ModPlug_Settings settings;
    ModPlug_GetSettings(&settings);
    settings.mFlags |= MODPLUG_ENABLE_OVERSAMPLING | MODPLUG_ENABLE_REVERB;
    settings.mResamplingMode = MODPLUG_RESAMPLE_FIR;
    settings.mReverbDepth = 20;
    ModPlug_SetSettings(&settings);
    return 1;
}

int start_music(const char *path, uint64_t *memory_spent)
{
    if (!load_music(path, memory_spent))
        return 0;

    /* No obtained spec: SDL then converts whatever the hardware takes, so
     * the callback always renders, and the clock always counts, 44100 Hz
     * 16-bit stereo. */
    SDL_AudioSpec wanted;
    memset(&wanted, 0, sizeof wanted);
    wanted.freq = 44100;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = 8192;
    wanted.callback = music_callback;
    wanted.userdata = NULL;

    /* No callback runs before the device opens, so the counters are ours. */
    audio_bytes_total = 0;
    audio_bytes_before.store(0, std::memory_order_relaxed);
    audio_callback_ticks.store(0, std::memory_order_relaxed);

    if (SDL_OpenAudio(&wanted, NULL) < 0) {
        /* Some drivers fail without saying why. */
        const char *reason = SDL_GetError();
        fprintf(stderr, "Couldn't open audio: %s\n", reason && *reason ? reason : "no usable audio device");
        return 0;
    }
    SDL_PauseAudio(0);
    start_music_clock();
    return 1;
}

void music_callback(void *userdata, uint8_t *stream, int len)
{
    (void)userdata;
    if (len <= 0)
        return;

    /* Publish the pair first, so its stamp is the block's request time. */
    uint32_t sequence = audio_clock_sequence.load(std::memory_order_relaxed);
    audio_clock_sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    audio_bytes_before.store(audio_bytes_total, std::memory_order_relaxed);
    audio_bytes_total += (uint32_t)len;
    audio_callback_ticks.store(SDL_GetTicks(), std::memory_order_relaxed);
    audio_clock_sequence.store(sequence + 2, std::memory_order_release);

    /* Past the module's end nothing is rendered; the rest of the block is
     * silence and the counters keep going, so the clock keeps running. */
    int rendered = music_module ? ModPlug_Read(music_module, stream, len) : 0;
    if (rendered < 0)
        rendered = 0;
    if (rendered < len)
        memset(stream + rendered, 0, (size_t)(len - rendered));
}

void music_read_clock_pair(uint32_t *bytes_before, uint32_t *stamp)
{
    uint32_t before, after;
    do {
        before = audio_clock_sequence.load(std::memory_order_acquire);
        *bytes_before = audio_bytes_before.load(std::memory_order_relaxed);
        *stamp = audio_callback_ticks.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        after = audio_clock_sequence.load(std::memory_order_relaxed);
    } while ((before & 1) != 0 || before != after);
}
