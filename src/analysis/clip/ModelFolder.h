#pragma once
// One model's folder, "<models>/<id>", opened once and then used only through
// descriptors relative to it: no component below the models folder may be a
// symbolic link, files are created exclusively and renamed into place, and
// the ".complete" marker (the pinned revision, nothing else) is written last.
// Every operation is blocking file-system work for a worker thread.
#include "ModelManifest.h"

#include <QString>
#include <atomic>
#include <memory>
#include <string>

namespace kovi::analysis {

// An owned file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// A manifest file's place: the folder that holds it and its last name.
struct ModelFileRef {
    std::shared_ptr<UniqueFd> dir;
    std::string name;
    QString displayPath; // for messages and logs only
};

inline constexpr char kModelMarkerName[] = ".complete";
inline constexpr qint64 kMaxMarkerBytes = 128;

class ModelFolder {
public:
    // Opens (creating when missing) "<modelsDir>" and "<modelsDir>/<id>";
    // UnsafePath when either exists as something other than a real folder.
    static Result<ModelFolder> open(const QString& modelsDir, const QString& id);
    // Opens an existing folder without creating anything.
    static Result<ModelFolder> openExisting(const QString& modelsDir, const QString& id);

    const QString& path() const { return m_path; }
    int fd() const { return m_dir->get(); }

    // The entry's place, creating its subfolders one level at a time.
    // UnsafePath when a folder on the way is not a real folder or the file
    // exists as anything but a regular file.
    Result<ModelFileRef> destination(const ModelFileEntry& entry) const;

    // Size, then digest. A file of the wrong size or digest is deleted and
    // Integrity(path) returned; a file that cannot be read stays.
    static Status verifyFile(const ModelFileEntry& entry, const ModelFileRef& file,
                             const std::atomic<bool>* cancelled = nullptr);

    // The size of the entry's file when it exists as a regular file.
    static std::optional<qint64> existingSize(const ModelFileRef& file);

    bool hasMarker() const;
    // The marker exists, is at most 128 bytes and holds exactly the revision.
    Result<bool> markerMatches(const QString& revision) const;
    Status writeMarker(const QString& revision) const;
    void removeMarker() const;

    // Creates an empty file with a fresh random name, exclusively, mode 0600.
    static Result<ModelFileRef> createTemporary(const ModelFileRef& beside, UniqueFd& fdOut);
    static Status renameInto(const ModelFileRef& from, const ModelFileRef& to);
    static void remove(const ModelFileRef& file);
    // Deletes the temporaries a download cut short (a quit or a crash) left
    // in the folder of `beside`; only this process downloads into it.
    static void removeTemporaries(const ModelFileRef& beside);

private:
    static Result<ModelFolder> openImpl(const QString& modelsDir, const QString& id, bool create);

    std::shared_ptr<UniqueFd> m_dir;
    QString m_path;
};

// Makes sure an installed model is complete and unchanged before it is loaded:
// a matching marker is enough; otherwise every file is re-verified and the
// marker rewritten. On any failure the marker is removed.
Status verifyInstallation(const ModelManifest& manifest, const QString& modelsDir,
                          const std::atomic<bool>* cancelled = nullptr);

// Whether the model's marker exists (any content). File-system failures count
// as no marker.
bool isModelInstalled(const QString& modelsDir, const QString& id);

} // namespace kovi::analysis
