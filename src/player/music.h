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

/* Reads the module file at path (relative to the working directory) into
 * music_data and loads it into music_module with the player's mixing
 * settings, opening no device. Returns 1, or 0 after one line saying why. */
int load_music(const char *path);

/* Loads the module at path (relative to the working directory), opens the
 * audio device and starts playing it with the clock in music mode. Returns
 * 1 when playing; 0 after one line saying why ("Couldn't open audio: ..."
 * on standard error when the device cannot be opened). */
int start_music(const char *path);

/* SDL's audio callback: renders len bytes of the module into stream.
 * userdata is not read. */
void music_callback(void *userdata, uint8_t *stream, int len);

/* The byte count before the latest block and that callback's tick stamp,
 * both written by the same callback. Never blocks the audio thread. */
void music_read_clock_pair(uint32_t *bytes_before, uint32_t *stamp);

#endif
