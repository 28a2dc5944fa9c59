/* Frame bounds: what one frame may still draw, and the lines that say once
 * that a frame asked for more. */
#include <stdio.h>

#include "engine.h"

// While this is null no limit applies: frame_budget_take_effect_pixels then grants every request
// made against it.
FrameBudget *current_frame_budget;

FrameBudget frame_budget_full(void)
{
    FrameBudget budget;
    budget.instances_left = FRAME_MAX_INSTANCES;
    budget.indices_left = FRAME_MAX_INDICES;
    budget.effect_pixels_left = FRAME_MAX_EFFECT_PIXELS;
    return budget;
}

void announce_index_cut(void)
{
    // Static, so the line is printed once per run rather than on every frame that goes over.
    static int announced;
    if (!announced) {
        announced = 1;
        printf("A frame asks for more than %u vertices: only the instances within them are "
               "drawn.\n",
               FRAME_MAX_INDICES);
    }
}

int frame_budget_take_effect_pixels(FrameBudget *budget, uint32_t width, uint32_t height)
{
    if (!budget)
        return 1;
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and be granted at no
    // cost.
    uint64_t pixels = (uint64_t)width * height;
    if (pixels <= budget->effect_pixels_left) {
        budget->effect_pixels_left -= (uint32_t)pixels;
        return 1;
    }
    static int announced;
    if (!announced) {
        announced = 1;
        printf("A frame asks for more than %u pixels of 2D effects: the textures past them keep "
               "their last image.\n",
               FRAME_MAX_EFFECT_PIXELS);
    }
    // A refusal takes nothing from the budget, so a smaller effect later in the frame can still
    // fit.
    return 0;
}
