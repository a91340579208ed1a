#pragma once
// Saving a copy of a clip's original file (image, video or document) where
// the person chooses. The copy is written to a temporary file in the target
// folder and renamed into place, so a failed save leaves an existing file as
// it was; the library's own files are never a target.
#include "store/ClipModel.h"

#include <QString>
#include <functional>
#include <optional>

namespace kovi::os { class Context; }

namespace kovi::detail {

// Asks where to save; answers with the chosen path, or nothing when cancelled.
class SaveTargetChooser {
public:
    virtual ~SaveTargetChooser() = default;
    virtual void chooseSaveTarget(const QString& suggestedName, std::function<void(std::optional<QString>)> done) = 0;
};

struct SaveRequest {
    QString source;    // the original in the storage root
    QString suggested; // the offered file name
    QString kindWord;
};

// What to save for a clip; the failure toast when there is nothing
// ("Nothing to save") or the original is not on this computer.
struct SavePlan {
    std::optional<SaveRequest> request;
    QString failure;
};
SavePlan planSave(const store::Clip& clip, const os::Context& context);

// Copies the source to the target through a temporary file in the target's
// folder; the toast of the outcome. A target that is the library's folder or
// a file in it is refused.
QString writeCopy(const SaveRequest& request, const QString& target, const QString& storageRoot);

} // namespace kovi::detail
