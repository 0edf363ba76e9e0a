#include "rt_guard.h"

#include <sys/resource.h>

namespace {
// A worker blocks in poll() between events; seconds of CPU without blocking is a runaway.
constexpr rlim_t kSoftUs = 5 * 1000 * 1000;
constexpr rlim_t kHardUs = 6 * 1000 * 1000;
} // namespace

bool ostrelInstallRealtimeGuard()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    limit.rlim_cur = kSoftUs;
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kHardUs)
        limit.rlim_max = kHardUs;
    if (limit.rlim_cur > limit.rlim_max)
        limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}
