#pragma once
// The browser-extension set-up: the supported browsers installed here (by
// their .desktop files, Flatpak and Snap included), the one being set up
// (the session's default browser first), opening the extension's store page
// in it, and the texts of the two steps, whose state comes from the set-up
// progress. The extension is a Chromium extension, so the supported browsers
// are the Chromium ones.
#include "platform/DesktopBrowsers.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <functional>

namespace kovi::firstrun {

class SetupProgress;

struct SupportedBrowser {
    QString key;            // "chrome"
    QString title;          // "Chrome"
    QStringList desktopIDs; // system package, Flatpak, Snap
};

class ExtensionSetup : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList installedBrowsers READ installedBrowsers NOTIFY browsersChanged)
    Q_PROPERTY(QString browser READ browser NOTIFY browserChanged)
    Q_PROPERTY(QString browserTitle READ browserTitle NOTIFY browserChanged)
    Q_PROPERTY(QString browserIcon READ browserIcon NOTIFY browserChanged)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY browserChanged)
    Q_PROPERTY(QStringList enableDetails READ enableDetails NOTIFY browserChanged)
    Q_PROPERTY(bool storePageConfigured READ storePageConfigured CONSTANT)
    Q_PROPERTY(QObject* progress READ progressObject CONSTANT)
public:
    using Open = std::function<bool(const DesktopBrowser&, const QUrl&)>;

    static const QList<SupportedBrowser>& supportedBrowsers();
    // The store page this build was configured with; empty when none.
    static QUrl configuredStoreURL();

    // storeURL: the extension's store page, empty while none is configured.
    // open: starts a browser with a link (empty: through its Exec line).
    ExtensionSetup(DesktopBrowsers browsers, QUrl storeURL, SetupProgress& progress, Open open = {},
                   QObject* parent = nullptr);

    // Looks for the browsers again and starts over at the default browser.
    Q_INVOKABLE void refresh();

    // [{key, title, actionTitle, icon}] in the order of supportedBrowsers().
    QVariantList installedBrowsers() const;
    QString browser() const { return m_browser; }
    QString browserTitle() const;
    QString browserIcon() const;
    QString actionTitle() const;
    QStringList enableDetails() const;
    bool storePageConfigured() const { return m_storeURL.isValid() && !m_storeURL.isEmpty(); }
    QObject* progressObject() const;

    // The installed browser the session opens links with; else the first
    // installed one; else Chrome.
    QString systemDefault() const;

    // Opens the store page in the chosen browser; nothing without a store
    // page.
    Q_INVOKABLE void openSetup();
    // Chooses another browser and opens the store page in it at once.
    Q_INVOKABLE void selectOtherBrowser(const QString& key);

signals:
    void browsersChanged();
    void browserChanged();

private:
    const SupportedBrowser* supported(const QString& key) const;

    DesktopBrowsers m_browsers;
    QUrl m_storeURL;
    SetupProgress& m_progress;
    Open m_open;
    QList<QPair<QString, DesktopBrowser>> m_installed; // key, installed browser
    QString m_browser;
};

} // namespace kovi::firstrun
