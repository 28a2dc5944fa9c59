/* Writes the bundled sample demo into a directory: the data pack sample.dpk
 * (loading screen, demo, meshes and images, all generated here) and the
 * music module sample.xm that the demo names.
 *
 *   make_sample_demo DIR [--short]
 *
 * --short keeps only the first two parts (about 15 seconds), for tests.
 * Exit status 0, or 1 after one line saying what was wrong. */
#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_system.h"
#include "pack.h"
#include "sample_common.h"
#include "sample_document.h"
#include "sample_images.h"
#include "sample_meshes.h"
#include "sample_music.h"

/* One pattern of the music is 64 rows at speed 6 and 125 BPM: 7.68 s, and
 * the demo's parts change with the patterns. */
#define PATTERN 768
// Half a pattern. With PATTERN at 768 for 7.68 s, times here are hundredths of a second, so the
// ending lasts 3.84 s.
#define OUTRO 384
// 4 * 768 + 384 = 3456, so the whole demo runs 34.56 s. A part added to or taken from the timeline
// in build_demo has to be matched here, since main passes this value as the limit.
#define DEMO_END (4 * PATTERN + OUTRO)

/* ---- The loading screen: a bar that fills and a spinning cube ---- */

static void build_loading(Doc *d)
{
    // The loading document sets no end of its own, while build_demo takes its limit from main,
    // which is how --short cuts the demo.
    d->limit = FOREVER;
    uint32_t quad = mesh(d, "quad.mshz");
    uint32_t cube = mesh(d, "cube.mshz");

    uint32_t fill = curve_linear(d, 0.0058f, 0.001f); /* 0.58 wide at 100 */
    // 3.6 degrees per step gives exactly one full turn over a progress of 0 to 100.
    uint32_t spin = curve_linear(d, 3.6f, 0);
    // Swings 25 degrees either side of 20, so the tilt stays between -5 and 45.
    uint32_t tilt = curve_sinus(d, 25, 100, 0, 20);
    uint32_t fov = curve_const(d, 50);
    uint32_t back = curve_const(d, -4);
    uint32_t up = curve_const(d, 0.4f);

    // The first six values are colours and the last three the position. S wraps a fixed value,
    // where D, used further down, wraps the id of a curve.
    uint32_t lamp = light(d, S(0.2f), S(0.2f), S(0.3f), S(1), S(0.9f), S(0.8f), S(3), S(4), S(5));

    uint32_t frame_mat = material(d, MAT_COLOR_NO_DEPTH, rgba(0.15f, 0.17f, 0.25f, 1), 0, 0, 0);
    uint32_t bar_mat = material(d, MAT_COLOR_NO_DEPTH, rgba(0.35f, 0.65f, 1, 1), 0, 0, 0);
    uint32_t cube_mat = material(d, MAT_COLOR_LIGHT, rgba(0.4f, 0.7f, 1, 1), lamp, 0, 0);

    uint32_t bar_scene = scene_begin(d);
    // The frame spans 0.2 to 0.8 across the screen. The bar starts at 0.21 and ends at 0.21 +
    // 0.581 = 0.791 when full, so it stays inside the frame. It must be added after the frame,
    // because neither material uses depth and the later object covers the earlier one.
    object(d, KIND_MODEL, quad, frame_mat, place(0.2f, 0.78f, 0, 0, 0, 0, 0.6f, 0.05f, 1));
    Transform bar = place(0.21f, 0.7925f, 0, 0, 0, 0, 1, 0.022f, 1);
    // A transform holds position in v[0] to v[2], rotation in v[3] to v[5] and scale in v[6] to
    // v[8], in the order of place's arguments. This replaces the fixed width of 1 by the growing
    // one; the left edge stays put because the quad is scaled from its corner.
    bar.v[6] = D(fill);
    object(d, KIND_MODEL, quad, bar_mat, bar);
    scene_end(d);

    uint32_t cube_scene = scene_begin(d);
    Transform c = place(0, 0, 0, 0, 0, 0, 1, 1, 1);
    c.v[3] = D(tilt);
    c.v[4] = D(spin);
    object(d, KIND_MODEL, cube, cube_mat, c);
    scene_end(d);

    // The fields are three positions, three rotations and the field of view, each a curve id; 0 is
    // given where the value has no curve.
    Camera persp = {0, up, back, 0, 0, 0, fov};
    // A length of 101 takes in both ends of the progress range, 0 and 100, so the full bar is
    // still inside the layer.
    layer(d, 1, 0, 101, bar_scene, LAYER_SIMPLE, 0, &ortho, 0);
    // The cube has depth of its own, so its layer clears the depth left by the bar and is drawn
    // over it.
    layer(d, 2, 0, 101, cube_scene, LAYER_CLEAR_Z, 0, &persp, 0);
}

/* ---- The demo ---- */

/* A camera circling the origin at distance r and height h, once per
 * period, looking at the origin. */
static Camera orbit(Doc *d, float r, float h, float period, float fov)
{
    // posx and posz are the same sine wave a quarter of a period apart, which keeps the camera on
    // a circle of radius r. Changing the amplitude or period of one without the other turns the
    // circle into another path.
    Camera c;
    c.posx = curve_sinus(d, -r, period, 0, 0);
    c.posy = curve_const(d, -h);
    c.posz = curve_sinus(d, -r, period, (float)(-pi / 2), 0);
    // The pitch that aims at the origin from height h and distance r, in degrees: for r = 10 and h
    // = 3 it is about 16.7. It is constant because neither value changes along the circle, so a
    // caller that replaces posy must replace rotx too.
    c.rotx = curve_const(d, (float)(atan2(h, r) * 180 / pi));
    // The yaw turns back by one full circle per period, in step with the position, so the view
    // stays on the origin. With a period of 900 that is -0.4 degrees per step.
    c.roty = curve_linear(d, (float)(-360.0 / period), 0);
    c.rotz = 0;
    c.pers = curve_const(d, fov);
    return c;
}

