/*
 * Names the entries of a ZIP and writes the archive, either directly or on a worker thread.
 * zipEntryNames turns each source into one path, and writeZipArchive matches those names to the
 * sources by index, builds the archive in a temporary file and renames it over the destination.
 * CollectionZipWriter runs that function in a one-thread pool and passes progress and the outcome
 * back as queued calls, so its signals go out on the object's own thread.
 */
#include "CollectionZip.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryFile>
#include <cstdio>
#include <zip.h>

namespace kovi::window {

namespace {

enum class ZipError { notPrepared = 1, notSaved };
constexpr const char* errorDomain(ZipError) { return "Kovi.Zip"; }

// A single path component: separators and control characters become "-",
// leading dots go, and the result is at most 120 characters.
QString safeComponent(const QString& text, const QString& fallback)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text.trimmed()) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control)
            out += QLatin1Char('-');
        else
            out += c;
    }
    // Dots are stripped before the second trim because they can hide spaces: ".. Sky" becomes
    // "Sky". A text of dots alone ends up empty and takes the fallback.
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    out = out.trimmed().left(120);
    return out.isEmpty() ? fallback : out;
}

// "Name", then "Name 2", "Name 3"… for names already taken (letter case ignored).
QString numbered(const QString& base, QSet<QString>& taken)
{
    QString name = base;
    for (int n = 2; taken.contains(name.toLower()); ++n)
        name = QStringLiteral("%1 %2").arg(base).arg(n);
    taken.insert(name.toLower());
    return name;
}

} // namespace

QStringList zipEntryNames(const QList<ZipSource>& sources)
{
    QHash<QString, QString> folderNames; // given folder → its entry folder
    QSet<QString> takenFolders;
    QHash<QString, QSet<QString>> takenNames; // per entry folder
    QStringList out;
    out.reserve(sources.size());
    for (const ZipSource& s : sources) {
        QString folder;
        if (!s.folder.isEmpty()) {
            auto it = folderNames.find(s.folder);
            // The lookup uses the folder as given, so sources of one folder share its entry
            // folder, while different folders that clean up alike stay apart: "a/b" gives "a-b",
            // then "a:b" gives "a-b 2".
            if (it == folderNames.end())
                it = folderNames.insert(s.folder, numbered(safeComponent(s.folder, QStringLiteral("Sub-collection")), takenFolders));
            folder = *it;
        }
        const QFileInfo file(s.filePath);
        const QString base = numbered(safeComponent(s.title.isEmpty() ? file.completeBaseName() : s.title,
                                                    QStringLiteral("Image")),
                                      takenNames[folder]);
        const QString suffix = file.suffix();
        const QString name = suffix.isEmpty() ? base : base + QLatin1Char('.') + suffix;
        out << (folder.isEmpty() ? name : folder + QLatin1Char('/') + name);
    }
    return out;
}

Result<int> writeZipArchive(const QList<ZipSource>& sources, const QString& destination,
                            const std::function<void(int, int)>& progress)
{
    const Error failed{ZipError::notPrepared, QStringLiteral("Couldn't prepare the zip")};
    const QFileInfo dest(destination);
    QTemporaryFile temp(dest.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(dest.fileName())));
    if (!temp.open())
        return failed;
    const QByteArray tempPath = QFile::encodeName(temp.fileName());
    // libzip works on the path, so only the name is needed from here; the early returns below
    // leave it to temp to delete the file.
    temp.close();

    int error = 0;
    zip_t* archive = zip_open(tempPath.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return failed;
    const QStringList names = zipEntryNames(sources);
    const int total = int(sources.size());
    for (int i = 0; i < total; ++i) {
        const QByteArray path = QFile::encodeName(sources[i].filePath);
        // libzip reads the source files in zip_close, not here, so progress counts the entries
        // added, and a file that cannot be read may fail only at the close.
        zip_source_t* source = zip_source_file(archive, path.constData(), 0, -1);
        if (!source || zip_file_add(archive, names[i].toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // zip_file_add takes over the source only when it succeeds; after a failure it is
            // still this function's to free.
            if (source)
                zip_source_free(source);
            zip_discard(archive);
            return failed;
        }
        if (progress)
            progress(i + 1, total);
    }
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open, so it has to be discarded to free it.
        zip_discard(archive);
        return failed;
    }
    // The finished archive replaces the destination in one step.
    if (std::rename(tempPath.constData(), QFile::encodeName(dest.absoluteFilePath()).constData()) != 0)
        return Error{ZipError::notSaved, QStringLiteral("Couldn't save the zip")};
    temp.setAutoRemove(false);
    return total;
}

CollectionZipWriter::CollectionZipWriter(QObject* parent) : QObject(parent) { m_pool.setMaxThreadCount(1); }

CollectionZipWriter::~CollectionZipWriter()
{
    // The worker posts back to this object: it finishes before the object goes.
    m_pool.waitForDone();
}

void CollectionZipWriter::write(QList<ZipSource> sources, const QString& destination)
{
    m_busy = true;
    m_pool.start([this, sources = std::move(sources), destination] {
        auto progress = [this](int done, int total) {
            QMetaObject::invokeMethod(this, [this, done, total] { emit progressed(done, total); }, Qt::QueuedConnection);
        };
        const Result<int> result = writeZipArchive(sources, destination, progress);
        const bool ok = result.ok();
        const int count = ok ? result.value() : 0;
        QMetaObject::invokeMethod(
            this,
            [this, ok, count] {
                // Cleared before the signal, so a slot on finished already sees busy() as false
                // and can start the next write.
                m_busy = false;
                emit finished(ok, count);
            },
            Qt::QueuedConnection);
    });
}

} // namespace kovi::window
