#pragma once
// The desktop services of a Linux session: xdg links, the file manager over
// D-Bus, the clipboard, starting a new Kovi, and browsers found through their
// .desktop files (platform/DesktopBrowsers).
#include "SettingsServices.h"

namespace kovi::settings {

class LinuxDesktop final : public Desktop {
public:
    bool openUrl(const QUrl& url) override;
    bool openFile(const QString& path) override;
    void showInFileManager(const QString& path) override;
    void copyText(const QString& text) override;
    std::optional<QString> startNewInstance() override;
    void quit() override;
    QList<Browser> installedBrowsers() override;
    bool openInBrowser(const Browser& browser, const QUrl& url) override;

    // The program and arguments of a .desktop Exec line with the URL in
    // place of its field codes (no shell is involved).
    static QStringList execArguments(const QString& execLine, const QUrl& url);
};

} // namespace kovi::settings
