// A folder as a ZIP archive through libzip: the folder is the single
// top-level entry, files are stored as they are (media is already
// compressed) and streamed from disk when the archive is written. libzip
// writes a temporary file beside the target and renames it at the end, so an
// older archive of that name stays until the new one is complete.
#include "DataExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <zip.h>

namespace kovi::sync::DataExport {

namespace {

enum class ZipError { failed = 1 };
constexpr const char* errorDomain(ZipError) { return "Zip"; }

Error zipError(const QString& message) { return Error{ZipError::failed, message}; }

Error archiveError(zip_t* archive)
{
    return zipError(QStringLiteral("Couldn't write the archive: %1").arg(QString::fromUtf8(zip_strerror(archive))));
}

// Adds the folder's entries (sorted by name) under the prefix; links and
// other special files are left out.
Status addEntries(zip_t* archive, const QString& folder, const QString& prefix)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            continue;
        const QString name = prefix + entry.fileName();
        const QByteArray zipName = name.toUtf8();
        if (entry.isDir()) {
            if (zip_dir_add(archive, zipName.constData(), ZIP_FL_ENC_UTF_8) < 0)
                return archiveError(archive);
            if (const Status s = addEntries(archive, entry.filePath(), name + QLatin1Char('/')); !s.ok())
                return s;
            continue;
        }
        if (!entry.isFile())
            continue;
        zip_source_t* source = zip_source_file(archive, QFile::encodeName(entry.filePath()).constData(), 0, -1);
        if (!source)
            return archiveError(archive);
        const zip_int64_t index = zip_file_add(archive, zipName.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            return archiveError(archive);
        }
        if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0) < 0)
            return archiveError(archive);
    }
    return {};
}

} // namespace

Result<QString> zipFolder(const QString& folder, const QString& destinationFolder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return zipError(QStringLiteral("Couldn't write the archive: the folder is missing."));
    const QString target = QDir(destinationFolder).filePath(info.fileName() + QStringLiteral(".zip"));
    if (QFileInfo(target).isDir())
        return zipError(QStringLiteral("Couldn't write the archive: “%1” is a folder.").arg(QFileInfo(target).fileName()));
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(target).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString message = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return zipError(QStringLiteral("Couldn't write the archive: %1").arg(message));
    }
    const QString top = info.fileName();
    Status added;
    if (zip_dir_add(archive, top.toUtf8().constData(), ZIP_FL_ENC_UTF_8) < 0)
        added = archiveError(archive);
    else
        added = addEntries(archive, info.absoluteFilePath(), top + QLatin1Char('/'));
    if (!added.ok()) {
        zip_discard(archive);
        return added.error();
    }
    if (zip_close(archive) < 0) {
        const Error error = archiveError(archive);
        zip_discard(archive);
        return error;
    }
    return target;
}

} // namespace kovi::sync::DataExport
