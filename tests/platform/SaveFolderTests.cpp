// Save dialogs start in the Downloads folder the XDG user directories name,
// or at home when that folder is missing.
#include "platform/SaveFolder.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(SaveFolder, DownloadsFromTheUserDirsOrHomeWhenItIsMissing)
{
    kovi::test::TempRoot temp;
    const QString home = temp.file(QStringLiteral("home"));
    const QString downloads = temp.file(QStringLiteral("home/Transfers"));
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp.path()));
    temp.write(QStringLiteral("user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/Transfers\"\n");

    struct Case {
        bool exists;
        QString expected;
    };
    for (const Case& c : {Case{false, home}, Case{true, downloads}}) {
        if (c.exists)
            QDir().mkpath(downloads);
        EXPECT_EQ(kovi::saveFolder(), c.expected);
        EXPECT_EQ(kovi::saveFolderURL(), QUrl::fromLocalFile(c.expected));
    }
}
