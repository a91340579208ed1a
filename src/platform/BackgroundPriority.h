#pragma once
// Background work (imports, analysis, index builds) runs below the GUI
// thread's scheduling priority, so that a busy machine still gives the GUI
// thread a processor at once. Linux keeps the nice value per thread, and
// threads started later by the calling thread (libvips and OpenMP workers)
// inherit it.

namespace kovi::platform {

// The nice value of background threads: the scheduler gives a nice-0 thread
// about ten times their share of a contended processor.
inline constexpr int kBackgroundNice = 10;

// Picture decodes for the views run between the two: below the GUI and
// render threads, so that frames keep their processor while decodes are
// queued, and above background work.
inline constexpr int kPictureDecodeNice = 5;

// Sets the calling thread's nice value to kBackgroundNice (never raises a
// thread already lower). Cheap enough to call at the start of every task.
void runThisThreadInBackground();

// The same with kPictureDecodeNice.
void runThisThreadBelowTheGui();

// The lowest nice value (19): a nice-0 thread gets some seventy times its
// share of a contended processor, so that the rasterizer's threads drawing a
// frame all but never share one with it. Not the idle policy: a thread can
// never leave that, and under another program's full load it would hardly
// run at all, so that quitting would wait for it. For work that holds
// nothing the GUI thread waits for: analyses, whose results the GUI thread
// writes.
inline constexpr int kLowestNice = 19;
// Sets the calling thread's nice value to kLowestNice.
void runThisThreadLowest();

} // namespace kovi::platform
