#include "BackgroundPriority.h"

#include <cerrno>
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

void runThisThreadLowest()
{
    lowerThisThreadTo(kLowestNice);
}

void runThisThreadBelowTheGui()
{
    lowerThisThreadTo(kPictureDecodeNice);
}

} // namespace kovi::platform
