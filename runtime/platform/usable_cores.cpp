/*
 * Counts the affinity mask, with the standard library's figure as the fallback.
 */
#include "platform/usable_cores.h"

#include <sched.h>

#include <thread>

namespace psx {

int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    // May be 0 when the number is not known.
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

}  // namespace psx
