// The backup export: a working folder with the clips' files, their records,
// a header and a checksum manifest, archived into one ZIP.
#include "DataExport.h"

#include "platform/Log.h"

#include "store/ClipModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <algorithm>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi::sync::DataExport {

namespace {

Error exportError(ExportErrorCode code, const QString& message) { return Error{code, message}; }

enum class DigestError { unavailable = 1 };
constexpr const char* errorDomain(DigestError) { return "Digest"; }

Error fileError(const QString& what, const QString& why)
{
    return exportError(ExportErrorCode::writeFailed, QStringLiteral("Couldn't write %1: %2").arg(what, why));
}

// Walks whole code points rather than UTF-16 units, so a character stored as two surrogates is
// judged by its own category. Format characters such as the zero-width joiner count as well as
// controls.
bool hasControlCharacter(const QString& name)
{
    for (const char32_t u : name.toUcs4()) {
        const auto category = QChar::category(u);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

// Text order of the backup: Unicode scalar values of the NFC forms, which is
// byte order of their UTF-8.
bool scalarLess(const QString& a, const QString& b)
{
    // Comparing UTF-8 bytes matters beyond the basic plane: U+FF5E starts with byte EF and U+1F600
    // with F0, so the first sorts lower. QString's own comparison would put the second first,
    // because its leading surrogate is D83D.
    return a.normalized(QString::NormalizationForm_C).toUtf8() < b.normalized(QString::NormalizationForm_C).toUtf8();
}

// QSaveFile writes to a temporary file and renames it on commit, so a failed or short write leaves
// no partial file under the final name.
Status writeAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fileError(QFileInfo(path).fileName(), file.errorString());
    return {};
}

// A hard link when the working folder shares the file system with the
// library (no bytes copied), else a copy by the file system.
Status placeCopy(const QString& source, const QString& target)
{
    // A failed link, whatever the reason, falls through to the copy. A linked file shares its
    // bytes with the library's file, so nothing may write into it here; removing it drops the
    // extra name alone.
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return {};
    QFile in(source);
    if (!in.copy(target))
        return fileError(QFileInfo(target).fileName(), in.errorString());
    return {};
}

// The working folder, removed on every way out.
class WorkingFolder {
public:
    explicit WorkingFolder(QString path) : m_path(std::move(path)) {}
    ~WorkingFolder() { QDir(m_path).removeRecursively(); }
    const QString& path() const { return m_path; }
    QString file(const QString& relative) const { return m_path + QLatin1Char('/') + relative; }

private:
    QString m_path;
};

struct Digested {
    QString relativePath;
    QString path;
};

} // namespace

Error missingAsset(const QString& fileName)
{
    return exportError(ExportErrorCode::missingAsset,
                       QStringLiteral("The backup is incomplete because an asset is missing (%1).").arg(fileName));
}

Error fileNameCollision(const QString& fileName)
{
    return exportError(ExportErrorCode::fileNameCollision,
                       QStringLiteral("Two different assets use the same filename (%1).").arg(fileName));
}

Error unreadableAsset(const QString& fileName, const QString& why)
{
    return exportError(ExportErrorCode::unreadableAsset,
                       QStringLiteral("The backup is incomplete because an asset can't be read (%1: %2).").arg(fileName, why));
}

Error unsafeSource()
{
    return exportError(ExportErrorCode::unsafeSource, QStringLiteral("The backup contains an unsafe asset path."));
}

// Turns clips into records and fills two parallel lists beside them: assets holds the path of each
// file a clip names, assetOwners the index of that clip's record. A clip at index 3 with a picture
// and a video adds two assets, both with owner 3.
Records makeRecords(const QList<store::Clip*>& clips, const QString& storageRoot)
{
    Records out;
    out.records.reserve(clips.size());
    const QDir root(storageRoot);
    for (store::Clip* clip : clips) {
        ClipRecord r;
        if (const auto id = clip->id())
            r.id = id->toString(QUuid::WithoutBraces).toUpper();
        r.title = clip->title();
        r.fileName = clip->fileName();
        r.videoFileName = clip->videoFileName();
        r.documentFileName = clip->documentFileName();
        r.createdAt = clip->createdAt();
        r.ocrText = clip->ocrText();
        r.summary = clip->summary();
        r.note = clip->note();
        r.imageHash = clip->imageHash();
        r.tags = clip->tagTitles();
        for (store::ClipCollection* collection : clip->clipCollections())
            if (const auto title = collection->title())
                r.clipCollections << *title;
        std::sort(r.clipCollections.begin(), r.clipCollections.end(), scalarLess);
        r.palette = clip->paletteHexes();
        for (const auto& name : {r.fileName, r.videoFileName, r.documentFileName}) {
            if (name && !name->isEmpty()) {
                out.assets << root.filePath(*name);
                // The record is appended after this loop, so the current size is the index it will
                // get.
                out.assetOwners << int(out.records.size());
            }
        }
        out.records << std::move(r);
    }
    return out;
}

QString backupFolderName(const QDateTime& localNow)
{
    const QDate d = localNow.toLocalTime().date();
    return QString::asprintf("kovi-backup-%04d-%02d-%02d", d.year(), d.month(), d.day());
}

// Accepts a path if it names a regular, readable file lying directly in storageRoot, and returns
// it cleaned and absolute. The place is judged from the text of the path first, then the file
// itself is looked at.
Result<QString> validatedAssetURL(const QString& path, const QString& storageRoot)
{
    const QString root = QDir::cleanPath(QDir(storageRoot).absolutePath());
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    // The closing slash keeps a sibling out: with root /data/lib, the path /data/lib2/a.png starts
    // with the root's text but not with /data/lib/.
    const QString prefix = realRoot.endsWith(QLatin1Char('/')) ? realRoot : realRoot + QLatin1Char('/');
    // An absolute path is taken as it is, and cleanPath folds dots by text alone: "x/../a.png"
    // becomes a.png in the root, while "../a.png" ends up in the parent folder and fails the next
    // test.
    const QString candidate = QDir::cleanPath(QDir(root).absoluteFilePath(path));
    const QFileInfo info(candidate);
    if (QDir::cleanPath(info.path()) != root)
        return unsafeSource();
    const QString name = info.fileName();
    // A line break in a name would split its line in the checksum manifest.
    if (name == QLatin1String(".") || name == QLatin1String("..") || hasControlCharacter(name))
        return unsafeSource();
    struct stat st {};
    // lstat looks at a symbolic link itself where stat would follow it, which lets the next test
    // turn links away.
    if (::lstat(QFile::encodeName(candidate).constData(), &st) != 0)
        return missingAsset(name);
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode))
        return unsafeSource();
    // Compared with the resolved root, since the storage folder may itself be reached through a
    // link.
    if (!info.canonicalFilePath().startsWith(prefix))
        return unsafeSource();
    if (QFile file(candidate); !file.open(QIODevice::ReadOnly))
        return unreadableAsset(name, file.errorString());
    return candidate;
}

