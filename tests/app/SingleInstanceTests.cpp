// One Kovi per user: the lock, the private runtime folder and the hand-over
// of a second `kovi` process's arguments to the first.
#include "app/SingleInstance.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QtEndian>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kovi::app;

namespace {
// Checks how a process claims a runtime folder, listens there and receives requests from others.
// The early tests call the folder check and the claim directly. The later ones build a Primary,
// which secures the folder, claims it and listens, in that order, and then reach it through a real
// second process or a raw socket. Both ends are served from the test's own thread, so waits must
// keep processing events or the primary could not answer.
mode_t modeOf(const QString& path)
{
    // The struct starts zeroed, so a failed call yields mode 0, which does not match the expected
    // 0700. A link is examined itself, not its target.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}
} // namespace

TEST(SingleInstance, RuntimeFolderMustBePrivate)
{
    kovi::test::TempRoot temp;
    const QString fresh = temp.file("run");
    EXPECT_TRUE(SingleInstance::ensurePrivateFolder(fresh));
    EXPECT_EQ(modeOf(fresh), 0700u);

    const QString open = temp.file("open");
    ASSERT_TRUE(QDir().mkdir(open));
    // This gives mode 0705: full access for the owner, read and enter for others. The check must
    // take the 5 away.
    QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadOther | QFileDevice::ExeOther);
    EXPECT_TRUE(SingleInstance::ensurePrivateFolder(open));
    EXPECT_EQ(modeOf(open), 0700u) << "an open folder of ours is closed";

    const QString link = temp.file("link");
    // The target was accepted above, so the refusal can only come from the path being a link.
    ASSERT_TRUE(QFile::link(fresh, link));
    EXPECT_FALSE(SingleInstance::ensurePrivateFolder(link)) << "a link may lead anywhere";

    const QString file = temp.write("file", "x");
    EXPECT_FALSE(SingleInstance::ensurePrivateFolder(file));
}

TEST(SingleInstance, TheFirstClaimWinsUntilItEnds)
{
    kovi::test::TempRoot temp;
    auto first = std::make_unique<SingleInstance>(temp.path());
    EXPECT_EQ(first->claim(), SingleInstance::Role::primary);
    SingleInstance second(temp.path());
    EXPECT_EQ(second.claim(), SingleInstance::Role::secondary);
    EXPECT_FALSE(second.listen());
    // Destroying the holder frees the claim. The second instance is still alive when the third
    // claims, so a failed claim must hold nothing back.
    first.reset();
    SingleInstance third(temp.path());
    EXPECT_EQ(third.claim(), SingleInstance::Role::primary);
    EXPECT_TRUE(third.listen());
}

namespace {

struct Primary {
    kovi::test::TempRoot temp;
    // Built from temp, which therefore has to be declared first. The instance comes last and is
    // destroyed before the folder's root.
    QString folder = temp.file("run");
    std::unique_ptr<SingleInstance> instance;

    Primary()
    {
        EXPECT_TRUE(SingleInstance::ensurePrivateFolder(folder));
        instance = std::make_unique<SingleInstance>(folder);
        EXPECT_EQ(instance->claim(), SingleInstance::Role::primary);
        EXPECT_TRUE(instance->listen());
    }

    // Starts a second `kovi` with these arguments; returns its exit code
    // (-1 when it had to be killed) and what the primary received.
    std::pair<int, std::optional<ForwardRequest>> runSecond(const QStringList& args, const QString& cwd)
    {
        // A new spy for each run, so the count below covers this process alone.
        QSignalSpy received(instance.get(), &SingleInstance::received);
        QProcess second;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KOVI_RUNTIME_DIR", folder);
        env.insert("KOVI_STORAGE_ROOT", temp.file("library")); // only used if it wrongly became primary
        env.insert("KOVI_DEFAULTS_FILE", temp.file("defaults.json"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(cwd);
        second.start(KOVI_BINARY, args);
        QDeadlineTimer deadline(15000);
        // A blocking wait would stop the primary's event loop, and the second process would get no
        // acknowledgement.
        while (second.state() != QProcess::NotRunning && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Stays -1 after a crash too, since only a normal exit has a code worth returning.
        int code = -1;
        if (second.state() != QProcess::NotRunning) {
            second.kill();
            second.waitForFinished(5000);
        } else if (second.exitStatus() == QProcess::NormalExit) {
            code = second.exitCode();
        }
        // The request was acknowledged before the process ended.
        QCoreApplication::processEvents();
        std::optional<ForwardRequest> request;
        if (received.count() == 1)
            request = received.at(0).at(0).value<ForwardRequest>();
        EXPECT_LE(received.count(), 1);
        return {code, request};
    }
};

} // namespace

TEST(SingleInstance, ASecondKoviHandsItsArgumentsToTheFirstAndExits)
{
    Primary primary;
    const QString cwd = primary.temp.file("work");
    ASSERT_TRUE(QDir().mkpath(cwd));

    struct Case {
        QStringList args;
        ForwardRequest expected;
    };
    // Relative paths are resolved against the second process's working directory, so x.pdf becomes
    // cwd/x.pdf, while /elsewhere/y.mov is kept. The word add is not forwarded, and no arguments
    // at all set the last field, the wish to reopen.
    const Case cases[] = {
        {{"kovi://clip?id=6F9619FF-8B86-D011-B42D-00C04FC964FF", "a b.png"},
         {{"kovi://clip?id=6F9619FF-8B86-D011-B42D-00C04FC964FF"}, {cwd + "/a b.png"}, false}},
        {{"add", "x.pdf", "/elsewhere/y.mov"}, {{}, {cwd + "/x.pdf", "/elsewhere/y.mov"}, false}},
        {{}, {{}, {}, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const auto [code, request] = primary.runSecond(c.args, cwd);
        EXPECT_EQ(code, 0);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(*request, c.expected);
    }
}

TEST(SingleInstance, MalformedAndOversizedRequestsAreDropped)
{
    Primary primary;
    QSignalSpy received(primary.instance.get(), &SingleInstance::received);
    // Returns true only if the primary closes the connection within five seconds; this side never
    // hangs up by itself.
    auto sendRaw = [&](const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(primary.folder + "/kovi.sock");
        EXPECT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.flush();
        QDeadlineTimer deadline(5000);
        while (socket.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            socket.waitForDisconnected(20);
        }
        return socket.state() == QLocalSocket::UnconnectedState;
    };
    QByteArray header(4, 0);
    // One byte over the limit, and no body follows, so the primary has to decide from the four
    // length bytes alone.
    qToBigEndian<quint32>(SingleInstance::maxMessageBytes + 1, header.data());
    EXPECT_TRUE(sendRaw(header)) << "an oversized request is cut off at once";

    // Well-formed JSON with a correct length of 12, so only the type of links, a number, can get
    // it dropped.
    const QByteArray garbage = "{\"links\":42}";
    qToBigEndian<quint32>(quint32(garbage.size()), header.data());
    EXPECT_TRUE(sendRaw(header + garbage));
    EXPECT_EQ(received.count(), 0);
}
