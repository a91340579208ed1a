#include "BackgroundPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kovi::platform {

void runThisThreadInBackground()
{
    // PRIO_PROCESS with a thread id addresses that one thread on Linux.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && current >= kBackgroundNice)
        return;
    ::setpriority(PRIO_PROCESS, tid, kBackgroundNice);
}

} // namespace kovi::platform
