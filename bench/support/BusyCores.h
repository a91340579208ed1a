#pragma once
// A busy machine, made on purpose: a child process whose threads spin on
// `cores` processors until the benchmark ends (the object is destroyed, or
// the benchmark's process dies: the child is killed with its parent). Made
// before the application so that the fork copies no Qt threads.
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kovi::bench {

class BusyCores {
public:
    explicit BusyCores(int cores)
    {
        if (cores <= 0)
            return;
        const pid_t parent = getpid();
        m_child = fork();
        if (m_child < 0) {
            std::perror("fork");
            m_child = 0;
            return;
        }
        if (m_child > 0)
            return;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) // the parent died before the line above
            _exit(0);
        std::vector<std::thread> spinners;
        for (int i = 1; i < cores; ++i)
            spinners.emplace_back(spin);
        spin();
    }
    ~BusyCores()
    {
        if (m_child <= 0)
            return;
        kill(m_child, SIGKILL);
        waitpid(m_child, nullptr, 0);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    [[noreturn]] static void spin()
    {
        volatile unsigned long n = 0;
        for (;;)
            n = n + 1;
    }
    pid_t m_child = 0;
};

} // namespace kovi::bench
