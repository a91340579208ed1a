// One process per user: the lock, the private runtime folder, and requests
// answered only after the handler has examined them.
#include "platform/SingleInstanceChannel.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>

#include <sys/stat.h>

using kovi::SingleInstanceChannel;

namespace {

// lstat looks at the path itself, so a link is not followed. The mask leaves the permission bits
// alone, and a failed call yields 0 from the zeroed struct, which cannot pass for 0700.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// A primary instance in a folder of its own, which records its requests and replies with answer.
// The order of the members matters: temp has to exist before folder and channel are built from it,
// and since destruction runs in reverse, the channel goes before the directory it lives in.
struct Primary {
    kovi::test::TempRoot temp;
    QString folder = temp.file("run");
    SingleInstanceChannel channel{folder};
    QByteArrayList requests;
    // nullopt means no answer at all, while an empty array is an answer without bytes.
    std::optional<QByteArray> answer = QByteArray("taken");

    Primary()
    {
        // The steps build on one another: the folder is made private, the role is claimed in it,
        // and listening is refused to a channel that is not primary.
        EXPECT_TRUE(SingleInstanceChannel::ensurePrivateFolder(folder));
        EXPECT_EQ(channel.claim(), SingleInstanceChannel::Role::primary);
        EXPECT_TRUE(channel.listen([this](const QByteArray& request) {
            requests << request;
            // Read when the request arrives, so a test can change answer between two sends.
            return answer;
        }));
    }

    // Sends from another thread while this one runs the primary's events.
    kovi::Result<QByteArray> send(const QByteArray& request)
    {
        std::optional<kovi::Result<QByteArray>> result;
        // The handler runs on this thread's event loop, so a blocking send from here would wait
        // for an answer that nothing could produce.
        QThread* sender = QThread::create([&] { result = SingleInstanceChannel::send(folder, request, 5000); });
        sender->start();
        // Twice the sender's own 5000 ms, so a send that gets no answer ends by its own timeout
        // first.
        QDeadlineTimer deadline(10000);
        while (!sender->isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The sender writes result through a reference to this stack frame, so it has to be
        // finished before result is read or the function returns.
        sender->wait();
        delete sender;
        return *result;
    }

    // Writes raw bytes; true when the primary then closed the connection.
    bool sendRaw(const QByteArray& bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(channel.socketPath());
        EXPECT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.flush();
        QDeadlineTimer deadline(5000);
        // Both ends live on this thread: processEvents lets the primary read and close, and
        // waitForDisconnected lets this socket notice it.
        while (socket.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            socket.waitForDisconnected(20);
        }
        return socket.state() == QLocalSocket::UnconnectedState;
    }
};

} // namespace

TEST(SingleInstanceChannel, RuntimeFolderMustBePrivate)
{
    kovi::test::TempRoot temp;
    const QString fresh = temp.file("run");
    EXPECT_TRUE(SingleInstanceChannel::ensurePrivateFolder(fresh));
    EXPECT_EQ(modeOf(fresh), 0700u);

    const QString open = temp.file("open");
    ASSERT_TRUE(QDir().mkdir(open));
    // This amounts to mode 0705: others may list and enter the folder, which ensurePrivateFolder
    // has to take away.
    QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadOther | QFileDevice::ExeOther);
    EXPECT_TRUE(SingleInstanceChannel::ensurePrivateFolder(open));
    EXPECT_EQ(modeOf(open), 0700u) << "an open folder of ours is closed";

    const QString link = temp.file("link");
    ASSERT_TRUE(QFile::link(fresh, link));
    EXPECT_FALSE(SingleInstanceChannel::ensurePrivateFolder(link)) << "a link may lead anywhere";

    const QString file = temp.write("file", "x");
    EXPECT_FALSE(SingleInstanceChannel::ensurePrivateFolder(file));
}

TEST(SingleInstanceChannel, TheFirstClaimWinsUntilItEnds)
{
    kovi::test::TempRoot temp;
    // Held by pointer so that reset() can end the first claim in the middle of the test.
    auto first = std::make_unique<SingleInstanceChannel>(temp.path());
    EXPECT_EQ(first->claim(), SingleInstanceChannel::Role::primary);
    SingleInstanceChannel second(temp.path());
    EXPECT_EQ(second.claim(), SingleInstanceChannel::Role::secondary);
    // A secondary may not listen, even though its handler is valid.
    EXPECT_FALSE(second.listen([](const QByteArray&) { return QByteArray(); }));
    first.reset();
    SingleInstanceChannel third(temp.path());
    EXPECT_EQ(third.claim(), SingleInstanceChannel::Role::primary);
    EXPECT_TRUE(third.listen([](const QByteArray&) { return QByteArray(); }));
}

TEST(SingleInstanceChannel, TheAnswerIsWhatTheHandlerDecided)
{
    Primary primary;
    primary.answer = QByteArray("refused: a.txt");
    const auto first = primary.send("add a.txt");
    ASSERT_TRUE(first.ok()) << first.error().description().toStdString();
    EXPECT_EQ(first.value(), "refused: a.txt");
    EXPECT_EQ(primary.requests, QByteArrayList{"add a.txt"});

    // Even a null array counts as an answer: the sender gets success with an empty value.
    primary.answer = QByteArray();
    const auto empty = primary.send(QByteArray(100'000, 'x'));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().isEmpty());

    // A request the handler refuses outright gets no answer at all.
    primary.answer.reset();
    // The sender fails although the handler did run, so this request is recorded as the third,
    // after "add a.txt" and the 100,000 bytes.
    EXPECT_FALSE(primary.send("garbage").ok());
    EXPECT_EQ(primary.requests.size(), 3);
}

TEST(SingleInstanceChannel, OversizedRequestsAreCutOffUnread)
{
    Primary primary;
    // A message starts with its length as four big-endian bytes. This one announces one byte more
    // than allowed and sends no body, so the primary has to close on the header alone.
    QByteArray header(4, 0);
    qToBigEndian<quint32>(SingleInstanceChannel::maxMessageBytes + 1, header.data());
    EXPECT_TRUE(primary.sendRaw(header));
    EXPECT_TRUE(primary.requests.isEmpty());
}

TEST(SingleInstanceChannel, NoPrimaryIsAnError)
{
    kovi::test::TempRoot temp;
    EXPECT_FALSE(SingleInstanceChannel::send(temp.path(), "x", 200).ok());
}

TEST(SingleInstanceChannel, AnAnswerGivenLaterReachesTheSender)
{
    kovi::test::TempRoot temp;
    const QString folder = temp.file("run");
    ASSERT_TRUE(SingleInstanceChannel::ensurePrivateFolder(folder));
    SingleInstanceChannel channel{folder};
    ASSERT_EQ(channel.claim(), SingleInstanceChannel::Role::primary);
    // The answer comes from a later turn of the event loop, after the
    // handler has returned (as an intent that waits for imports does).
    ASSERT_TRUE(channel.listenAsync([&](const QByteArray& request, SingleInstanceChannel::Reply reply) {
        // request is captured by value because the reference may not outlive the handler, and
        // reply is copied so that it can be called after the return. With the channel as context,
        // the timer does not fire once the channel is gone.
        QTimer::singleShot(0, &channel, [request, reply] { reply("later:" + request); });
    }));

    std::optional<kovi::Result<QByteArray>> result;
    QThread* sender = QThread::create([&] { result = SingleInstanceChannel::send(folder, "ping", 5000); });
    sender->start();
    QDeadlineTimer deadline(10000);
    while (!sender->isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    sender->wait();
    delete sender;
    // Tests that a result exists before looking into it.
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(result->value(), QByteArray("later:ping"));
}
