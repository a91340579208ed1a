#pragma once
// Background work of the pipeline runs below the GUI thread's priority, so
// that a busy machine still gives the GUI thread the processor at once.

namespace kovi::ingest {

// Lowers the calling thread's scheduling priority (nice +5) once per thread.
void lowerThreadPriority();

} // namespace kovi::ingest
