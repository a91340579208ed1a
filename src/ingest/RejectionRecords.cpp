/*
 * Remembers refused files in two places: a hash for this session and pairs of small files in a
 * folder, of which a bounded number of the newest is kept. A lookup asks the hash first and then
 * the marker file. m_onDisk is an index of the folder, filled on first need, updated by each
 * change and reread by keepOnly. The methods ending in Locked expect the caller to hold m_mutex,
 * which guards the hash and the index.
 */
#include "RejectionRecords.h"

#include "AtomicFile.h"
#include "platform/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>

namespace kovi::ingest {

namespace {

constexpr const char* kMarkerSuffix = ".json";
constexpr const char* kReasonSuffix = ".why.txt";
// A marker is read no further than this, so an oversized file under a record's name can't fill
// memory.
constexpr qint64 kMaxRecordBytes = 4096;

// A record's id as its file names spell it: an upper-case UUID. Anything
// else in the folder (a file moved there for its name, a temporary file)
// is no record and stays.
std::optional<QString> recordID(const QString& fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})(\\.json|\\.why\\.txt)$"));
    const auto match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

qint64 modifiedNs(const QString& path)
{
    struct stat st {};
    // lstat describes a link itself, not its target. A failure gives -1, which loadLocked raises
    // to 0, so an entry that can't be examined sorts as the oldest.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

} // namespace

QByteArray RejectedInput::encoded() const
{
    QJsonObject o;
    o.insert(QStringLiteral("bytes"), bytes);
    o.insert(QStringLiteral("modifiedAt"), modifiedAt);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<RejectedInput> RejectedInput::decode(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue b = o.value(QStringLiteral("bytes"));
    const QJsonValue m = o.value(QStringLiteral("modifiedAt"));
    // A missing key gives an undefined value, so this turns away absent fields as well as those of
    // another type.
    if (!b.isDouble() || !m.isDouble())
        return std::nullopt;
    const double bd = b.toDouble();
    // A size must be a whole number: 12.0 passes, while 12.5 differs from its floor, 12, and makes
    // the record unreadable.
    if (bd != std::floor(bd))
        return std::nullopt;
    return RejectedInput{qint64(bd), m.toDouble()};
}

RejectionRecords::RejectionRecords(QString folder) : m_folder(std::move(folder)) {}

QString RejectionRecords::markerPath(const QString& id) const
{
    return m_folder + QLatin1Char('/') + id + QLatin1String(kMarkerSuffix);
}

QString RejectionRecords::reasonPath(const QString& id) const
{
    return m_folder + QLatin1Char('/') + id + QLatin1String(kReasonSuffix);
}

void RejectionRecords::removeFiles(const QString& id) const
{
    QFile::remove(markerPath(id));
    QFile::remove(reasonPath(id));
}

bool RejectionRecords::refusedBefore(const QString& id, const RejectedInput& version)
{
    {
        // The lock covers only the hash lookup, not the file access below. A different version in
        // the hash is no final answer either: the marker is still asked.
        QMutexLocker lock(&m_mutex);
        const auto it = m_refused.constFind(id);
        if (it != m_refused.cend() && *it == version)
            return true;
    }
    QFile recordFile(markerPath(id));
    if (!recordFile.open(QIODevice::ReadOnly))
        return false;
    const auto record = RejectedInput::decode(recordFile.read(kMaxRecordBytes));
    // A missing or unreadable marker means "not refused", so the file is tried again. The times
    // are compared exactly, which works because Qt writes doubles to JSON with enough digits to
    // read the same value back.
    return record && *record == version;
}

Status RejectionRecords::record(const QString& id, const RejectedInput& version, const QByteArray& reason)
{
    if (!QDir().mkpath(m_folder))
        return fileSystemError(errno, QStringLiteral("The folder of rejected items couldn't be created."));
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The reason goes first because only the marker makes refusedBefore say yes: a failure between
    // the two writes leaves a text without effect, not a refusal without an explanation. An early
    // return also skips the hash, so the refusal is not remembered at all.
    if (Status s = writeFileAtomically(reasonPath(id), reason); !s)
        return s;
    if (Status s = writeFileAtomically(markerPath(id), version.encoded()); !s)
        return s;
    QMutexLocker lock(&m_mutex);
    m_refused.insert(id, version);
    loadLocked();
    // If loadLocked has just read the folder, it has already found the files written above.
    // Removing the id first keeps it from being listed twice, and appending makes it the newest,
    // also when an older record was replaced.
    m_onDisk.removeAll(id);
    m_onDisk.append(id);
    trimLocked();
    return {};
}

void RejectionRecords::remove(const QString& id)
{
    QMutexLocker lock(&m_mutex);
    m_refused.remove(id);
    m_onDisk.removeAll(id);
    // Deleted under the lock, so a reload of the folder can't run in between and list the id
    // again.
    removeFiles(id);
}

void RejectionRecords::keepOnly(const QSet<QString>& ids)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_refused.begin(); it != m_refused.end();)
        it = ids.contains(it.key()) ? std::next(it) : m_refused.erase(it);
    // Forces a fresh look at the folder, so files that came or went without this object are taken
    // into account.
    m_loaded = false;
    loadLocked();
    for (auto it = m_onDisk.begin(); it != m_onDisk.end();) {
        if (ids.contains(*it)) {
            ++it;
        } else {
            removeFiles(*it);
            it = m_onDisk.erase(it);
        }
    }
    trimLocked();
}

QStringList RejectionRecords::onDisk() const
{
    QMutexLocker lock(&m_mutex);
    // Does not read the folder: the list is empty until the first record or keepOnly.
    return m_onDisk;
}

// The records in the folder, oldest first by the time the later of their
// two files was written.
void RejectionRecords::loadLocked()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_onDisk.clear();
    QHash<QString, qint64> writtenAt;
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const auto id = recordID(name);
        if (!id)
            continue;
        const qint64 at = modifiedNs(m_folder + QLatin1Char('/') + name);
        qint64& known = writtenAt[*id];
        // A new entry starts at 0 and keeps the larger time: files written at 100 and 250 give
        // their id 250. Both files of a record thus fold into one entry.
        known = std::max(known, at);
    }
    m_onDisk = writtenAt.keys();
    std::sort(m_onDisk.begin(), m_onDisk.end(), [&writtenAt](const QString& a, const QString& b) {
        const qint64 ta = writtenAt.value(a), tb = writtenAt.value(b);
        // The hash yields its keys in no fixed order, so equal times are settled by id to keep the
        // result stable.
        return ta != tb ? ta < tb : a < b;
    });
}

void RejectionRecords::trimLocked()
{
    // With 502 ids and kKept at 500, the two at the front lose their files. m_refused is left
    // alone.
    while (m_onDisk.size() > kKept)
        removeFiles(m_onDisk.takeFirst());
}

} // namespace kovi::ingest
