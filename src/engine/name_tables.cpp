/* The engine's vocabulary of types: one row per type id, with the number,
 * order and names of each type's parameters. Names are kept exactly as the
 * editor stores them, spelling included. */
#include "engine.h"

// Constant tables describe each type the engine knows by row index, so a row's place is its id and
// moving a row changes what a stored id means. Rows with parameters carry one or more counts that
// add up to the names listed: the maze has 1 colour and 3 floats, hence 4 names, colour first.
// Names past the count are zero-initialised, so a reader has to stop at the count. In C++ a
// namespace-scope const is private to its file unless an extern declaration comes first, so
// sharing these tables depends on one.
const GeneratorTypeRow generator_types[4] = {
    {"Color", 1, 0, {"Color"}},
    {"Sinus plasma", 1, 2, {"Plasma color", "Repeat x", "Repeat y"}},
    {"Radial colors", 2, 1, {"Center color", "Margin color", "Inverse radian"}},
    {"Maze", 1, 3,
     {"Color", "Maze size (1 - 7 integer)", "Maze field (integer)",
      "Maze fullness (0 - 1 float)"}},
};

/* Op code 201 + row. */
const FilterTypeRow layer_filter_types[2] = {
    {"Invert", 0, {}},
    {"Multiply", 1, {"Scale"}},
};

/* Op code 101 + row. */
const FilterTypeRow layer_combine_types[4] = {
    {"Add", 2, {"1. scale", "2. scale"}},
    {"Multiply", 1, {"Scale"}},
    {"Maximum", 2, {"1. scale", "2. scale"}},
    {"Minimum", 2, {"1. scale", "2. scale"}},
};

// A NameRow holds a name and no parameter count; ids run from 0 for "Off" to 2 for "Ping-pong".
const NameRow loop_types[3] = {
    {"Off"},
    {"Loop"},
    {"Ping-pong"},
};

// Letters give the order of the values, not their place in the formula: in the last row e is value
// 4 although it stands beside a. There e takes the part a plays in "Sinus": with a = 0 the formula
// shrinks to e * sin(x * b - c) + d. The spline's 24 values are 12 points, x before y.
const CurveTypeRow curve_types[6] = {
    {"Constant", "f(x) = a", 1, {"a"}},
    {"Linear", "f(x) = a * x + b", 2, {"a", "b"}},
    {"Quadratic", "f(x) = a * (x - b)^2 + c", 3, {"a", "b", "c"}},
    {"Sinus", "f(x) = a * sin(x * b - c) + d", 4, {"a", "b", "c", "d"}},
    /* The spline has no formula; its row repeats the name. */
    {"Catmull-Rom Spline", "Catmull-Rom Spline", 24,
     {"x1", "y1", "x2", "y2", "x3", "y3", "x4", "y4", "x5", "y5", "x6", "y6",
      "x7", "y7", "x8", "y8", "x9", "y9", "x10", "y10", "x11", "y11", "x12", "y12"}},
    {"Sinus * x", "f(x) = (a * x + e) * sin(x * b - c) + d", 5, {"a", "b", "c", "d", "e"}},
};

// Id 0 is "Float" and id 1 is "Integer".
const NameRow value_kinds[2] = {
    {"Float"},
    {"Integer"},
};

