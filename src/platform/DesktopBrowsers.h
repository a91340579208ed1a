#pragma once
// Web browsers installed on this computer, found through their .desktop files
// (system packages, Flatpak and Snap exports alike), the default browser of
// the session, and opening a link in one browser without a shell.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace kovi {

struct DesktopBrowser {
    QString name;      // "Google Chrome"
    QString desktopID; // "google-chrome.desktop"
    QString iconName;  // the .desktop file's Icon value (a theme name or a path)
    bool operator==(const DesktopBrowser&) const = default;
};

class DesktopBrowsers {
public:
    // applicationDirs: folders holding .desktop files, searched in order;
    // configDirs: folders holding mimeapps.list, searched in order.
    DesktopBrowsers(QStringList applicationDirs, QStringList configDirs);
    // The session's folders: XDG data folders, Flatpak and Snap exports; XDG
    // configuration folders.
    static DesktopBrowsers forSession();

    // The browser of a .desktop file; nothing when none is installed or the
    // file is hidden.
    std::optional<DesktopBrowser> find(const QString& desktopID) const;
    // The installed browsers among the candidates, in the candidates' order.
    QList<DesktopBrowser> installed(const QStringList& candidateIDs) const;
    // The .desktop ID of the browser that opens https links; empty when the
    // session names none.
    QString defaultBrowserID() const;
    // Starts the browser with the link (its Exec line, no shell).
    bool open(const DesktopBrowser& browser, const QUrl& url) const;

    // The program and arguments of a .desktop Exec line with the URL in
    // place of its field codes.
    static QStringList execArguments(const QString& execLine, const QUrl& url);

private:
    QString desktopFilePath(const QString& desktopID) const;

    QStringList m_applicationDirs;
    QStringList m_configDirs;
};

} // namespace kovi
