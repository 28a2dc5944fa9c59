/* Layer timeline: slot registration for touching, gapped and short spans,
 * track numbers, and the ends of the slot and layer tables. */
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "engine.h"

namespace {

const uint32_t UNSET = 0xdeadbeefu;

struct TimelineTest : testing::Test {
    Timeline *timeline;
    void SetUp() override {
        timeline = (Timeline *)malloc(sizeof(Timeline));
        ASSERT_NE(timeline, nullptr);
        reset();
    }
    void TearDown() override { free(timeline); }

    void reset() {
        /* Not cleared by the engine: the loader clears counts, slots and ends. */
        memset(timeline, 0xab, sizeof(Timeline));
        for (int n = 0; n < TIMELINE_TRACKS; n++) {
            timeline->track[n].layer_count = 0;
            memset(timeline->track[n].slot, 0, sizeof timeline->track[n].slot);
            memset(timeline->track[n].end_time, 0, sizeof timeline->track[n].end_time);
        }
    }

    /* Registers layers laid end to end as the loader does; returns the spans. */
    void lay(uint8_t track, const std::vector<std::pair<uint32_t, uint32_t>> &gap_and_length) {
        uint32_t s = 0;
        uint32_t i = 0;
        for (auto gl : gap_and_length) {
            index_layer_times(s, s + gl.first + gl.second, i++, track, timeline);
            s += gl.first + gl.second;
        }
    }
    const LayerTrack &track(int n) const { return timeline->track[n - 1]; }
};

TEST_F(TimelineTest, SpansLaidEndToEnd)
{
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> layers;
        std::vector<uint32_t> slots;    /* slots 0.. */
        std::vector<uint32_t> end_time; /* per layer */
    } cases[] = {
        /* 0..250 */
        {{{0, 250}}, {0, 0, 0, 0, 0}, {250}},
        /* 0..250, then a gap of 30 and 100: 250..380 */
        {{{0, 250}, {30, 100}}, {0, 0, 0, 1, 0}, {250, 380}},
        /* 0..310, a short one 310..360 owning no slot, then 360..500 */
        {{{0, 310}, {0, 50}, {0, 140}}, {0, 0, 0, 0, 2, 2, 0}, {310, 360, 500}},
        /* touching on a whole second: the later layer owns it */
        {{{0, 200}, {0, 100}}, {0, 0, 1, 1, 0}, {200, 300}},
        /* a gap counts as part of the layer's span */
        {{{0, 100}, {250, 50}}, {0, 1, 1, 1, 1, 0}, {100, 400}},
        /* zero-length layers on a whole second take it over */
        {{{0, 100}, {0, 0}, {0, 0}}, {0, 2, 0}, {100, 100, 100}},
        /* a zero-length layer inside a second writes nothing */
        {{{0, 150}, {0, 0}, {0, 100}}, {0, 0, 2, 0}, {150, 150, 250}},
    };
    for (const Case &c : cases) {
        reset();
        lay(2, c.layers);
        for (size_t s = 0; s < c.slots.size(); s++)
            EXPECT_EQ(track(2).slot[s], c.slots[s]) << "slot " << s;
        for (size_t i = 0; i < c.end_time.size(); i++)
            EXPECT_EQ(track(2).end_time[i], c.end_time[i]) << "layer " << i;
        /* The other tracks are untouched. */
        for (int n : {1, 3, 4}) {
            for (uint32_t s = 0; s < 8; s++)
                EXPECT_EQ(track(n).slot[s], 0u);
            EXPECT_EQ(track(n).end_time[0], 0u);
        }
    }
}

TEST_F(TimelineTest, SlotRangeIsInclusiveAtWholeSeconds)
{
    struct { uint32_t start, end, first, last; } cases[] = {
        {0, 0, 0, 0},       {0, 99, 0, 0},     {1, 99, 1, 0}, /* none */
        {1, 100, 1, 1},     {100, 100, 1, 1},  {150, 420, 2, 4},
        {199, 201, 2, 2},   {301, 399, 4, 3},  /* none */
    };
    for (auto c : cases) {
        reset();
        index_layer_times(c.start, c.end, 7, 1, timeline);
        for (uint32_t s = 0; s < 10; s++) {
            uint32_t expect = (s >= c.first && s <= c.last) ? 7u : 0u;
            EXPECT_EQ(track(1).slot[s], expect) << c.start << ".." << c.end << " slot " << s;
        }
        EXPECT_EQ(track(1).end_time[7], c.end);
    }
}

TEST_F(TimelineTest, BadTrackNumbersRecordNothing)
{
    for (uint8_t track_number : {0, 5, 255}) {
        index_layer_times(0, 1000, 3, track_number, timeline);
        for (int n = 1; n <= 4; n++) {
            for (uint32_t s = 0; s <= 10; s++)
                EXPECT_EQ(track(n).slot[s], 0u);
            EXPECT_EQ(track(n).end_time[3], 0u);
        }
    }
    index_layer_times(0, 100, 0, 1, nullptr); /* no timeline: nothing to do */
}

TEST_F(TimelineTest, EachTrackNumberWritesItsOwnTrack)
{
    for (uint8_t n = 1; n <= 4; n++)
        index_layer_times(0, 100u * n, n, n, timeline);
    for (int n = 1; n <= 4; n++) {
        EXPECT_EQ(track(n).slot[n], (uint32_t)n);
        EXPECT_EQ(track(n).end_time[n], 100u * n);
        if (n < 4) {
            EXPECT_EQ(track(n).slot[n + 1], 0u);
        }
    }
}

TEST_F(TimelineTest, SpansReachingTheEndOfTheSlotTableStopAtTheLastSlot)
{
    /* The layer_count field follows the slots of track 1 in track 2: a write
     * past slot 4095 would land in neighbouring fields. */
    struct { uint32_t start, end; } cases[] = {
        {409000, 409600},        /* ends exactly at slot 4096 */
        {409000, 1000000},       /* far past it */
        {409600, 409700},        /* starts at it: nothing indexable */
        {0xffffff00u, 0xffffffffu}, /* end of the time range */
    };
    for (auto c : cases) {
        reset();
        timeline->track[1].layer_count = UNSET;
        index_layer_times(c.start, c.end, 1, 1, timeline);
        EXPECT_EQ(timeline->track[1].layer_count, UNSET) << c.start << ".." << c.end;
        EXPECT_EQ(track(1).end_time[1], c.end);
        uint32_t first = c.start / 100 + (c.start % 100 != 0);
        if (first < TRACK_SLOTS) {
            EXPECT_EQ(track(1).slot[first], 1u);
            EXPECT_EQ(track(1).slot[TRACK_SLOTS - 1], 1u);
        }
        if (first >= 1 && first - 1 < TRACK_SLOTS) {
            EXPECT_EQ(track(1).slot[first - 1], 0u);
        }
    }
}

TEST_F(TimelineTest, LayerIndexPastTheTableIsIgnored)
{
    timeline->track[1].layer_count = UNSET;
    index_layer_times(0, 500, TRACK_MAX_LAYERS - 1, 4, timeline);
    EXPECT_EQ(track(4).end_time[TRACK_MAX_LAYERS - 1], 500u);
    EXPECT_EQ(track(4).slot[5], (uint32_t)(TRACK_MAX_LAYERS - 1));

    index_layer_times(500, 900, TRACK_MAX_LAYERS, 1, timeline);
    index_layer_times(500, 900, 0xffffffffu, 1, timeline);
    EXPECT_EQ(track(1).slot[6], 0u);
    EXPECT_EQ(timeline->track[1].layer_count, UNSET);
}

} // namespace
