/*
 * Checks which browsers the extension setup offers, which one it starts with and how it opens the
 * store page. The tests write desktop files and a default-browser entry into a temporary folder,
 * build the setup from them and read its lists and titles. Opening goes through a callback that
 * only records the browser and address, so no browser is started. The last test checks how a
 * desktop file's Exec line becomes an argument list.
 */
#include "firstrun/ExtensionSetup.h"
#include "firstrun/SetupProgress.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::firstrun;

namespace {
class ExtensionSetupTest : public ::testing::Test {
protected:
    test::TempRoot root;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    Events events;
    SetupProgress progress{*defaults, events};
    QList<QPair<QString, QUrl>> opened;
    const QUrl store{"https://store.example/kovi"};

    // Makes the parent folders first, so a name may lie in a folder that does not exist yet.
    void write(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(root.file(name)).absolutePath());
        root.write(name, bytes);
    }
    // The extra lines land in the main group and must end with a line break, or the next group's
    // header would be glued to them. That second group has a Name of its own, which must not be
    // taken for the browser's.
    void install(const QString& dir, const QString& id, const QString& name, const QString& extra = {})
    {
        write(dir + "/" + id, ("[Desktop Entry]\nName=" + name + "\nExec=/usr/bin/" + id + " %U\nIcon=" + id
                                    + "\n" + extra + "[Desktop Action new]\nName=Other\n")
                                       .toUtf8());
    }
    void setDefaultBrowser(const QString& id)
    {
        write("config/mimeapps.list", ("[Default Applications]\nx-scheme-handler/https=" + id + ";\n").toUtf8());
    }
    // Reads the folders afresh on each call, so a test can change the files and call it again to
    // see the effect. The callback keeps a pointer to the fixture, and returning true reports the
    // browser as opened.
    std::unique_ptr<ExtensionSetup> make(QUrl storeURL)
    {
        DesktopBrowsers browsers({root.file("apps"), root.file("flatpak")}, {root.file("config")});
        return std::make_unique<ExtensionSetup>(browsers, storeURL, progress,
                                                [this](const DesktopBrowser& b, const QUrl& url) {
                                                    opened.append({b.desktopID, url});
                                                    return true;
                                                });
    }
    static QStringList keys(const QVariantList& list)
    {
        QStringList out;
        for (const auto& v : list)
            out << v.toMap().value("key").toString();
        return out;
    }
};
} // namespace

TEST_F(ExtensionSetupTest, FindsSupportedBrowsersFromDesktopFilesIncludingFlatpak)
{
    install("apps", "firefox-esr.desktop", "Firefox ESR");
    install("apps", "chromium.desktop", "Chromium");
    install("flatpak", "com.brave.Browser.desktop", "Brave");
    install("apps", "microsoft-edge.desktop", "Edge", "Hidden=true\n");
    auto setup = make(store);
    // Firefox ESR is not a supported browser, and Edge is marked as hidden, so two of the four
    // files remain.
    EXPECT_EQ(keys(setup->installedBrowsers()), (QStringList{"chromium", "brave"}));
    EXPECT_EQ(setup->installedBrowsers().at(1).toMap().value("icon"), "com.brave.Browser.desktop");
}

TEST_F(ExtensionSetupTest, StartsAtTheSessionsDefaultBrowser)
{
    install("apps", "google-chrome.desktop", "Google Chrome");
    install("flatpak", "com.brave.Browser.desktop", "Brave");
    setDefaultBrowser("com.brave.Browser.desktop");
    auto setup = make(store);
    // The default wins although Chrome is installed too.
    EXPECT_EQ(setup->browser(), "brave");
    EXPECT_EQ(setup->actionTitle(), "Get for Brave");
    EXPECT_EQ(setup->enableDetails(),
              (QStringList{"Switch Kovi on in Brave's settings.",
                           "Check its site access is set to all sites in Brave's extension settings."}));

    // An unsupported default (or none) starts at the first installed browser.
    setDefaultBrowser("firefox-esr.desktop");
    // Chrome is the only other supported browser with a file here besides Brave, and Brave is no
    // longer the default.
    EXPECT_EQ(make(store)->browser(), "chrome");
    QDir(root.file("apps")).removeRecursively();
    QDir(root.file("flatpak")).removeRecursively();
    auto none = make(store);
    // With nothing installed there is still a browser to name in the titles, while the list itself
    // is empty.
    EXPECT_EQ(none->browser(), "chrome");
    EXPECT_TRUE(none->installedBrowsers().isEmpty());
}

TEST_F(ExtensionSetupTest, OpensTheStorePageInTheChosenBrowser)
{
    install("apps", "google-chrome.desktop", "Google Chrome");
    install("apps", "chromium.desktop", "Chromium");
    auto setup = make(store);
    setup->openSetup();
    // Choosing another browser opens the page at once: openSetup() is called a single time, yet
    // two openings are recorded.
    setup->selectOtherBrowser("chromium");
    EXPECT_EQ(setup->browser(), "chromium");
    // An unknown key neither changes the choice nor opens anything.
    setup->selectOtherBrowser("safari");
    EXPECT_EQ(setup->browser(), "chromium");
    EXPECT_EQ(opened, (QList<QPair<QString, QUrl>>{{"google-chrome.desktop", store}, {"chromium.desktop", store}}));

    auto unlisted = make(QUrl());
    EXPECT_FALSE(unlisted->storePageConfigured());
    unlisted->openSetup();
    EXPECT_EQ(opened.size(), 2) << "without a store page the button does nothing";
}

TEST(DesktopBrowsersExec, FieldCodesAndNoShell)
{
    // The address holds a space and a semicolon, at which a shell would split it. It has to arrive
    // as one argument.
    const QUrl url("https://store.example/a b?x=1;rm");
    EXPECT_EQ(DesktopBrowsers::execArguments("/usr/bin/chromium %U", url), (QStringList{"/usr/bin/chromium", url.toString()}));
    // %i and %c are dropped without leaving empty arguments behind.
    EXPECT_EQ(DesktopBrowsers::execArguments("brave --incognito %i %c", url), (QStringList{"brave", "--incognito", url.toString()}));
    // The @@u and @@ marks are not field codes. They are arguments for flatpak itself, so they
    // stay in place around the address.
    EXPECT_EQ(DesktopBrowsers::execArguments(
                  "/usr/bin/flatpak run --command=chromium org.chromium.Chromium @@u %U @@", url),
              (QStringList{"/usr/bin/flatpak", "run", "--command=chromium", "org.chromium.Chromium", "@@u",
                           url.toString(), "@@"}));
    EXPECT_TRUE(DesktopBrowsers::execArguments("", url).isEmpty());
    DesktopBrowsers none({}, {});
    EXPECT_FALSE(none.find("../etc/passwd.desktop"));
}
