/*
 * Runs update checks one at a time: start enables them, and check closes the gate, fetches the
 * feed and hands the bytes to finishCheck, which reopens the gate and emits the outcome.
 * Background and requested checks share this path and differ in what they report: a background
 * check announces a newer version but just logs failures. A single clock timer drives the
 * background checks and re-arms itself while automatic checks are on.
 */
#include "DirectUpdater.h"

#include "ReleaseNotes.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslSocket>

namespace kovi::firstrun {

namespace {
// The limit is applied twice: while the download runs, and again when the body is read.
constexpr qint64 kMaxFeedBytes = 256 * 1024;
constexpr int kTransferTimeoutMs = 30000;
} // namespace

DirectUpdater::DirectUpdater(Parts parts, Defaults& defaults, Clock& clock, QObject* parent)
    : QObject(parent),
      m_parts(std::move(parts)),
      m_defaults(defaults),
      m_configured(isUpdaterConfigured(m_parts.config)),
      m_clock(clock)
{
    // contains tells a stored false from no stored choice; the build's default applies to the
    // latter.
    m_automatic = m_defaults.contains(SettingsKey::UpdaterAutomaticChecks)
                      ? m_defaults.boolValue(SettingsKey::UpdaterAutomaticChecks)
                      : m_parts.config.automaticChecks;
}

DirectUpdater::~DirectUpdater()
{
    if (m_scheduled)
        m_clock.cancel(m_scheduled);
}

void DirectUpdater::scheduleCheck(qint64 delayMs)
{
    if (m_scheduled)
        m_clock.cancel(m_scheduled);
    m_scheduled = m_clock.singleShot(delayMs, this, [this] {
        // This shot has fired, so its id is cleared before scheduleCheck could try to cancel it.
        m_scheduled = 0;
        if (!m_automatic)
            return;
        check(false);
        // Re-armed without waiting for the result, so a failed check doesn't end the series.
        scheduleCheck(kCheckIntervalMs);
    });
}

QString DirectUpdater::footerText() const
{
    if (!m_startupError.isEmpty())
        return QStringLiteral("Update checks couldn’t start. Restart Kovi and try again.");
    if (m_automatic)
        return QStringLiteral("Kovi checks for new versions in the background. You choose when to install them.");
    return QStringLiteral("Automatic checks are off. You can check for updates manually at any time.");
}

void DirectUpdater::setCanCheck(bool can)
{
    if (m_canCheck == can)
        return;
    m_canCheck = can;
    emit changed();
}

void DirectUpdater::start()
{
    if (m_started || !m_configured)
        return;
    // Set before the TLS test, so a failed start isn't tried again in this run, which is why the
    // footer asks for a restart.
    m_started = true;
    const bool ready = m_parts.networkReady ? m_parts.networkReady() : QSslSocket::supportsSsl();
    if (!ready) {
        m_startupError = QStringLiteral("No TLS support is available for https.");
        KOVI_LOG_WARN("updater") << "update checks could not start:" << m_startupError;
        emit changed();
        return;
    }
    setCanCheck(true);
    if (m_automatic)
        scheduleCheck(kFirstCheckDelayMs);
}

void DirectUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    // Before a successful start the choice is neither changed nor stored.
    if (!m_started || !m_startupError.isEmpty() || on == m_automatic)
        return;
    m_automatic = on;
    m_defaults.setValue(SettingsKey::UpdaterAutomaticChecks, on);
    if (on) {
        scheduleCheck(kFirstCheckDelayMs);
    } else if (m_scheduled) {
        m_clock.cancel(m_scheduled);
        m_scheduled = 0;
    }
    emit changed();
}

void DirectUpdater::checkForUpdates()
{
    if (m_canCheck)
        check(true);
}

void DirectUpdater::check(bool userInitiated)
{
    if (!m_canCheck)
        return;
    // The flag also marks a check in flight. It stays false until done is called, so a custom
    // fetch must call done on failure too, or no further check can run.
    setCanCheck(false);
    const QUrl feed(m_parts.config.feedAddress);
    // The fetch may answer after this object is gone; the guarded pointer then drops the answer.
    QPointer<DirectUpdater> self(this);
    auto done = [self, userInitiated](QByteArray body, QString error) {
        if (self)
            self->finishCheck(userInitiated, body, error);
    };
    if (m_parts.fetch)
        m_parts.fetch(feed, done);
    else
        fetchOverHttps(feed, done);
}

void DirectUpdater::finishCheck(bool userInitiated, const QByteArray& body, const QString& error)
{
    // Reopened before any result signal, so a slot handling one can start another check.
    setCanCheck(true);
    if (!error.isEmpty()) {
        KOVI_LOG_WARN("updater") << "update check failed:" << error;
        if (userInitiated)
            emit checkFailed(QStringLiteral("Kovi could not check for updates. ") + error);
        return;
    }
    const FeedReading reading = readSignedFeed(body, updaterPublicKey(m_parts.config));
    if (!reading.offer) {
        KOVI_LOG_WARN("updater") << "refused the update feed:" << reading.error;
        if (userInitiated)
            emit checkFailed(reading.error);
        return;
    }
    // A result of 1 means the offer is newer; with any other result a person who asked is told
    // they are up to date.
    if (compareVersions(reading.offer->version, m_parts.version) == 1)
        emit updateFound(reading.offer->version, reading.offer->downloadPage.toString());
    else if (userInitiated)
        emit upToDate(m_parts.version);
}

void DirectUpdater::openDownloadPage(const QString& address)
{
    // Strict parsing leaves a malformed address without a scheme, so it fails the https test
    // below.
    const QUrl page(address, QUrl::StrictMode);
    if (page.scheme() == QLatin1String("https") && m_parts.openUrl)
        m_parts.openUrl(page);
}

void DirectUpdater::fetchOverHttps(const QUrl& feed, std::function<void(QByteArray, QString)> done)
{
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(feed);
    // Redirects stay on https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    // Stops an oversized download early; the abort then ends in the finished handler as a reply
    // error.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxFeedBytes)
            reply->abort();
    });
    // With this as context, the handler is dropped if the updater is destroyed first.
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        // The reply's url is the final one after redirects, so this tests where the feed really
        // came from.
        if (reply->url().scheme() != QLatin1String("https"))
            return done({}, QStringLiteral("The update feed left https."));
        if (reply->error() != QNetworkReply::NoError)
            return done({}, reply->errorString());
        // Asking for one byte over the limit is enough to tell a body that is too long from one
        // that just fits.
        const QByteArray body = reply->read(kMaxFeedBytes + 1);
        if (body.size() > kMaxFeedBytes)
            return done({}, QStringLiteral("The update feed is too large."));
        done(body, {});
    });
}

} // namespace kovi::firstrun
