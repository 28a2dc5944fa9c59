/* The music charge against what libmodplug really takes: a module is
 * weighed and loaded as the player does, from a copy followed by
 * MUSIC_DATA_PADDING zeros, and the library's heap measured around the
 * load and a few blocks played. */
#ifndef VARNOLT_MUSIC_CHARGE_H
#define VARNOLT_MUSIC_CHARGE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

/* music_module_cost or music_library_cost. */
typedef int (*MusicCostFunction)(const uint8_t *data, uint32_t length, uint32_t padding,
                                 uint64_t *bytes, int *format);

/* What cost makes of module with the player's padding: its MUSIC_MODULE_
 * kind, the bytes in *bytes and the format in *format. */
int music_charge_of(MusicCostFunction cost, const std::string &module, uint64_t *bytes,
                    int *format);

/* What the library took for a module. held and playing are -1 where the C
 * library cannot tell what its heap holds, peak where the rise cannot be
 * measured (support_peak_bytes). */
typedef struct MusicLoad {
    int type;        /* ModPlug_GetModuleType; -1: the library refused it */
    int64_t held;    /* the heap's rise once the module is loaded */
    int64_t playing; /* the most it rose, loaded and after each block played */
    int64_t peak;    /* the highest it rose at any time, loading and playing */
} MusicLoad;

/* Loads module into the library, plays four blocks of it and unloads it. */
MusicLoad music_charge_load(const std::string &module);

/* The whole check, as one case of a table named what: cost takes module as
 * playable, of format; the library takes it, and holds no more than the
 * charge plus MUSIC_LIBRARY_FIXED_BYTES once loaded, while it plays and at
 * its peak (where the peak is not measured, a line "peak not measured:
 * <what>" says so). With closeness nonzero the charge is also close to what
 * the library holds once loaded: no more than held + held / closeness +
 * 2 MB. What cost charged (the fixed bytes not included) goes in *bytes
 * and what the library took in *load, for the caller's own checks.
 * Failures are gtest expectations; returns false when the module was not
 * weighed as playable or the library refused it. */
bool music_charge_covers(MusicCostFunction cost, const std::string &module, int format,
                         int closeness, const char *what, uint64_t *bytes, MusicLoad *load);

/* The largest absolute 16-bit sample in bytes of interleaved PCM: 0 for
 * silence. */
int music_pcm_peak(const uint8_t *pcm, size_t bytes);

#endif
