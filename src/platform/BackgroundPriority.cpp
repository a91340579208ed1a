#include "BackgroundPriority.h"

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kovi::platform {

namespace {
void lowerThisThreadTo(int nice)
{
    // PRIO_PROCESS with a thread id addresses that one thread on Linux.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && current >= nice)
        return;
    ::setpriority(PRIO_PROCESS, tid, nice);
}
} // namespace

void runThisThreadInBackground()
{
    lowerThisThreadTo(kBackgroundNice);
}

void runThisThreadWhenIdle()
{
    lowerThisThreadTo(kBackgroundNice);
    // 0 addresses the calling thread on Linux.
    const sched_param param{};
    ::sched_setscheduler(0, SCHED_IDLE, &param);
}

void runThisThreadBelowTheGui()
{
    lowerThisThreadTo(kPictureDecodeNice);
}

} // namespace kovi::platform
