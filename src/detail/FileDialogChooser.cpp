/*
 * Builds a file dialog tied to one of the application's windows and runs it as a save dialog that
 * answers through a callback. chooseSaveTarget does not wait for the person: the answer comes
 * later, as the chosen path or as nothing when the dialog finishes without one.
 */
#include "FileDialogChooser.h"

#include "platform/SaveFolder.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QWindow>

namespace kovi::detail {

QFileDialog* makeFileDialog(const QString& title)
{
    auto* dialog = new QFileDialog(nullptr, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog, false);
    // The window with the keyboard, else the first one shown.
    QWindow* over = QGuiApplication::focusWindow();
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (over)
            break;
        if (window->isVisible() && window->type() != Qt::ToolTip && window->type() != Qt::Popup)
            over = window;
    }
    if (over) {
        dialog->winId(); // its window exists before it is given its parent
        // The dialog has no parent widget, so this link between the windows is what holds it over
        // the other one.
        dialog->windowHandle()->setTransientParent(over);
    }
    return dialog;
}

void FileDialogChooser::chooseSaveTarget(const QString& suggestedName,
                                         std::function<void(std::optional<QString>)> done)
{
    QFileDialog* dialog = makeFileDialog(QStringLiteral("Save"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(saveFolder());
    dialog->selectFile(suggestedName);
    // Shared by both slots: finished also comes after an accepted choice, and the flag keeps it
    // from answering a second time with nothing.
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
