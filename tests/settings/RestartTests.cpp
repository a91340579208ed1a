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

TEST(Restart, TheNewInstanceWaitsForTheOldOneAndBecomesTheRunningKovi)
{
    kovi::test::TempRoot temp;
    const QString runtime = temp.file(QStringLiteral("run"));
    ASSERT_TRUE(kovi::SingleInstanceChannel::ensurePrivateFolder(runtime));
    const QString report = temp.file(QStringLiteral("report"));

    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVI_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("KOVI_RESTART_REPORT"), report);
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
    EXPECT_NE(lines[0].section(QLatin1Char(' '), 0, 0), lines[1].section(QLatin1Char(' '), 0, 0));
}

TEST(Restart, TheRestartArgumentCarriesOnlyAProcessID)
{
    using kovi::SingleInstanceChannel;
    EXPECT_EQ(SingleInstanceChannel::restartedFrom(SingleInstanceChannel::restartArgument(4321)), 4321);
    for (const char* arg : {"--restart-of=", "--restart-of=0", "--restart-of=-5", "--restart-of=12x", "--restart",
                            "kovi://clip?id=1"})
        EXPECT_FALSE(SingleInstanceChannel::restartedFrom(QString::fromLatin1(arg))) << arg;
}
