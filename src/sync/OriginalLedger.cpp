/*
 * Keeps upload markers, evicted sizes and the target's identity as plain values in the defaults,
 * with no copy in memory, so each query reads the store afresh. Lists and the evicted map are
 * changed inside update callbacks that build the new value from the one stored at that moment.
 * Clip ids go through clipIDText both when written and when looked up, since the lists are
 * compared as text.
 */
#include "OriginalLedger.h"

#include "OriginalRecord.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QVariantMap>

namespace kovi::sync {

namespace {

// The evicted-bytes map; any entry that is not an integer makes it empty.
std::optional<QVariantMap> evictedMap(const QVariant& stored)
{
    // A missing value is an empty map, while a malformed one gives nullopt, so callers can tell
    // nothing stored from something unreadable.
    if (!stored.isValid())
        return QVariantMap();
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QVariant& v = it.value();
        bool ok = false;
        const double d = v.toDouble(&ok);
        const bool numeric = v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong
                             || v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::ULongLong
                             || v.typeId() == QMetaType::Double;
        // The round trip through qint64 finds fractions: 1.5 becomes 1 and then 1.0, which
        // differs, while 2048.0 comes back equal and passes.
        if (!numeric || !ok || d != double(qint64(d)))
            return std::nullopt;
    }
    return map;
}

QStringList asList(const QVariant& stored) { return stored.toStringList(); }

} // namespace

QSet<QString> OriginalLedger::uploadedIDs(OriginalSync::Role role) const
{
    const QStringList list = m_defaults.stringList(uploadedListKey(role));
    return QSet<QString>(list.cbegin(), list.cend());
}

bool OriginalLedger::isUploaded(const QUuid& clipID, OriginalSync::Role role) const
{
    return m_defaults.stringList(uploadedListKey(role)).contains(clipIDText(clipID));
}

void OriginalLedger::markUploaded(const QUuid& clipID, OriginalSync::Role role)
{
    const QString id = clipIDText(clipID);
    m_defaults.update(uploadedListKey(role), [&id](const QVariant& stored) {
        QStringList list = asList(stored);
        // Marking a clip twice leaves one entry.
        if (!list.contains(id))
            list.append(id);
        return QVariant(list);
    });
}

void OriginalLedger::forgetUploaded(const QUuid& clipID)
{
    const QString id = clipIDText(clipID);
    for (const OriginalSync::Role role : kAllRoles)
        m_defaults.update(uploadedListKey(role), [&id](const QVariant& stored) {
            QStringList list = asList(stored);
            list.removeAll(id);
            return QVariant(list);
        });
}

void OriginalLedger::recordEvictedBytes(const QString& fileName, qint64 bytes)
{
    m_defaults.update(SettingsKey::OriginalsEvictedBytes, [&](const QVariant& stored) {
        // A malformed map is replaced by one that holds just this entry; a valid one keeps its
        // other names, and an existing size for this name is overwritten.
        QVariantMap map = evictedMap(stored).value_or(QVariantMap());
        map.insert(fileName, bytes);
        return QVariant(map);
    });
}

void OriginalLedger::removeEvictedBytes(const QString& fileName)
{
    // Written back only when the entry was there.
    const auto map = evictedMap(m_defaults.value(SettingsKey::OriginalsEvictedBytes));
    if (!map || !map->contains(fileName))
        return;
    m_defaults.update(SettingsKey::OriginalsEvictedBytes, [&](const QVariant& stored) {
        // The value is parsed again because another thread may have changed it since the check
        // above. If it has become malformed it is handed back untouched.
        auto current = evictedMap(stored);
        if (!current)
            return stored;
        current->remove(fileName);
        return QVariant(*current);
    });
}

void OriginalLedger::forgetEvictedBytes(const QList<std::optional<QString>>& fileNames)
{
    for (const auto& name : fileNames)
        if (name && !name->isEmpty())
            removeEvictedBytes(*name);
}

qint64 OriginalLedger::evictedBytesTotal() const
{
    const auto map = evictedMap(m_defaults.value(SettingsKey::OriginalsEvictedBytes));
    qint64 total = 0;
    if (map)
        for (const QVariant& v : *map)
            total += v.toLongLong();
    return total;
}

bool OriginalLedger::checkEnvironment(const QString& current)
{
    const QString stored = m_defaults.stringValue(SettingsKey::OriginalsTargetEnvironment);
    // Presence is asked of the key and not of the text, so a stored empty address still counts as
    // seen. The first address is stored without a reset, as there is no earlier target to differ
    // from.
    if (!m_defaults.contains(SettingsKey::OriginalsTargetEnvironment)) {
        m_defaults.setValue(SettingsKey::OriginalsTargetEnvironment, current);
        return false;
    }
    if (stored == current)
        return false;
    // The lists go before the new address is stored. While the old address stands, a further call
    // still sees a difference and clears them again.
    for (const OriginalSync::Role role : kAllRoles)
        m_defaults.remove(uploadedListKey(role));
    m_defaults.setValue(SettingsKey::OriginalsTargetEnvironment, current);
    KOVI_LOG_INFO("originals") << qPrintable(
        QStringLiteral("Sync target changed (%1 -> %2) - upload markers reset for re-verification")
            .arg(log::redact(stored), log::redact(current)));
    return true;
}

bool OriginalLedger::accountMatches(const std::optional<QString>& current)
{
    if (!current || current->isEmpty())
        return false;
    // A stored string of any content counts as an identity, even an empty one; a missing value or
    // another type is overwritten below by the current identity.
    if (m_defaults.value(SettingsKey::OriginalsAccount).typeId() == QMetaType::QString) {
        const bool matches = m_defaults.stringValue(SettingsKey::OriginalsAccount) == *current;
        // Written on every comparison, so a later match clears an earlier mismatch.
        m_defaults.setValue(SettingsKey::OriginalsAccountMismatch, !matches);
        return matches;
    }
    m_defaults.setValue(SettingsKey::OriginalsAccount, *current);
    return true;
}

void OriginalLedger::recordAccountIfNeeded(const QString& current)
{
    if (current.isEmpty())
        return;
    m_defaults.update(SettingsKey::OriginalsAccount, [&](const QVariant& stored) {
        return stored.typeId() == QMetaType::QString ? stored : QVariant(current);
    });
}

} // namespace kovi::sync
