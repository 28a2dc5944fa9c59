/* Name tables: every row's counts agree with its names, unused name slots are
 * zero, and the names the editor stores (odd spellings included) are kept. */
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine.h"

namespace {

/* Number of names before the first empty slot; every slot after it must be
 * all zero bytes. */
template <size_t N, size_t W>
size_t count_names(const char (&names)[N][W], const std::string &where)
{
    // N and W are deduced from the array reference, so the slot count and slot width follow the
    // table's declaration and one function serves every row type.
    size_t n = 0;
    // The bound is tested before the slot is read, so a row that uses all its slots ends the loop
    // at N and not with a read past the table.
    while (n < N && names[n][0] != 0)
        n++;
    // The full width of each unused slot is compared, not just its first byte, because text left
    // behind a leading zero would otherwise pass as an empty slot.
    for (size_t k = n; k < N; k++)
        for (size_t b = 0; b < W; b++)
            EXPECT_EQ(names[k][b], 0) << where << " slot " << k;
    // The last byte must be zero, since the string comparisons and copies in the tests below read
    // up to a terminator and would run on into the next slot without one.
    for (size_t k = 0; k < n; k++)
        EXPECT_EQ(names[k][W - 1], 0) << where << " name " << k << " not terminated";
    // EXPECT_ checks record a failure and go on, so the count comes back even when a slot was bad.
    return n;
}

// Stops at the first empty slot without looking at what follows, which is left to count_names.
// Comparing the resulting list as a whole pins number, order and spelling at once.
template <size_t N, size_t W>
std::vector<std::string> names_of(const char (&names)[N][W])
{
    std::vector<std::string> v;
    for (size_t k = 0; k < N && names[k][0]; k++)
        v.push_back(names[k]);
    return v;
}

TEST(NameTables, GeneratorTypes)
{
    struct { const char *name; uint32_t colours, values; } rows[] = {
        {"Color", 1, 0}, {"Sinus plasma", 1, 2}, {"Radial colors", 2, 1}, {"Maze", 1, 3}};
    // Rows are matched by index, so reordering generator_types fails here even if each row stays
    // consistent in itself.
    for (int i = 0; i < 4; i++) {
        const GeneratorTypeRow &r = generator_types[i];
        EXPECT_STREQ(r.name, rows[i].name);
        EXPECT_EQ(r.color_count, rows[i].colours);
        EXPECT_EQ(r.value_count, rows[i].values);
        // Colours and values share one name list. For Maze that is 1 colour and 3 values, so four
        // slots must be filled.
        EXPECT_EQ(count_names(r.param_names, r.name), r.color_count + r.value_count);
    }
    EXPECT_EQ(names_of(generator_types[3].param_names),
              (std::vector<std::string>{"Color", "Maze size (1 - 7 integer)",
                                        "Maze field (integer)", "Maze fullness (0 - 1 float)"}));
}

// Rows of different struct types are copied into one common Row, so that a single loop can check
// them and one list can pin their order.
TEST(NameTables, RowsWithParamCounts)
{
    struct Row {
        const char *table;
        const char *name;
        unsigned param_count;
        unsigned counted;
    };
    std::vector<Row> rows;
    // Rows are taken by reference because Row keeps only pointers. A name stored as an array
    // inside a loop copy would be gone by the time rows is read.
    for (const FilterTypeRow &r : layer_filter_types)
        rows.push_back({"layer_filter_types", r.name, r.param_count, (unsigned)count_names(r.param_names, r.name)});
    for (const FilterTypeRow &r : layer_combine_types)
        rows.push_back({"layer_combine_types", r.name, r.param_count, (unsigned)count_names(r.param_names, r.name)});
    for (const FilterTypeRow &r : layer_types)
        rows.push_back({"layer_types", r.name, r.param_count, (unsigned)count_names(r.param_names, r.name)});
    for (const CurveTypeRow &r : curve_types)
        rows.push_back({"curve_types", r.name, r.param_count, (unsigned)count_names(r.param_names, r.name)});
    for (const ParamTypeRow &r : effect2d_types)
        rows.push_back({"effect2d_types", r.name, r.param_count, (unsigned)count_names(r.param_names, r.name)});
    for (const ParamTypeRow &r : multiplier_types)
        rows.push_back({"multiplier_types", r.name, r.param_count, (unsigned)count_names(r.param_names, r.name)});
    for (const WaterTypeRow &r : water_types)
        rows.push_back({"water_types", r.name, r.param_count, (unsigned)count_names(r.param_names, r.name)});
    for (const Row &r : rows)
        EXPECT_EQ(r.param_count, r.counted) << r.table << " " << r.name;

    std::vector<std::string> got;
    std::vector<unsigned> counts;
    for (const Row &r : rows) {
        got.push_back(r.name);
        counts.push_back(r.param_count);
    }
    // Both lists follow the order of the loops above, table after table, and cover whole tables:
    // adding, removing or moving a row means changing both. The spline, for example, is entry 15
    // counted from zero, after 2 + 4 + 5 rows of the layer tables and 4 curves, and its count
    // there is 24.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "Invert", "Multiply",                                   //
                       "Add", "Multiply", "Maximum", "Minimum",                //
                       "Simple render", "Render to texture", "Link with previous",
                       "Clear Z-buffer and render", "Render to texture, force 16:9", //
                       "Constant", "Linear", "Quadratic", "Sinus", "Catmull-Rom Spline",
                       "Sinus * x",                                            //
                       "Test 2d effect", "Effect 1", "Amoba", "Rotate",        //
                       "XYZ Multiplier", "X Multiplier",                       //
                       "Lake water", "Centerwave water"}));
    EXPECT_EQ(counts, (std::vector<unsigned>{0, 1, 2, 1, 2, 2, 0, 1, 0, 0, 1, 1, 2, 3, 4, 24, 5,
                                             2, 1, 1, 1, 12, 10, 1, 1}));
}

