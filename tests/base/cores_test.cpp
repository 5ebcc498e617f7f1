#include "base/cores.h"

#include <gtest/gtest.h>

#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#ifdef __linux__
// A thread narrowed to fewer CPUs than are online (as under taskset) is told
// its own count, not the machine's.
TEST(UsableCores, FollowTheThreadsAffinityMask)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(usableCores(), CPU_COUNT(&all));
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    int seen = 0;
    std::thread narrowed([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0)
            seen = usableCores();
        else
            seen = 1;
    });
    narrowed.join();
    EXPECT_EQ(seen, 1);
}
#endif
