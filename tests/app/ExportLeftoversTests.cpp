// The working folders of exports in the temporary folder every Kovi of the
// person shares: a new library's first start removes the folder of an
// export whose process was killed midway and keeps that of an export another
// process is still writing, which then ends whole. Real processes: the
// exports run in a program of their own, the new library is the kovi binary.
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/prctl.h>

using namespace kovi;

namespace {

QProcessEnvironment withTemporaryFolder(const QString& tmp)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp);
    return env;
}

// Runs the export program until it stops midway; its working folder, or
// nothing when it did not get there.
QString startPausedExport(QProcess& exporter, const QString& tmp, const QString& library, const QString& destination)
{
    exporter.setProcessEnvironment(withTemporaryFolder(tmp));
    exporter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    exporter.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    exporter.start(QStringLiteral(KOVI_EXPORT_PROCESS), {library, destination});
    QByteArray said;
    QDeadlineTimer deadline(30000);
    while (!said.contains('\n') && !deadline.hasExpired() && exporter.state() != QProcess::NotRunning) {
        exporter.waitForReadyRead(50);
        said += exporter.readAllStandardOutput();
    }
    const QByteArray line = said.left(said.indexOf('\n'));
    if (!line.startsWith("paused "))
        return {};
    return QFile::decodeName(line.mid(7));
}

QString run(const QString& program, const QStringList& args, const QString& folder, int* status)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(60000);
    *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

} // namespace

TEST(ExportLeftovers, ANewLibraryRemovesTheFolderOfAKilledExportAndKeepsThatOfARunningOne)
{
    test::TempRoot temp;
    const QString tmp = temp.file(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    QFile::setPermissions(tmp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess killed;
    const QString killedFolder =
        startPausedExport(killed, tmp, temp.file(QStringLiteral("first")), temp.file(QStringLiteral("first.zip")));
    ASSERT_FALSE(killedFolder.isEmpty());
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(10000));
    ASSERT_TRUE(QFileInfo::exists(killedFolder + QStringLiteral("/.in-use"))) << "a killed export leaves its folder";

    QProcess running;
    const QString runningFolder =
        startPausedExport(running, tmp, temp.file(QStringLiteral("second")), temp.file(QStringLiteral("second.zip")));
    ASSERT_FALSE(runningFolder.isEmpty());

    // A new library, started by the same person with the same temporary folder.
    const QString runtime = temp.file(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess kovi;
    QProcessEnvironment env = withTemporaryFolder(tmp);
    env.insert(QStringLiteral("KOVI_STORAGE_ROOT"), temp.file(QStringLiteral("new library")));
    env.insert(QStringLiteral("KOVI_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("KOVI_DEFAULTS_FILE"), temp.file(QStringLiteral("defaults.json")));
    env.insert(QStringLiteral("HOME"), temp.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.file(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The model download a first start begins stays on this computer.
    env.insert(QStringLiteral("KOVI_MODEL_ORIGIN"), QStringLiteral("https://127.0.0.1:9"));
    kovi.setProcessEnvironment(env);
    kovi.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    kovi.start(QStringLiteral(KOVI_BINARY), {});
    ASSERT_TRUE(kovi.waitForStarted(10000));
    // Until its start has swept the temporary folder (its log line).
    const QByteArray swept = "Removed 1 folders left by exports that did not finish";
    QByteArray log;
    QDeadlineTimer deadline(60000);
    while (!log.contains(swept) && !deadline.hasExpired() && kovi.state() == QProcess::Running) {
        kovi.waitForReadyRead(50);
        log += kovi.readAllStandardError();
    }
    EXPECT_TRUE(log.contains(swept)) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(killedFolder));
    EXPECT_TRUE(QFileInfo::exists(runningFolder + QStringLiteral("/.in-use")));
    kovi.terminate();
    if (!kovi.waitForFinished(15000)) {
        kovi.kill();
        kovi.waitForFinished(5000);
    }

    // The running export goes on and ends whole: every picture in the
    // archive, and its manifest checks.
    running.write("\n");
    running.closeWriteChannel();
    ASSERT_TRUE(running.waitForFinished(30000));
    EXPECT_EQ(running.exitCode(), 0);
    EXPECT_EQ(running.readAllStandardOutput().trimmed(), QByteArray("done 0"));
    const QString out = temp.file(QStringLiteral("unpacked"));
    ASSERT_TRUE(QDir().mkpath(out));
    int status = -1;
    run(QStringLiteral("unzip"), {QStringLiteral("-q"), temp.file(QStringLiteral("second.zip"))}, out, &status);
    ASSERT_EQ(status, 0);
    const QStringList folders = QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    const QString backup = out + QLatin1Char('/') + folders.first();
    EXPECT_EQ(QDir(backup + QStringLiteral("/images")).entryList(QDir::Files).size(), 3);
    const QString check = run(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("checksums.sha256")}, backup, &status);
    EXPECT_EQ(status, 0) << check.toStdString();
}
