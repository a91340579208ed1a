/*
 * Lets a test run several transfers against one shared memory target and stop, break or count
 * their blob traffic. Each Machine wraps the shared target in its own GatedTarget, hands that to
 * its TargetOriginalTransfer and keeps a plain pointer to it for the test. Requests built by a
 * Machine go through its transfer and the gate into the shared memory, where another Machine can
 * find them. Holding works as a handshake: set the flag, start the transfer, acquire entered, then
 * release released. put and drop change the shared memory directly, past the gates and their
 * counters.
 */
#pragma once
// Two "machines" sharing one in-memory sync target: each has its own storage
// root, defaults and transfer. The target in front of the shared memory can
// hold blob reads or writes until the test lets them go, and counts them.
#include "SyncFixture.h"
#include "platform/synctarget/MemorySyncTarget.h"
#include "sync/SyncWorker.h"
#include "sync/TargetOriginalTransfer.h"

#include <QDirIterator>
#include <QSemaphore>
#include <atomic>

namespace kovi::sync::test {

// Calls other than blob transfers pass straight through. The flags and counters are atomic because
// a test sets and reads them while transfers may be running on other threads.
class GatedTarget final : public platform::SyncTarget {
public:
    explicit GatedTarget(platform::MemorySyncTarget& inner) : m_inner(inner) {}

    // Counts readToFile calls only; a blob fetched with read() is not counted. It goes up before
    // any hold or failure, so held and broken reads are included.
    std::atomic<int> blobReads{0};
    std::atomic<int> blobWrites{0};
    // Counts write() calls outside blobs/. A writeFromFile to another path reaches neither write
    // counter.
    std::atomic<int> otherWrites{0};
    std::atomic<bool> holdBlobReads{false};
    std::atomic<bool> holdBlobWrites{false};
    std::atomic<bool> breakNextBlobRead{false}; // writes half, then fails
    QSemaphore entered;                         // one per held call
    // One permit lets one held call go. Clearing a hold flag does not wake a call that is already
    // waiting, so it still needs its permit.
    QSemaphore released;

    QString describe() const override { return m_describe; }
    Result<QList<platform::SyncEntry>> list(const QString& folder) override { return m_inner.list(folder); }
    Result<std::optional<platform::SyncEntry>> stat(const QString& path) override { return m_inner.stat(path); }
    Result<QByteArray> read(const QString& path) override { return m_inner.read(path); }
    Status readToFile(const QString& path, const QString& localPath) override
    {
        if (isBlob(path)) {
            ++blobReads;
            if (holdBlobReads)
                hold();
            // exchange clears the flag in the same step that reads it, so of several reads at once
            // just one fails. A read that was held gets here only after its release, so the flag
            // can still be set while it waits.
            if (breakNextBlobRead.exchange(false)) {
                QFile out(localPath);
                out.open(QIODevice::WriteOnly);
                // At most the first three bytes reach the local file before the error is returned,
                // so a longer blob leaves a truncated file behind.
                out.write(m_inner.files().value(path).left(3));
                return Error{QStringLiteral("Gated"), 1, QStringLiteral("connection reset")};
            }
        }
        return m_inner.readToFile(path, localPath);
    }
    Status write(const QString& path, const QByteArray& data) override
    {
        if (!isBlob(path))
            ++otherWrites;
        return m_inner.write(path, data);
    }
    Status writeFromFile(const QString& path, const QString& localPath) override
    {
        if (isBlob(path)) {
            ++blobWrites;
            if (holdBlobWrites)
                hold();
        }
        return m_inner.writeFromFile(path, localPath);
    }
    Status remove(const QString& path) override { return m_inner.remove(path); }

