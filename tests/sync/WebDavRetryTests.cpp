// The WebDAV target against a small server on the loopback address that
// answers 423 (locked) or 503 as often as a test asks: requests are sent
// again after a pause, each folder is made once and never by two MKCOLs at
// a time, and a server that stays locked makes the write fail.
#include "MemoryDavServer.h"
#include "platform/synctarget/WebDavSyncTarget.h"

#include <QtConcurrent>
#include <gtest/gtest.h>

using namespace kovi;

namespace {

using FakeDavServer = sync::test::MemoryDavServer;

class WebDavRetry : public ::testing::Test {
protected:
    FakeDavServer server;
    std::unique_ptr<platform::WebDavSyncTarget> target;

    void SetUp() override
    {
        auto made = platform::WebDavSyncTarget::create(server.url(), {});
        ASSERT_TRUE(made.ok());
        target = std::move(made.value());
        target->setRetryPause(5);
    }
    Status write(const QString& path, const QByteArray& data)
    {
        return kovi::test::resultServingEvents(QtConcurrent::run([this, path, data] { return target->write(path, data); }));
    }
};

TEST_F(WebDavRetry, LockedOrBusyAnswersAreAskedAgainUntilTheWriteLands)
{
    for (const int refusal : {423, 503}) {
        server.refusal = refusal;
        server.lockedAnswers = {{"MKCOL", 2}, {"PUT", 2}, {"MOVE", 1}};
        const QString path = QStringLiteral("blobs/%1/file").arg(refusal);
        const Status s = write(path, "bytes");
        ASSERT_TRUE(s.ok()) << refusal << ": " << s.error().description().toStdString();
        EXPECT_EQ(server.files.value("/dav/" + path.toLatin1()).data, "bytes") << refusal;
    }
}

TEST_F(WebDavRetry, EachFolderIsMadeOnceAndNeverByTwoRequestsAtATime)
{
    QList<QFuture<Status>> writes;
    for (int i = 0; i < 12; ++i)
        writes << QtConcurrent::run([this, i] {
            return target->write(QStringLiteral("blobs/sha256/%1").arg(i), QByteArray::number(i));
        });
    for (QFuture<Status>& w : writes) {
        const Status s = kovi::test::resultServingEvents(w);
        EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().description().toStdString());
    }
    EXPECT_EQ(server.mostMkcolsAtOnce, 1);
    EXPECT_EQ(server.mkcolsOf.value("/dav/blobs/"), 1);
    EXPECT_EQ(server.mkcolsOf.value("/dav/blobs/sha256/"), 1);
    const int mkcols = server.requests.value("MKCOL");

    // Known to exist now: later writes make no folder.
    ASSERT_TRUE(write(QStringLiteral("blobs/sha256/later"), "x").ok());
    EXPECT_EQ(server.requests.value("MKCOL"), mkcols);
    // Removed behind the target's back: made again.
    server.folders.remove("/dav/blobs/sha256/");
    ASSERT_TRUE(write(QStringLiteral("blobs/sha256/again"), "y").ok());
    EXPECT_EQ(server.files.value("/dav/blobs/sha256/again").data, "y");
}

TEST_F(WebDavRetry, AServerThatStaysLockedFailsTheWrite)
{
    server.folders.insert("/dav/records/");
    server.lockedAnswers = {{"PUT", 1000}};
    const Status s = write(QStringLiteral("records/one"), "x");
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().description().indexOf(QStringLiteral("423")), -1) << s.error().description().toStdString();
    EXPECT_EQ(server.requests.value("PUT"), platform::WebDavSyncTarget::kAttempts);
    EXPECT_TRUE(server.files.isEmpty());
}

} // namespace
