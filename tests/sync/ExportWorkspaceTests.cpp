// Working folders of exports: a start removes those whose export died and
// keeps those a running export holds.
#include "support/TempRoot.h"
#include "sync/ExportWorkspace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <ctime>
#include <fcntl.h>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace kovi;

TEST(ExportWorkspace, OnlyFoldersOfDeadExportsAreRemoved)
{
    test::TempRoot temp;
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    {
        sync::ExportWorkspace live;
        ASSERT_TRUE(live.isValid());
        ASSERT_TRUE(live.path().startsWith(temp.path()));
        QFile(live.path() + QStringLiteral("/work.bin")).open(QIODevice::WriteOnly);

        // A folder whose export was killed: its lock file is there, no one holds it.
        const QString dead = temp.file(QStringLiteral("kovi-export-dead01"));
        QDir().mkpath(dead + QStringLiteral("/kovi-backup-2026-01-01/images"));
        QFile(dead + QStringLiteral("/.in-use")).open(QIODevice::WriteOnly);
        // Folders of an older version, without a lock: only once a day old.
        const QString oldUnlocked = temp.file(QStringLiteral("kovi-export-old001"));
        const QString youngUnlocked = temp.file(QStringLiteral("kovi-export-new001"));
        QDir().mkpath(oldUnlocked);
        QDir().mkpath(youngUnlocked);
        const timespec twoDaysAgo{::time(nullptr) - 2 * 24 * 3600, 0};
        const timespec times[2] = {twoDaysAgo, twoDaysAgo};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(oldUnlocked).constData(), times, 0), 0);
        const QString other = temp.file(QStringLiteral("someone-else"));
        QDir().mkpath(other);
        // Drag and sample folders of older versions, named after the
        // application: a running one keeps its empty drag folder.
        const QString emptyLegacy = temp.file(QStringLiteral("Kovi-aB3dE9"));
        const QString youngLegacy = temp.file(QStringLiteral("Kovi-Yy7uT2"));
        const QString fullLegacy = temp.file(QStringLiteral("Kovi-Zx81Qq"));
        QDir().mkpath(emptyLegacy);
        QDir().mkpath(youngLegacy);
        QDir().mkpath(fullLegacy);
        QFile(fullLegacy + QStringLiteral("/dragged.jpg")).open(QIODevice::WriteOnly);
        for (const QString& old : {emptyLegacy, fullLegacy})
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(old).constData(), times, 0), 0);

        EXPECT_EQ(sync::ExportWorkspace::removeAbandoned(temp.path()), 3);
        EXPECT_FALSE(QFile::exists(emptyLegacy));
        EXPECT_TRUE(QFile::exists(youngLegacy));
        EXPECT_TRUE(QFile::exists(fullLegacy + QStringLiteral("/dragged.jpg")));
        EXPECT_TRUE(QFile::exists(live.path() + QStringLiteral("/work.bin")));
        EXPECT_FALSE(QFile::exists(dead));
        EXPECT_FALSE(QFile::exists(oldUnlocked));
        EXPECT_TRUE(QFile::exists(youngUnlocked));
        EXPECT_TRUE(QFile::exists(other));
    }
    qputenv("TMPDIR", savedTmp);
}

// Exports starting while other starts sweep: none loses its folder, at
// whatever moment of its making a sweep looks at it.
TEST(ExportWorkspace, SweepsWhileExportsStartKeepEachOfTheirFolders)
{
    test::TempRoot temp;
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    std::atomic<bool> starting{true};
    std::vector<std::thread> sweeps;
    for (int s = 0; s < 3; ++s)
        sweeps.emplace_back([&] {
            while (starting)
                sync::ExportWorkspace::removeAbandoned(temp.path());
        });
    int lost = 0;
    for (int i = 0; i < 3000; ++i) {
        sync::ExportWorkspace workspace;
        if (!workspace.isValid() || !QFile(workspace.path() + QStringLiteral("/work.bin")).open(QIODevice::WriteOnly))
            ++lost;
    }
    starting = false;
    for (std::thread& sweep : sweeps)
        sweep.join();
    EXPECT_EQ(lost, 0);
    qputenv("TMPDIR", savedTmp);
}
