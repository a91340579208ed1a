// "Restart Kovi" with two real processes: the Kovi that restarts itself
// starts its successor and quits a moment later; the successor must wait for
// the single-instance lock and come back as the running Kovi, not hand its
// request to the one that is quitting.
#include "platform/SingleInstanceChannel.h"
#include "support/TempRoot.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

// The old process takes quitAfterMs to quit; the new one notes its wait in
// the log every second.
TEST(Restart, TheNewInstanceWaitsForTheOldOneAndBecomesTheRunningKovi)
{
    for (const int quitAfterMs : {500, 3500}) {
        SCOPED_TRACE(quitAfterMs);
        kovi::test::TempRoot temp;
        const QString runtime = temp.file(QStringLiteral("run"));
        ASSERT_TRUE(kovi::SingleInstanceChannel::ensurePrivateFolder(runtime));
        const QString report = temp.file(QStringLiteral("report"));

        QProcess first;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KOVI_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("KOVI_RESTART_REPORT"), report);
        env.insert(QStringLiteral("KOVI_RESTART_QUIT_AFTER_MS"), QString::number(quitAfterMs));
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(KOVI_RESTART_FIXTURE), {});
        ASSERT_TRUE(first.waitForFinished(15000));
        EXPECT_EQ(first.exitCode(), 0);

        QStringList lines;
        const QDeadlineTimer deadline(15000);
        while (lines.size() < 2 && !deadline.hasExpired()) {
            QThread::msleep(50);
            QFile file(report);
            if (file.open(QIODevice::ReadOnly))
                lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(lines[0].endsWith(QLatin1String(" primary")));
        EXPECT_TRUE(lines[1].endsWith(QLatin1String(" primary"))) << "the restarted Kovi came back as the running one";
        const QString second = lines[1].section(QLatin1Char(' '), 0, 0);
        EXPECT_NE(lines[0].section(QLatin1Char(' '), 0, 0), second);

        // The wait is in the new process's log, with the old one's process id.
        QFile log(report + QStringLiteral(".log"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        const QString waiting = second + QStringLiteral(": waiting for the Kovi that is quitting (process ")
            + lines[0].section(QLatin1Char(' '), 0, 0);
        EXPECT_TRUE(logged.contains(waiting)) << logged.toStdString();
        if (quitAfterMs > 1000)
            EXPECT_GE(logged.count(waiting), 3) << "noted again while it waits";
    }
}

TEST(Restart, TheRestartArgumentCarriesOnlyAProcessID)
{
    using kovi::SingleInstanceChannel;
    EXPECT_EQ(SingleInstanceChannel::restartedFrom(SingleInstanceChannel::restartArgument(4321)), 4321);
    for (const char* arg : {"--restart-of=", "--restart-of=0", "--restart-of=-5", "--restart-of=12x", "--restart",
                            "kovi://clip?id=1"})
        EXPECT_FALSE(SingleInstanceChannel::restartedFrom(QString::fromLatin1(arg))) << arg;
}
