/*
 * Keeps whole files in one hash from full path to bytes; folders exist only as the parts before a
 * slash in those paths. Each call on the stored files takes the mutex, asks takeFailure whether it
 * must fail, and then works on the hash. The copies to and from local files go through read and
 * write, and so share their locking and failures. A second class passes calls on to a target that
 * it refers to but does not own.
 */
#pragma once
// A sync target held in memory, for tests of what runs over a target.
// Thread-safe; failNext makes the next calls of one kind fail.
#include "SyncTarget.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <algorithm>

namespace kovi::platform {

// Codes of the domain "MemorySyncTarget"; the last three as a server's statuses.
enum class MemorySyncTargetError { writeFailed = 1, readFailed = 2, notFound = 404, tooLarge = 413, injected = 500 };
constexpr const char* errorDomain(MemorySyncTargetError) { return "MemorySyncTarget"; }

class MemorySyncTarget final : public SyncTarget {
public:
    enum class Op { list, stat, read, write, remove };

    QString describe() const override { return QStringLiteral("memory:"); }

    Result<QList<SyncEntry>> list(const QString& folder) override
    {
        // The lock comes first because takeFailure changes the failure counts and relies on its
        // caller holding the mutex.
        QMutexLocker lock(&m_mutex);
        if (auto e = takeFailure(Op::list))
            return *e;
        // The slash in the prefix keeps a sibling out: for folder "a" the prefix is "a/", so "a/x"
        // gives "x", "ab" does not match, and "a/b/y" is dropped below because "b/y" lies deeper.
        const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
        QList<SyncEntry> out;
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
            if (!it.key().startsWith(prefix))
                continue;
            const QString rest = it.key().mid(prefix.size());
            if (rest.contains(QLatin1Char('/')))
                continue;
            // The third field stays empty, as no time of change is kept.
            out.append({rest, it.value().size(), {}});
        }
        // The hash has no stable order, so sorting is what makes the result repeatable.
        std::sort(out.begin(), out.end(), [](const SyncEntry& a, const SyncEntry& b) { return a.name < b.name; });
        return out;
    }