TEST(NameTables, Effect2DParamCountsTheLoaderReads)
{
    const unsigned expect[4] = {2, 1, 1, 1};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(effect2d_types[i].param_count, expect[i]) << i;
}

TEST(NameTables, CurveFormulas)
{
    const char *formulas[6] = {
        "f(x) = a", "f(x) = a * x + b", "f(x) = a * (x - b)^2 + c",
        "f(x) = a * sin(x * b - c) + d", "Catmull-Rom Spline",
        "f(x) = (a * x + e) * sin(x * b - c) + d",
    };
    for (int i = 0; i < 6; i++)
        EXPECT_STREQ(curve_types[i].formula, formulas[i]) << i;
    // The spline has 24 parameters, so slots 22 and 23 are its last two, the pair for the twelfth
    // point.
    EXPECT_STREQ(curve_types[4].param_names[22], "x12");
    EXPECT_STREQ(curve_types[4].param_names[23], "y12");
    // The names are in alphabetical order, not the order in the formula, where e comes second.
    EXPECT_EQ(names_of(curve_types[5].param_names),
              (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(NameTables, MaterialCountsAddUpToTheirNames)
{
    for (const MaterialTypeRow &r : material_types) {
        // Six kinds of parameter share one name list, so a count left out of this sum would make
        // the rows that use it fail.
        unsigned sum = r.color_count + r.float_count + r.light_count + r.procedural_count +
                       r.effect2d_count + r.bitmap_count;
        EXPECT_EQ(count_names(r.param_names, r.name), sum) << r.name;
        // A zero in byte 63 limits the name to 63 characters.
        EXPECT_EQ(r.name[63], 0);
    }
    EXPECT_STREQ(material_types[0].name, "Color");
    EXPECT_STREQ(material_types[19].name, "Color, no depth test");
    EXPECT_STREQ(material_types[17].name, "Clamped bitmap texture with alpha, no depth test");
    EXPECT_EQ(material_types[8].bitmap_count, 2);
    EXPECT_EQ(material_types[12].float_count, 2);
    EXPECT_EQ(material_types[15].float_count, 0);
}

TEST(NameTables, SpellingsAsStored)
{
    // Rows 3 and 5 spell the same word differently and both forms are expected, so correcting the
    // one in row 3 fails the test.
    EXPECT_STREQ(material_types[3].param_names[2], "Procedrual Texture");
    EXPECT_STREQ(material_types[5].param_names[2], "Procedural Texture");
    EXPECT_STREQ(material_types[14].name, "Substractive clamped bitmap texture");
    EXPECT_STREQ(material_types[5].name, "Procedural Environment mapping + light");
    EXPECT_STREQ(material_types[12].name, "Bitmap environment mapping with light");
    EXPECT_STREQ(effect2d_types[2].name, "Amoba");
    EXPECT_STREQ(effect2d_types[0].param_names[1], "Test parameter2");
    EXPECT_STREQ(layer_combine_types[0].param_names[0], "1. scale");
    EXPECT_STREQ(material_types[8].param_names[1], "1. Bitmap Texture");
}

TEST(NameTables, PlainNameLists)
{
    EXPECT_STREQ(loop_types[0].name, "Off");
    EXPECT_STREQ(loop_types[1].name, "Loop");
    EXPECT_STREQ(loop_types[2].name, "Ping-pong");
    EXPECT_STREQ(value_kinds[0].name, "Float");
    EXPECT_STREQ(value_kinds[1].name, "Integer");
    EXPECT_STREQ(object_types[0].name, "Model");
    EXPECT_STREQ(object_types[1].name, "Genmesh");
    EXPECT_STREQ(water_types[1].param_names[0], "Time");
}

TEST(NameTables, TextFieldsAreNulPadded)
{
    // EXPECT_STREQ stops at the terminator and can't see the bytes behind it. This loop starts at
    // the terminator, byte 5 for "Color", and runs to the end of the field. The size is taken from
    // the member itself, as sizeof name would give the size of a pointer.
    const char *name = material_types[0].name;
    for (size_t b = strlen(name); b < sizeof material_types[0].name; b++)
        EXPECT_EQ(name[b], 0) << b;
    const char *formula = curve_types[0].formula;
    for (size_t b = strlen(formula); b < sizeof curve_types[0].formula; b++)
        EXPECT_EQ(formula[b], 0) << b;
}

} // namespace
