#pragma once
// The Data tab's choice of a sync target: a folder or a WebDAV server is
// tried on a worker thread (reached, and written to and cleaned up), then
// kept in the setting "syncTarget" with its password in the desktop's
// secret service, where the WebDAV target reads it at the next start.
#include "platform/Result.h"
#include "settings/SettingsServices.h"

#include <QObject>
#include <QThreadPool>
#include <functional>

namespace kovi {
class Defaults;
}

namespace kovi::app {

class SettingsSyncTarget final : public settings::SyncTargetChoice {
public:
    // Keeps (or, given an empty password, forgets) a WebDAV password.
    using KeepPassword = std::function<Status(const QUrl& address, const QString& password)>;

    // secretsFolder: where the password file may lie (the settings file's
    // folder); keepPassword: the secret service unless a test hands another.
    SettingsSyncTarget(Defaults& defaults, QString secretsFolder, KeepPassword keepPassword = {});
    ~SettingsSyncTarget() override;

    QUrl current() override;
    bool fromEnvironment() override;
    void test(const QUrl& address, const QString& password, std::function<void(QString)> done) override;
    void save(const QUrl& address, const QString& password, std::function<void(QString)> done) override;

    // Waits for the tries under way (tests, shutdown).
    void waitForTests() { m_pool.waitForDone(); }

private:
    Defaults& m_defaults;
    const QString m_secretsFolder;
    KeepPassword m_keepPassword;
    QObject m_context; // answers are delivered while it lives
    QThreadPool m_pool;
};

} // namespace kovi::app
