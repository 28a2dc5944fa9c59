/* Layer rendering: one frame of a timeline. Each of the four tracks finds its
 * current layer, begins, switches or finishes a render-to-texture target,
 * sets its camera and draws its scene. */
#include <GL/glew.h>

#include "engine.h"

enum {
    LAYER_SIMPLE = 0,
    LAYER_TO_TEXTURE = 1,
    LAYER_LINK = 2,
    LAYER_CLEAR_DEPTH = 3,
    LAYER_TO_TEXTURE_16_9 = 4
};

/* Aspect ratio of the "force 16:9" kind; the value is 1.6, not 16/9. */
#define FORCED_ASPECT 1.6f

/* Value of a camera curve; 0.0 without one, also for a handle that names no
 * curve. */
static float camera_value(uint32_t handle, const ResourcePool *curves, uint32_t time)
{
    Curve *curve = (Curve *)pool_get(handle, curves);
    return curve ? evaluate_curve(curve, time) : 0.0f;
}

/* The render target a layer's value[0] names; null for 0.0 and for any value
 * that names no bitmap texture. */
static const BitmapTexture *layer_target(float value, const ResourcePool *bitmaps)
{
    if (!(value >= 1.0f && value < (float)(POOL_CAPACITY + 1)))
        return 0;
    return (const BitmapTexture *)pool_get((Handle)value, bitmaps);
}

static int is_target_kind(uint32_t kind)
{
    return kind == LAYER_TO_TEXTURE || kind == LAYER_TO_TEXTURE_16_9;
}

/* Copies the target's corner of the frame buffer into its texture and clears
 * the frame buffer for what follows. */
static void copy_target(const BitmapTexture *target, int set_filters)
{
    glBindTexture(GL_TEXTURE_2D, target->gl_texture);
    if (set_filters) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, (GLsizei)target->width,
                        (GLsizei)target->height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

static void set_viewport(uint32_t width, uint32_t height)
{
    glViewport(0, 0, (GLsizei)width, (GLsizei)height);
}

uint32_t render_layers(const Timeline *timeline, const ResourcePool *scenes,
                       const ResourcePool *materials, const ResourcePool *lights,
                       const ResourcePool *proctex, const ResourcePool *curves,
                       const ResourcePool *effects2d, const ResourcePool *meshes,
                       const ResourcePool *bitmaps, const ResourcePool *genmeshes, uint32_t time,
                       uint32_t window_width, uint32_t window_height, float aspect_ratio,
                       uint8_t use_vbo, uint8_t use_pbo)
{
    if (timeline->track[0].layer_count == 0)
        return 0;

    uint32_t drawn = 0;
    const BitmapTexture *target = 0; /* the active render target, if any */
    FrameBudget budget = frame_budget_full(); /* shared by the frame's scenes */

    for (int n = 0; n < TIMELINE_TRACKS; n++) {
        const LayerTrack *track = &timeline->track[n];
        uint32_t start = 0;
        int32_t i = timeline_current_layer(track, time, &start);
        uint32_t kind = i >= 0 ? track->type[i] : 0;

        if (n == 0) {
            target = i >= 0 && is_target_kind(kind) ? layer_target(track->value[i][0], bitmaps)
                                                    : 0;
            /* Also without a current layer, so later tracks draw into the
             * window rather than into a viewport left by an earlier frame. */
            if (target)
                set_viewport(target->width, target->height);
            else
                set_viewport(window_width, window_height);
        } else if (i >= 0) {
            if (target && (kind == LAYER_SIMPLE || (n == 1 && kind == LAYER_CLEAR_DEPTH))) {
                copy_target(target, 1);
                set_viewport(window_width, window_height);
                target = 0;
            } else if (target && is_target_kind(kind)) {
                copy_target(target, 0);
                /* A layer naming no target draws to the window. */
                target = layer_target(track->value[i][0], bitmaps);
                if (target)
                    set_viewport(target->width, target->height);
                else
                    set_viewport(window_width, window_height);
            } else if (kind == LAYER_CLEAR_DEPTH) {
                glClear(GL_DEPTH_BUFFER_BIT);
            }
        }
        if (i < 0)
            continue;

        uint32_t lt = time - start + track->offset[i];
        float posx = camera_value(track->posx[i], curves, lt);
        float posy = camera_value(track->posy[i], curves, lt);
        float posz = camera_value(track->posz[i], curves, lt);
        float rotx = camera_value(track->rotx[i], curves, lt);
        float roty = camera_value(track->roty[i], curves, lt);
        float rotz = camera_value(track->rotz[i], curves, lt);

        /* A perspective handle that names no curve counts as none:
         * orthographic. */
        Curve *pers = (Curve *)pool_get(track->pers[i], curves);
        if (pers) {
            glEnable(GL_DEPTH_TEST);
            float fovy = evaluate_curve(pers, lt);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            set_perspective(fovy, kind == LAYER_TO_TEXTURE_16_9 ? FORCED_ASPECT : aspect_ratio,
                            0.1f, 1000.0f);
        } else {
            glDisable(GL_DEPTH_TEST);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(0.0, 1.0, 1.0, 0.0, -1.0, 1.0);
        }

        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(rotz, 0.0f, 0.0f, 1.0f);
        glRotatef(rotx, 1.0f, 0.0f, 0.0f);
        glRotatef(roty, 0.0f, 1.0f, 0.0f);
        glTranslatef(posx, posy, posz);

        /* A scene handle that names no scene draws nothing, like 0. */
        const Scene *scene = (const Scene *)pool_get(track->scene[i], scenes);
        if (scene) {
            draw_scene_within(scene, materials, lights, proctex, curves, effects2d, meshes,
                              bitmaps, genmeshes, lt, roty, use_vbo, use_pbo, &budget);
            drawn++;
        }
    }
    return drawn;
}
