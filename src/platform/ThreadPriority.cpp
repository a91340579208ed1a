#include "ThreadPriority.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kovi::platform {

namespace {

id_t currentThreadID() { return static_cast<id_t>(::syscall(SYS_gettid)); }

} // namespace

int currentThreadNice()
{
    // getpriority may answer -1 as a value: errno tells it from a failure.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, currentThreadID());
    return errno == 0 ? nice : 0;
}

void lowerCurrentThreadPriority(int nice)
{
    const int target = std::clamp(nice, -20, 19);
    if (currentThreadNice() < target)
        ::setpriority(PRIO_PROCESS, currentThreadID(), target);
}

} // namespace kovi::platform
