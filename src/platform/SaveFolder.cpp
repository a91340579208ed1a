/*
 * Picks the folder anew on each call, so a Downloads folder made or removed meanwhile counts the
 * next time.
 */
#include "SaveFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kovi {

QString saveFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::homePath();
}

QUrl saveFolderURL() { return QUrl::fromLocalFile(saveFolder()); }

} // namespace kovi
