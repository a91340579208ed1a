#pragma once
// User defaults: the application's settings and one-shot markers, as typed
// values under string keys. Thread-safe; every change is announced through
// changed(key). The file backend keeps a JSON object in a 0600 file, written
// under a temporary name and renamed into place.
#include "SettingsKey.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace kovi {

class Defaults : public QObject {
    Q_OBJECT
public:
    // A store that lives in memory only (tests).
    static std::unique_ptr<Defaults> inMemory();
    // A store backed by a JSON file at path (created on first write).
    static std::unique_ptr<Defaults> atFile(const QString& path);
    // The default file: $KOVI_DEFAULTS_FILE, else <XDG config>/kovi/defaults.json.
    static QString defaultFilePath();

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    bool boolValue(const QString& key, bool fallback = false) const;
    qint64 intValue(const QString& key, qint64 fallback = 0) const;
    double doubleValue(const QString& key, double fallback = 0) const;
    QString stringValue(const QString& key, const QString& fallback = {}) const;
    QStringList stringList(const QString& key) const;
    QVariantMap mapValue(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Read-modify-write under the store's lock: fn gets the current value
    // (invalid when absent) and returns the new one (invalid removes the key).
    void update(const QString& key, const std::function<QVariant(const QVariant&)>& fn);

    // The same through the key table. An absent key reads as its default, and
    // so does a Bool key holding a value of another type (a hand-edited
    // file), so that every reader of a key reads it alike.
    bool contains(SettingsKey key) const { return contains(storedName(key)); }
    QVariant value(SettingsKey key) const;
    bool boolValue(SettingsKey key) const;
    qint64 intValue(SettingsKey key) const;
    double doubleValue(SettingsKey key) const;
    QString stringValue(SettingsKey key) const;
    QStringList stringList(SettingsKey key) const { return value(key).toStringList(); }
    QVariantMap mapValue(SettingsKey key) const { return value(key).toMap(); }
    void setValue(SettingsKey key, const QVariant& value) { setValue(storedName(key), value); }
    void remove(SettingsKey key) { remove(storedName(key)); }
    void update(SettingsKey key, const std::function<QVariant(const QVariant&)>& fn) { update(storedName(key), fn); }

signals:
    void changed(const QString& key);

private:
    explicit Defaults(QString path);
    void load();
    void persistLocked() const;

    mutable QMutex m_mutex;
    QString m_path; // empty: memory only
    QVariantMap m_values;
};

} // namespace kovi
