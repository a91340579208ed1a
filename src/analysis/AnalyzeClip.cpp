/*
 * Runs the callback before returning, on the caller's stack; an empty one is skipped.
 */
#include "AnalyzeClip.h"

namespace kovi::analysis {

void analyzeClip(const os::ObjectID&, os::Context&, const QString&, std::function<void()> onAnalyzed)
{
    if (onAnalyzed)
        onAnalyzed();
}

} // namespace kovi::analysis
