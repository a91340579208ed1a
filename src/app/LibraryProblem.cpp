/*
 * Finds out whether a library's store file can be opened and, when it can't, puts the reason in
 * the log, on stderr and in a dialog that leads to the backup and library folders. Both functions
 * build the store's path from the storage root in the same way, so the file shown is the file that
 * was checked.
 */
#include "LibraryProblem.h"

#include "platform/Log.h"
#include "platform/SaveFolder.h"
#include "settings/LinuxDesktop.h"
#include "store/Persistence.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace kovi::app {

namespace {
const QString kStoreName = QStringLiteral("ClipModel.sqlite");
}

std::optional<QString> libraryProblem(const QString& storageRoot)
{
    return store::storeFileProblem(QDir(storageRoot).filePath(kStoreName));
}

int showLibraryProblem(const QString& storageRoot, const QString& problem)
{
    const QString store = QDir(storageRoot).filePath(kStoreName);
    KOVI_LOG_ERROR("store") << "the library's store can't be opened:" << problem;
    // Comes before the dialog, which blocks, so the terminal has the reason at once.
    std::fprintf(stderr, "kovi: the library can't be opened: %s: %s\n", qPrintable(store), qPrintable(problem));

    QMessageBox box(QMessageBox::Critical, QStringLiteral("Kovi"), QStringLiteral("Kovi can't open your library."));
    box.setInformativeText(
        QStringLiteral("Its store %1 can't be used: %2.\n\nKovi has left it as it is. Backups of the library are "
                       "ZIP files named kovi-backup-DATE.zip, saved to %3 unless another folder was chosen; "
                       "they hold the clips' files and records.")
            .arg(store, problem, QDir::toNativeSeparators(saveFolder())));
    QPushButton* backups = box.addButton(QStringLiteral("Open Backup Folder"), QMessageBox::ActionRole);
    QPushButton* library = box.addButton(QStringLiteral("Show Library Folder"), QMessageBox::ActionRole);
    QPushButton* quit = box.addButton(QStringLiteral("Quit"), QMessageBox::RejectRole);
    // Enter therefore quits. As the only button with the reject role, Quit also stands for Escape
    // and for closing the box.
    box.setDefaultButton(quit);
    settings::LinuxDesktop desktop;
    // Any button closes the box, so it is shown again after a folder was opened. Only quitting
    // leaves the loop, and the status is then 1.
    for (;;) {
        box.exec();
        if (box.clickedButton() == backups)
            desktop.openUrl(saveFolderURL());
        else if (box.clickedButton() == library)
            desktop.showInFileManager(store);
        else
            return 1;
    }
}

} // namespace kovi::app
