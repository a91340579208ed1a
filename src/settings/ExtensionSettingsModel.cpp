/*
 * Feeds the browser extension tab from the desktop's browser list, the capture pairing and a
 * callback that reports server trouble. The browser list and the server problem are snapshots that
 * stay empty until refresh() runs, while the pairing texts ask the pairing object on each read. A
 * pairing changed elsewhere therefore shows once refresh() or resetPairing() emits pairingChanged.
 */
#include "ExtensionSettingsModel.h"

#include "FeatureRows.h"
#include "platform/Clock.h"
#include "store/DisplayHelpers.h"

#include <QVariantMap>

namespace kovi::settings {

ExtensionSettingsModel::ExtensionSettingsModel(Desktop& desktop, CapturePairing* pairing, Clock& clock, QUrl storeURL,
                                               QObject* parent)
    : QObject(parent), m_desktop(desktop), m_pairing(pairing), m_clock(clock), m_storeURL(std::move(storeURL))
{
}

QVariantList ExtensionSettingsModel::features()
{
    return featureRows({
        {"Right-click any image or video", "Save it where you see it, including X videos in their real quality.",
         "photo.badge.arrow.down"},
        {"Import your saved posts",
         "Bring in X bookmarks, Instagram saves and LinkedIn posts. New ones arrive automatically while you browse.",
         "bookmark"},
        {"Capture pages", "Save what you see, the whole page top to bottom, or just the link.", "camera.viewfinder"},
    });
}

bool ExtensionSettingsModel::isSupportedBrowser(const QString& desktopID)
{
    // The extension is built for Chromium's extension store.
    static const QStringList ids{
        QStringLiteral("google-chrome.desktop"), QStringLiteral("google-chrome-beta.desktop"),
        QStringLiteral("chromium.desktop"),      QStringLiteral("chromium-browser.desktop"),
        QStringLiteral("brave-browser.desktop"), QStringLiteral("microsoft-edge.desktop"),
        QStringLiteral("vivaldi-stable.desktop"), QStringLiteral("opera.desktop"),
    };
    // Exact, case-sensitive match: "firefox.desktop" from the desktop's list is dropped here.
    return ids.contains(desktopID);
}

QVariantList ExtensionSettingsModel::browsers() const
{
    QVariantList list;
    for (const Browser& b : m_browsers)
        list.append(QVariantMap{{QStringLiteral("name"), b.name}, {QStringLiteral("desktopID"), b.desktopID}});
    return list;
}

QString ExtensionSettingsModel::installCaption() const
{
    // The missing browser is told first, since a store page is of no use without one. An empty
    // caption means that both are there.
    if (m_browsers.isEmpty())
        return QStringLiteral("The extension works in Chrome and other Chromium browsers. None is installed on this computer.");
    if (!storePageConfigured())
        return QStringLiteral("The Chrome version arrives with its Web Store listing.");
    return {};
}

QString ExtensionSettingsModel::pairedBrowserText() const
{
    const auto date = m_pairing ? m_pairing->lastPairingDate() : std::nullopt;
    // The date is empty without a pairing object as well as without a pairing, so m_pairing is not
    // null below this check.
    if (!date)
        return QStringLiteral("No browser paired yet");
    QString name = m_pairing->lastClient();
    if (name.isEmpty())
        name = QStringLiteral("Browser");
    return name + QStringLiteral(" · ") + store::relativeDateText(date, m_clock.now());
}

bool ExtensionSettingsModel::showsResetPairing() const { return m_pairing && m_pairing->lastPairingDate().has_value(); }

void ExtensionSettingsModel::refresh()
{
    m_browsers.clear();
    for (const Browser& b : m_desktop.installedBrowsers())
        if (isSupportedBrowser(b.desktopID))
            m_browsers.append(b);
    // Stored before the signals go out: pairingChanged also announces serverProblem, and a
    // directly connected reader asks for it during the emit.
    m_serverProblem = m_readServerProblem ? m_readServerProblem() : QString();
    emit browsersChanged();
    emit pairingChanged();
}

void ExtensionSettingsModel::getExtension(int browserIndex)
{
    // The index is a position in the list of the last refresh(), in the order browsers() returns.
    // With two browsers, 0 and 1 pass, while -1 and 2 do nothing.
    if (!storePageConfigured() || browserIndex < 0 || browserIndex >= m_browsers.size())
        return;
    m_desktop.openInBrowser(m_browsers.at(browserIndex), m_storeURL);
}

void ExtensionSettingsModel::resetPairing()
{
    if (m_pairing)
        m_pairing->revokePairing();
    emit pairingChanged();
}

} // namespace kovi::settings
