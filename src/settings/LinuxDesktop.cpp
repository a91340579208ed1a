#include "LinuxDesktop.h"

#include "ExtensionSettingsModel.h"
#include "platform/Log.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace kovi::settings {

namespace {
// The [Desktop Entry] values of a .desktop file.
QHash<QString, QString> desktopEntry(const QString& path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    QTextStream in(&file);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inEntry && eq > 0 && !values.contains(line.left(eq)))
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

QString desktopFilePath(const QString& desktopID)
{
    return QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopID);
}
} // namespace

bool LinuxDesktop::openUrl(const QUrl& url)
{
    if (QDesktopServices::openUrl(url))
        return true;
    KOVI_LOG_WARN("settings") << "no program opens" << url.scheme() << "links";
    return false;
}

bool LinuxDesktop::openFile(const QString& path)
{
    // Only a type registered for the file's own extension counts: a bundle
    // that is a ZIP inside must not open in an archive manager.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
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
        openUrl(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
    });
}

void LinuxDesktop::copyText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

std::optional<QString> LinuxDesktop::startNewInstance()
{
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    if (!process.startDetached())
        return process.errorString();
    return std::nullopt;
}

void LinuxDesktop::quit() { QCoreApplication::quit(); }

QList<Browser> LinuxDesktop::installedBrowsers()
{
    static const QStringList candidates{
        QStringLiteral("google-chrome.desktop"), QStringLiteral("google-chrome-beta.desktop"),
        QStringLiteral("chromium.desktop"),      QStringLiteral("chromium-browser.desktop"),
        QStringLiteral("brave-browser.desktop"), QStringLiteral("microsoft-edge.desktop"),
        QStringLiteral("vivaldi-stable.desktop"), QStringLiteral("opera.desktop"),
        QStringLiteral("firefox-esr.desktop"),   QStringLiteral("firefox.desktop"),
    };
    QList<Browser> browsers;
    for (const QString& id : candidates) {
        const QString path = desktopFilePath(id);
        if (path.isEmpty())
            continue;
        const auto entry = desktopEntry(path);
        if (entry.value(QStringLiteral("Hidden")) == QLatin1String("true"))
            continue;
        browsers.append({entry.value(QStringLiteral("Name"), id), id});
    }
    return browsers;
}

QStringList LinuxDesktop::execArguments(const QString& execLine, const QUrl& url)
{
    QStringList out;
    bool placed = false;
    for (const QString& arg : QProcess::splitCommand(execLine)) {
        if (arg == QLatin1String("%u") || arg == QLatin1String("%U") || arg == QLatin1String("%f")
            || arg == QLatin1String("%F")) {
            out << url.toString();
            placed = true;
        } else if (arg.size() == 2 && arg.startsWith(QLatin1Char('%'))) {
            continue; // other field codes carry nothing here
        } else {
            out << arg;
        }
    }
    if (!placed && !out.isEmpty())
        out << url.toString();
    return out;
}

bool LinuxDesktop::openInBrowser(const Browser& browser, const QUrl& url)
{
    const QString exec = desktopEntry(desktopFilePath(browser.desktopID)).value(QStringLiteral("Exec"));
    const QStringList args = execArguments(exec, url);
    if (args.isEmpty())
        return openUrl(url);
    return QProcess::startDetached(args.first(), args.mid(1));
}

} // namespace kovi::settings