// Returns 64 lower-case hex digits. The file is read one mebibyte at a time, so memory use doesn't
// grow with its size.
Result<QString> sha256Hex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("File"), int(file.error()), file.errorString()};
    // libcrypto uses the processor's SHA instructions where it has them.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1)
        return Error{DigestError::unavailable, QStringLiteral("SHA-256 is not available.")};
    constexpr qint64 chunk = 1 << 20;
    QByteArray buffer(chunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), chunk);
        if (n < 0)
            return Error{QStringLiteral("File"), int(file.error()), file.errorString()};
        if (n == 0)
            break;
        EVP_DigestUpdate(hash.get(), buffer.constData(), size_t(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(hash.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// Works in passes: judge the assets, place them, hash them, take out what only refused clips used,
// then write records, header and manifest and zip the folder. Trouble with a source file is noted
// in refused and costs its clips; trouble with the working folder, a stop or a failed ZIP ends the
// export with an error.
Result<BackupArchive> exportBackup(const Records& input, const BackupOptions& options)
{
    const auto report = [&](int done, int total) {
        if (options.progress)
            options.progress(done, total);
    };
    const auto stopped = [&] { return options.stop && options.stop->load(); };
    const Error quit = exportError(ExportErrorCode::cancelled, QStringLiteral("The backup was stopped: Kovi quit."));
    const QDateTime now = options.now ? options.now() : QDateTime::currentDateTime();
    const QString folderName = backupFolderName(now);
    const QString folderPath = QDir(options.workFolder).filePath(folderName);
    // The folder name holds the date without the time, such as kovi-backup-2024-03-07, so files
    // left by an earlier run on that day would otherwise get into this archive.
    QDir(folderPath).removeRecursively();
    if (!QDir().mkpath(folderPath + QStringLiteral("/images")))
        return fileError(folderName, QStringLiteral("the folder could not be created"));
    const WorkingFolder folder(folderPath);

    // A clip is exported whole or not at all: each asset is judged first,
    // and a clip with one that cannot be taken is left out and listed.
    const int n = int(input.assets.size());
    // One step for placing and one for hashing per asset, two for clips.json and backup.json, one
    // for the end. With 4 assets the total is 11: 1 to 4, 5 to 8, 9, 10 and 11. With fewer files
    // to hash, the count jumps at the end.
    const int total = 2 * n + 3;
    // An asset without a listed owner gets a negative one of its own, -1 for asset 0 and -4 for
    // asset 3, which can't meet a record index.
    const auto ownerOf = [&](int asset) { return asset < input.assetOwners.size() ? input.assetOwners[asset] : -1 - asset; };
    QList<std::optional<QString>> sourceOf(n);
    QHash<int, QString> refused; // owner → reason
    QHash<QString, QString> claimed; // lower-cased name → source
    for (int i = 0; i < n; ++i) {
        const auto source = validatedAssetURL(input.assets[i], options.storageRoot);
        if (!source.ok()) {
            // insert replaces an earlier reason, so a clip with two bad assets is listed once,
            // with the last one.
            refused.insert(ownerOf(i), source.error().description());
            continue;
        }
        const QString name = QFileInfo(source.value()).fileName();
        // Names that differ in letter case alone count as one, as they would overwrite each other
        // where the file system ignores case. The same source named by two clips is no collision.
        if (const auto held = claimed.constFind(name.toLower()); held != claimed.constEnd() && *held != source.value()) {
            refused.insert(ownerOf(i), fileNameCollision(name).description());
            continue;
        }
        claimed.insert(name.toLower(), source.value());
        sourceOf[i] = source.value();
    }
    // A file that fails while it is copied or read leaves its clips out
    // too; a working folder that cannot be written fails the export.
    QHash<QString, QString> sources; // lower-cased name → source
    QHash<QString, QList<int>> ownersOfName; // lower-cased name → owners
    QList<Digested> digested;
    for (int i = 0; i < n; ++i) {
        if (stopped())
            return quit;
        report(i + 1, total);
        // The judging pass is complete here, so a clip refused for its last asset gets none of its
        // files placed on its own account.
        if (!sourceOf[i] || refused.contains(ownerOf(i)))
            continue;
        const QString& source = *sourceOf[i];
        const QString name = QFileInfo(source).fileName();
        // Noted before the check for a file already placed, so that the clips sharing a file are
        // all known if it fails later.
        ownersOfName[name.toLower()] << ownerOf(i);
        if (sources.contains(name.toLower()))
            continue;
        const QString relative = QStringLiteral("images/") + name;
        if (const Status placed = placeCopy(source, folder.file(relative)); !placed.ok()) {
            // Tells two causes apart: if the source opens, the fault lies with the target and the
            // export fails; if not, just this clip is refused.
            if (QFile file(source); file.open(QIODevice::ReadOnly))
                return placed.error();
            else
                refused.insert(ownerOf(i), unreadableAsset(name, file.errorString()).description());
            continue;
        }
        sources.insert(name.toLower(), source);
        digested.append({relative, folder.file(relative)});
    }
    QList<QString> lines;
    for (int j = 0; j < digested.size(); ++j) {
        if (stopped())
            return quit;
        const auto digest = sha256Hex(digested[j].path);
        if (digest.ok()) {
            // Digest, two spaces, path: the line form that sha256sum reads.
            lines << digest.value() + QStringLiteral("  ") + digested[j].relativePath;
            report(n + j + 1, total);
            continue;
        }
        const QString name = QFileInfo(digested[j].path).fileName();
        for (const int owner : ownersOfName.value(name.toLower()))
            refused.insert(owner, unreadableAsset(name, digest.error().description()).description());
    }
    // Files only refused clips named are taken out again.
    for (auto it = ownersOfName.cbegin(); it != ownersOfName.cend(); ++it) {
        // A file stays as long as one clip that names it is kept.
        if (!std::all_of(it->cbegin(), it->cend(), [&](int owner) { return refused.contains(owner); }))
            continue;
        if (const auto source = sources.constFind(it.key()); source != sources.constEnd()) {
            const QString relative = QStringLiteral("images/") + QFileInfo(*source).fileName();
            QFile::remove(folder.file(relative));
            // The two spaces before the path make this match a whole path, not the tail of a
            // longer one.
            lines.removeIf([&](const QString& line) { return line.endsWith(QStringLiteral("  ") + relative); });
            sources.erase(source);
        }
    }

    BackupArchive archive;
    for (auto it = refused.cbegin(); it != refused.cend(); ++it) {
        const int owner = it.key();
        const ClipRecord* record = owner >= 0 && owner < input.records.size() ? &input.records[owner] : nullptr;
        // A clip is listed by its id; without a record or an id, the name of its first asset
        // stands in.
        QString clip = record && record->id ? *record->id : QString();
        if (clip.isEmpty())
            for (int i = 0; i < n && clip.isEmpty(); ++i)
                if (ownerOf(i) == owner)
                    clip = QFileInfo(input.assets[i]).fileName();
        archive.skipped.append({clip, it.value()});
        KOVI_LOG_WARN("sync") << "backup: a clip is left out:" << it.value();
    }
    std::sort(archive.skipped.begin(), archive.skipped.end(),
              [](const SkippedClip& a, const SkippedClip& b) { return scalarLess(a.clip, b.clip); });

    QList<ClipRecord> kept;
    for (int r = 0; r < input.records.size(); ++r)
        if (!refused.contains(r))
            kept.append(input.records[r]);

    if (const Status s = writeAtomically(folder.file(QStringLiteral("clips.json")), encodeRecords(kept)); !s.ok())
        return s.error();
    // Entries before this index were hashed above, and some of their files may have been removed
    // since, so the hashing loop below starts here.
    const qsizetype firstRecordFile = digested.size();
    digested.append({QStringLiteral("clips.json"), folder.file(QStringLiteral("clips.json"))});
    BackupMetadata header;
    header.createdAt = options.now ? options.now() : QDateTime::currentDateTime();
    header.clipCount = int(kept.size());
    header.assetCount = int(sources.size());
    header.skippedClips = archive.skipped;
    if (const Status s = writeAtomically(folder.file(QStringLiteral("backup.json")), encodeMetadata(header)); !s.ok())
        return s.error();
    digested.append({QStringLiteral("backup.json"), folder.file(QStringLiteral("backup.json"))});

    for (qsizetype j = firstRecordFile; j < digested.size(); ++j) {
        const auto digest = sha256Hex(digested[j].path);
        if (!digest.ok())
            return digest.error();
        lines << digest.value() + QStringLiteral("  ") + digested[j].relativePath;
        report(n + j + 1, total);
    }
    // Lines begin with the digest, so the manifest is ordered by digest rather than by path. It
    // has no line for itself.
    std::sort(lines.begin(), lines.end(), scalarLess);
    if (const Status s = writeAtomically(folder.file(QStringLiteral("checksums.sha256")),
                                         (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        !s.ok())
        return s.error();
    report(total, total);
    if (stopped())
        return quit;
    // The stop flag is not looked at again from here. The parent folder is passed along because
    // the working folder is deleted when this function returns.
    auto zip = zipFolder(folder.path(), options.workFolder);
    if (!zip.ok())
        return zip.error();
    archive.path = zip.value();
    return archive;
}

} // namespace kovi::sync::DataExport
