// Records of the llama-server processes Kovi started, and the end of those a
// crashed Kovi left behind; stand-in processes are `sleep` children.
#include "analysis/llm/RuntimeRecords.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kovi::analysis;

namespace {

// Each test gets its own record folder and real child processes, so identities are read from live
// processes instead of being made up.
class RuntimeRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Only the path is set. The folder is created later, either by a RuntimeRecords object or
        // by the test that needs special permissions on it.
        folder = dir.path() + QStringLiteral("/records");
    }
    void TearDown() override
    {
        // Ends the children that a test left running, and waits for each before its QProcess is
        // destroyed.
        for (auto& p : processes)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
    }

    QProcess& startSleeper()
    {
        // Held by pointer, so the references given to tests stay valid when a later call makes the
        // vector grow.
        processes.push_back(std::make_unique<QProcess>());
        QProcess& p = *processes.back();
        p.start(QStandardPaths::findExecutable(QStringLiteral("sleep")), {QStringLiteral("60")});
        EXPECT_TRUE(p.waitForStarted());
        return p;
    }

    // A record as a Kovi that has since ended would have left it.
    void writeRecord(const ProcessIdentity& process, pid_t ownerPid = 0x3ffffff0, qint64 ownerTicks = 1)
    {
        // Made only for its effect of creating the folder, without which the file below could not
        // be opened.
        RuntimeRecords makesTheFolder(folder);
        QFile file(folder + QLatin1Char('/') + RuntimeRecords::recordName(process.pid));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The default owner pid, 0x3ffffff0, is about 1.07 billion and far above Linux's highest
        // pid limit of 4194304, so no running process can be taken for the owner.
        file.write(RuntimeRecords::recordText({process, ownerPid, ownerTicks}));
    }

    QTemporaryDir dir;
    QString folder;
    std::vector<std::unique_ptr<QProcess>> processes;
};

} // namespace

TEST_F(RuntimeRecordsTest, ARuntimeLeftByACrashedKoviIsEnded)
{
    QProcess& leftover = startSleeper();
    const auto identity = RuntimeRecords::identify(pid_t(leftover.processId()));
    ASSERT_TRUE(identity);
    EXPECT_TRUE(identity->executable.endsWith(QStringLiteral("sleep")));
    writeRecord(*identity);

    RuntimeRecords records(folder);
    const QList<ProcessIdentity> leftovers = records.takeLeftovers();
    ASSERT_EQ(leftovers.size(), 1);
    // Taking also deletes the record files, so a second call would not hand out the same processes
    // again.
    EXPECT_TRUE(QDir(folder).isEmpty()) << "records are taken once";
    EXPECT_EQ(RuntimeRecords::endLeftovers(leftovers, 2000), 1);
    EXPECT_TRUE(leftover.waitForFinished(5000));
    EXPECT_EQ(leftover.exitStatus(), QProcess::CrashExit); // ended by a signal
}

TEST_F(RuntimeRecordsTest, AProcessThatIsNotTheRecordedOneIsLeftAlone)
{
    struct Case {
        const char* name;
        void (*change)(ProcessIdentity&);
    };
    // Each case changes one field of an otherwise correct identity, so every field has to prevent
    // the ending on its own: start time, program path and boot.
    const Case cases[] = {
        {"pid now held by a later process", [](ProcessIdentity& id) { id.startTicks -= 1; }},
        {"another program", [](ProcessIdentity& id) { id.executable = QStringLiteral("/usr/bin/llama-server"); }},
        {"recorded in an earlier boot", [](ProcessIdentity& id) { id.bootID = QStringLiteral("0000-earlier-boot"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess& other = startSleeper();
        auto identity = RuntimeRecords::identify(pid_t(other.processId()));
        ASSERT_TRUE(identity);
        c.change(*identity);
        writeRecord(*identity);
        const QList<ProcessIdentity> leftovers = RuntimeRecords(folder).takeLeftovers();
        // The altered record is still handed out, because its owner is gone. The comparison with
        // the live process happens in endLeftovers, which then reports 0 ended.
        ASSERT_EQ(leftovers.size(), 1);
        EXPECT_EQ(RuntimeRecords::endLeftovers(leftovers, 200), 0);
        EXPECT_EQ(other.state(), QProcess::Running);
    }
}

TEST_F(RuntimeRecordsTest, ARunningKovisRuntimesAndBadRecordsAreNotTaken)
{
    // Recorded by this (running) process: another Kovi still uses it.
    QProcess& inUse = startSleeper();
    RuntimeRecords mine(folder);
    ASSERT_TRUE(mine.remember(pid_t(inUse.processId())));
    // Garbage, and a record whose name and pid disagree, are dropped.
    QFile garbage(folder + QStringLiteral("/llama-server-12"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a record");
    garbage.close();
    auto identity = RuntimeRecords::identify(pid_t(inUse.processId()));
    ASSERT_TRUE(identity);
    // Its text is valid and names an owner that is gone, so the mismatch between the 13 in the
    // file name and the recorded pid is the only reason to drop it.
    QFile renamed(folder + QStringLiteral("/llama-server-13"));
    ASSERT_TRUE(renamed.open(QIODevice::WriteOnly));
    renamed.write(RuntimeRecords::recordText({*identity, 0x3ffffff0, 1}));
    renamed.close();

    EXPECT_TRUE(RuntimeRecords(folder).takeLeftovers().isEmpty());
    // The bad files are deleted, not just skipped, while the record of the running owner stays.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{RuntimeRecords::recordName(identity->pid)});
    EXPECT_EQ(inUse.state(), QProcess::Running);

    mine.forget(identity->pid);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

TEST_F(RuntimeRecordsTest, TheFolderMustBePrivate)
{
    // The folder exists with read and enter rights for others before the RuntimeRecords object is
    // made. Both operations then refuse to work with it: nothing is remembered and nothing is
    // taken.
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::ExeOther);
    QProcess& p = startSleeper();
    RuntimeRecords records(folder);
    EXPECT_FALSE(records.remember(pid_t(p.processId())));
    EXPECT_TRUE(records.takeLeftovers().isEmpty());
}