// Fills the document from the bottom up: meshes, textures, lights and bitmaps first, then the
// materials that refer to them, then scenes made of objects, and last the layers that put scenes
// on the timeline. Every helper that makes something returns an id, so a thing has to be created
// before the call that names it. The content is the same whatever the limit; only the limit
// differs for the short demo.
static void build_demo(Doc *d, uint32_t limit)
{
    // Layers beyond this time are still added below. The limit alone decides how much of the
    // timeline is kept.
    d->limit = limit;

    /* Meshes. */
    uint32_t quad = mesh(d, "quad.mshz");
    // These names have to match the files written by write_meshes and listed in entries, otherwise
    // the document names a mesh that the pack does not hold.
    uint32_t cube = mesh(d, "cube.mshz");
    uint32_t sphere = mesh(d, "sphere.mshz");
    uint32_t torus = mesh(d, "torus.mshz");
    uint32_t orbiter = mesh(d, "orbiter.mshz");

    /* Texture layers, one or two of each generator. */
    float l_color[] = {0.05f, 0.1f, 0.25f};
    // The number of parameters depends on the generator: 3 for a colour, 5 for a plasma, 7 for a
    // radial and 6 for a maze. COUNT passes the length along, so these must stay true arrays and
    // not become pointers.
    float l_plasma[] = {1, 0.55f, 0.2f, 3, 2};
    float l_radial[] = {1, 1, 1, 0, 0, 0, 1.2f};
    float l_maze[] = {0.3f, 0.9f, 1, 4, 7, 0.55f};
    float l_plasma2[] = {0.3f, 0.5f, 1, 5, 4};
    float l_sky[] = {1, 0.95f, 0.8f, 0.15f, 0.2f, 0.45f, 0.9f};
    float l_maze2[] = {1, 0.4f, 0.8f, 3, 42, 0.6f};
    float l_glow[] = {1, 0.8f, 0.5f, 0, 0, 0, 1};
    uint32_t dark = texture_layer(d, GEN_COLOR, l_color, COUNT(l_color));
    uint32_t plasma = texture_layer(d, GEN_PLASMA, l_plasma, COUNT(l_plasma));
    uint32_t radial = texture_layer(d, GEN_RADIAL, l_radial, COUNT(l_radial));
    uint32_t maze = texture_layer(d, GEN_MAZE, l_maze, COUNT(l_maze));
    uint32_t plasma2 = texture_layer(d, GEN_PLASMA, l_plasma2, COUNT(l_plasma2));
    uint32_t sky = texture_layer(d, GEN_RADIAL, l_sky, COUNT(l_sky));
    uint32_t maze2 = texture_layer(d, GEN_MAZE, l_maze2, COUNT(l_maze2));
    uint32_t glow_layer = texture_layer(d, GEN_RADIAL, l_glow, COUNT(l_glow));

    /* Procedural textures: every combine and filter operation. */
    proctex_begin(d); /* plasma with the maze's bright lines over it */
    // Each of the five textures opens with an add at factors 0 and 1, which lays down the base
    // that the later steps work on. The steps are applied in the order written, so they cannot be
    // swapped freely.
    proctex_combine(d, OP_ADD, plasma, 0, 1);
    proctex_combine(d, OP_MAXIMUM, maze, 1, 0.7f);
    uint32_t pt_plasma_maze = proctex_end(d);

    proctex_begin(d); /* blue plasma fading out from the centre */
    proctex_combine(d, OP_ADD, plasma2, 0, 1);
    // The product of two channel values from 0 to 255 can reach 65025. The factor 1/255 brings it
    // back into range: 255 * 255 / 255 = 255, and a black radial pixel gives 0.
    proctex_combine(d, OP_MULTIPLY, radial, 1.0f / 255, 0);
    proctex_filter(d, OP_SCALE, 1.6f);
    uint32_t pt_blue = proctex_end(d);

    proctex_begin(d); /* dark maze walls, plasma floors */
    proctex_combine(d, OP_ADD, maze2, 0, 1);
    // Inverting has to come before the plasma is brought in: it turns the bright maze lines dark,
    // and the minimum then keeps those dark lines and lets the plasma show elsewhere. Done later,
    // it would invert the plasma as well.
    proctex_filter(d, OP_INVERT, 1);
    proctex_combine(d, OP_MINIMUM, plasma, 1, 1);
    // Adding the dark blue last lifts the black walls to that colour instead of leaving them fully
    // black.
    proctex_combine(d, OP_ADD, dark, 1, 1);
    uint32_t pt_walls = proctex_end(d);

    proctex_begin(d); /* a reflection: bright sky with blue ripples */
    proctex_combine(d, OP_ADD, sky, 0, 1);
    proctex_combine(d, OP_ADD, plasma2, 1, 0.35f);
    uint32_t pt_env = proctex_end(d);

    proctex_begin(d);
    proctex_combine(d, OP_ADD, glow_layer, 0, 1);
    uint32_t pt_glow = proctex_end(d);

    /* Lights: a steady lamp and one that circles and changes colour. */
    uint32_t lamp =
        light(d, S(0.25f), S(0.25f), S(0.3f), S(1), S(0.95f), S(0.85f), S(4), S(6), S(8));
    // Two equal sine waves a quarter period apart carry the light round a circle of radius 7 at
    // height 5, once every 4 seconds.
    uint32_t swirl_x = curve_sinus(d, 7, 400, 0, 0);
    uint32_t swirl_z = curve_sinus(d, 7, 400, (float)(-pi / 2), 0);
    // Red and blue both move between 0.4 and 1, half a period apart, so one is strongest when the
    // other is weakest. Green stays at 0.8.
    uint32_t swirl_r = curve_sinus(d, 0.3f, 300, 0, 0.7f);
    uint32_t swirl_b = curve_sinus(d, 0.3f, 300, (float)pi, 0.7f);
    uint32_t swirl = light(d, S(0.3f), S(0.3f), S(0.35f), D(swirl_r), S(0.8f), D(swirl_b),
                           D(swirl_x), S(5), D(swirl_z));

    /* 2D effect textures, one of each kind. */
    uint32_t fx_effect1 =
        effect2d(d, "interference", FX_EFFECT1, 256, 24, curve_linear(d, 0.3f, 0), 0);
    uint32_t fx_amoba = effect2d(d, "amoba", FX_AMOBA, 128, 24, curve_linear(d, 0.15f, 0), 0);
    // This effect alone is given a second curve, which swings between 0 and 80 every 3 seconds.
    // The other three pass 0 in that place.
    uint32_t fx_test = effect2d(d, "ramps", FX_TEST, 128, 24, curve_linear(d, 1, 0),
                                curve_sinus(d, 40, 300, 0, 40));
    uint32_t fx_rotate = effect2d(d, "rotor", FX_ROTATE, 128, 8, curve_linear(d, 0.4f, 0), 0);

    /* Bitmaps: images of the pack and two render targets. */
    uint32_t bm_logo = bitmap(d, "logo.tga");
    // As with the meshes, the names must match what write_images writes and entries lists,
    // including the extension.
    uint32_t bm_checker = bitmap(d, "checker.bmp");
    uint32_t bm_env = bitmap(d, "env.tga");
    uint32_t bm_flare = bitmap(d, "flare.tga");
    uint32_t bm_vignette = bitmap(d, "vignette.bmp");
    uint32_t bm_sky = bitmap(d, "sky.bmp");
    // The two targets are plain black images in the pack. Layers that render to a texture draw
    // into them, and m_screen, m_tiles and m_framed read them back, so the id in such a layer and
    // the one in the material must be the same.
    uint32_t bm_rt1 = bitmap(d, "target1.tga");
    uint32_t bm_rt2 = bitmap(d, "target2.bmp");

    /* The water's clock: one ripple step per 5 hundredths. */
    uint32_t water = lake_water(d, curve_linear(d, 0.2f, 0));

    Colour white = rgba(1, 1, 1, 1);
    uint32_t m_sky = material(d, MAT_BITMAP, white, 0, bm_sky, 0);
    // The same sky image, tinted darker and bluer for the fourth pattern, which saves a second
    // bitmap.
    uint32_t m_night = material(d, MAT_BITMAP, rgba(0.45f, 0.4f, 0.75f, 1), 0, bm_sky, 0);
    // A sphere scaled by 60 encloses the scenes that use it, whose cameras stay within about 16 of
    // the origin. A camera moved out past the sphere would see it from outside.
    Transform dome = place(0, 0, 0, 0, 0, 0, 60, 60, 60);

    /* First pattern: an interference backdrop, a torus in a ring of cubes, the
     * emblem. */
    Colour backdrop = rgba(0.55f, 0.5f, 0.8f, 1);
    // Replaces the fixed alpha of 1 by a rise from 0 to 1 over the first 1.5 seconds. It must be
    // set before the material is made from the colour.
    backdrop.a = D(curve_ramp(d, 0, 150, 0, 1));
    uint32_t m_backdrop = material(d, MAT_EFFECT2D, backdrop, 0, fx_effect1, 0);
    uint32_t m_torus = material(d, MAT_PROC_ENV_LIGHT, white, lamp, pt_env, 0);
    uint32_t m_ring = material(d, MAT_PROC_LIGHT, white, swirl, pt_plasma_maze, 0);
    uint32_t m_core = material(d, MAT_PROC_ENV, rgba(1, 0.8f, 0.6f, 1), 0, pt_blue, 0);
    uint32_t m_logo = material(d, MAT_ALPHA_NO_DEPTH, white, 0, bm_logo, 0);
    uint32_t m_halo =
        material(d, MAT_ADDITIVE_PROC_NO_DEPTH, rgba(0.7f, 0.6f, 1, 1), 0, pt_glow, 0);

    uint32_t s_backdrop = scene_begin(d);
    // Under the ortho camera the screen runs from 0 to 1 both ways and a quad grows from its
    // corner, so this placing at full size covers the whole screen.
    object(d, KIND_MODEL, quad, m_backdrop, place(0, 0, 0, 0, 0, 0, 1, 1, 1));
    scene_end(d);

    uint32_t s_intro = scene_begin(d);
    // t is a scratch transform used for one object after another. Assigning a fresh place() resets
    // the whole of it, so a curve set for the previous object does not carry over.
    Transform t = place(0, 0, 0, 0, 0, 0, 1, 1, 1);
    t.v[3] = D(curve_linear(d, 0.5f, 20));
    // Rotation about the second axis swings 40 degrees to either side every 7 seconds, while the
    // first axis turns steadily at half a degree per step from 20.
    t.v[4] = D(curve_sinus(d, 40, 700, 0, 0));
    object(d, KIND_MODEL, torus, m_torus, t);
    t = place(0, 0, 0, 0, 0, 0, 0.45f, 0.45f, 0.45f);
    t.v[4] = D(curve_linear(d, -0.8f, 0));
    object(d, KIND_MODEL, sphere, m_core, t);
    // The orbiter mesh is a box set 3 units off centre, so turning it about the second axis moves
    // it round the torus rather than spinning it in place.
    t = place(0, 0, 0, 20, 0, 10, 1, 1, 1);
    t.v[4] = D(curve_linear(d, 0.6f, 0));
    object_begin(d, KIND_MODEL, orbiter, m_ring, t, 0, 0);
    // Index 4 is the rotation about the second axis, stepped by 30 degrees: 12 boxes times 30 is
    // 360, so they close the ring with even gaps. A different count needs a step of 360 divided by
    // it.
    float ring_steps[9] = {0, 0, 0, 0, 30, 0, 0, 0, 0};
    // Copies belong to the open object, so this call has to stand between object_begin and
    // object_end.
    multiply_row(d, 12, ring_steps);
    object_end(d);
    scene_end(d);

    /* Shown from two seconds on. */
    curve_begin(d, LOOP_OFF, 0, 0);
    // The first number of a segment is the time at which it ends. The curve is 0 up to 200 and 1
    // from there on.
    curve_segment(d, SEG_CONSTANT, 200, 0, 0, 0, 0, 0);
    curve_segment(d, SEG_CONSTANT, FOREVER, 1, 0, 0, 0, 0);
    uint32_t later = curve_end(d);

    uint32_t s_logo = scene_begin(d);
    // Halo and emblem share a centre near (0.83, 0.787), so the glow surrounds the emblem evenly.
    // Heights are 4/3 of widths (0.34 and 0.4533, 0.18 and 0.24), which makes both square on a 4:3
    // screen. Neither material uses depth, so the halo must come first to end up behind.
    object_begin(d, KIND_MODEL, quad, m_halo, place(0.66f, 0.56f, 0, 0, 0, 0, 0.34f, 0.4533f, 1),
                 later, 0);
    object_end(d);
    object_begin(d, KIND_MODEL, quad, m_logo, place(0.74f, 0.6667f, 0, 0, 0, 0, 0.18f, 0.24f, 1),
                 later, 0);
    object_end(d);
    scene_end(d);

    Camera cam_intro;
    // The camera sways 1.5 units sideways every 6 seconds without turning to follow, so the torus
    // drifts across the view.
    cam_intro.posx = curve_sinus(d, 1.5f, 600, 0, 0);
    cam_intro.posy = curve_const(d, -2);
    cam_intro.posz = curve_const(d, -9);
    // The angle that looks at the origin from a height of 2 at distance 9, about 12.5 degrees. It
    // has to be changed along with posy or posz.
    cam_intro.rotx = curve_const(d, (float)(atan2(2.0, 9.0) * 180 / pi));
    cam_intro.roty = 0;
    cam_intro.rotz = 0;
    cam_intro.pers = curve_const(d, 55);

    /* Second pattern: a small scene rendered into a texture, shown on a lit box,
     * on a row of two-bitmap boxes, under flares and a darkened frame. */
    uint32_t m_ball = material(d, MAT_PROC, white, 0, pt_walls, 0);
    uint32_t m_wall = material(d, MAT_PROC, rgba(0.8f, 0.8f, 0.8f, 1), 0, pt_plasma_maze, 0);
    uint32_t m_amoba = material(d, MAT_EFFECT2D, rgba(1, 1, 1, 1), 0, fx_amoba, 0);
    // The lit box and the tiles both show bm_rt1, which the layer for s_source fills during the
    // same pattern.
    uint32_t m_screen = material(d, MAT_BITMAP_LIGHT, white, lamp, bm_rt1, 0);
    uint32_t m_tiles = material(d, MAT_MULTITEXTURE, white, 0, bm_checker, bm_rt1);
    uint32_t m_floor = material(d, MAT_BITMAP, rgba(0.7f, 0.7f, 0.8f, 1), 0, bm_checker, 0);
    uint32_t m_flare = material(d, MAT_ADDITIVE, rgba(1, 0.9f, 0.7f, 1), 0, bm_flare, 0);
    uint32_t m_flare2 = material(d, MAT_ADDITIVE, rgba(0.5f, 0.7f, 1, 1), 0, bm_flare, 0);
    uint32_t m_vignette = material(d, MAT_SUBTRACTIVE, white, 0, bm_vignette, 0);

    uint32_t s_source = scene_begin(d);
    // A quad starts at its corner, so -8 and -6 are half of 16 and 12 and the wall is centred on
    // the view.
    object(d, KIND_MODEL, quad, m_wall, place(-8, -6, -6, 0, 0, 0, 16, 12, 1));
    t = place(0, 0, 0, 20, 0, 0, 1.3f, 1.3f, 1.3f);
    t.v[4] = D(curve_linear(d, 0.5f, 0));
    object(d, KIND_MODEL, sphere, m_ball, t);
    t = place(-2.4f, -2.4f, -4, 0, 0, 0, 0.6f, 0.6f, 0.6f);
    t.v[3] = D(curve_linear(d, 0.7f, 0));
    t.v[4] = D(curve_linear(d, 0.9f, 0));
    object_begin(d, KIND_MODEL, cube, m_amoba, t, 0, 0);
    // With a start of -2.4 and a step of 2.4 the columns and rows lie at -2.4, 0 and 2.4, centred
    // on the origin. A new count or step needs a new start.
    multiply_grid(d, 3, 3, 3, S(2.4f), S(2.4f), S(-2), 0, 0, 0);
    object_end(d);
    scene_end(d);

    Camera cam_source = {0, 0, curve_const(d, -4.5f), 0, 0, 0, curve_const(d, 50)};

    /* Swings a quarter turn and back. */
    curve_begin(d, LOOP_PINGPONG, 0, 300);
    // The value is 0.3 * t - 45: -45 degrees at 0 and 45 at 300, then back again over the next 3
    // seconds. The segment ends where the repeated range ends, so the two 300s belong together.
    curve_segment(d, SEG_LINEAR, 300, 0.3f, -45, 0, 0, 0);
    uint32_t swing = curve_end(d);

    uint32_t s_tv = scene_begin(d);
    object(d, KIND_MODEL, sphere, m_sky, dome);
    t = place(0, 0.3f, 0, 0, 0, 0, 3, 3, 3);
    t.v[4] = D(swing);
    object(d, KIND_MODEL, cube, m_screen, t);
    t = place(-4.4f, -2.2f, -4.5f, 0, 0, 0, 1.2f, 1.2f, 1.2f);
    t.v[3] = D(curve_linear(d, 0.4f, 0));
    object_begin(d, KIND_MODEL, cube, m_tiles, t, 0, 0);
    // Copies step 2.2 along the first axis and turn 18 degrees about the third. Five of them from
    // -4.4 reach 4.4, so the row is centred, and the last is turned by 72 degrees.
    float row_steps[9] = {2.2f, 0, 0, 0, 0, 18, 0, 0, 0};
    multiply_row(d, 5, row_steps);
    object_end(d);
    object(d, KIND_MODEL, cube, m_floor, place(0, -3.3f, 0, 0, 0, 0, 16, 0.2f, 16));
    scene_end(d);

    // The layer lasts 768 of the 900 steps in a full circle, so the camera covers about 307
    // degrees before the part ends.
    Camera cam_tv = orbit(d, 10, 3, 900, 55);

    uint32_t s_flares = scene_begin(d);
    t = place(0, 0.08f, 0, 0, 0, 0, 0.25f, 0.3333f, 1);
    // The flare moves between 0.03 and 0.73. With its width of 0.25 the right edge gets no further
    // than 0.98, so it stays on the screen.
    t.v[0] = D(curve_sinus(d, 0.35f, 500, 0, 0.38f));
    object(d, KIND_MODEL, quad, m_flare, t);
    t = place(0, 0.6f, 0, 0, 0, 0, 0.18f, 0.24f, 1);
    // This flare starts in the other direction and has another period, so the two cross at
    // changing places. It reaches from 0.01 to 0.99, its own width of 0.18 included.
    t.v[0] = D(curve_sinus(d, -0.4f, 640, 1, 0.41f));
    t.v[1] = D(curve_sinus(d, 0.1f, 300, 0, 0.6f));
    object(d, KIND_MODEL, quad, m_flare2, t);
    scene_end(d);

    uint32_t s_vignette = scene_begin(d);
    object(d, KIND_MODEL, quad, m_vignette, place(0, 0, 0, 0, 0, 0, 1, 1, 1));
    scene_end(d);

    /* Third pattern: the lake under an orbiting camera, bouncing balls, a
     * floating ring and glows. */
    uint32_t m_water = material(d, MAT_ENV_LIGHT, rgba(0.55f, 0.75f, 0.95f, 1), swirl, bm_env, 0);
    uint32_t m_red = material(d, MAT_COLOR_LIGHT, rgba(1, 0.3f, 0.2f, 1), swirl, 0, 0);
    uint32_t m_green = material(d, MAT_COLOR_LIGHT, rgba(0.3f, 1, 0.4f, 1), swirl, 0, 0);
    uint32_t m_yellow = material(d, MAT_COLOR_LIGHT, rgba(1, 0.9f, 0.2f, 1), swirl, 0, 0);
    uint32_t m_chrome = material(d, MAT_ADDITIVE_ENV, rgba(0.6f, 0.6f, 0.7f, 1), 0, bm_env, 0);
    uint32_t m_glow_a =
        material(d, MAT_ADDITIVE_PROC_NO_DEPTH, rgba(0.8f, 0.5f, 0.3f, 1), 0, pt_glow, 0);
    uint32_t m_glow_b =
        material(d, MAT_ADDITIVE_PROC_NO_DEPTH, rgba(0.3f, 0.5f, 0.9f, 1), 0, pt_glow, 0);
    uint32_t m_glow_c =
        material(d, MAT_ADDITIVE_PROC_NO_DEPTH, rgba(0.6f, 0.3f, 0.8f, 1), 0, pt_glow, 0);

    /* One bounce per second, over and over. */
    curve_begin(d, LOOP_LOOP, 0, 100);
    // The value is -0.0016 * (t - 50)^2 + 4: 0 at t = 0, 4 at t = 50 and 0 again at t = 100.
    // Beginning and ending on the same height keeps the loop free of a jump.
    curve_segment(d, SEG_QUADRATIC, 100, -0.0016f, 50, 4, 0, 0);
    uint32_t bounce = curve_end(d);

    /* A quarter turn back and forth. */
    curve_begin(d, LOOP_PINGPONG, 0, 180);
    // Half a degree per step reaches 90 degrees at 180, then the range is played backwards.
    curve_segment(d, SEG_LINEAR, 180, 0.5f, 0, 0, 0, 0);
    uint32_t rock = curve_end(d);

    uint32_t s_lake = scene_begin(d);
    object(d, KIND_MODEL, sphere, m_sky, dome);
    // The water is a generated mesh and not a file in the pack, so the object needs KIND_GENMESH
    // with the id from lake_water.
    object(d, KIND_GENMESH, water, m_water, place(-7.25f, -1, -7.25f, 0, 0, 0, 0.5f, 1, 0.5f));
    // Only the first and third numbers are used for placing; the height comes from the bounce
    // curve.
    const float balls[3][3] = {{-2.5f, 0, 1.5f}, {1.5f, 0, -2}, {2.5f, 0, 2.5f}};
    const uint32_t ball_mats[3] = {m_red, m_green, m_yellow};
    for (int k = 0; k < 3; k++) {
        t = place(balls[k][0], 0, balls[k][2], 0, 0, 0, 0.6f, 0.6f, 0.6f);
        t.v[1] = D(bounce);
        // The last argument shifts the object's time by 0, 33 or 66 steps. The three balls share
        // one bounce curve but come down about a third of a second apart.
        object_begin(d, KIND_MODEL, sphere, ball_mats[k], t, 0, 33.0f * k);
        object_end(d);
    }
    t = place(0, 3.5f, 0, 0, 0, 0, 1.2f, 1.2f, 1.2f);
    t.v[3] = D(rock);
    t.v[4] = D(curve_linear(d, 0.8f, 0));
    object(d, KIND_MODEL, torus, m_chrome, t);
    scene_end(d);

    // 768 of 1400 steps is a little over half a circle. The height and pitch that orbit sets are
    // replaced below by splines; the circle and the yaw are kept.
    Camera cam_lake = orbit(d, 13, 5, 1400, 55);
    // Heights are negative, as in orbit, and key times run from 0 to 768 because curves follow the
    // layer's own time, not that of the demo. Each pitch below is the angle whose tangent is
    // height / 13: 4 gives 17.1 degrees and 6 gives 24.8. Changing a height or the radius means
    // working out the pitch at that key again, or the camera no longer looks at the origin.
    const float heights[5][2] = {{0, -4}, {200, -6}, {400, -3.5f}, {600, -5.5f}, {768, -4}};
    const float pitches[5][2] = {
        {0, 17.1f}, {200, 24.8f}, {400, 15.1f}, {600, 22.9f}, {768, 17.1f}};
    curve_begin(d, LOOP_OFF, 0, 0);
    curve_spline(d, FOREVER, heights, 5);
    cam_lake.posy = curve_end(d);
    curve_begin(d, LOOP_OFF, 0, 0);
    curve_spline(d, FOREVER, pitches, 5);
    cam_lake.rotx = curve_end(d);

    uint32_t s_glows = scene_begin(d);
    const uint32_t glow_mats[3] = {m_glow_a, m_glow_b, m_glow_c};
    for (int k = 0; k < 3; k++) {
        t = place(0, 0, 0, 0, 0, 0, 0.3f, 0.4f, 1);
        // Periods of 700, 850 and 1000 steps and different phases keep the glows from moving
        // together. Positions run from 0.05 to 0.65, so with a width of 0.3 they stay on the
        // screen.
        t.v[0] = D(curve_sinus(d, 0.3f, 700.0f + 150 * k, 2.0f * k, 0.35f));
        // Here the range is 0.05 to 0.35, which with the height of 0.4 ends at 0.75.
        t.v[1] = D(curve_sinus(d, 0.15f, 450.0f + 100 * k, 1.0f * k, 0.2f));
        object(d, KIND_MODEL, quad, glow_mats[k], t);
    }
    scene_end(d);

    /* Fourth pattern: a 16:9 texture of ramps with a torus drawn over them by a
     * linked layer, a breathing grid of effect boxes and mirror balls
     * around it, flashes on the beat. */
    uint32_t m_ramps = material(d, MAT_EFFECT2D, rgba(0.8f, 0.8f, 0.8f, 1), 0, fx_test, 0);
    uint32_t m_knot = material(d, MAT_PROC_ENV, white, 0, pt_plasma_maze, 0);
    // The alpha of 0.6 makes this ball see-through, so s_knot adds it after the torus that should
    // show through it.
    uint32_t m_glass = material(d, MAT_COLOR, rgba(1, 0.6f, 0.2f, 0.6f), 0, 0, 0);
    uint32_t m_rotor = material(d, MAT_EFFECT2D, rgba(0.4f, 1, 0.7f, 1), 0, fx_rotate, 0);
    uint32_t m_mirror = material(d, MAT_ENV, white, 0, bm_env, 0);
    // Shows the second render target on the box in the middle of s_grid.
    uint32_t m_framed = material(d, MAT_CLAMPED, white, 0, bm_rt2, 0);
    Colour flash = rgba(1, 1, 1, 0);
    curve_begin(d, LOOP_LOOP, 0, 96);
    // Alpha falls from 0.4 and reaches 0 at step 80. One loop is 96 steps, the length of 8 music
    // rows (768 / 64 * 8), so there are 8 flashes in the pattern, in time with the music.
    curve_segment(d, SEG_LINEAR, 96, -0.005f, 0.4f, 0, 0, 0);
    flash.a = D(curve_end(d));
    uint32_t m_flash = material(d, MAT_COLOR_NO_DEPTH, flash, 0, 0, 0);

    uint32_t s_ramps = scene_begin(d);
    // Starting at -12 and -8 with a size of 24 by 16 centres the ramps.
    object(d, KIND_MODEL, quad, m_ramps, place(-12, -8, -7, 0, 0, 0, 24, 16, 1));
    scene_end(d);

    uint32_t s_knot = scene_begin(d);
    t = place(0, 0, 0, 0, 0, 0, 1, 1, 1);
    t.v[3] = D(curve_linear(d, 0.9f, 0));
    t.v[5] = D(curve_linear(d, 0.4f, 0));
    object(d, KIND_MODEL, torus, m_knot, t);
    t = place(0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f);
    // The ball circles the torus centre at a distance of 1.8, once every 3 seconds.
    t.v[0] = D(curve_sinus(d, 1.8f, 300, 0, 0));
    t.v[2] = D(curve_sinus(d, 1.8f, 300, (float)(-pi / 2), 0));
    object(d, KIND_MODEL, sphere, m_glass, t);
    scene_end(d);

    Camera cam_ramps = {0, 0, curve_const(d, -4.5f), 0, 0, 0, curve_const(d, 60)};
    // A copy of the camera holds the same curve ids. Replacing two fields below leaves cam_ramps
    // alone, and both cameras go on sharing one field of view.
    Camera cam_knot = cam_ramps;
    // The distance moves between 3.5 and 5.5, so the torus grows and shrinks while the ramps
    // behind it hold still.
    cam_knot.posz = curve_sinus(d, 1, 384, 0, -4.5f);
    cam_knot.rotz = curve_linear(d, -0.2f, 0);

    uint32_t s_grid = scene_begin(d);
    object(d, KIND_MODEL, sphere, m_night, dome);
    // The start is always -1.5 times the step, because four boxes have three gaps and half of that
    // lies on each side: -3.75 for 2.5, and -4.35 for 2.9 at the widest. That keeps the grid
    // centred as it breathes. Both curves need the same period and phase, and the amplitudes 0.6
    // and 0.4 the same ratio.
    uint32_t start = curve_sinus(d, -0.6f, 384, 0, -3.75f);
    uint32_t step = curve_sinus(d, 0.4f, 384, 0, 2.5f);
    t = place(0, 0, 0, 0, 0, 0, 0.7f, 0.7f, 0.7f);
    t.v[0] = D(start);
    t.v[1] = D(start);
    t.v[2] = D(start);
    t.v[3] = D(curve_linear(d, 0.6f, 0));
    t.v[4] = D(curve_linear(d, 0.45f, 0));
    object_begin(d, KIND_MODEL, cube, m_rotor, t, 0, 0);
    multiply_grid(d, 4, 4, 4, D(step), D(step), D(step), 0, 0, 0);
    object_end(d);
    object_begin(d, KIND_MODEL, sphere, m_mirror,
                 place(-2.5f, -2.5f, -2.5f, 0, 0, 0, 0.4f, 0.4f, 0.4f), 0, 0);
    // Two per axis, 5 apart from -2.5, puts the eight balls at the corners of a cube around the
    // origin.
    multiply_grid(d, 2, 2, 2, S(5), S(5), S(5), 0, 0, 0);
    object_end(d);
    t = place(0, 0, 0, 0, 0, 0, 1.8f, 1.8f, 1.8f);
    t.v[3] = D(curve_linear(d, 0.25f, 0));
    t.v[4] = D(curve_linear(d, 0.35f, 0));
    // Scenes are drawn into bm_rt2 by the layers on tracks 1 and 2 of this pattern, and this box
    // shows the result.
    object(d, KIND_MODEL, cube, m_framed, t);
    scene_end(d);

    Camera cam_fly;
    cam_fly.posx = 0;
    cam_fly.posy = curve_sinus(d, 0.5f, 500, 0, 0);
    // Moves from -16 to -3 over exactly one pattern: 13 / 768 * 768 - 16 = -3.
    cam_fly.posz = curve_linear(d, 13.0f / PATTERN, -16);
    cam_fly.rotx = 0;
    const float turns[5][2] = {{0, 0}, {200, 15}, {400, -10}, {600, 20}, {768, 0}};
    curve_begin(d, LOOP_OFF, 0, 0);
    // The turns begin and end at 0, so the camera looks straight ahead at both ends of its flight.
    curve_spline(d, FOREVER, turns, 5);
    cam_fly.roty = curve_end(d);
    /* A roll that grows as the camera closes in. */
    curve_begin(d, LOOP_OFF, 0, 0);
    // The roll is 0.01 * t times a sine that repeats every 200 steps, so its swing grows from
    // nothing to about 7 degrees near the end.
    curve_segment(d, SEG_SINUS_X, FOREVER, 0.01f, (float)(2 * pi / 200), 0, 0, 0);
    cam_fly.rotz = curve_end(d);
    cam_fly.pers = curve_const(d, 60);

    uint32_t s_flash = scene_begin(d);
    object(d, KIND_MODEL, quad, m_flash, place(0, 0, 0, 0, 0, 0, 1, 1, 1));
    scene_end(d);

    /* The end: the torus again over the rotor, the emblem, a fade out. */
    uint32_t m_rotor_back = material(d, MAT_EFFECT2D, rgba(0.3f, 0.45f, 0.9f, 1), 0, fx_rotate, 0);
    uint32_t m_emblem = material(d, MAT_ALPHA, white, 0, bm_logo, 0);
    Colour black = rgba(0, 0, 0, 0);
    // Black becomes opaque over the last 2 seconds, from step 184 to step 384 of the ending. These
    // are times within the layer, which itself starts at 4 * PATTERN.
    black.a = D(curve_ramp(d, OUTRO - 200, OUTRO, 0, 1));
    uint32_t m_fade = material(d, MAT_COLOR_NO_DEPTH, black, 0, 0, 0);

    uint32_t s_rotor = scene_begin(d);
    object(d, KIND_MODEL, quad, m_rotor_back, place(0, 0, 0, 0, 0, 0, 1, 1, 1));
    scene_end(d);

    uint32_t s_emblem = scene_begin(d);
    // Halo and emblem are both centred on (0.5, 0.5), and the halo comes first so that the emblem
    // is drawn over it.
    object(d, KIND_MODEL, quad, m_halo, place(0.25f, 0.1667f, 0, 0, 0, 0, 0.5f, 0.6667f, 1));
    object(d, KIND_MODEL, quad, m_emblem, place(0.35f, 0.3f, 0, 0, 0, 0, 0.3f, 0.4f, 1));
    scene_end(d);

    uint32_t s_fade = scene_begin(d);
    object(d, KIND_MODEL, quad, m_fade, place(0, 0, 0, 0, 0, 0, 1, 1, 1));
    scene_end(d);

    /* The timeline: four parts of one pattern each and the end. */
    layer(d, 1, 0, PATTERN, s_backdrop, LAYER_SIMPLE, 0, &ortho, 0);
    // The source scene is drawn into bm_rt1 on track 1 while s_tv on track 2 reads it. Both layers
    // must cover the same span, or the boxes would show a picture that is no longer being updated.
    layer(d, 1, PATTERN, PATTERN, s_source, LAYER_TO_TEXTURE, bm_rt1, &cam_source, 0);
    layer(d, 1, 2 * PATTERN, PATTERN, s_lake, LAYER_SIMPLE, 0, &cam_lake, 0);
    // The ramps go into bm_rt2 first. The linked layer on track 2 adds the torus to that same
    // picture, and the grid on track 3 then shows it, so the order of the tracks matters.
    layer(d, 1, 3 * PATTERN, PATTERN, s_ramps, LAYER_TO_TEXTURE_16_9, bm_rt2, &cam_ramps, 0);
    layer(d, 1, 4 * PATTERN, OUTRO, s_rotor, LAYER_SIMPLE, 0, &ortho, 0);

    // Clearing depth but not the picture lets the torus be drawn over the backdrop from track 1.
    layer(d, 2, 0, PATTERN, s_intro, LAYER_CLEAR_Z, 0, &cam_intro, 0);
    layer(d, 2, PATTERN, PATTERN, s_tv, LAYER_SIMPLE, 0, &cam_tv, 0);
    layer(d, 2, 2 * PATTERN, PATTERN, s_glows, LAYER_SIMPLE, 0, &ortho, 0);
    layer(d, 2, 3 * PATTERN, PATTERN, s_knot, LAYER_LINK, 0, &cam_knot, 0);
    // The intro scene and camera are used again with a time offset of one pattern, so their curves
    // carry on from where the first part ended. The torus tilt, for example, resumes at 0.5 * 768
    // + 20 = 404 degrees instead of jumping back to 20.
    layer(d, 2, 4 * PATTERN, OUTRO, s_intro, LAYER_CLEAR_Z, 0, &cam_intro, PATTERN);

    layer(d, 3, 0, PATTERN, s_logo, LAYER_SIMPLE, 0, &ortho, 0);
    layer(d, 3, PATTERN, PATTERN, s_flares, LAYER_CLEAR_Z, 0, &ortho, 0);
    layer(d, 3, 3 * PATTERN, PATTERN, s_grid, LAYER_SIMPLE, 0, &cam_fly, 0);
    layer(d, 3, 4 * PATTERN, OUTRO, s_emblem, LAYER_CLEAR_Z, 0, &ortho, 0);

    layer(d, 4, PATTERN, PATTERN, s_vignette, LAYER_CLEAR_Z, 0, &ortho, 0);
    layer(d, 4, 3 * PATTERN, PATTERN, s_flash, LAYER_CLEAR_Z, 0, &ortho, 0);
    // The fade is on the highest track used, so that it darkens everything else in the ending.
    layer(d, 4, 4 * PATTERN, OUTRO, s_fade, LAYER_SIMPLE, 0, &ortho, 0);
}

