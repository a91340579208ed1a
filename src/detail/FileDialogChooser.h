#pragma once
// The save target from a non-modal file dialog.
#include "SaveOriginal.h"

namespace kovi::detail {

class FileDialogChooser final : public SaveTargetChooser {
public:
    void chooseSaveTarget(const QString& suggestedName, std::function<void(std::optional<QString>)> done) override;
};

} // namespace kovi::detail
