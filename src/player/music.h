/* Music playback: the module file, the audio device and the callback that
 * feeds it. The callback publishes where the audio stands for the demo
 * clock. */
#ifndef VARNOLT_MUSIC_H
#define VARNOLT_MUSIC_H

#include <stdint.h>

#include <atomic>

#include <libmodplug/modplug.h>

/* Bytes handed to the device before the latest block, and SDL_GetTicks at
 * the latest callback (0: no callback yet). Written by the audio thread
 * only; read them as a pair with music_read_clock_pair. */
extern std::atomic<uint32_t> audio_bytes_before;
extern std::atomic<uint32_t> audio_callback_ticks;
/* Bytes handed to the device so far; the audio thread's own running count. */
extern uint32_t audio_bytes_total;

/* The loaded module and the whole module file it was loaded from; both live
 * until the process ends. */
extern ModPlugFile *music_module;
extern uint8_t *music_data;

/* Zero bytes after the module in music_data: the library's pattern and
 * header readers look a few bytes, its MIDI set-up up to 4,896 bytes, past
 * where the file may end. */
#define MUSIC_DATA_PADDING 4896

/* What the library keeps for any module besides what its headers ask for:
 * its player record of some 75 KB, rounded up. */
#define MUSIC_LIBRARY_FIXED_BYTES (256u << 10)

/* Kinds of module file, as the library's loaders would take them. */
enum {
    MUSIC_MODULE_PLAYABLE, /* a loader takes it, at a cost the walk tells */
    MUSIC_MODULE_OTHER,    /* no loader takes it */
    MUSIC_MODULE_BROKEN,   /* the loader that takes it would read outside the file */
    MUSIC_MODULE_UNBOUNDED, /* what its loader takes cannot be bounded beforehand */
    MUSIC_MODULE_SLOW,      /* its loader would work on far longer than any module needs */
    MUSIC_MODULE_BROKEN_PACKED,    /* its unpacking would go outside it or on and on */
    MUSIC_MODULE_UNPACKED_NO_MEMORY
};

/* The module formats, one per loader of the library's. */
enum {
    MUSIC_FORMAT_NONE,
    MUSIC_FORMAT_XM,
    MUSIC_FORMAT_S3M,
    MUSIC_FORMAT_IT,
    MUSIC_FORMAT_WAV,
    MUSIC_FORMAT_ABC,
    MUSIC_FORMAT_MID,
    MUSIC_FORMAT_PAT,
    MUSIC_FORMAT_STM,
    MUSIC_FORMAT_MED,
    MUSIC_FORMAT_MTM,
    MUSIC_FORMAT_MDL,
    MUSIC_FORMAT_DBM,
    MUSIC_FORMAT_669,
    MUSIC_FORMAT_FAR,
    MUSIC_FORMAT_AMS,
    MUSIC_FORMAT_OKT,
    MUSIC_FORMAT_PTM,
    MUSIC_FORMAT_ULT,
    MUSIC_FORMAT_DMF,
    MUSIC_FORMAT_DSM,
    MUSIC_FORMAT_UMX,
    MUSIC_FORMAT_AMF,
    MUSIC_FORMAT_PSM,
    MUSIC_FORMAT_MT2,
    MUSIC_FORMAT_MOD,
    MUSIC_FORMAT_COUNT
};

/* The format's name as users know it ("XM", "S3M", ...). */
const char *music_format_name(int format);

/* The packers the library undoes before it reads a module. */
enum { MUSIC_PACKED_NONE, MUSIC_PACKED_PP20, MUSIC_PACKED_MMCMP };

/* What music_unpack made of a module. */
enum {
    MUSIC_UNPACK_DONE,
    MUSIC_UNPACK_NOT_PACKED, /* the library reads the bytes as they are */
    MUSIC_UNPACK_BROKEN      /* outside its buffers, or for unbounded time */
};

/* The zeroed block the library unpacks a module of n bytes into. */
#define MUSIC_UNPACKED_BLOCK(n) ((((uint64_t)(n)) + 31) & ~(uint64_t)15)

/* The packer, if any, whose header tests length bytes of module pass in
 * the library (libmodplug 0.8.9), and in *unpacked_length the size it
 * unpacks them to. */
int music_packed_format(const uint8_t *data, uint32_t length, uint32_t *unpacked_length);

/* Unpacks length bytes of module (padding zero bytes after them) into out,
 * MUSIC_UNPACKED_BLOCK(unpacked_length) zero bytes, exactly as the library
 * does. Returns a MUSIC_UNPACK_ result: broken where the library would
 * read outside its input or the work would pass a bound no packer needs. */
int music_unpack(const uint8_t *data, uint32_t length, uint32_t padding, uint8_t *out);

/* Reads length bytes of module (with padding zero bytes after them) as the
 * library's loaders do, in its order, and puts in *bytes the most heap the
 * library then takes for it: the patterns, instruments and samples at the
 * sizes their headers state, the comment, names and plugin data, each with
 * what the heap adds to a block; in *format the loader that takes it. */
int music_module_cost(const uint8_t *data, uint32_t length, uint32_t padding, uint64_t *bytes,
                      int *format);

/* What an unpacked copy of a module of unpacked_length bytes takes on the
 * heap: the block the library unpacks into, and ours, are of this size. */
uint64_t music_unpacked_charge(uint32_t unpacked_length);

/* The same as music_module_cost for a module packed or not. Only predicts:
 * it charges nothing. A packed module (music_packed_format) is unpacked
 * as the library will unpack it into a block of our own, which the caller
 * must have charged (music_unpacked_charge) and gives back once the
 * library's share takes its place; *bytes then counts the library's own
 * unpacked copy too, which it holds while it reads the module. */
int music_library_cost(const uint8_t *data, uint32_t length, uint32_t padding, uint64_t *bytes,
                       int *format);

/* Reads the module file at path (relative to the working directory) into
 * music_data and loads it into music_module with the player's mixing
 * settings, opening no device. The file and what the library takes for it
 * are charged to *memory_spent (the documents' share of their memory
 * budget, which the music shares) before either is allocated; a packed
 * module is unpacked to be weighed (music_library_cost), its copy charged
 * first, and then given to the library packed, which unpacks it itself.
 * Returns 1, or 0 after one line saying why. */
int load_music(const char *path, uint64_t *memory_spent);

/* Loads the module at path (relative to the working directory), charging
 * it as load_music does, opens the audio device and starts playing it
 * with the clock in music mode. Returns 1 when playing; 0 after one line
 * saying why ("Couldn't open audio: ..." on standard error when the device
 * cannot be opened). */
int start_music(const char *path, uint64_t *memory_spent);

/* SDL's audio callback: renders len bytes of the module into stream.
 * userdata is not read. */
void music_callback(void *userdata, uint8_t *stream, int len);

/* The byte count before the latest block and that callback's tick stamp,
 * both written by the same callback. Never blocks the audio thread. */
void music_read_clock_pair(uint32_t *bytes_before, uint32_t *stamp);

#endif