/* ---- Main ---- */

static void write_meshes(const char *dir)
{
    MeshData m;
    // One struct serves for all five meshes and is cleared only before the first. Each mesh has to
    // be written before the next make call replaces it.
    memset(&m, 0, sizeof m);
    make_quad(&m);
    mesh_write(dir, "quad.mshz", &m);
    make_box(&m, 0, 0, 0, 1);
    mesh_write(dir, "cube.mshz", &m);
    make_sphere(&m, 24, 32);
    mesh_write(dir, "sphere.mshz", &m);
    make_torus(&m, 1.2f, 0.45f, 48, 20);
    mesh_write(dir, "torus.mshz", &m);
    make_box(&m, 3, 0, 0, 0.45f); /* off centre: turning it swings it round */
    mesh_write(dir, "orbiter.mshz", &m);
}

static void write_images(const char *dir)
{
    Image img;
    make_logo(&img);
    write_tga(dir, "logo.tga", &img);
    make_checker(&img);
    write_bmp(dir, "checker.bmp", &img);
    make_environment(&img);
    write_tga(dir, "env.tga", &img);
    make_flare(&img);
    write_tga(dir, "flare.tga", &img);
    make_vignette(&img);
    write_bmp(dir, "vignette.bmp", &img);
    make_sky(&img);
    write_bmp(dir, "sky.bmp", &img);
    /* Render targets start black; the demo draws into them. */
    image_new(&img, 256, 256, 3);
    // Both targets have to be in the pack although they hold nothing yet, since the document names
    // them like the other bitmaps.
    write_tga(dir, "target1.tga", &img);
    image_new(&img, 256, 256, 3);
    write_bmp(dir, "target2.bmp", &img);
}

