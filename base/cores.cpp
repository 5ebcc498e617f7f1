/*
 * Counts usable cores, taking the affinity mask first and the hardware count second.
 */
#include "base/cores.h"

#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

int usableCores()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
#endif
    // The library may answer 0 for "unknown"; callers still get 1.
    const unsigned online = std::thread::hardware_concurrency();
    return online > 0 ? static_cast<int>(online) : 1;
}
