/*
 * Tries, sets up and stores the sync target chosen in the settings. Both test and save do their
 * blocking work on a pool with a single thread and post the answer back as a queued call to
 * m_context, so done runs on the thread that made this object. A try leaves the settings alone; a
 * save writes them only after the password has been kept and the target set up. Problems travel as
 * text, and an empty text means success.
 */
#include "SettingsSyncTarget.h"

#include "platform/Defaults.h"
#include "platform/synctarget/FolderSyncTarget.h"
#include "platform/synctarget/SyncSecret.h"
#include "platform/synctarget/WebDavSyncTarget.h"
#include "store/SyncError.h"
#include "sync/SyncTargetSetting.h"
#include "sync/SyncWorker.h"

#include <QFileInfo>
#include <QPointer>

namespace kovi::app {

namespace {

// The name of the small file that a try writes and then removes in the target.
const QString kProbeName = QStringLiteral("kovi-connection-test");

// A server's refusal in a person's words; other errors as they are.
QString problemText(const QString& what, const Error& error)
{
    // For these two cases the lead-in text is dropped; any other error reads like "Couldn't reach
    // it: " followed by its description.
    if (platform::isSignInRefused(error))
        return QStringLiteral("The server refused the user name or password.");
    if (platform::isNothingAtAddress(error))
        return QStringLiteral("The server has no folder at this address. Check the address.");
    return what + error.description();
}

// The target at the address, with the typed password or the one kept.
Result<std::unique_ptr<platform::SyncTarget>> targetAt(const QUrl& address, const QString& typedPassword,
                                                       const QString& secretsFolder)
{
    const auto parsed = sync::parseSyncTarget(address.toString());
    if (!parsed)
        return Error{store::SyncError::unavailable,
                     QStringLiteral("Kovi syncs with a folder on this computer or a WebDAV server over https.")};
    // A local address needs no password. isDir is false for a missing path as well as for a plain
    // file, so both end in the same message.
    if (parsed->isLocalFile()) {
        const QFileInfo folder(parsed->toLocalFile());
        if (!folder.isDir())
            return Error{store::SyncError::unavailable, QStringLiteral("“%1” is not a folder.").arg(folder.filePath())};
        return std::unique_ptr<platform::SyncTarget>(std::make_unique<platform::FolderSyncTarget>(folder.absoluteFilePath()));
    }
    QString password = typedPassword;
    // An empty field means "use the password already kept"; if that can't be read, its error is
    // the answer. The user name comes from the address itself.
    if (password.isEmpty()) {
        auto kept = platform::syncTargetPassword(*parsed, secretsFolder);
        if (!kept)
            return kept.error();
        password = kept.value();
    }
    auto made = platform::WebDavSyncTarget::create(*parsed, {parsed->userName(), password});
    if (!made)
        return made.error();
    return std::unique_ptr<platform::SyncTarget>(std::move(made).value());
}

// What is wrong with the target at the address; empty when Kovi can read
// and write there. Blocking.
QString tryTarget(const QUrl& address, const QString& typedPassword, const QString& secretsFolder)
{
    auto made = targetAt(address, typedPassword, secretsFolder);
    if (!made)
        return made.error().description();
    platform::SyncTarget& target = *made.value();
    // Only an error counts here; what stat found out about the file is not looked at, so the
    // answer does not depend on it.
    if (auto reached = target.stat(QStringLiteral("format.json")); !reached)
        return problemText(QStringLiteral("Couldn't reach it: "), reached.error());
    if (Status written = target.write(kProbeName, QByteArrayLiteral("Kovi checks that it can write here.\n"));
        !written)
        return problemText(QStringLiteral("Kovi can't write there: "), written.error());
    // Removing the probe is part of the test: a target that takes files but won't delete them is
    // reported as a problem too.
    if (Status removed = target.remove(kProbeName); !removed)
        return problemText(QStringLiteral("Kovi can't remove files there: "), removed.error());
    return {};
}

} // namespace

SettingsSyncTarget::SettingsSyncTarget(Defaults& defaults, QString secretsFolder, KeepPassword keepPassword)
    : m_defaults(defaults),
      m_secretsFolder(std::move(secretsFolder)),
      m_keepPassword(keepPassword ? std::move(keepPassword) : KeepPassword(platform::storeSyncTargetPassword))
{
    // One thread makes tries and saves run one after another in the order they were started, so
    // two of them never work on a target at the same time.
    m_pool.setMaxThreadCount(1);
}

// The worker posts to m_context, so it has to finish before the members go. This can block for as
// long as a try takes. Answers still queued by then are discarded together with m_context.
SettingsSyncTarget::~SettingsSyncTarget() { m_pool.waitForDone(); }

QUrl SettingsSyncTarget::current() { return sync::configuredSyncTarget(m_defaults).value_or(QUrl()); }

bool SettingsSyncTarget::fromEnvironment() { return sync::syncTargetFromEnvironment(); }

void SettingsSyncTarget::test(const QUrl& address, const QString& password, std::function<void(QString)> done)
{
    QPointer<QObject> context(&m_context);
    // The job gets copies of all it needs and does not touch this object's members from the
    // worker.
    const QString secrets = m_secretsFolder;
    m_pool.start([context, address, password, secrets, done = std::move(done)] {
        const QString problem = tryTarget(address, password, secrets);
        QMetaObject::invokeMethod(context.data(), [context, problem, done] {
            if (context)
                done(problem);
        }, Qt::QueuedConnection);
    });
}

void SettingsSyncTarget::save(const QUrl& address, const QString& password, std::function<void(QString)> done)
{
    const auto parsed = sync::parseSyncTarget(address.toString());
    // This refusal calls done directly, before save returns; the other answers arrive later
    // through the event loop.
    if (!parsed)
        return done(QStringLiteral("Kovi syncs with a folder on this computer or a WebDAV server over https."));
    // The secret service may take a while (or ask to unlock the keyring):
    // the password is kept on the worker, the address afterwards here.
    QPointer<QObject> context(&m_context);
    const QUrl target = *parsed;
    const QString secrets = m_secretsFolder;
    KeepPassword keepPassword = m_keepPassword;
    m_pool.start([context, target, password, secrets, keepPassword, done = std::move(done), this] {
        QString problem;
        // Skipped for folders and for an empty password, so saving with an empty field leaves the
        // kept password as it is, and targetAt below reads it.
        if (!target.isLocalFile() && !password.isEmpty()) {
            if (Status kept = keepPassword(target, password); !kept)
                problem = kept.error().description()
                    + QStringLiteral(". Put the password in %1/%2 (readable only by you) and try again with the "
                                     "password field left empty.")
                          .arg(secrets, QLatin1String(platform::kSyncPasswordFileName));
        }
        // Choosing a target is the one place where an empty one is set up;
        // its id tells the sync engine later that this is the chosen one.
        QString id;
        // Runs only if the password was kept. targetAt gets the typed password again and so needs
        // to read back the kept one only when the field was empty.
        if (problem.isEmpty()) {
            auto made = targetAt(target, password, secrets);
            auto setUp = made ? sync::setUpSyncTarget(*made.value()) : Result<QString>(made.error());
            if (setUp)
                id = setUp.value();
            else
                problem = problemText(QStringLiteral("Kovi can't sync there: "), setUp.error());
        }
        QMetaObject::invokeMethod(context.data(), [context, target, id, problem, done, this] {
            if (!context)
                return;
            // Back on the object's own thread. Address and id are written together and only on
            // success, so after a failure the earlier target stays configured.
            if (problem.isEmpty()) {
                m_defaults.setValue(SettingsKey::SyncTarget, target.toString());
                m_defaults.setValue(SettingsKey::SyncTargetId, id);
            }
            done(problem);
        }, Qt::QueuedConnection);
    });
}

} // namespace kovi::app