// Turns a finished document into text, compresses it into dir and then frees both text and
// document, so d must not be used afterwards. music is the module's file name, or NULL for a
// document without music such as the loading screen.
static void write_document(const char *dir, const char *name, Doc *d, const char *music)
{
    Text text;
    memset(&text, 0, sizeof text);
    doc_text(d, &text, music);
    write_compressed(dir, name, text.data, text.length);
    text_free(&text);
    doc_free(d);
}

// The contents of the pack, in order. main also goes by this table when it deletes the staged
// files, so a file that is written but not listed is both absent from the pack and left behind,
// which makes the rmdir fail. sample.xm is not listed because it is written next to the pack.
static const char *entries[] = {
    "loading.xmlz", "demo.xmlz",    "quad.mshz", "cube.mshz",   "sphere.mshz",
    "torus.mshz",   "orbiter.mshz", "logo.tga",  "checker.bmp", "env.tga",
    "flare.tga",    "vignette.bmp", "sky.bmp",   "target1.tga", "target2.bmp",
};

// Gives the pack list heap copies instead of pointers to string constants and to a buffer on
// main's stack. The extra byte holds the terminator.
static char *copy_string(const char *s)
{
    char *c = (char *)alloc_or_die(strlen(s) + 1);
    strcpy(c, s);
    return c;
}

