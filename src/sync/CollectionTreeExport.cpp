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

// Copies source to target in 1 MiB chunks. A source that can't be opened or
// read is refused as unreadable (the caller leaves it out); a target that
// can't be written fails the export.
enum class CopyOutcome { copied, unreadable, failed };
CopyOutcome copyFile(QFile& in, const QString& target, QString& why)
{
    if (!in.open(QIODevice::ReadOnly)) {
        why = in.errorString();
        return CopyOutcome::unreadable;
    }
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        why = out.errorString();
        return CopyOutcome::failed;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 n; (n = in.read(buffer.data(), buffer.size())) != 0;) {
        if (n < 0) {
            why = in.errorString();
            out.remove();
            return CopyOutcome::unreadable;
        }
        if (out.write(buffer.constData(), n) != n) {
            why = out.errorString();
            return CopyOutcome::failed;
        }
    }
    if (!out.flush()) {
        why = out.errorString();
        return CopyOutcome::failed;
    }
    return CopyOutcome::copied;
}

Status copyGroupFiles(const QList<CollectionFile>& files, const QString& targetFolder, const QString& entryPrefix,
                      CollectionArchive& archive)
{
    QSet<QString> usedNames;
    for (const CollectionFile& file : files) {
        const QFileInfo source(file.path);
        QString name = uniqueName(sanitizedFolderName(file.displayName), usedNames);
        if (const QString ext = source.suffix(); !ext.isEmpty())
            name += QLatin1Char('.') + ext;
        if (!source.isFile()) {
            archive.unreadable << SkippedClip{entryPrefix + name, QStringLiteral("The file is missing.")};
            continue;
        }
        QFile in(file.path);
        QString why;
        switch (copyFile(in, QDir(targetFolder).filePath(name), why)) {
        case CopyOutcome::copied: ++archive.stored; break;
        case CopyOutcome::unreadable: archive.unreadable << SkippedClip{entryPrefix + name, why}; break;
        case CopyOutcome::failed: return exportFailure(QStringLiteral("Couldn't copy “%1”: %2").arg(name, why));
        }
    }
    return {};
}

QByteArray notIncludedText(const QList<SkippedClip>& unreadable)
{
    QByteArray text = "These files of the collection could not be read and are not in this archive:\n\n";
    for (const SkippedClip& file : unreadable)
        text += (file.clip + QStringLiteral(": ") + file.reason).toUtf8() + '\n';
    return text;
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

Result<CollectionArchive> exportCollectionTree(const QString& collectionName, const QList<CollectionGroup>& groups,
                                               const QString& workFolder)
{
    const QString rootName = sanitizedFolderName(collectionName);
    const QString working = QDir(workFolder).filePath(
        QStringLiteral("kovi-collection-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString collectionFolder = QDir(working).filePath(rootName);
    if (!QDir().mkpath(collectionFolder))
        return exportFailure(QStringLiteral("Couldn't create the folder “%1”.").arg(rootName));
    const WorkingFolder cleanup(working);

    CollectionArchive archive;
    QSet<QString> usedFolders;
    for (const CollectionGroup& group : groups) {
        QString target = collectionFolder;
        QString prefix;
        if (group.folderName) {
            const QString folder = uniqueName(sanitizedFolderName(*group.folderName), usedFolders);
            target = QDir(collectionFolder).filePath(folder);
            prefix = folder + QLatin1Char('/');
            if (!QDir().mkpath(target))
                return exportFailure(QStringLiteral("Couldn't create the folder “%1”.").arg(folder));
        }
        if (const Status copied = copyGroupFiles(group.files, target, prefix, archive); !copied.ok())
            return copied.error();
    }
    if (!archive.unreadable.isEmpty()) {
        // Numbered in the rare case that a clip's file took the name.
        QString name = kNotIncludedFileName;
        for (int n = 2; QFileInfo::exists(QDir(collectionFolder).filePath(name)); ++n)
            name = QFileInfo(kNotIncludedFileName).completeBaseName() + QStringLiteral(" %1.txt").arg(n);
        QFile notes(QDir(collectionFolder).filePath(name));
        if (!notes.open(QIODevice::WriteOnly | QIODevice::NewOnly) || notes.write(notIncludedText(archive.unreadable)) < 0
            || !notes.flush())
            return exportFailure(QStringLiteral("Couldn't write “%1”: %2").arg(name, notes.errorString()));
    }
    auto zip = zipFolder(collectionFolder, workFolder);
    if (!zip.ok())
        return zip.error();
    archive.path = zip.value();
    return archive;
}

} // namespace kovi::sync::DataExport
