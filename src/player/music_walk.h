/* Reading a module's headers as one of the music library's loaders reads
 * them (libmodplug 0.8.9), to add up what it will allocate before it is
 * given the module. Each loader's walk lives in its own file and uses the
 * readers below: they read as the library reads, with its types, and note
 * when the library would read outside the module and its padding. */
#ifndef VARNOLT_MUSIC_WALK_H
#define VARNOLT_MUSIC_WALK_H

#include <stdint.h>

/* The library's own limits (libmodplug 0.8.9, sndfile.h). */
#define WALK_MAX_SAMPLE_LENGTH 16000000u
#define WALK_MAX_ORDERS 256
#define WALK_MAX_PATTERNS 240
#define WALK_MAX_SAMPLES 240 /* places 1 to 239 hold samples */
#define WALK_MAX_INSTRUMENTS 240
#define WALK_MAX_BASECHANNELS 64
#define WALK_PATTERN_CELL_BYTES 6 /* sizeof(MODCOMMAND) */
#define WALK_INSTRUMENT_BYTES 632 /* sizeof(INSTRUMENTHEADER) */

/* What the heap adds to each block: its header, and for a block it maps
 * on its own the rest of the last page. */
#define WALK_HEAP_BLOCK_OVERHEAD 4112

/* The library's sample formats (its RS_ values), as ReadSample takes
 * them. Bit 0x04 asks for 16-bit storage, bit 0x08 for stereo. */
enum {
    WALK_RS_PCM8S = 0,
    WALK_RS_PCM8U = 1,
    WALK_RS_PCM8D = 2,
    WALK_RS_ADPCM4 = 3,
    WALK_RS_PCM16D = 4,
    WALK_RS_PCM16S = 5,
    WALK_RS_PCM16U = 6,
    WALK_RS_PCM16M = 7,
    WALK_RS_STPCM8S = 8,
    WALK_RS_STPCM8U = 9,
    WALK_RS_STPCM8D = 10,
    WALK_RS_STPCM16S = 13,
    WALK_RS_STPCM16U = 14,
    WALK_RS_STPCM16D = 12,
    WALK_RS_STPCM16M = 15,
    WALK_RS_IT2148 = 0x10,
    WALK_RS_IT21416 = 0x14,
    WALK_RS_IT2158 = 0x12,
    WALK_RS_IT21516 = 0x16,
    WALK_RS_AMS8 = 0x11,
    WALK_RS_AMS16 = 0x15,
    WALK_RS_DMF8 = 0x13,
    WALK_RS_DMF16 = 0x17,
    WALK_RS_MDL8 = 0x20,
    WALK_RS_MDL16 = 0x24,
    WALK_RS_PTM8DTO16 = 0x25,
    WALK_RS_STIPCM8S = 0x48,
    WALK_RS_STIPCM8U = 0x49,
    WALK_RS_STIPCM16S = 0x4d,
    WALK_RS_STIPCM16U = 0x4e,
    WALK_RS_STIPCM16M = 0x4f,
    WALK_RS_PCM24S = 0x85,
    WALK_RS_STIPCM24S = 0x8d,
    WALK_RS_PCM32S = 0xc5,
    WALK_RS_STIPCM32S = 0xcd
};

typedef struct ModuleWalk {
    const uint8_t *data;
    uint32_t length;   /* what the library is told */
    uint64_t readable; /* what lies in memory, the padding too */
    int outside;       /* 1 once the library would read outside it */
    uint64_t bytes;    /* blocks allocated and kept, each with its overhead */
    uint64_t largest_freed; /* the largest block allocated and freed again */
} ModuleWalk;

void walk_begin(ModuleWalk *w, const uint8_t *data, uint32_t length, uint32_t padding);

/* Little- and big-endian reads at a 32-bit offset; 0 and w->outside set
 * where they would leave what is readable. */
uint32_t walk_byte(ModuleWalk *w, uint32_t at);
uint32_t walk_le16(ModuleWalk *w, uint32_t at);
uint32_t walk_le32(ModuleWalk *w, uint32_t at);
uint32_t walk_be16(ModuleWalk *w, uint32_t at);
uint32_t walk_be32(ModuleWalk *w, uint32_t at);
/* Notes a read of bytes from at on (a copy the library makes whole). */
void walk_touch(ModuleWalk *w, uint32_t at, uint64_t bytes);

/* A block the library allocates and keeps (new or malloc of bytes). */
void walk_allocate(ModuleWalk *w, uint64_t bytes);
/* A block allocated and freed again before anything larger is kept. */
void walk_allocate_freed(ModuleWalk *w, uint64_t bytes);

/* The library's ReadSample for a sample of length samples (its nLength,
 * before the library caps it) in format, its data at offset at with left
 * bytes from there (its dwMemLength): allocates what it allocates, keeps
 * or frees it as it does, and returns what it returns (the bytes it
 * consumed, 0 when it refuses or frees). The one exception is DMF, whose
 * consumption only unpacking tells: left is returned for it, the most it
 * can be. The data reads themselves are not checked: the library bounds
 * them by left, which the caller must take from the file as it does. */
uint32_t walk_read_sample(ModuleWalk *w, uint32_t length, uint32_t format, uint32_t at,
                          uint32_t left);

/* The library's LoadMixPlugins, the last thing its IT and XM loaders read:
 * left bytes of chunks from p, each "FXnn" chunk of one of its 8 plugins
 * copying its data into a block of its own. */
void walk_mix_plugins(ModuleWalk *w, uint32_t p, uint32_t left);

/* The most the walk found the library holding at once. */
uint64_t walk_total(const ModuleWalk *w);

/* What a loader makes of a module, as its walk tells. */
enum {
    WALK_NOT_TAKEN, /* the loader returns FALSE; what it allocated first stays counted */
    WALK_TAKEN,     /* the loader returns TRUE: w holds all it allocated */
    WALK_BROKEN,    /* the loader would read outside the module and its padding */
    WALK_UNBOUNDED, /* what the loader takes cannot be bounded from the module */
    WALK_SLOW       /* the loader would work on far longer than any module needs */
};

/* One walk per loader, each in music_cost_<format>.cpp, called in the
 * library's order until one takes the module. Each reads the module
 * exactly as its loader does, adding to w what the loader allocates, and
 * returns a WALK_ result. A walk may return as soon as w->outside is set. */
int walk_xm(ModuleWalk *w);
int walk_s3m(ModuleWalk *w);
int walk_it(ModuleWalk *w);
int walk_wav(ModuleWalk *w);
int walk_abc(ModuleWalk *w);
int walk_mid(ModuleWalk *w);
int walk_pat(ModuleWalk *w);
int walk_stm(ModuleWalk *w);
int walk_med(ModuleWalk *w);
int walk_mtm(ModuleWalk *w);
int walk_mdl(ModuleWalk *w);
int walk_dbm(ModuleWalk *w);
int walk_669(ModuleWalk *w);
int walk_far(ModuleWalk *w);
int walk_ams(ModuleWalk *w);
int walk_okt(ModuleWalk *w);
int walk_ptm(ModuleWalk *w);
int walk_ult(ModuleWalk *w);
int walk_dmf(ModuleWalk *w);
int walk_dsm(ModuleWalk *w);
int walk_umx(ModuleWalk *w);
int walk_amf(ModuleWalk *w);
int walk_psm(ModuleWalk *w);
int walk_mt2(ModuleWalk *w);
int walk_mod(ModuleWalk *w);

#endif
