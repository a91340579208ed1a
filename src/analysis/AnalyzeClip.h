#pragma once
// Analysis of one clip. Until on-device analysis exists this only reports
// that it has ended.
#include "platform/objectstore/ObjectID.h"

#include <QString>
#include <functional>

namespace kovi::os {
class Context;
}

namespace kovi::analysis {

// Analyses the clip saved in context from the image at imagePath, writes the
// results into the clip and calls onAnalyzed once they are written. Called on
// the context's thread.
void analyzeClip(const os::ObjectID& clipID, os::Context& context, const QString& imagePath,
                 std::function<void()> onAnalyzed);

} // namespace kovi::analysis
