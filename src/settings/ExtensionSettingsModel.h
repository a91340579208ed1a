#pragma once
// The Extension tab: what the browser extension does, where to get it for
// the browsers installed here, the last pairing and its reset.
#include "SettingsServices.h"

#include <QObject>
#include <QVariantList>

namespace kovi {
class Clock;
}

namespace kovi::settings {

class ExtensionSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList features READ features CONSTANT)
    // [{name, desktopID}] of the supported browsers installed here.
    Q_PROPERTY(QVariantList browsers READ browsers NOTIFY browsersChanged)
    Q_PROPERTY(bool storePageConfigured READ storePageConfigured CONSTANT)
    Q_PROPERTY(QString installCaption READ installCaption NOTIFY browsersChanged)
    Q_PROPERTY(QString pairedBrowserText READ pairedBrowserText NOTIFY pairingChanged)
    Q_PROPERTY(bool showsResetPairing READ showsResetPairing NOTIFY pairingChanged)
    // Why the extension cannot reach Kovi now (its port taken, and by what);
    // empty while the server serves. Read on refresh().
    Q_PROPERTY(QString serverProblem READ serverProblem NOTIFY pairingChanged)
public:
    // storeURL: the extension's store page; empty while none is listed.
    ExtensionSettingsModel(Desktop& desktop, CapturePairing* pairing, Clock& clock, QUrl storeURL,
                           QObject* parent = nullptr);

    static QVariantList features();
    QVariantList browsers() const;
    bool storePageConfigured() const { return m_storeURL.isValid() && !m_storeURL.isEmpty(); }
    QString installCaption() const;
    QString pairedBrowserText() const;
    bool showsResetPairing() const;
    QString serverProblem() const { return m_serverProblem; }
    void setServerProblem(std::function<QString()> problem) { m_readServerProblem = std::move(problem); }

    // The tab came on screen: looks for browsers and re-reads the pairing.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void getExtension(int browserIndex);
    // The confirmed "Reset Pairing".
    Q_INVOKABLE void resetPairing();

    // Browsers whose extension store the extension is listed in.
    static bool isSupportedBrowser(const QString& desktopID);

signals:
    void browsersChanged();
    void pairingChanged();

private:
    Desktop& m_desktop;
    CapturePairing* m_pairing;
    Clock& m_clock;
    QUrl m_storeURL;
    QList<Browser> m_browsers;
    std::function<QString()> m_readServerProblem;
    QString m_serverProblem;
};

} // namespace kovi::settings
