/* What the music library takes in memory for a module, found before it
 * sees the module: each of its loaders is walked in the order the library
 * tries them, until one takes the module. */
#include "music.h"

#include <stdlib.h>
#include <string.h>

#include "music_walk.h"

typedef struct ModuleLoader {
    int format;
    int (*walk)(ModuleWalk *w);
} ModuleLoader;

/* The library's loaders in the order it tries them (sndfile.cpp). */
static const ModuleLoader module_loaders[] = {
    {MUSIC_FORMAT_XM, walk_xm},   {MUSIC_FORMAT_S3M, walk_s3m}, {MUSIC_FORMAT_IT, walk_it},
    {MUSIC_FORMAT_WAV, walk_wav}, {MUSIC_FORMAT_ABC, walk_abc}, {MUSIC_FORMAT_MID, walk_mid},
    {MUSIC_FORMAT_PAT, walk_pat}, {MUSIC_FORMAT_STM, walk_stm}, {MUSIC_FORMAT_MED, walk_med},
    {MUSIC_FORMAT_MTM, walk_mtm}, {MUSIC_FORMAT_MDL, walk_mdl}, {MUSIC_FORMAT_DBM, walk_dbm},
    {MUSIC_FORMAT_669, walk_669}, {MUSIC_FORMAT_FAR, walk_far}, {MUSIC_FORMAT_AMS, walk_ams},
    {MUSIC_FORMAT_OKT, walk_okt}, {MUSIC_FORMAT_PTM, walk_ptm}, {MUSIC_FORMAT_ULT, walk_ult},
    {MUSIC_FORMAT_DMF, walk_dmf}, {MUSIC_FORMAT_DSM, walk_dsm}, {MUSIC_FORMAT_UMX, walk_umx},
    {MUSIC_FORMAT_AMF, walk_amf}, {MUSIC_FORMAT_PSM, walk_psm}, {MUSIC_FORMAT_MT2, walk_mt2},
    {MUSIC_FORMAT_MOD, walk_mod},
};

static const char *const format_names[MUSIC_FORMAT_COUNT] = {
    "unknown", "XM",  "S3M", "IT",  "WAV", "ABC", "MIDI", "PAT", "STM",
    "MED",     "MTM", "MDL", "DBM", "669", "FAR", "AMS",  "OKT", "PTM",
    "ULT",     "DMF", "DSM", "UMX", "AMF", "PSM", "MT2",  "MOD",
};

const char *music_format_name(int format)
{
    return format >= 0 && format < MUSIC_FORMAT_COUNT ? format_names[format] : format_names[0];
}

int music_module_cost(const uint8_t *data, uint32_t length, uint32_t padding, uint64_t *bytes,
                      int *format)
{
    ModuleWalk walk;
    walk_begin(&walk, data, length, padding);
    *format = MUSIC_FORMAT_NONE;
    int kind = MUSIC_MODULE_OTHER;
    for (size_t i = 0; i < sizeof module_loaders / sizeof module_loaders[0]; i++) {
        int result = module_loaders[i].walk(&walk);
        if (result == WALK_NOT_TAKEN && !walk.outside)
            continue;
        *format = module_loaders[i].format;
        kind = result == WALK_TAKEN && !walk.outside ? MUSIC_MODULE_PLAYABLE
               : result == WALK_UNBOUNDED        ? MUSIC_MODULE_UNBOUNDED
               : result == WALK_SLOW             ? MUSIC_MODULE_SLOW
                                                 : MUSIC_MODULE_BROKEN;
        break;
    }
    /* A module no loader takes still costs what the loaders that tried it
     * left allocated. */
    *bytes = walk_total(&walk);
    return kind;
}

uint64_t music_unpacked_charge(uint32_t unpacked_length)
{
    return MUSIC_UNPACKED_BLOCK(unpacked_length) + WALK_HEAP_BLOCK_OVERHEAD;
}

int music_library_cost(const uint8_t *data, uint32_t length, uint32_t padding, uint64_t *bytes,
                       int *format)
{
    *format = MUSIC_FORMAT_NONE;
    uint32_t unpacked = 0;
    if (music_packed_format(data, length, &unpacked) == MUSIC_PACKED_NONE)
        return music_module_cost(data, length, padding, bytes, format);
    /* The library's copy, zero bytes after the module to its block's end. */
    uint64_t block = MUSIC_UNPACKED_BLOCK(unpacked);
    uint64_t charge = music_unpacked_charge(unpacked);
    uint8_t *copy = (uint8_t *)calloc((size_t)block, 1);
    if (!copy) {
        *bytes = 0;
        return MUSIC_MODULE_UNPACKED_NO_MEMORY;
    }
    int kind;
    switch (music_unpack(data, length, padding, copy)) {
    case MUSIC_UNPACK_DONE:
        kind = music_module_cost(copy, unpacked, (uint32_t)(block - unpacked), bytes, format);
        /* The library holds its own copy while it reads the module. */
        *bytes += charge;
        break;
    case MUSIC_UNPACK_NOT_PACKED:
        /* The library frees its copy and reads the bytes as they are. */
        kind = music_module_cost(data, length, padding, bytes, format);
        if (*bytes < charge)
            *bytes = charge;
        break;
    default:
        *bytes = 0;
        kind = MUSIC_MODULE_BROKEN_PACKED;
        break;
    }
    free(copy);
    return kind;
}
