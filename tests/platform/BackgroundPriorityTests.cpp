#include "platform/BackgroundPriority.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace kovi::platform {
namespace {

int niceOfThisThread()
{
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, tid);
    return errno == 0 ? nice : -100;
}

// Runs on a fresh thread that starts at `startNice`, so the test's own thread
// keeps its priority; gives the thread's nice value after `lower`.
int niceAfter(int startNice, const std::function<void()>& lower)
{
    int result = -100;
    std::thread([&] {
        const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
        if (::setpriority(PRIO_PROCESS, tid, startNice) != 0)
            return;
        lower();
        result = niceOfThisThread();
    }).join();
    return result;
}

TEST(BackgroundPriority, PictureDecodesRunBetweenTheGuiAndBackgroundWorkAndAThreadIsNeverRaised)
{
    const int base = niceOfThisThread();
    if (base > kPictureDecodeNice)
        GTEST_SKIP() << "this process already runs below the picture decodes' nice value";
    struct Case {
        int start;
        std::function<void()> lower;
        int expected;
    } cases[] = {
        {base, runThisThreadBelowTheGui, kPictureDecodeNice},
        {base, runThisThreadInBackground, kBackgroundNice},
        {kPictureDecodeNice, runThisThreadInBackground, kBackgroundNice},
        // Lower already: a picture decode on a background thread stays there.
        {kBackgroundNice, runThisThreadBelowTheGui, kBackgroundNice},
        {kBackgroundNice + 2, runThisThreadInBackground, kBackgroundNice + 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(niceAfter(c.start, c.lower), c.expected) << "from nice " << c.start;
}

} // namespace
} // namespace kovi::platform
