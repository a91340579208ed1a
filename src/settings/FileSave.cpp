/*
 * Copies a file over a chosen destination through QSaveFile, and turns a dialog's answer into a
 * plain path. The destination changes only in commit(), so each earlier return with an error
 * leaves it as it was.
 */
#include "FileSave.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kovi::settings {

namespace {
enum class FileSaveError { failed = 1 };
constexpr const char* errorDomain(FileSaveError) { return "FileSave"; }

Status fail(const QString& message) { return Error{FileSaveError::failed, message}; }
} // namespace

Status copyReplacing(const QString& source, const QString& destination)
{
    const QFileInfo target(destination);
    if (target.isDir())
        return fail(QStringLiteral("“%1” is a folder.").arg(target.fileName()));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    QSaveFile out(destination);
    // With the fallback on, QSaveFile could write straight into the target where no temporary file
    // can be created, and a failed copy would spoil the old file.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    // open() can take over the permissions of the file being replaced, so the mode is set after it
    // and before the first byte.
    if (::fchmod(out.handle(), S_IRUSR | S_IWUSR) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    constexpr qint64 chunk = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray bytes = in.read(chunk);
        if (bytes.isEmpty() && in.error() != QFileDevice::NoError)
            return fail(in.errorString());
        if (out.write(bytes) != bytes.size())
            return fail(out.errorString());
    }
    if (!out.commit())
        return fail(out.errorString());
    return {};
}

QString localPathFromDialog(const QString& urlOrPath)
{
    const QUrl url(urlOrPath);
    if (url.isLocalFile())
        return url.toLocalFile();
    return urlOrPath;
}

} // namespace kovi::settings
