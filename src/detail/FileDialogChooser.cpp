#include "FileDialogChooser.h"

#include "platform/SaveFolder.h"

#include <QDir>
#include <QFileDialog>

namespace kovi::detail {

void FileDialogChooser::chooseSaveTarget(const QString& suggestedName,
                                         std::function<void(std::optional<QString>)> done)
{
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Save"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog, false);
    dialog->setDirectory(saveFolder());
    dialog->selectFile(suggestedName);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& path) {
        *answered = true;
        done(path);
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [done, answered](int) {
        if (!*answered)
            done(std::nullopt);
        *answered = true;
    });
    dialog->open();
}

} // namespace kovi::detail
