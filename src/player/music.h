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
    MUSIC_MODULE_XM,
    MUSIC_MODULE_OTHER,  /* no XM: another loader, or none, would take it */
    MUSIC_MODULE_PACKED, /* MMCMP or PowerPacker, unpacked by the library */
    MUSIC_MODULE_BROKEN, /* the XM loader would read outside the file */
    MUSIC_MODULE_TOO_MANY_SAMPLES /* more than the library's 239 */
};

/* Reads length bytes of module (with padding zero bytes after them) as the
 * library's XM loader does and puts in *bytes the most heap the library
 * then takes for it: the patterns, instruments and samples at the sizes
 * their headers state, the comment, names and plugin data, each with what
 * the heap adds to a block. */
int music_module_cost(const uint8_t *data, uint32_t length, uint32_t padding, uint64_t *bytes);

/* Reads the module file at path (relative to the working directory) into
 * music_data and loads it into music_module with the player's mixing
 * settings, opening no device. The file and what the library takes for it
 * are charged to *memory_spent (the documents' share of their memory
 * budget, which the music shares) before either is allocated. Returns 1,
 * or 0 after one line saying why. */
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
