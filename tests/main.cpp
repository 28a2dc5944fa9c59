/* Entry point of every test program: GoogleTest's own options, and
 * --workers=N, the engine's worker count for the whole run (ctest runs the
 * worker pool's users again with one worker and with seven). The player has
 * no such setting: it follows the processors.
 *
 * GoogleTest counts a skipped test as a pass in its exit status; a program
 * in which anything was skipped and nothing failed exits with 77 instead,
 * which ctest reports as skipped, so no machine that cannot run a test shows
 * it as passed. */
#include "engine.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { EXIT_SOME_SKIPPED = 77 };

static void print_skipped(const testing::UnitTest *unit)
{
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
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int k = 1; k < argc; k++) {
        const char *value = strncmp(argv[k], "--workers=", 10) == 0 ? argv[k] + 10 : 0;
        char *end = 0;
        long workers = value && *value ? strtol(value, &end, 10) : 0;
        if (!value || !*value || *end || workers < 1 || workers > (long)WORKER_MAX) {
            printf("%s: %s is no option of this program (GoogleTest's, and --workers=1..%u)\n",
                   argv[0], argv[k], WORKER_MAX);
            return 1;
        }
        worker_pool_set_count((uint32_t)workers);
    }
    int result = RUN_ALL_TESTS();
    const testing::UnitTest *unit = testing::UnitTest::GetInstance();
    if (result != 0 || unit->skipped_test_count() == 0)
        return result;
    print_skipped(unit);
    return EXIT_SOME_SKIPPED;
}
