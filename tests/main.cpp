/* Entry point of every test program: GoogleTest's own options, and
 * --workers=N, the engine's worker count for the whole run (ctest runs the
 * worker pool's users again with one worker and with seven). The player has
 * no such setting: it follows the processors. */
#include "engine.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
    return RUN_ALL_TESTS();
}
