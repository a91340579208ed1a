#include "WorkerThreads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <algorithm>
#include <unistd.h>

namespace kovi::ingest {

void lowerThreadPriority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    // On Linux a nice value belongs to the thread whose id is given.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    const int current = ::getpriority(PRIO_PROCESS, tid);
    ::setpriority(PRIO_PROCESS, tid, std::min(19, current + 5));
}

} // namespace kovi::ingest
