#pragma once
// Background work runs below the GUI thread's priority, so that a busy
// machine still gives the GUI thread a processor as soon as it wakes.

namespace kovi::platform {

// The nice value of background work that may run for minutes (analysis,
// index builds): well below the GUI thread, which keeps the default 0.
inline constexpr int kBackgroundNice = 10;

// Lowers the calling thread's scheduling priority to at least the given nice
// value; a thread already lower is left as it is. Linux keeps the nice value
// per thread, and threads the caller starts later inherit it.
void lowerCurrentThreadPriority(int nice = kBackgroundNice);

// The calling thread's nice value.
int currentThreadNice();

} // namespace kovi::platform