/* Counts: colours, floats, lights, procedural textures, 2D effects, bitmaps. */
const MaterialTypeRow material_types[20] = {
    {"Color", 1, 1, 0, 0, 0, 0, {"Color", "Alpha (0-1)"}},
    {"Color + Light", 1, 1, 1, 0, 0, 0, {"Color", "Light", "Alpha (0-1)"}},
    {"Procedural Texture", 1, 1, 0, 1, 0, 0, {"Color", "Procedural Texture", "Alpha (0-1)"}},
    {"Procedural Texture + Light", 1, 1, 1, 1, 0, 0,
     {"Color", "Light", "Procedrual Texture", "Alpha (0-1)"}},
    {"Procedural Environment mapping", 1, 1, 0, 1, 0, 0,
     {"Color", "Procedural Texture", "Alpha (0-1)"}},
    {"Procedural Environment mapping + light", 1, 1, 1, 1, 0, 0,
     {"Color", "Light", "Procedural Texture", "Alpha (0-1)"}},
    {"2D Effect Texture", 1, 1, 0, 0, 1, 0, {"Color", "2D Effect Texture", "Alpha (0-1)"}},
    {"Bitmap texture", 1, 1, 0, 0, 0, 1, {"Color", "Bitmap Texture", "Alpha (0-1)"}},
    {"Bitmap multitexture", 1, 1, 0, 0, 0, 2,
     {"Color", "1. Bitmap Texture", "2. Bitmap Texture", "Alpha (0-1)"}},
    {"Bitmap texture + light", 1, 1, 1, 0, 0, 1,
     {"Color", "Bitmap Texture", "Light", "Alpha (0-1)"}},
    {"Clamped bitmap texture", 1, 1, 0, 0, 0, 1, {"Color", "Bitmap Texture", "Alpha (0-1)"}},
    {"Bitmap environment mapping", 1, 2, 0, 0, 0, 1,
     {"Color", "Bitmap Texture", "Alpha (0-1)", "Rotate texture (0, 1)"}},
    {"Bitmap environment mapping with light", 1, 2, 1, 0, 0, 1,
     {"Color", "Bitmap Texture", "Light", "Alpha (0-1)", "Rotate texture (0, 1)"}},
    {"Additive clamped bitmap texture", 1, 1, 0, 0, 0, 1,
     {"Color", "Bitmap Texture", "Alpha (0-1)"}},
    {"Substractive clamped bitmap texture", 1, 1, 0, 0, 0, 1,
     {"Color", "Bitmap Texture", "Alpha (0-1)"}},
    {"Clamped bitmap texture with alpha", 1, 0, 0, 0, 0, 1, {"Color", "Bitmap Texture"}},
    {"Additive bitmap environment mapping", 1, 2, 0, 0, 0, 1,
     {"Color", "Bitmap Texture", "Alpha (0-1)", "Rotate texture (0, 1)"}},
    {"Clamped bitmap texture with alpha, no depth test", 1, 0, 0, 0, 0, 1,
     {"Color", "Bitmap Texture"}},
    {"Additive clamped procedural texture, no depth test", 1, 1, 0, 1, 0, 0,
     {"Color", "Procedural Texture", "Alpha (0-1)"}},
    {"Color, no depth test", 1, 1, 0, 0, 0, 0, {"Color", "Alpha (0-1)"}},
};

// Only row 0 takes two parameters.
const ParamTypeRow effect2d_types[4] = {
    {"Test 2d effect", 2, {"Test parameter1", "Test parameter2"}},
    {"Effect 1", 1, {"Step"}},
    {"Amoba", 1, {"Update"}},
    {"Rotate", 1, {"Step"}},
};

const NameRow object_types[2] = {
    {"Model"},
    {"Genmesh"},
};

// Name order must match the indexes apply_multiplier reads: counts at 0 to 2, then position,
// rotation and scale steps from 3, 6 and 9; for type 1 one count, then steps from 1, 4 and 7.
// Counts are floats cut toward zero, so 2.9 gives 2 copies. Copy 0 keeps the source transform;
// with a position X step of 5, copy 2 moves by 10.
const ParamTypeRow multiplier_types[2] = {
    {"XYZ Multiplier", 12,
     {"X number", "Y number", "Z number", "Position X step", "Position Y step",
      "Position Z step", "Rotate X step", "Rotate Y step", "Rotate Z step", "Scale X step",
      "Scale Y step", "Scale Z step"}},
    {"X Multiplier", 10,
     {"X number", "Position X step", "Position Y step", "Position Z step", "Rotate X step",
      "Rotate Y step", "Rotate Z step", "Scale X step", "Scale Y step", "Scale Z step"}},
};

// Rows 1 and 4, which render to a texture, are the ones with a parameter.
const FilterTypeRow layer_types[5] = {
    {"Simple render", 0, {}},
    {"Render to texture", 1, {"Texture"}},
    {"Link with previous", 0, {}},
    {"Clear Z-buffer and render", 0, {}},
    {"Render to texture, force 16:9", 1, {"Texture"}},
};

const WaterTypeRow water_types[2] = {
    {"Lake water", 1, {"Time"}},
    {"Centerwave water", 1, {"Time"}},
};