// Writes the pieces into a temporary directory, packs them, clears the directory away and writes
// the music last. The order matters: packing needs the staged files, and removing them has to wait
// until it is done.
int main(int argc, char **argv)
{
    int short_demo = 0;
    const char *dir = NULL;
    for (int k = 1; k < argc; k++) {
        // The option may come before or after the directory. A second directory clears dir and
        // ends the loop, so "a b" leads to the usage message.
        if (strcmp(argv[k], "--short") == 0)
            short_demo = 1;
        else if (!dir)
            dir = argv[k];
        else
            dir = NULL, k = argc;
    }
    // The count also turns away a repeated option, as in "DIR --short --short", which the loop
    // accepts.
    if (!dir || argc > 3) {
        printf("usage: make_sample_demo DIR [--short]\n");
        return 1;
    }
    // A directory that already exists is fine, so the tool can be run again on the same one.
    if (fs_make_dir(dir, 0755) != 0 && errno != EEXIST)
        fail("cannot create %s: %s", dir, strerror(errno));

    char staging[4096];
    // The six X's are a template that the next call replaces in this buffer, so staging then holds
    // the real name.
    snprintf(staging, sizeof staging, "%s/.sample-XXXXXX", dir);
    if (!fs_make_temp_dir(staging))
        fail("cannot create a staging directory in %s: %s", dir, strerror(errno));

    write_meshes(staging);
    write_images(staging);
    // Static storage starts out zeroed, and the build functions set only the limit before they
    // begin adding to the document.
    static Doc loading, demo;
    build_loading(&loading);
    write_document(staging, "loading.xmlz", &loading, NULL);
    // The short demo ends after 2 * 768 = 1536 steps, or 15.36 seconds.
    build_demo(&demo, short_demo ? 2 * PATTERN : DEMO_END);
    write_document(staging, "demo.xmlz", &demo, "sample.xm");

    char staged_dir[4200];
    // The trailing slash is needed because directory and file name are joined without a separator
    // when the files are deleted.
    snprintf(staged_dir, sizeof staged_dir, "%s/", staging);
    PackListNode *list = pack_list_new();
    // Follows the tail so that the entries stay in the order of the table, while list keeps the
    // head for packing and freeing.
    PackListNode *end = list;
    for (int k = 0; k < COUNT(entries); k++)
        end = pack_list_append(end, copy_string(entries[k]), copy_string(staged_dir));
    char pack_path[4200];
    snprintf(pack_path, sizeof pack_path, "%s/sample.dpk", dir);
    // The result is only kept here and looked at after the cleanup, so the staged files are
    // removed even when packing fails.
    int32_t written = pack_write_quiet(list, pack_path, NULL);
    pack_list_free(list);

    for (int k = 0; k < COUNT(entries); k++) {
        char path[4300];
        snprintf(path, sizeof path, "%s%s", staged_dir, entries[k]);
        unlink(path);
    }
    // Succeeds only on an empty directory, so it must come after the loop.
    rmdir(staging);
    if (written != 0)
        fail("cannot write %s", pack_path);

    // The same name was given to write_document for the demo. If one changes, the demo asks for a
    // module that is not there.
    write_music(dir, "sample.xm");
    printf("Wrote %s and %s/sample.xm (%s demo).\n", pack_path, dir,
           short_demo ? "short" : "whole");
    return 0;
}
