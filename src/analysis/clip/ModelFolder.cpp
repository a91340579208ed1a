/*
 * Turns a models folder, an id and a manifest path into an open directory descriptor plus one last
 * name, and does the file work from such pairs, so a path that changes later does not redirect it.
 * openImpl opens the two folder levels, destination walks the subfolders below them, and the
 * static functions stat, hash, rename or delete at the resulting ModelFileRef. New content goes
 * through createTemporary and then renameInto. verifyInstallation ties the steps together: a
 * matching marker ends the work, otherwise the files are checked and the marker is written after
 * them.
 */
#include "ModelFolder.h"

#include "FileDigest.h"
#include "platform/SafePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kovi::analysis {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Without this test a self-assignment would close the descriptor and then keep its number as
    // if it were still open.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

// The error number is a parameter because errno can change with the next system call; callers that
// clean up first save it and pass the saved value.
Error ioError(int err, const QString& what)
{
    return modelError(ModelError::FileSystem, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err)));
}

// Opens (or creates) the folder `name` inside `parent` without following a
// symbolic link; anything but a real folder there is UnsafePath.
Result<UniqueFd> openFolderAt(int parent, const std::string& name, bool create, const QString& display)
{
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(st.st_mode))
            return modelError(ModelError::UnsafePath);
    } else if (errno == ENOENT && create) {
        // EEXIST is accepted because the folder may have appeared since the fstatat above; the
        // openat below decides whether it is a real one.
        if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
            return ioError(errno, display);
    } else {
        return ioError(errno, display);
    }
    // The flags repeat the folder and link test on the object that is really opened, since the
    // name could have been replaced after the fstatat. A link or a plain file then shows up as
    // ELOOP or ENOTDIR.
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return modelError(ModelError::UnsafePath);
        return ioError(errno, display);
    }
    return UniqueFd(fd);
}

// The prefix must stay the same as the one removeTemporaries looks for, or leftovers are no longer
// found.
std::string randomTempName()
{
    return ".download-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16).toStdString();
}

} // namespace

Result<ModelFolder> ModelFolder::open(const QString& modelsDir, const QString& id)
{
    return openImpl(modelsDir, id, true);
}

Result<ModelFolder> ModelFolder::openExisting(const QString& modelsDir, const QString& id)
{
    return openImpl(modelsDir, id, false);
}

