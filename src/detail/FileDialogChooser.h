#pragma once
// The save target from a non-modal file dialog.
#include "SaveOriginal.h"

#include <QString>

class QFileDialog;

namespace kovi::detail {

// A file dialog of Kovi's: the desktop's own where the platform theme the
// application chose at start has one, held over the window the person works
// in, so that it opens there and the keyboard goes back to that window when
// it closes. Deletes itself when closed.
QFileDialog* makeFileDialog(const QString& title);

class FileDialogChooser final : public SaveTargetChooser {
public:
    void chooseSaveTarget(const QString& suggestedName, std::function<void(std::optional<QString>)> done) override;
};

} // namespace kovi::detail
