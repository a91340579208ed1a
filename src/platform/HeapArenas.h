#pragma once
// The C heap's arenas: how many heaps the process's threads share.

namespace kovi {

// Lets the threads of the process share a few heaps instead of one heap per
// busy thread: the decode, analysis and text-recognition threads (dozens at
// once) otherwise each keep their own free memory, a hundred megabytes
// together beyond the image caches while analyses run beside a fling.
// Call first in main, before any thread starts; MALLOC_ARENA_MAX, when set,
// is left to decide.
void shareHeapArenas();

} // namespace kovi
