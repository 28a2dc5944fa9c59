/* The test programs' entry point. GoogleTest counts a skipped test as a
 * pass in its exit status; here a program in which anything was skipped and
 * nothing failed exits with 77, which ctest reports as skipped, so no host
 * that cannot run a test shows it as passed. */
#include <gtest/gtest.h>

#include <stdio.h>

enum { EXIT_SOME_SKIPPED = 77 };

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    const testing::UnitTest *unit = testing::UnitTest::GetInstance();
    if (result != 0 || unit->skipped_test_count() == 0)
        return result;
    printf("%d of %d tests skipped, %d passed:\n", unit->skipped_test_count(),
           unit->test_to_run_count(), unit->successful_test_count());
    for (int s = 0; s < unit->total_test_suite_count(); s++) {
        const testing::TestSuite *suite = unit->GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); t++) {
            const testing::TestInfo *info = suite->GetTestInfo(t);
            if (info->should_run() && info->result()->Skipped())
                printf("  %s.%s\n", suite->name(), info->name());
        }
    }
    fflush(stdout);
    return EXIT_SOME_SKIPPED;
}
