#pragma once
// The inbox's records of the files it refused: "<ID>.json" (the version
// refused: size and modification time) and "<ID>.why.txt" (for a person who
// looks) in "<inbox>/.rejected". A file is tried again once it differs from
// its record. The records stay bounded however many files arrive broken:
// only the newest kKept are kept on disk, and a record goes once its file has
// left the inbox. Refusals beyond those on disk are remembered for as long as
// this object lives, so a file is not tried again on every pass. Thread-safe.
#include "platform/Result.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace kovi::ingest {

// The version of a file that was refused.
struct RejectedInput {
    qint64 bytes = 0;
    double modifiedAt = 0; // seconds since 2001-01-01 00:00:00 UTC
    bool operator==(const RejectedInput&) const = default;
    QByteArray encoded() const;
    static std::optional<RejectedInput> decode(const QByteArray& json);
};

class RejectionRecords {
public:
    static constexpr int kKept = 500;

    // folder: "<inbox>/.rejected".
    explicit RejectionRecords(QString folder);

    // Whether the file of this id was refused in exactly this version.
    bool refusedBefore(const QString& id, const RejectedInput& version);
    // Writes the record and its reason, then lets the oldest records go
    // beyond kKept.
    Status record(const QString& id, const RejectedInput& version, const QByteArray& reason);
    // Forgets the record of a file that was imported.
    void remove(const QString& id);
    // Keeps only the records of these ids (of the files the inbox holds) and
    // at most kKept of them, the newest, as the folder holds them now.
    void keepOnly(const QSet<QString>& ids);

    // The ids of the records on disk, oldest first (as last read or written).
    QStringList onDisk() const;

private:
    QString markerPath(const QString& id) const;
    QString reasonPath(const QString& id) const;
    void removeFiles(const QString& id) const;
    void loadLocked();
    void trimLocked();

    const QString m_folder;
    mutable QMutex m_mutex;
    bool m_loaded = false;
    QStringList m_onDisk;                    // oldest first
    QHash<QString, RejectedInput> m_refused; // this session's refusals, by id
};

} // namespace kovi::ingest
