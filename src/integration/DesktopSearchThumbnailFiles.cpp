/*
 * Keeps one JPEG file per index item in a private folder beside the index. The path follows from
 * the identifier alone, so storing again replaces the file and removing finds it without any
 * table. The folder is created by the first store, not by the constructor.
 */
#include "DesktopSearchThumbnailFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kovi::integration {

namespace {
// The execute bit is needed too: without it the owner could not reach the files inside the folder.
constexpr QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
}

DesktopSearchThumbnailFiles::DesktopSearchThumbnailFiles(const QString& databasePath)
    : m_folder(QFileInfo(databasePath).absolutePath() + QStringLiteral("/SearchIndexThumbnails"))
{
}

QString DesktopSearchThumbnailFiles::pathFor(const QString& identifier) const
{
    const QByteArray hash = QCryptographicHash::hash(identifier.toUtf8(), QCryptographicHash::Sha256).toHex();
    return m_folder + QLatin1Char('/') + QString::fromLatin1(hash) + QStringLiteral(".jpg");
}

bool DesktopSearchThumbnailFiles::ensureFolder() const
{
    const QFileInfo info(m_folder);
    if (info.isSymLink())
        return false; // never write through a link planted in the storage root
    // mkdir makes one level only, so the folder of the index file must exist already.
    if (!info.exists() && !QDir().mkdir(m_folder))
        return false;
    return QFile::setPermissions(m_folder, kOwnerOnly);
}

bool DesktopSearchThumbnailFiles::store(const QString& identifier, const QByteArray& jpeg) const
{
    if (!ensureFolder())
        return false;
    QSaveFile file(pathFor(identifier));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A failed write needs no check here: QSaveFile remembers it, commit() then returns false and
    // the earlier file stays as it was.
    file.write(jpeg);
    return file.commit();
}

void DesktopSearchThumbnailFiles::remove(const QString& identifier) const { QFile::remove(pathFor(identifier)); }

void DesktopSearchThumbnailFiles::removeAll() const
{
    // Through a link, the loop below would delete pictures in some other folder.
    if (QFileInfo(m_folder).isSymLink())
        return;
    QDir dir(m_folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden))
        dir.remove(name);
}

} // namespace kovi::integration
