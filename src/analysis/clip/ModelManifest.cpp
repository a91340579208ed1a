/*
 * Holds the rules a manifest must meet and builds download addresses from it. validateManifest
 * checks a whole manifest before use, while downloadURL checks its entry's path again and then
 * confirms the scheme and host of the finished address. Both share isSafeManifestPath, and
 * failures are reported through modelError.
 */
#include "ModelManifest.h"

#include "platform/SafePath.h"
#include "platform/WebAddress.h"

#include <QSet>

namespace kovi::analysis {

// FileSystem and TransferFailed show the detail as the whole message, so callers must pass a
// readable text with them; Integrity inserts it, and the other codes ignore it.
Error modelError(ModelError code, const QString& detail)
{
    QString message;
    switch (code) {
    case ModelError::InvalidManifest:
        message = QStringLiteral("The bundled model manifest is invalid.");
        break;
    case ModelError::UnsafePath:
        message = QStringLiteral("The model download path is unsafe.");
        break;
    case ModelError::Integrity:
        message = QStringLiteral("Downloaded model file failed verification (%1).").arg(detail);
        break;
    case ModelError::UnexpectedSize:
        message = QStringLiteral("The downloaded model file had an unexpected size.");
        break;
    case ModelError::BadServerResponse:
        message = QStringLiteral("The server returned a bad response.");
        break;
    case ModelError::NoConnection:
        message = QStringLiteral("No internet connection.");
        break;
    case ModelError::Cancelled:
        message = QStringLiteral("Cancelled.");
        break;
    case ModelError::FileSystem:
    case ModelError::TransferFailed:
        message = detail;
        break;
    }
    return Error{code, message};
}

qint64 ModelManifest::totalSize() const
{
    qint64 total = 0;
    for (const auto& f : files)
        total += f.size;
    return total;
}

namespace {

bool isLowerHex(const QString& s, qsizetype length)
{
    if (s.size() != length)
        return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

// Format characters are refused along with control characters because they are invisible and can
// change how a path is displayed.
bool isControl(QChar c)
{
    const auto category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

bool isSafeManifestPath(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        return false;
    if (std::any_of(path.begin(), path.end(), isControl))
        return false;
    // Empty parts are kept so that "a//b" and "a/b/" fail the test below instead of passing as
    // "a/b".
    const QStringList parts = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    return std::all_of(parts.begin(), parts.end(), [](const QString& part) {
        return !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..") && isSafeFileName(part);
    });
}

} // namespace

Status validateManifest(const ModelManifest& m)
{
    const Error invalid = modelError(ModelError::InvalidManifest);
    if (!isSafeFileName(m.id) || m.id.startsWith(QLatin1Char('.')))
        return invalid;
    if (!isLowerHex(m.revision, 40))
        return invalid;
    // Exactly one slash is required: "owner/name" splits into two parts, "name" into one.
    if (m.repo.split(QLatin1Char('/'), Qt::KeepEmptyParts).size() != 2)
        return invalid;
    if (m.files.empty() || m.files.size() > size_t(kMaxManifestFiles))
        return invalid;
    QSet<QString> seen;
    qint64 total = 0;
    for (const auto& f : m.files) {
        // A repeated path is refused, since two entries would claim the same file with possibly
        // different digests.
        if (!isSafeManifestPath(f.path) || seen.contains(f.path))
            return invalid;
        seen.insert(f.path);
        if (f.size < 1 || f.size > kMaxModelFileSize)
            return invalid;
        // Checked after every addition, so the sum stops soon after the limit and cannot overflow:
        // two files of 5,000,000,000 bytes pass singly but fail here at 10,000,000,000.
        total += f.size;
        if (total > kMaxModelTotalSize)
            return invalid;
        if (!isLowerHex(f.sha256, 64) && !isLowerHex(f.gitOID, 40))
            return invalid;
    }
    return Status::success();
}

Result<QUrl> downloadURL(const ModelManifest& m, const ModelFileEntry& entry, const ModelHosts& hosts)
{
    const QUrl base = m.host == ModelHost::Hub ? hosts.hub : hosts.gitHubRaw;
    const Error unsafe = modelError(ModelError::UnsafePath);
    if (!isSafeManifestPath(entry.path))
        return unsafe;
    QStringList components = m.repo.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (m.host == ModelHost::Hub)
        components << QStringLiteral("resolve");
    components << m.revision;
    components << entry.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Checked per component because a "." or ".." could be resolved away later and move the
    // address out of the repository.
    for (const QString& c : components) {
        if (c == QLatin1String(".") || c == QLatin1String("..") || c.contains(QLatin1Char('/')))
            return unsafe;
    }

    QUrl url = base;
    // A trailing slash of the base path is dropped so that joining does not produce a double one;
    // a base without a path simply starts with the first component.
    QString path = base.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    for (const QString& c : components)
        path += QLatin1Char('/') + c;
    // DecodedMode takes the text literally, so a "%", "?" or "#" in a file name stays part of the
    // path instead of starting an escape, query or fragment.
    url.setPath(path, QUrl::DecodedMode);
    if (!platform::isHttpsAddress(url) || url.host() != base.host())
        return unsafe;
    return url;
}

} // namespace kovi::analysis