    QString m_describe = QStringLiteral("memory:shared");

private:
    static bool isBlob(const QString& path) { return path.startsWith(QLatin1String("blobs/")); }
    void hold()
    {
        // Entry is announced before blocking. In the other order a test waiting on entered would
        // never learn that the call had arrived and would never release it.
        entered.release();
        released.acquire();
    }
    platform::MemorySyncTarget& m_inner;
};

// The hooks given to the transfer capture this, so a Machine has to stay at one address for as
// long as its transfer lives.
struct Machine {
    // Passing sharedDefaults and storageRoot lets a second Machine take up the settings and files
    // of an earlier one. Both then belong to the caller and must outlive this object, and
    // ownDefaults stays null.
    Machine(platform::MemorySyncTarget& shared, Clock& clock, Defaults* sharedDefaults = nullptr,
            QString storageRoot = {}, os::PersistentStore* store = nullptr)
        : ownDefaults(sharedDefaults ? nullptr : Defaults::inMemory()),
          defaults(sharedDefaults ? *sharedDefaults : *ownDefaults),
          rootPath(storageRoot.isEmpty() ? root.path() : storageRoot)
    {
        auto gated = std::make_unique<GatedTarget>(shared);
        // The raw pointer is taken before the gate is moved into the services; from then on the
        // transfer side owns it, and target must not be used after that is gone.
        target = gated.get();
        defaults.setValue(QStringLiteral("iCloudSyncEnabled"), true);
        TargetOriginalTransfer::Services services;
        services.defaults = &defaults;
        services.clock = &clock;
        services.store = store;
        services.storageRoot = rootPath;
        services.target = std::move(gated);
        // Both machines joined the shared target.
        const auto joined = setUpSyncTarget(shared);
        EXPECT_TRUE(joined.ok());
        services.joinedTargetId = [id = joined.valueOr(QString())] { return std::optional<QString>(id); };
        services.isImporting = [this] { return importing; };
        services.clipsInAnalysis = [this] { return inAnalysis; };
        transfer = std::make_unique<TargetOriginalTransfer>(std::move(services));
    }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(rootPath + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
    // A missing file and an empty one both give an empty array; has() tells them apart.
    QByteArray bytes(const QString& name) const
    {
        QFile f(rootPath + QLatin1Char('/') + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool has(const QString& name) const { return QFileInfo::exists(rootPath + QLatin1Char('/') + name); }
    // Files under the storage root, the private download folder included.
    QStringList everyFile() const
    {
        QStringList out;
        // Without the Hidden filter, hidden files and whatever lies in hidden folders would be
        // left out. The iterator promises no order, so compare the result sorted or as a set.
        QDirIterator it(rootPath, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(rootPath).relativeFilePath(it.next());
        return out;
    }
    UploadRequest request(OriginalSync::Role role, const QUuid& id, const QString& name, bool checkRemoteFirst = false,
                          bool evictAfterUpload = false) const
    {
        UploadRequest r;
        r.role = role;
        r.clipID = id;
        r.path = rootPath + QLatin1Char('/') + name;
        r.fileName = name;
        r.checkRemoteFirst = checkRemoteFirst;
        r.evictAfterUpload = evictAfterUpload;
        return r;
    }
    void uploadNow(const UploadRequest& r)
    {
        transfer->upload(r).waitForFinished();
    }

    kovi::test::TempRoot root;
    std::unique_ptr<Defaults> ownDefaults;
    Defaults& defaults;
    QString rootPath;
    GatedTarget* target = nullptr;
    bool importing = false;
    QSet<os::ObjectID> inAnalysis;
    // Declared last so that it is destroyed first, while the defaults, the flags and the storage
    // root it refers to still exist.
    std::unique_ptr<TargetOriginalTransfer> transfer;
};

// ASSERT_TRUE returns from this helper only: the test is marked as failed, but its body goes on.
inline void put(platform::MemorySyncTarget& target, const QString& path, const QByteArray& data)
{
    ASSERT_TRUE(target.write(path, data).ok());
}
inline void drop(platform::MemorySyncTarget& target, const QString& path) { ASSERT_TRUE(target.remove(path).ok()); }

// The same size and seed give the same bytes, hence the same digest and blob. Seed 'a' (97) gives
// 97, 104, 111 and so on, wrapping at the width of a char.
inline QByteArray sampleBytes(int size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 7);
    return b;
}

} // namespace kovi::sync::test
