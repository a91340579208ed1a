// The collection export: a folder named after the collection with the clips'
// files named after their titles and one sub-folder per sub-collection,
// archived into one ZIP.
#include "DataExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QUuid>

namespace kovi::sync::DataExport {

namespace {

constexpr qsizetype kMaxNameBytes = 200;

// The longest prefix of whole characters (grapheme clusters) that fits.
QString cappedToBytes(const QString& text, qsizetype maxBytes)
{
    if (text.toUtf8().size() <= maxBytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype cut = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        if (text.left(next).toUtf8().size() > maxBytes)
            break;
        cut = next;
    }
    return text.left(cut).trimmed();
}

Error exportFailure(const QString& message) { return Error{ExportErrorCode::writeFailed, message}; }

class WorkingFolder {
public:
    explicit WorkingFolder(QString path) : m_path(std::move(path)) {}
    ~WorkingFolder() { QDir(m_path).removeRecursively(); }

private:
    QString m_path;
};

Status copyGroupFiles(const QList<CollectionFile>& files, const QString& targetFolder)
{
    QSet<QString> usedNames;
    for (const CollectionFile& file : files) {
        const QFileInfo source(file.path);
        if (!source.isFile())
            continue;
        QString name = uniqueName(sanitizedFolderName(file.displayName), usedNames);
        if (const QString ext = source.suffix(); !ext.isEmpty())
            name += QLatin1Char('.') + ext;
        QFile in(file.path);
        if (!in.copy(QDir(targetFolder).filePath(name)))
            return exportFailure(QStringLiteral("Couldn't copy “%1”: %2").arg(name, in.errorString()));
    }
    return {};
}

} // namespace

QString sanitizedFolderName(const QString& name)
{
    QString out = name;
    out.replace(QLatin1Char('/'), QLatin1Char('-'));
    out.replace(QLatin1Char(':'), QLatin1Char('-'));
    out.replace(QLatin1Char('\\'), QLatin1Char('-'));
    out = cappedToBytes(out.trimmed(), kMaxNameBytes);
    const bool onlyDots = std::all_of(out.cbegin(), out.cend(), [](QChar c) { return c == QLatin1Char('.'); });
    return out.isEmpty() || onlyDots ? QStringLiteral("untitled") : out;
}

QString uniqueName(const QString& name, QSet<QString>& used)
{
    QString candidate = name;
    for (int n = 2; used.contains(candidate.toLower()); ++n)
        candidate = name + QLatin1Char(' ') + QString::number(n);
    used.insert(candidate.toLower());
    return candidate;
}

Result<QString> exportCollectionTree(const QString& collectionName, const QList<CollectionGroup>& groups,
                                     const QString& workFolder)
{
    const QString rootName = sanitizedFolderName(collectionName);
    const QString working = QDir(workFolder).filePath(
        QStringLiteral("kovi-collection-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString collectionFolder = QDir(working).filePath(rootName);
    if (!QDir().mkpath(collectionFolder))
        return exportFailure(QStringLiteral("Couldn't create the folder “%1”.").arg(rootName));
    const WorkingFolder cleanup(working);

    QSet<QString> usedFolders;
    for (const CollectionGroup& group : groups) {
        QString target = collectionFolder;
        if (group.folderName) {
            const QString folder = uniqueName(sanitizedFolderName(*group.folderName), usedFolders);
            target = QDir(collectionFolder).filePath(folder);
            if (!QDir().mkpath(target))
                return exportFailure(QStringLiteral("Couldn't create the folder “%1”.").arg(folder));
        }
        if (const Status copied = copyGroupFiles(group.files, target); !copied.ok())
            return copied.error();
    }
    return zipFolder(collectionFolder, workFolder);
}

} // namespace kovi::sync::DataExport