    // Finds folders from the files beneath them: "a/b/y" yields "b" for folder "a". A folder
    // therefore disappears with its last file, and an unknown one gives an empty list. Injected
    // failures are shared with list.
    Result<QStringList> listFolders(const QString& folder) override
    {
        QMutexLocker lock(&m_mutex);
        if (auto e = takeFailure(Op::list))
            return *e;
        const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
        QStringList out;
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
            if (!it.key().startsWith(prefix))
                continue;
            const QString rest = it.key().mid(prefix.size());
            const qsizetype slash = rest.indexOf(QLatin1Char('/'));
            // Several files may lie under one folder, which is added once. A slash at position 0
            // would mean an empty name and is passed over.
            if (slash > 0 && !out.contains(rest.left(slash)))
                out.append(rest.left(slash));
        }
        out.sort();
        return out;
    }

    Result<std::optional<SyncEntry>> stat(const QString& path) override
    {
        QMutexLocker lock(&m_mutex);
        if (auto e = takeFailure(Op::stat))
            return *e;
        const auto it = m_files.constFind(path);
        if (it == m_files.cend())
            return std::optional<SyncEntry>();
        // The entry carries the last component alone: "a/b.txt" gives "b.txt".
        return std::optional<SyncEntry>(SyncEntry{path.section(QLatin1Char('/'), -1), it.value().size(), {}});
    }

    Result<QByteArray> read(const QString& path) override
    {
        QMutexLocker lock(&m_mutex);
        if (auto e = takeFailure(Op::read))
            return *e;
        const auto it = m_files.constFind(path);
        if (it == m_files.cend())
            return Error{MemorySyncTargetError::notFound, QStringLiteral("No such file: ") + path};
        // The limit is checked on reading, not on writing, so a test can store a file that is too
        // large and see the read refused.
        if (it.value().size() > kMaxReadBytes)
            return Error{MemorySyncTargetError::tooLarge, QStringLiteral("Too large: ") + path};
        return it.value();
    }

    // Does not lock here, since read takes the mutex itself and a QMutex is not recursive. The
    // local file is written without holding the lock.
    Status readToFile(const QString& path, const QString& localPath) override
    {
        auto data = read(path);
        if (!data)
            return data.error();
        QSaveFile out(localPath);
        // A short write counts as a failure. QSaveFile puts the new content at localPath on
        // commit, so an earlier failure leaves an existing file there unchanged.
        if (!out.open(QIODevice::WriteOnly) || out.write(data.value()) != data.value().size() || !out.commit())
            return Error{MemorySyncTargetError::writeFailed, out.errorString()};
        return {};
    }

    Status write(const QString& path, const QByteArray& data) override
    {
        QMutexLocker lock(&m_mutex);
        if (auto e = takeFailure(Op::write))
            return *e;
        // insert replaces the bytes of a path that is already there.
        m_files.insert(path, data);
        return {};
    }

    // The check and the insert happen under one lock, so of several threads creating the same path
    // just one gets true. Injected failures are those of Op::write.
    Result<bool> create(const QString& path, const QByteArray& data) override
    {
        QMutexLocker lock(&m_mutex);
        if (auto e = takeFailure(Op::write))
            return *e;
        if (m_files.contains(path))
            return false;
        m_files.insert(path, data);
        return true;
    }

    Status writeFromFile(const QString& path, const QString& localPath) override
    {
        QFile in(localPath);
        // A local file that cannot be opened returns before write is called, so it uses up no
        // injected failure.
        if (!in.open(QIODevice::ReadOnly))
            return Error{MemorySyncTargetError::readFailed, in.errorString()};
        return write(path, in.readAll());
    }

    Status remove(const QString& path) override
    {
        QMutexLocker lock(&m_mutex);
        if (auto e = takeFailure(Op::remove))
            return *e;
        // Removing a path that is not there also succeeds.
        m_files.remove(path);
        return {};
    }

    // Test helpers.
    void failNext(Op op, int times = 1)
    {
        QMutexLocker lock(&m_mutex);
        // A new count starts at zero and further calls add up: failNext(Op::write, 2) makes the
        // next two calls of write or create fail, and the third goes through.
        m_failures[op] += times;
    }
    // Returns a copy, so a test can look through it without the lock while later writes change the
    // target and not the copy.
    QHash<QString, QByteArray> files() const
    {
        QMutexLocker lock(&m_mutex);
        return m_files;
    }

private:
    // Uses up one planned failure of this kind, if there is one. Callers ask before touching the
    // files, so a failed call leaves them unchanged.
    std::optional<Error> takeFailure(Op op)
    {
        auto it = m_failures.find(op);
        if (it == m_failures.end() || it.value() <= 0)
            return std::nullopt;
        --it.value();
        return Error{MemorySyncTargetError::injected, QStringLiteral("Injected failure")};
    }

    // Mutable so that files(), a const method, can lock it; it guards both hashes.
    mutable QMutex m_mutex;
    QHash<QString, QByteArray> m_files;
    QHash<Op, int> m_failures;
};

// Hands every call to a target the test keeps (a memory target several
// libraries share), so that the code under test can own a target of its own;
// a test overrides the calls it watches.
class ForwardingSyncTarget : public SyncTarget {
public:
    // Keeps a reference, so the inner target must outlive this object. Destroying this object
    // leaves the inner one and its files in place.
    explicit ForwardingSyncTarget(SyncTarget& inner) : m_inner(inner) {}
    QString describe() const override { return m_inner.describe(); }
    Result<QList<SyncEntry>> list(const QString& f) override { return m_inner.list(f); }
    Result<std::optional<SyncEntry>> stat(const QString& p) override { return m_inner.stat(p); }
    Result<std::optional<QString>> changeMark(const QString& p) override { return m_inner.changeMark(p); }
    Result<QByteArray> read(const QString& p) override { return m_inner.read(p); }
    Status readToFile(const QString& p, const QString& l) override { return m_inner.readToFile(p, l); }
    Status write(const QString& p, const QByteArray& d) override { return m_inner.write(p, d); }
    Status writeFromFile(const QString& p, const QString& l) override { return m_inner.writeFromFile(p, l); }
    Result<bool> create(const QString& p, const QByteArray& d) override { return m_inner.create(p, d); }
    Status remove(const QString& p) override { return m_inner.remove(p); }

private:
    SyncTarget& m_inner;
};

} // namespace kovi::platform