// The parent of the models folder must already exist even when `create` is set; the models folder
// and the id folder are the two levels that can be made here.
Result<ModelFolder> ModelFolder::openImpl(const QString& modelsDir, const QString& id, bool create)
{
    if (!isSafeFileName(id))
        return modelError(ModelError::UnsafePath);
    // cleanPath drops a trailing slash: "/data/models/" becomes "/data/models", which splits into
    // the parent "/data" and the name "models". A path such as "/" leaves no name and is refused
    // below.
    const QFileInfo models(QDir::cleanPath(modelsDir));
    const QString parentPath = models.absolutePath();
    const std::string modelsName = QFile::encodeName(models.fileName()).toStdString();
    if (modelsName.empty())
        return modelError(ModelError::UnsafePath);
    // The storage root itself is the user's choice and may be reached through
    // a link; below it nothing is.
    UniqueFd root(::open(QFile::encodeName(parentPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return ioError(errno, parentPath);
    auto modelsFd = openFolderAt(root.get(), modelsName, create, models.filePath());
    if (!modelsFd.ok())
        return modelsFd.error();
    const QString folderPath = models.filePath() + QLatin1Char('/') + id;
    auto folderFd = openFolderAt(modelsFd.value().get(), QFile::encodeName(id).toStdString(), create, folderPath);
    if (!folderFd.ok())
        return folderFd.error();
    ModelFolder folder;
    // The descriptor is shared so that a ModelFileRef taken from this folder keeps it open after
    // the ModelFolder is gone.
    folder.m_dir = std::make_shared<UniqueFd>(std::move(folderFd).value());
    folder.m_path = folderPath;
    return folder;
}

Result<ModelFileRef> ModelFolder::destination(const ModelFileEntry& entry) const
{
    const QStringList parts = entry.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return modelError(ModelError::UnsafePath);
    // All parts are checked before the first subfolder is created, so a bad part late in the path
    // leaves no folders behind.
    for (const QString& p : parts) {
        if (!isSafeFileName(p))
            return modelError(ModelError::UnsafePath);
    }
    std::shared_ptr<UniqueFd> dir = m_dir;
    QString display = m_path;
    // Stops before the last part, which names the file. For "onnx/text/model.bin" it opens "onnx",
    // then "text" inside it, and `dir` ends at "text"; for a single part `dir` stays the model
    // folder itself.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        display += QLatin1Char('/') + parts[i];
        auto sub = openFolderAt(dir->get(), QFile::encodeName(parts[i]).toStdString(), true, display);
        if (!sub.ok())
            return sub.error();
        dir = std::make_shared<UniqueFd>(std::move(sub).value());
    }
    ModelFileRef ref{dir, QFile::encodeName(parts.last()).toStdString(), m_path + QLatin1Char('/') + entry.path};
    struct stat st {};
    // A missing file is fine here, as the caller may be about to create it; a link, folder or
    // device under that name is not.
    if (::fstatat(dir->get(), ref.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        return modelError(ModelError::UnsafePath);
    return ref;
}

// A missing file, a link and a failed stat all give nullopt, so the caller cannot tell them apart.
std::optional<qint64> ModelFolder::existingSize(const ModelFileRef& file)
{
    struct stat st {};
    if (::fstatat(file.dir->get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

Status ModelFolder::verifyFile(const ModelFileEntry& entry, const ModelFileRef& file, const std::atomic<bool>* cancelled)
{
    struct stat st {};
    if (::fstatat(file.dir->get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return ioError(errno, file.displayPath);
    if (!S_ISREG(st.st_mode))
        return modelError(ModelError::UnsafePath);
    // The size comes first because it costs one stat, while the digest reads the whole file.
    if (qint64(st.st_size) != entry.size) {
        remove(file);
        return modelError(ModelError::Integrity, entry.path);
    }
    DigestKind kind;
    QString expected;
    // The SHA-256 is used when the entry carries both digests. With neither there is nothing to
    // compare against, so the file is deleted and the manifest blamed.
    if (!entry.sha256.isEmpty()) {
        kind = DigestKind::Sha256;
        expected = entry.sha256;
    } else if (!entry.gitOID.isEmpty()) {
        kind = DigestKind::GitBlob;
        expected = entry.gitOID;
    } else {
        remove(file);
        return modelError(ModelError::InvalidManifest);
    }
    UniqueFd fd(::openat(file.dir->get(), file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return ioError(errno, file.displayPath);
    auto actual = fileDigest(fd.get(), kind, cancelled);
    // A digest that could not be finished says nothing about the content, so the file stays; only
    // a completed comparison that differs deletes it.
    if (!actual.ok())
        return actual.error();
    if (actual.value() != expected) {
        remove(file);
        return modelError(ModelError::Integrity, entry.path);
    }
    return Status::success();
}

bool ModelFolder::hasMarker() const
{
    struct stat st {};
    return ::fstatat(fd(), kModelMarkerName, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<bool> ModelFolder::markerMatches(const QString& revision) const
{
    struct stat st {};
    if (::fstatat(fd(), kModelMarkerName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // No marker is an ordinary answer, not an error; other stat failures are passed on.
        if (errno == ENOENT)
            return false;
        return ioError(errno, m_path + QStringLiteral("/.complete"));
    }
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxMarkerBytes)
        return false;
    UniqueFd fd(::openat(this->fd(), kModelMarkerName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return ioError(errno, m_path + QStringLiteral("/.complete"));
    // One byte more than the limit, so that a marker that grew after the stat reads as 129 bytes
    // and is rejected below instead of being compared in part.
    char buffer[kMaxMarkerBytes + 1];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0)
        return ioError(errno, m_path + QStringLiteral("/.complete"));
    const QByteArray bytes(buffer, int(n));
    // The comparison is exact: a 40-digit revision followed by a newline is 41 bytes and does not
    // match.
    return bytes.size() <= kMaxMarkerBytes && bytes == revision.toUtf8();
}

Status ModelFolder::writeMarker(const QString& revision) const
{
    const ModelFileRef marker{m_dir, kModelMarkerName, m_path + QStringLiteral("/.complete")};
    UniqueFd fd;
    auto temp = createTemporary(marker, fd);
    if (!temp.ok())
        return temp.error();
    const QByteArray bytes = revision.toUtf8();
    // The content is flushed before the rename, so that the marker's name is not given to data
    // that has yet to reach the disk.
    if (::write(fd.get(), bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(fd.get()) != 0) {
        // Saved first because the unlink in remove may overwrite errno.
        const int err = errno;
        remove(temp.value());
        return ioError(err, marker.displayPath);
    }
    return renameInto(temp.value(), marker);
}

void ModelFolder::removeMarker() const
{
    ::unlinkat(fd(), kModelMarkerName, 0);
}

Result<ModelFileRef> ModelFolder::createTemporary(const ModelFileRef& beside, UniqueFd& fdOut)
{
    // O_EXCL makes an existing name fail instead of being opened, so a collision draws a new name,
    // up to eight times; any other error ends the attempts at once.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string name = randomTempName();
        const int fd = ::openat(beside.dir->get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The caller owns the open descriptor through `fdOut`; the returned reference shares
            // the directory with `beside`.
            fdOut = UniqueFd(fd);
            return ModelFileRef{beside.dir, name, beside.displayPath + QStringLiteral(" (download)")};
        }
        if (errno != EEXIST)
            return ioError(errno, beside.displayPath);
    }
    return ioError(EEXIST, beside.displayPath);
}

// Replaces an existing `to` in one step. On failure `from` is deleted as well, so the caller has
// nothing left to clean up or retry with.
Status ModelFolder::renameInto(const ModelFileRef& from, const ModelFileRef& to)
{
    if (::renameat(from.dir->get(), from.name.c_str(), to.dir->get(), to.name.c_str()) != 0) {
        const int err = errno;
        remove(from);
        return ioError(err, to.displayPath);
    }
    return Status::success();
}

// The result is ignored, so removing a file that is already gone is harmless.
void ModelFolder::remove(const ModelFileRef& file)
{
    ::unlinkat(file.dir->get(), file.name.c_str(), 0);
}

void ModelFolder::removeTemporaries(const ModelFileRef& beside)
{
    // Opens the directory anew because closedir closes the descriptor given to fdopendir; the
    // shared one in `beside` must stay open.
    const int fd = ::openat(beside.dir->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    const std::string prefix = ".download-";
    // Names are gathered first and deleted after the scan, since removing entries while readdir is
    // running can disturb what it returns.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (name.rfind(prefix, 0) == 0 && ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode))
            stale.push_back(name);
    }
    for (const std::string& name : stale)
        ::unlinkat(fd, name.c_str(), 0);
    ::closedir(dir);
}

Status verifyInstallation(const ModelManifest& manifest, const QString& modelsDir, const std::atomic<bool>* cancelled)
{
    auto folder = ModelFolder::openExisting(modelsDir, manifest.id);
    if (!folder.ok())
        return folder.error();
    auto matches = folder.value().markerMatches(manifest.revision);
    if (!matches.ok())
        return matches.error();
    if (matches.value())
        return Status::success();

    // Runs when the marker is absent or names another revision. The manifest is validated first
    // because its paths and digests drive the checks that follow, and the marker is written once
    // all files have passed. Unchanged files therefore survive a change of revision without a
    // download.
    auto reverify = [&]() -> Status {
        if (auto valid = validateManifest(manifest); !valid)
            return valid;
        for (const auto& entry : manifest.files) {
            if (cancelled && cancelled->load())
                return modelError(ModelError::Cancelled);
            auto dest = folder.value().destination(entry);
            if (!dest.ok())
                return dest.error();
            if (auto verified = ModelFolder::verifyFile(entry, dest.value(), cancelled); !verified)
                return verified;
        }
        return folder.value().writeMarker(manifest.revision);
    };
    Status status = reverify();
    // Cancellation counts as a failure here too, so a stale marker does not remain after an
    // interrupted check.
    if (!status)
        folder.value().removeMarker();
    return status;
}

bool isModelInstalled(const QString& modelsDir, const QString& id)
{
    auto folder = ModelFolder::openExisting(modelsDir, id);
    return folder.ok() && folder.value().hasMarker();
}

} // namespace kovi::analysis
