/*
 * Measures the library folder in two parts. Files at the top level are sorted by extension into
 * images, videos and documents, while the store and its external data are summed separately into
 * syncAssets. Both parts read the disk anew on each call and keep no state.
 */
#include "LibrarySize.h"
#include "store/ClipKinds.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

namespace kovi::settings {

namespace {
enum class FileClass { none, image, video, document };

FileClass classOf(const QString& suffix)
{
    // The extension lists are asked in lower case, so "JPG" and "jpg" count alike. The first list
    // that matches decides, images before videos before documents.
    const QString ext = suffix.toLower();
    if (store::imageExtensions().contains(ext))
        return FileClass::image;
    if (store::storedVideoExtensions().contains(ext))
        return FileClass::video;
    if (store::documentExtensions().contains(ext))
        return FileClass::document;
    return FileClass::none;
}
} // namespace

LibrarySize computeLibrarySize(const QString& libraryFolder)
{
    LibrarySize size;
    // Top level only, hidden items skipped; symbolic links are not followed
    // out of the library.
    const QFileInfoList entries =
        QDir(libraryFolder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& info : entries) {
        const qint64 bytes = info.size();
        if (bytes <= 0)
            continue;
        switch (classOf(info.suffix())) {
        case FileClass::image: size.images += bytes; break;
        case FileClass::video: size.videos += bytes; break;
        case FileClass::document: size.documents += bytes; break;
        case FileClass::none: break;
        }
    }
    size.syncAssets = storeSize(libraryFolder) + externalDataSize(libraryFolder);
    return size;
}

qint64 storeSize(const QString& libraryFolder)
{
    qint64 total = 0;
    // The trailing star takes in the companions: a store of 4096 bytes with a "-wal" of 1024 gives
    // 5120.
    const QFileInfoList files = QDir(libraryFolder).entryInfoList({QStringLiteral("ClipModel.sqlite*")},
                                                                   QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& info : files)
        total += info.size();
    return total;
}

qint64 externalDataSize(const QString& libraryFolder)
{
    const QString folder = QDir(libraryFolder).filePath(QStringLiteral(".ClipModel_SUPPORT/_EXTERNAL_DATA"));
    qint64 total = 0;
    // Names with a leading dot, like the support folder's own, count as hidden and need the Hidden
    // filter to be listed. Linked folders are not entered, and a missing folder yields no entries,
    // so the total stays 0.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink())
            total += info.size();
    }
    return total;
}

} // namespace kovi::settings
