/*
 * Keeps the settings in one map guarded by a mutex, with the file as its saved copy. The file is
 * read once, in atFile; after that, reads are answered from the map. setValue and remove both go
 * through update, which changes the map and rewrites the whole file under the lock, then emits
 * changed once the lock is released. The SettingsKey overloads look up a key's stored name and
 * default and pass them to the string-keyed calls.
 */
#include "Defaults.h"

#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace kovi {

Defaults::Defaults(QString path) : m_path(std::move(path)) {}

std::unique_ptr<Defaults> Defaults::inMemory() { return std::unique_ptr<Defaults>(new Defaults(QString())); }

std::unique_ptr<Defaults> Defaults::atFile(const QString& path)
{
    std::unique_ptr<Defaults> d(new Defaults(path));
    d->load();
    return d;
}

QString Defaults::defaultFilePath()
{
    const QString env = qEnvironmentVariable("KOVI_DEFAULTS_FILE");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/kovi/defaults.json";
}

// Takes no lock, because atFile has not yet handed the object to anyone. A file that can't be
// opened, as on a first run, leaves the map empty without a warning.
void Defaults::load()
{
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (doc.isObject())
        m_values = doc.object().toVariantMap();
    else
        KOVI_LOG_WARN("settings") << "Ignoring unreadable defaults file" << log::redact(m_path);
}

// The caller must hold m_mutex, as update does. A failed write is logged but not reported back, so
// the new value still holds in memory.
void Defaults::persistLocked() const
{
    if (m_path.isEmpty())
        return;
    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    QFile::setPermissions(info.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) {
        KOVI_LOG_ERROR("settings") << "Cannot write defaults:" << f.errorString();
        return;
    }
    // Narrowed before the write, so that the values don't land in a file other users can read.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QJsonDocument(QJsonObject::fromVariantMap(m_values)).toJson(QJsonDocument::Compact));
    if (!f.commit())
        KOVI_LOG_ERROR("settings") << "Cannot write defaults:" << f.errorString();
}

bool Defaults::contains(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QVariant Defaults::value(const QString& key, const QVariant& fallback) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key, fallback);
}

bool Defaults::boolValue(const QString& key, bool fallback) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toBool() : fallback;
}

qint64 Defaults::intValue(const QString& key, qint64 fallback) const
{
    const QVariant v = value(key);
    bool ok = false;
    // An absent key gives an invalid QVariant, whose conversion fails, so absent and non-numeric
    // values both end in the fallback.
    const qint64 n = v.toLongLong(&ok);
    return ok ? n : fallback;
}

double Defaults::doubleValue(const QString& key, double fallback) const
{
    const QVariant v = value(key);
    bool ok = false;
    const double n = v.toDouble(&ok);
    return ok ? n : fallback;
}

QString Defaults::stringValue(const QString& key, const QString& fallback) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toString() : fallback;
}

QStringList Defaults::stringList(const QString& key) const { return value(key).toStringList(); }

QVariantMap Defaults::mapValue(const QString& key) const { return value(key).toMap(); }

QVariant Defaults::value(SettingsKey key) const
{
    const SettingsKeyInfo& info = settingsKeyInfo(key);
    return value(QString::fromLatin1(info.storedName), info.defaultValue);
}

// Stricter than the string-keyed overload: there a stored string "no" converts to true, while here
// a value of any type but Bool gives the table's default.
bool Defaults::boolValue(SettingsKey key) const
{
    const QVariant v = value(storedName(key));
    return v.typeId() == QMetaType::Bool ? v.toBool() : settingsKeyInfo(key).defaultValue.toBool();
}

qint64 Defaults::intValue(SettingsKey key) const
{
    return intValue(storedName(key), settingsKeyInfo(key).defaultValue.toLongLong());
}

double Defaults::doubleValue(SettingsKey key) const
{
    return doubleValue(storedName(key), settingsKeyInfo(key).defaultValue.toDouble());
}

QString Defaults::stringValue(SettingsKey key) const
{
    return stringValue(storedName(key), settingsKeyInfo(key).defaultValue.toString());
}

void Defaults::setValue(const QString& key, const QVariant& value)
{
    update(key, [&](const QVariant&) { return value; });
}

void Defaults::remove(const QString& key)
{
    update(key, [](const QVariant&) { return QVariant(); });
}

// fn runs with the non-recursive mutex held, so it must not call back into this store, or it
// deadlocks.
void Defaults::update(const QString& key, const std::function<QVariant(const QVariant&)>& fn)
{
    bool didChange = false;
    {
        QMutexLocker lock(&m_mutex);
        const QVariant old = m_values.value(key);
        const QVariant next = fn(old);
        if (!next.isValid()) {
            // Removing a key that isn't there is no change: nothing is written and no signal goes
            // out.
            didChange = m_values.remove(key) > 0;
        } else if (!old.isValid() || old != next) {
            m_values.insert(key, next);
            didChange = true;
        }
        if (didChange)
            persistLocked();
    }
    // Emitted outside the lock, so that a directly connected slot can read or change the store
    // itself.
    if (didChange)
        emit changed(key);
}

} // namespace kovi
