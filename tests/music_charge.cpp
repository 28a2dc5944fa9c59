/*
 * Checks the memory charged for a module against what libmodplug takes. The cost function weighs
 * the module first, and only a playable verdict leads to the load, whose heap readings are then
 * compared with the charge plus the fixed bytes. Both steps build their own padded copy yet pass
 * the unpadded size. A reading of -1 skips its comparison.
 */
#include "music_charge.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "music.h"
#include "support.h"

int music_charge_of(MusicCostFunction cost, const std::string &module, uint64_t *bytes,
                    int *format)
{
    std::string padded = module + std::string(MUSIC_DATA_PADDING, '\0');
    return cost((const uint8_t *)padded.data(), (uint32_t)module.size(), MUSIC_DATA_PADDING,
                bytes, format);
}

MusicLoad music_charge_load(const std::string &module)
{
    MusicLoad load = {-1, -1, -1, -1};
    std::string padded = module + std::string(MUSIC_DATA_PADDING, '\0');
    bool measured = support_heap_bytes() >= 0;
    support_peak_begin();
    // Read once padded exists, so that copy is not counted as the library's.
    int64_t before = support_heap_bytes();
    ModPlugFile *loaded = ModPlug_Load(padded.data(), (int)module.size());
    int64_t held = support_heap_bytes() - before;
    if (!loaded)
        return load;
    load.type = ModPlug_GetModuleType(loaded);
    int64_t playing = held;
    // Allocated after held was taken, so these 32768 bytes can show in playing but not in held.
    std::vector<uint8_t> block(32768);
    for (int k = 0; k < 4; k++) {
        ModPlug_Read(loaded, block.data(), (int)block.size());
        playing = std::max(playing, support_heap_bytes() - before);
    }
    load.peak = support_peak_bytes();
    ModPlug_Unload(loaded);
    if (measured) {
        load.held = held;
        load.playing = playing;
    }
    return load;
}

bool music_charge_covers(MusicCostFunction cost, const std::string &module, int format,
                         int closeness, const char *what, uint64_t *bytes, MusicLoad *load)
{
    *bytes = 0;
    *load = MusicLoad{-1, -1, -1, -1};
    int named = MUSIC_FORMAT_NONE;
    int kind = music_charge_of(cost, module, bytes, &named);
    EXPECT_EQ(kind, MUSIC_MODULE_PLAYABLE);
    EXPECT_EQ(named, format) << music_format_name(named);
    // A failed expectation does not stop the function; this return keeps the module from being
    // loaded.
    if (kind != MUSIC_MODULE_PLAYABLE)
        return false;
    const uint64_t charged = *bytes + MUSIC_LIBRARY_FIXED_BYTES;
    *load = music_charge_load(module);
    EXPECT_NE(load->type, -1) << "the library refuses it";
    if (load->type == -1)
        return false;
    if (load->held >= 0) {
        EXPECT_LE(load->held, (int64_t)charged);
        EXPECT_LE(load->playing, (int64_t)charged) << "while it plays";
        // With 10 MB held and closeness 4, the charge may reach 10 + 2.5 + 2 = 14.5 MB.
        if (closeness) {
            EXPECT_LE(charged, (uint64_t)load->held + load->held / closeness + (2u << 20))
                << "held " << load->held;
        }
    }
    if (load->peak >= 0) {
        EXPECT_LE(load->peak, (int64_t)charged) << "at its peak";
    } else {
        printf("peak not measured: %s\n", what);
    }
    return true;
}

int music_pcm_peak(const uint8_t *pcm, size_t bytes)
{
    int peak = 0;
    // An odd last byte is ignored.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        // Low byte first: 00 80 gives -32768, whose absolute value 32768 fits an int.
        int v = abs((int16_t)(uint16_t)(pcm[i] | pcm[i + 1] << 8));
        peak = v > peak ? v : peak;
    }
    return peak;
}
