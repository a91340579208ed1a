/*
 * Keeps a list of the supported browsers found on this computer and the key of the one being set
 * up. refresh rebuilds the list and resets the choice, and the titles, icon and texts are then
 * derived from that key on demand. selectOtherBrowser changes the key and goes on to openSetup,
 * which looks the key up in the installed list and opens the store page there. The constructor
 * calls refresh, so the state is filled from the start.
 */
#include "ExtensionSetup.h"

#include "SetupProgress.h"

#include <QVariantMap>

#ifndef KOVI_EXTENSION_STORE_URL
#define KOVI_EXTENSION_STORE_URL ""
#endif

namespace kovi::firstrun {

QUrl ExtensionSetup::configuredStoreURL()
{
    const QUrl url(QStringLiteral(KOVI_EXTENSION_STORE_URL), QUrl::StrictMode);
    // Any other scheme, or an address that fails strict parsing, becomes an empty URL, which
    // storePageConfigured reports as no store page.
    return url.scheme() == QLatin1String("https") ? url : QUrl();
}

const QList<SupportedBrowser>& ExtensionSetup::supportedBrowsers()
{
    // The list is static, so the pointers supported() returns stay valid. Its order is also the
    // order of the installed list, and its first entry is the last fallback in systemDefault.
    static const QList<SupportedBrowser> browsers{
        {QStringLiteral("chrome"), QStringLiteral("Chrome"),
         {QStringLiteral("google-chrome.desktop"), QStringLiteral("com.google.Chrome.desktop")}},
        {QStringLiteral("chromium"), QStringLiteral("Chromium"),
         {QStringLiteral("chromium.desktop"), QStringLiteral("chromium-browser.desktop"),
          QStringLiteral("org.chromium.Chromium.desktop"), QStringLiteral("chromium_chromium.desktop")}},
        {QStringLiteral("edge"), QStringLiteral("Edge"),
         {QStringLiteral("microsoft-edge.desktop"), QStringLiteral("com.microsoft.Edge.desktop")}},
        {QStringLiteral("brave"), QStringLiteral("Brave"),
         {QStringLiteral("brave-browser.desktop"), QStringLiteral("com.brave.Browser.desktop"),
          QStringLiteral("brave_brave.desktop")}},
    };
    return browsers;
}

ExtensionSetup::ExtensionSetup(DesktopBrowsers browsers, QUrl storeURL, SetupProgress& progress, Open open,
                               QObject* parent)
    : QObject(parent), m_browsers(std::move(browsers)), m_storeURL(std::move(storeURL)), m_progress(progress),
      m_open(std::move(open))
{
    refresh();
}

const SupportedBrowser* ExtensionSetup::supported(const QString& key) const
{
    for (const SupportedBrowser& b : supportedBrowsers())
        if (b.key == key)
            return &b;
    return nullptr;
}

void ExtensionSetup::refresh()
{
    m_installed.clear();
    for (const SupportedBrowser& b : supportedBrowsers()) {
        const auto found = m_browsers.installed(b.desktopIDs);
        // One entry per browser, even when it is installed both as a system package and as a
        // Flatpak.
        if (!found.isEmpty())
            m_installed.append({b.key, found.first()});
    }
    // Must follow the rebuild, since systemDefault reads m_installed. An earlier choice by the
    // person is dropped here.
    m_browser = systemDefault();
    emit browsersChanged();
    emit browserChanged();
}

QString ExtensionSetup::systemDefault() const
{
    const QString defaultID = m_browsers.defaultBrowserID();
    // Compares against all of the browser's desktop IDs, so a default that is its Flatpak still
    // matches when the system package is the entry kept. The lookup can't be null, as the keys in
    // m_installed come from supportedBrowsers().
    for (const auto& [key, browser] : m_installed)
        if (supported(key)->desktopIDs.contains(defaultID))
            return key;
    // With edge and brave installed and an unsupported default, this gives edge; with nothing
    // installed it gives chrome, which has a title but no icon.
    return m_installed.isEmpty() ? supportedBrowsers().first().key : m_installed.first().first;
}

QVariantList ExtensionSetup::installedBrowsers() const
{
    QVariantList list;
    for (const auto& [key, browser] : m_installed) {
        const SupportedBrowser* b = supported(key);
        list.append(QVariantMap{{QStringLiteral("key"), key},
                                {QStringLiteral("title"), b->title},
                                {QStringLiteral("actionTitle"), QStringLiteral("Get for ") + b->title},
                                {QStringLiteral("icon"), browser.iconName}});
    }
    return list;
}

QString ExtensionSetup::browserTitle() const
{
    const SupportedBrowser* b = supported(m_browser);
    return b ? b->title : QString();
}

QString ExtensionSetup::browserIcon() const
{
    for (const auto& [key, browser] : m_installed)
        if (key == m_browser)
            return browser.iconName;
    return {};
}

QString ExtensionSetup::actionTitle() const { return QStringLiteral("Get for ") + browserTitle(); }

QStringList ExtensionSetup::enableDetails() const
{
    const QString title = browserTitle();
    return {QStringLiteral("Switch Kovi on in ") + title + QStringLiteral("'s settings."),
            QStringLiteral("Check its site access is set to all sites in ") + title
                + QStringLiteral("'s extension settings.")};
}

QObject* ExtensionSetup::progressObject() const { return &m_progress; }

void ExtensionSetup::openSetup()
{
    if (!storePageConfigured())
        return;
    // A chosen browser that isn't installed matches no entry, so nothing opens.
    for (const auto& [key, browser] : m_installed) {
        if (key != m_browser)
            continue;
        if (m_open)
            m_open(browser, m_storeURL);
        else
            m_browsers.open(browser, m_storeURL);
        return;
    }
}

void ExtensionSetup::selectOtherBrowser(const QString& key)
{
    if (!supported(key))
        return;
    // Picking the current browser again emits no change but still opens the page.
    if (m_browser != key) {
        m_browser = key;
        emit browserChanged();
    }
    openSetup();
}

} // namespace kovi::firstrun
