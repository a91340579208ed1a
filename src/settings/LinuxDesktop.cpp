/*
 * Carries out desktop requests through Qt, the session's D-Bus and the installed .desktop files.
 * Calls that reach a program report success or an error text where they can; showing a file in the
 * file manager is asynchronous and falls back to openUrl() by itself. Browsers are looked up
 * afresh on each call, so nothing is kept between listing them and opening one.
 */
#include "LinuxDesktop.h"

#include "ExtensionSettingsModel.h"
#include "platform/DesktopBrowsers.h"
#include "platform/Log.h"
#include "platform/SingleInstanceChannel.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QProcess>

namespace kovi::settings {


bool LinuxDesktop::openUrl(const QUrl& url)
{
    if (QDesktopServices::openUrl(url))
        return true;
    // Only the scheme is logged, which keeps the rest of the address, such as a mail text, out of
    // the log.
    KOVI_LOG_WARN("settings") << "no program opens" << url.scheme() << "links";
    return false;
}

bool LinuxDesktop::openFile(const QString& path)
{
    // Only a type registered for the file's own extension counts: a bundle
    // that is a ZIP inside must not open in an archive manager.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // The default type is Qt's answer for an extension it does not know. Returning false leaves
    // the caller to offer another way.
    if (type.isDefault())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void LinuxDesktop::showInFileManager(const QString& path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asked without waiting; a desktop without a file manager service gets
    // the folder opened instead.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [this, path](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (!w->isError())
            return;
        const QFileInfo info(path);
        // A folder is opened itself, a file through its parent: "/a/b.png" opens "/a". A path that
        // no longer exists is treated like a file.
        openUrl(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
    });
}

void LinuxDesktop::copyText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

std::optional<QString> LinuxDesktop::startNewInstance()
{
    // The new process waits for this one to quit and release the
    // single-instance lock, instead of handing its request to this one.
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments({SingleInstanceChannel::restartArgument(QCoreApplication::applicationPid())});
    // Detached, so the child outlives this process. Nothing here quits: the caller has to call
    // quit() after a successful start, or the new instance keeps waiting.
    if (!process.startDetached())
        return process.errorString();
    return std::nullopt;
}

void LinuxDesktop::quit() { QCoreApplication::quit(); }

QList<Browser> LinuxDesktop::installedBrowsers()
{
    // Wider than the extension's own list: the Firefox entries are reported here and filtered out
    // by ExtensionSettingsModel::isSupportedBrowser(). A browser missing from this list is not
    // offered at all.
    static const QStringList candidates{
        QStringLiteral("google-chrome.desktop"), QStringLiteral("google-chrome-beta.desktop"),
        QStringLiteral("chromium.desktop"),      QStringLiteral("chromium-browser.desktop"),
        QStringLiteral("brave-browser.desktop"), QStringLiteral("microsoft-edge.desktop"),
        QStringLiteral("vivaldi-stable.desktop"), QStringLiteral("opera.desktop"),
        QStringLiteral("firefox-esr.desktop"),   QStringLiteral("firefox.desktop"),
    };
    QList<Browser> browsers;
    for (const DesktopBrowser& b : DesktopBrowsers::forSession().installed(candidates))
        browsers.append({b.name, b.desktopID});
    return browsers;
}

QStringList LinuxDesktop::execArguments(const QString& execLine, const QUrl& url)
{
    return DesktopBrowsers::execArguments(execLine, url);
}

bool LinuxDesktop::openInBrowser(const Browser& browser, const QUrl& url)
{
    const DesktopBrowsers session = DesktopBrowsers::forSession();
    const auto found = session.find(browser.desktopID);
    // The browser may have been removed since it was listed; the link then goes to the default
    // program for its scheme.
    if (!found)
        return openUrl(url);
    return session.open(*found, url);
}

} // namespace kovi::settings
