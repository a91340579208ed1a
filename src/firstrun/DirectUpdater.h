#pragma once
// The updater of a directly distributed Kovi. It exists only when the build
// names a feed (see UpdateFeed.h); it then checks the feed over https, in the
// background when automatic checks are on and on demand, verifies its
// signature, and when a newer version is offered tells the person and opens
// the download page on request. It never downloads or installs anything.
#include "UpdateFeed.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi

namespace kovi::firstrun {

class DirectUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool configured READ configured CONSTANT)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY changed)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY changed)
    Q_PROPERTY(QString startupError READ startupError NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed)
public:
    // Fetches the feed and calls done with its bytes, or with an error text.
    using Fetch = std::function<void(const QUrl& feed, std::function<void(QByteArray body, QString error)> done)>;
    struct Parts {
        UpdaterConfig config;
        QString version;
        QString build;
        Fetch fetch;                            // empty: over https with Qt's network access
        std::function<void(const QUrl&)> openUrl; // the download page, in the browser
        std::function<bool()> networkReady;     // false: the start fails (no TLS)
    };
    static constexpr qint64 kCheckIntervalMs = 24LL * 60 * 60 * 1000;
    static constexpr qint64 kFirstCheckDelayMs = 10000;

    DirectUpdater(Parts parts, Defaults& defaults, Clock& clock, QObject* parent = nullptr);
    ~DirectUpdater() override;

    bool configured() const { return m_configured; }
    bool canCheck() const { return m_canCheck; }
    bool automaticallyChecksForUpdates() const { return m_automatic; }
    void setAutomaticallyChecksForUpdates(bool on);
    QString startupError() const { return m_startupError; }
    QString versionText() const { return appVersionString(m_parts.version, m_parts.build); }
    QString footerText() const;
    bool started() const { return m_started; }

    // Once at launch; a second call, or an unconfigured build, does nothing.
    void start();
    // "Check for Updates…": does nothing without a started updater.
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void openDownloadPage(const QString& address);

signals:
    void changed();
    // A newer version is offered.
    void updateFound(const QString& version, const QString& downloadPage);
    // Answers to a check the person asked for.
    void upToDate(const QString& version);
    void checkFailed(const QString& message);

private:
    void check(bool userInitiated);
    void finishCheck(bool userInitiated, const QByteArray& body, const QString& error);
    void fetchOverHttps(const QUrl& feed, std::function<void(QByteArray, QString)> done);
    void setCanCheck(bool can);
    // The next background check, after delayMs.
    void scheduleCheck(qint64 delayMs);

    Parts m_parts;
    Defaults& m_defaults;
    const bool m_configured;
    bool m_started = false;
    bool m_canCheck = false;
    bool m_automatic = false;
    QString m_startupError;
    Clock& m_clock;
    quint64 m_scheduled = 0; // 0: no background check scheduled
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace kovi::firstrun
