/* Platform-independent sine, cosine and tangent: fixed values that every
 * build must reproduce bit for bit, a comparison with a 113-bit reference
 * where the compiler offers one, and (disabled by default, minutes of CPU)
 * an exhaustive comparison of the float functions with the platform's. */
#include "exact_math.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <thread>
#include <vector>

#ifdef VARNOLT_HAVE_QUADMATH
extern "C" {
#include <quadmath.h>
}
#endif

namespace {

// EXPECT_EQ on doubles would accept 0.0 for -0.0 and reject a NaN compared with itself, so exact
// results are compared as integers. memcpy reads the representation without breaking the aliasing
// rules.
uint64_t bits_of(double v)
{
    uint64_t b;
    memcpy(&b, &v, sizeof b);
    return b;
}

// Overload resolution picks the width from the argument's type. A reference value must therefore
// be cast to float before the call, or its 64-bit pattern would be compared with a 32-bit one.
uint32_t bits_of(float v)
{
    uint32_t b;
    memcpy(&b, &v, sizeof b);
    return b;
}

/* Correctly rounded sin and cos (from a 113-bit evaluation) of: the doubles
 * below 2^28 that come very close to a multiple of pi/2 (found with the
 * continued fraction of pi/2; down to 2^-60.5 away), the doubles
 * nearest to other multiples of pi/2, the random arguments
 * lying closest to a rounding boundary among six million, arguments where
 * glibc 2.36 rounds the other way, and cosine-table arguments likewise. */
const struct {
    // Literals carry up to 17 significant digits, which is what it takes to name one double
    // unambiguously; a row with fewer could denote a neighbour. The small results are not noise:
    // 1.5707963267948966 is the double just below pi/2, and its cosine, 6.123233995736766e-17, is
    // the distance between the two.
    double x, sin, cos;
} double_cases[] = {
    {45.553093477052002, 1, -6.1898063658835771e-19},
    {91.106186954104004, -1.2379612731767154e-18, -1},
    {182.21237390820801, 2.4759225463534308e-18, 1},
    {364.42474781641602, 4.9518450927068616e-18, 1},
    {728.84949563283203, 9.9036901854137233e-18, 1},
    {14461176.67027838, -1, -1.6985038298986004e-18},
    {28922353.340556759, 3.3970076597972008e-18, -1},
    {57844706.681113519, -6.7940153195944015e-18, 1},
    {115689413.36222704, -1.3588030639188803e-17, 1},
    {321307.9594422229, -1, -4.4296008345961293e-17},
    {1698673.2849629424, 1, -5.0381366133970251e-17},
    {1.5707963267948966, 1, 6.123233995736766e-17},
    {3.1415926535897931, 1.2246467991473532e-16, -1},
    {4.7123889803846897, -1, -1.8369701987210297e-16},
    {6.2831853071795862, -2.4492935982947064e-16, 1},
    {7.8539816339744828, 1, 3.0616169978683831e-16},
    {15.707963267948966, 6.1232339957367663e-16, -1},
    {157.07963267948966, 9.8219336186423597e-16, 1},
    {557.63269601218826, -1, -3.7724692239467775e-14},
    {1115.2653920243765, 7.5449384478935549e-14, -1},
    {1570.7963267948967, 6.6665352479450371e-14, 1},
    {102943.70807283034, -4.012922631446047e-12, 1},
    {157079.63267948967, 1.2123503458582607e-11, 1},
    {491170.73262916942, 1, 1.0028639492287851e-11},
    {1309602.7427791145, -1, 1.0196303655218157e-10},
    {1570796.3267948965, -1.1159560906804355e-10, 1},
    {47123889.803846896, -2.8822069847335674e-09, 1},
    {534070751.11026484, -1.2796797568516891e-08, 0.99999999999999989},
    {-54747.068696816496, -0.99456370228489932, -0.10412992892225684},
    {-54198.358005167058, 0.38799443706979642, 0.92166171494908689},
    {-91921.10072955268, 0.94619837128136486, -0.32358714774306552},
    {340.9203220383788, 0.99834623122000443, -0.05748741261192173},
    {63357.565455697302, -0.875471572668021, -0.48326961982953381},
    {39077.413488436374, 0.75622844895472319, -0.65430767456261241},
    {-24306.244740727023, -0.25477991181183957, -0.96699906749549203},
    {88357.639914759668, -0.33963852163229352, -0.94055604544515581},
    {-85647.07286332357, -0.82710723633913097, 0.56204414381385104},
    {14027.077328678381, 0.13347011043689666, -0.99105283896468532},
    {75997.79923753193, 0.45167820425844429, -0.89218092324251541},
    {-39551.705180182551, 0.81127438531483054, 0.58466560676342505},
    {42567.30212606123, -0.95753573340715215, 0.28831461851322621},
    {-7068.4326719594246, 0.15022773472984238, 0.98865141871032591},
    {24420.441102256256, -0.74558077159631619, -0.66641527070276674},
    {-25454.312294280491, -0.90382035379217951, 0.42791210320693135},
    {1.7057866341796877, 0.9909026356900974, -0.13458070657571289},
    {1.7932235389892579, 0.97536488556867407, -0.22059768811029559},
    {2.2304080630371095, 0.79023022299912571, -0.61281008041541873},
    {2.3025051599853517, 0.74403374593780813, -0.66814203946896888},
};

TEST(ExactMath, DoublesAreCorrectlyRounded)
{
    // Each row is used twice, since sine is odd and cosine is even. Negating x must flip exactly
    // the sign bit of the sine and leave the cosine untouched, so a row need be listed with one
    // sign only.
    for (const auto &c : double_cases) {
        // The expectations compare integers, so a failure prints bit patterns; the trace adds the
        // argument that caused it.
        SCOPED_TRACE(testing::Message() << "x = " << c.x);
        EXPECT_EQ(bits_of(c.sin), bits_of(math_sin(c.x)));
        EXPECT_EQ(bits_of(c.cos), bits_of(math_cos(c.x)));
        EXPECT_EQ(bits_of(-c.sin), bits_of(math_sin(-c.x)));
        EXPECT_EQ(bits_of(c.cos), bits_of(math_cos(-c.x)));
    }
}

TEST(ExactMath, ZerosInfinitiesAndNans)
{
    // The sine of a zero keeps the zero's sign, which == cannot see, hence the bit comparison
    // here. The cosine results below are 1, which has a single representation, so plain equality
    // is enough for them.
    EXPECT_EQ(bits_of(0.0), bits_of(math_sin(0.0)));
    EXPECT_EQ(bits_of(-0.0), bits_of(math_sin(-0.0)));
    EXPECT_EQ(bits_of(-0.0f), bits_of(math_sinf(-0.0f)));
    EXPECT_EQ(bits_of(-0.0f), bits_of(math_tanf(-0.0f)));
    EXPECT_EQ(1.0, math_cos(-0.0));
    EXPECT_EQ(1.0f, math_cosf(0.0f));
    /* Tiny arguments: sin x and tan x round to x itself. */
    EXPECT_EQ(1e-300, math_sin(1e-300));
    // 1e-40f is below the smallest normal float, about 1.18e-38, so this covers a subnormal
    // argument too.
    EXPECT_EQ(1e-40f, math_sinf(1e-40f));
    EXPECT_EQ(-1e-30f, math_tanf(-1e-30f));
    // Sine, cosine and tangent have no value at infinity, so the result must be a NaN, as it must
    // for a NaN argument. The casts to float below keep both infinities and the NaN as they are.
    const double specials[] = {INFINITY, -INFINITY, NAN};
    for (double v : specials) {
        EXPECT_TRUE(isnan(math_sin(v))) << v;
        EXPECT_TRUE(isnan(math_cos(v))) << v;
        EXPECT_TRUE(isnan(math_sinf((float)v))) << v;
        EXPECT_TRUE(isnan(math_cosf((float)v))) << v;
        EXPECT_TRUE(isnan(math_tanf((float)v))) << v;
    }
}

TEST(ExactMath, HugeArgumentsStayBounded)
{
    // These magnitudes lie beyond the largest argument in double_cases, about 5.3e8. No exact
    // values are required here, only results in range that belong together.
    const double xs[] = {6e8, -1e15, 1e300, -1.7976931348623157e308, 3.4028235e38};
    for (double x : xs) {
        double s = math_sin(x), c = math_cos(x);
        // A NaN fails both comparisons, so this also rejects one.
        EXPECT_TRUE(s >= -1.0 && s <= 1.0) << x;
        EXPECT_TRUE(c >= -1.0 && c <= 1.0) << x;
        // The tolerance is between four and five units in the last place of 1.0 (2.2e-16 each). It
        // catches a sine and a cosine that were reduced to different angles, though each is in
        // range.
        EXPECT_NEAR(1.0, s * s + c * c, 1e-15) << x;
    }
    // Tangent has no bound to test against, so only a NaN is ruled out.
    float t = math_tanf(3.4028235e38f);
    EXPECT_FALSE(isnan(t));
}

/* Single precision: hi + lo of the double-double must go to float in one
 * rounding. These results are the correctly rounded ones. */
const struct {
    // Nine significant digits identify a float. In the first row x lies 4.37e-8 above pi/2, so the
    // cosine is that distance negated and the tangent is about -1 / 4.37e-8, or -22877332.
    float x, sin, cos, tan;
} float_cases[] = {
    {1.57079637f, 1.0f, -4.37113883e-08f, -22877332.0f},
    {3.14159274f, -8.74227766e-08f, -1.0f, 8.74227766e-08f},
    {4.71238899f, -1.0f, 1.19248806e-08f, -83858280.0f},
    {0.00100000005f, 0.000999999931f, 0.999999523f, 0.0010000004f},
    {0.5f, 0.47942555f, 0.87758255f, 0.546302497f},
    {1.0f, 0.841470957f, 0.540302277f, 1.55740774f},
    {4096.0f, -0.594641984f, 0.803990602f, -0.739613116f},
    {1000.0f, 0.826879561f, 0.562379062f, 1.47032416f},
    {0.785398185f, 0.707106769f, 0.707106769f, 1.0f},
    {-2398.26636f, 0.942876816f, -0.333141625f, -2.83025813f},
    {1221.78809f, 0.287347406f, -0.957826436f, -0.299999475f},
    {-60.326416f, 0.594107449f, -0.804385662f, -0.738585293f},
    {-3340.55811f, 0.864982128f, -0.501802742f, -1.7237494f},
    {-1705.63354f, -0.248630375f, -0.968598425f, 0.25669089f},
    {-3501.57104f, -0.964821577f, -0.262905568f, 3.66984057f},
    {-1229.4126f, 0.867358565f, -0.497683734f, -1.7427907f},
    {3248.10059f, -0.301454604f, 0.953480542f, -0.316162318f},
    {3560.33838f, -0.791892827f, -0.610660136f, 1.29678154f},
    {0.00146484375f, 0.00146484328f, 0.999998927f, 0.0014648448f},
    {-981.004639f, -0.736398041f, 0.6765486f, -1.08846295f},
    {1970.28955f, -0.489012212f, -0.872276902f, 0.560615778f},
    {2034.94482f, -0.722364306f, 0.691512704f, -1.04461479f},
    {-3013.51709f, 0.66667217f, -0.745351076f, -0.894440532f},
    {3013.51709f, -0.66667217f, -0.745351076f, 0.894440532f},
};

TEST(ExactMath, FloatsAreCorrectlyRounded)
{
    // Unlike the double test, this one does not negate x, so a negative argument is covered only
    // if it has its own row, as 3013.51709f and its negative do.
    for (const auto &c : float_cases) {
        SCOPED_TRACE(testing::Message() << "x = " << c.x);
        EXPECT_EQ(bits_of(c.sin), bits_of(math_sinf(c.x)));
        EXPECT_EQ(bits_of(c.cos), bits_of(math_cosf(c.x)));
        EXPECT_EQ(bits_of(c.tan), bits_of(math_tanf(c.x)));
    }
}

#ifdef VARNOLT_HAVE_QUADMATH
TEST(ExactMath, RandomArgumentsMatchQuadReference)
{
    // The fixed seed repeats the same generator output on every run. How the distributions turn it
    // into numbers is left to the standard library, so arguments can differ between platforms.
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> wide(-1e5, 1e5);
    std::uniform_real_distribution<double> narrow(-8.0, 8.0);
    int failures = 0;
    // Odd steps draw from the wide range, even ones from the few periods around zero. The failure
    // count is shared with the float loop below: ten failures here end this loop and skip that
    // one.
    for (int i = 0; i < 150000 && failures < 10; i++) {
        double x = i % 2 ? wide(random) : narrow(random);
        double s = (double)sinq(x), c = (double)cosq(x);
        if (bits_of(s) != bits_of(math_sin(x)) || bits_of(c) != bits_of(math_cos(x))) {
            ADD_FAILURE() << "x = " << x;
            failures++;
        }
    }
    std::uniform_real_distribution<float> floats(-4096.0f, 4096.0f);
    for (int i = 0; i < 150000 && failures < 10; i++) {
        float x = i % 2 ? floats(random) : (float)narrow(random);
        // The reference goes from 113 bits straight to float. Passing through double would round
        // twice and could land on the wrong neighbour near a halfway case.
        float s = (float)sinq(x), c = (float)cosq(x), t = (float)tanq(x);
        if (bits_of(s) != bits_of(math_sinf(x)) || bits_of(c) != bits_of(math_cosf(x)) ||
            bits_of(t) != bits_of(math_tanf(x))) {
            ADD_FAILURE() << "x = " << x;
            failures++;
        }
    }
    /* The arguments of the effects' cosine table. */
    for (int k = 0; k < 8192; k++) {
        // The last factor is 2^-11, so it scales without rounding and only the first product is
        // inexact. k = 8191 gives about 12.565, just short of 4 pi, so the table spans two
        // periods. Changing the constant or the order of the factors could test different doubles.
        double x = (double)k * 3.14159265 * 0.00048828125;
        EXPECT_EQ(bits_of((double)cosq(x)), bits_of(math_cos(x))) << k;
    }
}
#endif

/* Every float with |x| <= 2^12 against the platform's sinf, cosf and tanf;
 * each disagreement is checked against the 113-bit reference where there is
 * one. Run with --gtest_also_run_disabled_tests. */
TEST(ExactMath, DISABLED_AllFloatsAgainstPlatform)
{
    // Bit patterns of non-negative floats increase with their value, so counting from 0 to this
    // limit visits every float from 0 to 4096, subnormals included.
    const uint32_t limit = 0x45800000u; /* 4096.0f */
    // hardware_concurrency may return 0 when the number is unknown; that case runs on one thread.
    const unsigned threads = std::thread::hardware_concurrency() > 1 ? 4 : 1;
    struct Count {
        // Both arrays are indexed 0 for sinf, 1 for cosf and 2 for tanf, the order used by ours,
        // theirs and names below.
        uint64_t differ[3];
        uint64_t ours_wrong[3];
    };
    // Sized before the first thread starts and not resized afterwards, so the references the
    // threads hold stay valid. Each thread writes to its own element, so no lock is needed.
    std::vector<Count> counts(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++)
        pool.push_back(std::thread([t, threads, limit, &counts] {
            Count &n = counts[t];
            memset(&n, 0, sizeof n);
            // Thread t takes every threads-th pattern: with four threads, thread 1 gets 1, 5, 9
            // and so on. The shares are disjoint and together complete. The limit is far enough
            // below 2^32 that adding the stride cannot wrap b.
            for (uint32_t b = t; b <= limit; b += threads)
                for (uint32_t sign = 0; sign < 2; sign++) {
                    // Setting bit 31 negates the float; for b = 0 it yields -0.0f.
                    uint32_t w = b | (sign << 31);
                    float x;
                    memcpy(&x, &w, sizeof x);
                    float ours[3] = {math_sinf(x), math_cosf(x), math_tanf(x)};
                    float theirs[3] = {sinf(x), cosf(x), tanf(x)};
                    for (int f = 0; f < 3; f++) {
                        if (bits_of(ours[f]) == bits_of(theirs[f]))
                            continue;
                        n.differ[f]++;
#ifdef VARNOLT_HAVE_QUADMATH
                        // The slow reference is evaluated only after a disagreement. An input on
                        // which both libraries return the same bits is not checked against it.
                        __float128 q = f == 0 ? sinq(x) : f == 1 ? cosq(x) : tanq(x);
                        // differ was already incremented, so the limit below prints a thread's
                        // first three differences for each function, less those where our result
                        // was the wrong one.
                        if (bits_of((float)q) != bits_of(ours[f]))
                            n.ours_wrong[f]++;
                        else if (n.differ[f] <= 3)
                            printf("%s(%a): ours %a, platform %a\n", f == 0 ? "sinf" : f == 1 ? "cosf" : "tanf",
                                   (double)x, (double)ours[f], (double)theirs[f]);
#endif
                    }
                }
        }));
    // Joining makes the threads' counts visible here, so it must come before the sums, and before
    // counts goes out of scope.
    for (std::thread &t : pool)
        t.join();
    const char *names[3] = {"sinf", "cosf", "tanf"};
    for (int f = 0; f < 3; f++) {
        uint64_t differ = 0, wrong = 0;
        for (const Count &n : counts) {
            differ += n.differ[f];
            wrong += n.ours_wrong[f];
        }
        // Both signs of limit + 1 patterns make 2332033026 inputs, the two zeros counted
        // separately. The ull factor makes the product match %llu.
        printf("%s: %llu of %llu inputs differ from the platform's\n", names[f], (unsigned long long)differ,
               2ull * (limit + 1));
        // Differences from the platform are only reported. The test fails when the 113-bit
        // reference contradicts our result; without that reference wrong stays 0.
        EXPECT_EQ(0u, wrong) << names[f] << " not correctly rounded";
    }
}

/* Random doubles against the platform's sin and cos, counted. */
TEST(ExactMath, DISABLED_RandomDoublesAgainstPlatform)
{
    std::mt19937_64 random(99);
    std::uniform_real_distribution<double> wide(-1e5, 1e5);
    std::uniform_real_distribution<double> narrow(-8.0, 8.0);
    // differ is kept per function, sine first, while wrong adds up both.
    uint64_t differ[2] = {0, 0}, wrong = 0;
    const int count = 20000000;
    for (int i = 0; i < count; i++) {
        double x = i % 2 ? wide(random) : narrow(random);
        double ours[2] = {math_sin(x), math_cos(x)};
        double theirs[2] = {sin(x), cos(x)};
        for (int f = 0; f < 2; f++)
            if (bits_of(ours[f]) != bits_of(theirs[f])) {
                differ[f]++;
#ifdef VARNOLT_HAVE_QUADMATH
                // As in the float test, the reference is consulted only on a disagreement. The
                // choice by f must follow the order of ours and theirs.
                double q = (double)(f ? cosq(x) : sinq(x));
                if (bits_of(q) != bits_of(ours[f]))
                    wrong++;
#endif
            }
    }
    printf("sin: %llu, cos: %llu of %d inputs differ from the platform's\n", (unsigned long long)differ[0],
           (unsigned long long)differ[1], count);
    EXPECT_EQ(0u, wrong);
}

} // namespace
