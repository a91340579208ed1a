// WebDAV as people run it: the listings Apache's mod_dav, nginx's dav-ext
// module and a Nextcloud-style server write (their HTTP dates, with and
// without entity tags), a server that refuses the password and one that is
// full, met by the sync engine with the options the application gives it.
#include "MemoryDavServer.h"
#include "SyncEngineFixture.h"
#include "platform/synctarget/SyncSecret.h"
#include "platform/synctarget/SyncTargetFactory.h"
#include "platform/synctarget/WebDavListing.h"
#include "platform/synctarget/WebDavSyncTarget.h"
#include "support/CapturedLog.h"
#include "sync/CloudSyncEvents.h"
#include "sync/SyncInstall.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

using namespace kovi;
using namespace kovi::sync;
using namespace kovi::sync::test;

namespace {

// Checks WebDAV sync at three levels: the parsing of HTTP dates, the reading of directory
// listings, and whole machines syncing with an in-memory server. The listings are templates that
// replay fills with a date, a size and an entity tag, and onlyResponseFor cuts one file's answer
// out of them. The filled replies go straight to the listing reader first, then through a server
// hook to a real target. The last tests drive machines on a test clock, where run moves time
// forward and serves the requests, and they judge the outcome by sync events, log lines and
// request counts.
QDateTime utc(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC); }

TEST(HttpDate, TheThreeFormsOfRfc9110ParseAndOthersDoNot)
{
    // The two-digit years show that the century is not fixed: 94 is 1994 and 26 is 2026. Space
    // around the text is ignored, second 60 is read as 59, and an offset is taken off, so 04:39:42
    // +0100 becomes 03:39:42 UTC. An impossible day, an unknown month, hour 24, missing seconds
    // and an ISO date are refused.
    const struct {
        const char* text;
        QDateTime expected; // invalid: refused
    } cases[] = {
        {"Fri, 25 Dec 2026 03:39:42 GMT", utc(2026, 12, 25, 3, 39, 42)},
        {"  Sun, 06 Nov 1994 08:49:37 GMT\n", utc(1994, 11, 6, 8, 49, 37)},
        {"Sunday, 06-Nov-94 08:49:37 GMT", utc(1994, 11, 6, 8, 49, 37)},
        {"Thursday, 24-Dec-26 23:59:59 GMT", utc(2026, 12, 24, 23, 59, 59)},
        {"Sun Nov  6 08:49:37 1994", utc(1994, 11, 6, 8, 49, 37)},
        {"Fri Dec 25 03:39:42 2026", utc(2026, 12, 25, 3, 39, 42)},
        {"Wed, 31 Dec 2025 23:59:60 GMT", utc(2025, 12, 31, 23, 59, 59)}, // a leap second
        {"Fri, 25 Dec 2026 04:39:42 +0100", utc(2026, 12, 25, 3, 39, 42)}, // RFC 2822, as some servers send
        {"Fri, 30 Feb 2026 03:39:42 GMT", {}},
        {"Fri, 25 Foo 2026 03:39:42 GMT", {}},
        {"Fri, 25 Dec 2026 24:39:42 GMT", {}},
        {"Fri, 25 Dec 2026 03:39 GMT", {}},
        {"Fri, 5 Dec 2026 03:39:42 UTC", {}},
        {"2026-12-25T03:39:42Z", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const QDateTime parsed = platform::parseHttpDate(QString::fromLatin1(c.text));
        // Compares validity both ways, so a bad text that parses fails the test just as a good one
        // that is refused does.
        EXPECT_EQ(parsed.isValid(), c.expected.isValid()) << c.text;
        if (c.expected.isValid()) {
            EXPECT_EQ(parsed, c.expected) << c.text << " read as " << parsed.toString(Qt::ISODate).toStdString();
        }
    }
}

// PROPFIND answers as the servers write them. {date}: the date of
// format.json and of the old temporary file, {size}: its size, {etag}: its entity tag.
const char* const kApache = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:" xmlns:ns0="DAV:">
<D:response xmlns:lp1="DAV:" xmlns:lp2="http://apache.org/dav/props/" xmlns:g0="DAV:">
<D:href>/dav/library/</D:href>
<D:propstat>
<D:prop>
<lp1:resourcetype><D:collection/></lp1:resourcetype>
<lp1:creationdate>2026-12-20T10:00:00Z</lp1:creationdate>
<lp1:getlastmodified>Fri, 25 Dec 2026 03:39:42 GMT</lp1:getlastmodified>
<lp1:getetag>"1000-60a0b1c2d3e4f"</lp1:getetag>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
<D:propstat>
<D:prop>
<g0:getcontentlength/>
</D:prop>
<D:status>HTTP/1.1 404 Not Found</D:status>
</D:propstat>
</D:response>
<D:response xmlns:lp1="DAV:" xmlns:lp2="http://apache.org/dav/props/">
<D:href>/dav/library/format.json</D:href>
<D:propstat>
<D:prop>
<lp1:resourcetype/>
<lp1:getcontentlength>{size}</lp1:getcontentlength>
<lp1:getlastmodified>{date}</lp1:getlastmodified>
<lp1:getetag>{etag}</lp1:getetag>
<lp2:executable>F</lp2:executable>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
</D:response>
<D:response xmlns:lp1="DAV:" xmlns:lp2="http://apache.org/dav/props/">
<D:href>/dav/library/devices/</D:href>
<D:propstat>
<D:prop>
<lp1:resourcetype><D:collection/></lp1:resourcetype>
<lp1:getlastmodified>Fri, 25 Dec 2026 03:39:40 GMT</lp1:getlastmodified>
<lp1:getetag>"1000-60a0b1c2d3e40"</lp1:getetag>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
</D:response>
<D:response xmlns:lp1="DAV:" xmlns:lp2="http://apache.org/dav/props/">
<D:href>/dav/library/.kovi-tmp-3f2k-state.json</D:href>
<D:propstat>
<D:prop>
<lp1:resourcetype/>
<lp1:getcontentlength>12</lp1:getcontentlength>
<lp1:getlastmodified>{date}</lp1:getlastmodified>
<lp1:getetag>"c-5f0a3c2b1e4c0"</lp1:getetag>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
</D:response>
<D:response xmlns:lp1="DAV:" xmlns:lp2="http://apache.org/dav/props/">
<D:href>/dav/library/.kovi-tmp-9zz1-changed.json</D:href>
<D:propstat>
<D:prop>
<lp1:resourcetype/>
<lp1:getcontentlength>40</lp1:getcontentlength>
<lp1:getlastmodified>Fri, 25 Dec 2026 03:39:41 GMT</lp1:getlastmodified>
<lp1:getetag>"28-60a0b1c2d3e41"</lp1:getetag>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
</D:response>
</D:multistatus>
)";

// nginx's dav-ext module: no entity tags, and names starting with a dot are
// left out of its listings (so no temporary file is ever listed).
const char* const kNginx = R"(<?xml version="1.0" encoding="utf-8" ?>
<D:multistatus xmlns:D="DAV:">
<D:response>
<D:href>/dav/library/</D:href>
<D:propstat>
<D:prop>
<D:getlastmodified>Fri, 25 Dec 2026 03:39:42 GMT</D:getlastmodified>
<D:resourcetype><D:collection/></D:resourcetype>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
</D:response>
<D:response>
<D:href>/dav/library/devices/</D:href>
<D:propstat>
<D:prop>
<D:getlastmodified>Fri, 25 Dec 2026 03:39:40 GMT</D:getlastmodified>
<D:resourcetype><D:collection/></D:resourcetype>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
</D:response>
<D:response>
<D:href>/dav/library/format.json</D:href>
<D:propstat>
<D:prop>
<D:getcontentlength>{size}</D:getcontentlength>
<D:getlastmodified>{date}</D:getlastmodified>
<D:resourcetype></D:resourcetype>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
</D:response>
</D:multistatus>
)";

// Here the DAV namespace has the prefix d instead of D, the hrefs are percent-encoded and the
// quotes of entity tags are written as &quot;. The folders carry an empty getcontentlength under a
// 404 status, next to the properties that were found.
const char* const kNextcloud = R"(<?xml version="1.0"?>
<d:multistatus xmlns:d="DAV:" xmlns:s="http://sabredav.org/ns" xmlns:oc="http://owncloud.org/ns" xmlns:nc="http://nextcloud.org/ns"><d:response><d:href>/remote.php/dav/files/kovi%40example.org/Kovi%20Sync/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype><d:getlastmodified>Fri, 25 Dec 2026 03:39:42 GMT</d:getlastmodified><d:getetag>&quot;676b7f2e3c1a4&quot;</d:getetag><oc:id>00000042oc1x2y3z</oc:id><oc:size>171</oc:size><oc:permissions>RGDNVCK</oc:permissions></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat><d:propstat><d:prop><d:getcontentlength/></d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response><d:response><d:href>/remote.php/dav/files/kovi%40example.org/Kovi%20Sync/format.json</d:href><d:propstat><d:prop><d:resourcetype/><d:getcontentlength>{size}</d:getcontentlength><d:getlastmodified>{date}</d:getlastmodified><d:getetag>{etag}</d:getetag><oc:id>00000043oc1x2y3z</oc:id><oc:permissions>RGDNVW</oc:permissions></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response><d:response><d:href>/remote.php/dav/files/kovi%40example.org/Kovi%20Sync/devices/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype><d:getlastmodified>Fri, 25 Dec 2026 03:39:40 GMT</d:getlastmodified><d:getetag>&quot;676b7f2e3c1a0&quot;</d:getetag><oc:size>0</oc:size></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat><d:propstat><d:prop><d:getcontentlength/></d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response><d:response><d:href>/remote.php/dav/files/kovi%40example.org/Kovi%20Sync/.kovi-tmp-3f2k-state.json</d:href><d:propstat><d:prop><d:resourcetype/><d:getcontentlength>12</d:getcontentlength><d:getlastmodified>{date}</d:getlastmodified><d:getetag>&quot;0c5e1b2a&quot;</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response><d:response><d:href>/remote.php/dav/files/kovi%40example.org/Kovi%20Sync/.kovi-tmp-9zz1-changed.json</d:href><d:propstat><d:prop><d:resourcetype/><d:getcontentlength>40</d:getcontentlength><d:getlastmodified>Fri, 25 Dec 2026 03:39:41 GMT</d:getlastmodified><d:getetag>&quot;1d2e3f4a&quot;</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>
)";

// One server's template together with what the tests may expect of it, so that the same loop can
// run over all three servers.
struct Recorded {
    const char* server;
    const char* reply;
    const char* folder; // the target's folder on the server, as its hrefs encode it
    // False where the template has no entity tag at all. A change that leaves date and size alone
    // is then invisible in the listing.
    bool etags;
    bool listsTemporaries;
};
const Recorded kRecorded[] = {
    {"Apache", kApache, "/dav/library/", true, true},
    {"nginx", kNginx, "/dav/library/", false, false},
    {"Nextcloud", kNextcloud, "/remote.php/dav/files/kovi%40example.org/Kovi%20Sync/", true, true},
};

// The reply with format.json (and the old temporary file) dated `modified`.
QByteArray replay(const Recorded& r, const QDateTime& modified, qint64 size, const QByteArray& etag)
{
    // The C locale keeps day and month names English on any machine. GMT is added afterwards
    // because an M inside the format would be replaced by the month.
    const QString date = QLocale::c().toString(modified.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) + QStringLiteral(" GMT");
    // Works on a copy, so the template can be filled again with other values. A placeholder the
    // template lacks, such as {etag} in nginx's, is simply not replaced. The tag is escaped
    // because it stands in XML text and contains quotes.
    return QByteArray(r.reply)
        .replace("{date}", date.toLatin1())
        .replace("{size}", QByteArray::number(size))
        .replace("{etag}", QString::fromLatin1(etag).toHtmlEscaped().toLatin1());
}

// The depth-0 answer for one path: the reply's response for it alone.
QByteArray onlyResponseFor(const QByteArray& reply, const QByteArray& path)
{
    // The prefix differs between servers, D or d. The opening tag is searched without its closing
    // bracket because Apache writes namespace attributes inside it.
    const QByteArray open = reply.contains("<D:response") ? "<D:response" : "<d:response";
    const QByteArray close = reply.contains("</D:response>") ? "</D:response>" : "</d:response>";
    // The brackets make this match a whole href, so the folder's path does not match the longer
    // paths of the files in it. The path must occur in the reply, encoded the way the server
    // writes it.
    const qsizetype at = reply.indexOf(">" + path + "<");
    // Searches backwards from the href for the start of the response around it and forwards for
    // its end, counting the closing tag in.
    const qsizetype start = reply.lastIndexOf(open, at), end = reply.indexOf(close, at) + close.size();
    // Everything before the first response is kept, as it holds the multistatus tag with the
    // namespace declarations that the cut-out response relies on.
    const qsizetype bodyStart = reply.indexOf(open);
    const QByteArray tail = reply.contains("</D:multistatus>") ? "</D:multistatus>\n" : "</d:multistatus>\n";
    return reply.left(bodyStart) + reply.mid(start, end - start) + tail;
}

TEST(RecordedListings, DatesSizesAndTemporariesAreReadAsEachServerWritesThem)
{
    const QDateTime modified = utc(2026, 12, 25, 3, 39, 42);
    for (const Recorded& r : kRecorded) {
        // The reader is given the decoded path while the hrefs in the reply stay encoded: %20 in
        // the folder name, for instance, is a space here.
        const QString own = QUrl::fromPercentEncoding(QByteArray(r.folder));
        auto listing = platform::readDavListing(replay(r, modified, 91, "\"5b-60a0b1c2d3e4f\""), own, 1);
        ASSERT_TRUE(listing.ok()) << r.server;
        const platform::DavListing& l = listing.value();
        EXPECT_TRUE(l.isFolder) << r.server;
        // Apache's reply has five responses, yet one file is expected: the folder itself and its
        // subfolder are no files, and the two temporaries are listed apart.
        ASSERT_EQ(l.files.size(), 1) << r.server;
        EXPECT_EQ(l.files[0].name, QStringLiteral("format.json")) << r.server;
        EXPECT_EQ(l.files[0].size, 91) << r.server;
        EXPECT_EQ(l.files[0].modified, modified) << r.server;
        EXPECT_EQ(l.folders, QStringList{QStringLiteral("devices")}) << r.server;
        if (r.listsTemporaries) {
            ASSERT_EQ(l.temporaries.size(), 2) << r.server;
            for (const platform::SyncEntry& t : l.temporaries)
                EXPECT_TRUE(t.modified.isValid()) << r.server << " " << t.name.toStdString();
        }
        // This stays encoded because it is looked up in the raw reply; the reader gets the decoded
        // form of the same path.
        const QByteArray file = QByteArray(r.folder) + "format.json";
        auto single = platform::readDavListing(onlyResponseFor(replay(r, modified, 91, "\"5b-1\""), file),
                                               own + QStringLiteral("format.json"), 0);
        ASSERT_TRUE(single.ok()) << r.server;
        EXPECT_EQ(single.value().etag.isEmpty(), !r.etags) << r.server;
    }
}

// The target against a server that answers with the recorded listing of
// the moment: a file rewritten at the same size within the second (the
// dates' resolution) moves the change mark, with entity tags or without;
// old leftover uploads are removed, young ones (another machine's write
// under way) stay.
TEST(RecordedListings, TheChangeMarkMovesAndOldLeftoverUploadsGo)
{
    for (const Recorded& r : kRecorded) {
        MemoryDavServer server;
        // The hook below captures the date and the tag by reference, so assigning to them later
        // changes what the server answers next.
        QDateTime modified = utc(2026, 12, 25, 3, 39, 42);
        QByteArray etag = "\"5b-60a0b1c2d3e4f\"";
        const QByteArray file = QByteArray(r.folder) + "format.json";
        // The file is also put into the server itself, with the 91 bytes that the listing claims.
        server.files.insert(file, {QByteArray(91, 'a'), modified});
        // Depth 0 asks about a single path and gets format.json's response alone; another depth
        // gets the whole listing.
        server.recorded = [&](const QByteArray&, const QByteArray& depth) {
            const QByteArray reply = replay(r, modified, 91, etag);
            return depth == "0" ? onlyResponseFor(reply, file) : reply;
        };
        QUrl address = server.url();
        // The path is already percent-encoded. Tolerant mode keeps it so, while the default mode
        // would take each percent sign literally and turn %20 into %2520.
        address.setPath(QString::fromLatin1(r.folder), QUrl::TolerantMode);
        auto made = platform::WebDavSyncTarget::create(address, {});
        ASSERT_TRUE(made.ok()) << r.server;
        platform::WebDavSyncTarget& target = *made.value();
        auto mark = [&] {
            // The call waits for the server's answers, so it runs on a worker thread while this
            // one, where the server was made, goes on serving events.
            auto m = kovi::test::resultServingEvents(QtConcurrent::run([&] { return target.changeMark(QStringLiteral("format.json")); }));
            EXPECT_TRUE(m.ok() && m.value()) << r.server;
            // A failed call gives an empty string here; the expectation above has already reported
            // it.
            return m.ok() && m.value() ? *m.value() : QString();
        };
        const QString first = mark();
        EXPECT_NE(first, QStringLiteral("none")) << r.server;
        EXPECT_EQ(mark(), first) << r.server << ": unchanged, the same mark";
        // Date and size stay the same, so in the listing only the tag moves. For nginx, which
        // sends no tag, the listing is identical and the mark has to move through the changed
        // bytes of the file.
        etag = "\"5b-60a0b1c2d3e50\"";
        server.files[file].data = QByteArray(91, 'b');
        const QString second = mark();
        EXPECT_NE(second, first) << r.server << ": rewritten within the second";
        EXPECT_EQ(mark(), second) << r.server;

        // The old temporary file carries format.json's date: three days ago.
        const QDateTime now = utc(2026, 12, 25, 3, 40, 0);
        modified = now.addDays(-3);
        // The limit is 24 December, 03:40:00. The first temporary file now dates from 22 December
        // and goes; the second, from 25 December 03:39:41, is 19 seconds old and stays.
        auto removed = kovi::test::resultServingEvents(QtConcurrent::run([&] { return target.removeStaleTemporaries(QString(), now.addDays(-1)); }));
        ASSERT_TRUE(removed.ok()) << r.server;
        // nginx never shows the temporary files, so the target has nothing to remove and the
        // checks below do not apply.
        if (!r.listsTemporaries) {
            EXPECT_EQ(removed.value(), 0) << r.server;
            continue;
        }
        EXPECT_EQ(removed.value(), 1) << r.server;
        ASSERT_EQ(server.deleted.size(), 1) << r.server;
        EXPECT_EQ(server.deleted[0], QByteArray(r.folder) + ".kovi-tmp-3f2k-state.json") << r.server;
    }
}

// Machines on a server of their own (in memory, answering as nginx does),
// made as the application makes them: the password in the file beside the
// settings, and the polls the application gives a WebDAV target.
class ServerTroubleTest : public SyncEngineTest {
protected:
    MemoryDavServer server;
    kovi::test::TempRoot secrets;
    kovi::test::CapturedLog log;

    void SetUp() override
    {
        server.user = "kovi";
        server.password = "correct horse";
        server.folders.insert("/dav/library/");
        // The server takes its time from the test clock, so its idea of now moves with run and not
        // with real time.
        server.now = [this] { return clock.now(); };
        keepPassword("correct horse");
        engineOptions = syncEngineOptions(address());
        // The tests rely on the polls to contact the server as the clock moves. With polling off,
        // run would not show what they are after.
        ASSERT_GT(engineOptions.changePollMilliseconds, 0);
        makeTarget = [this](Machine&) {
            auto target = platform::makeSyncTarget(address(), {secrets.path()});
            // An expectation rather than an assertion, because a fatal assertion cannot be used in
            // a function that returns a value.
            EXPECT_TRUE(target.ok());
            return target.ok() ? std::move(target.value()) : nullptr;
        };
    }
    QUrl address() const
    {
        // The address carries just the user name. The password reaches the target through the
        // folder of secrets given to makeSyncTarget.
        QUrl url = server.url(QStringLiteral("kovi"));
        url.setPath(QStringLiteral("/dav/library/"));
        return url;
    }
    void keepPassword(const QByteArray& password)
    {
        // The line break is not part of the password, so the reader has to drop it for the server
        // to accept the login. Calling this again replaces the password for targets that already
        // exist.
        const QString file = secrets.write(QString::fromLatin1(platform::kSyncPasswordFileName), password + '\n');
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Lets the machine's timers fire for `ms` of the clock, a second at a
    // time, answering the requests they make.
    void run(qint64 ms)
    {
        for (qint64 t = 0; t < ms; t += 1000) {
            clock.advance(1000);
            // Each second of the clock gets at least 10 ms of real time for timers and requests,
            // so five minutes, 300 steps, take three seconds or more.
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 10)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // A longer wait at the end lets requests that the last steps began get their answers
        // before the test looks at the results.
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    static std::optional<QString> lastError(const Machine& m)
    {
        // Goes from the newest event back and skips those without an end date, which are still
        // under way. An empty result therefore means either that the last finished event succeeded
        // or that none has finished yet.
        for (auto it = m.events.crbegin(); it != m.events.crend(); ++it)
            if (it->endDate)
                return it->succeeded ? std::nullopt : it->error;
        return std::nullopt;
    }
    int lines(const QString& containing) const
    {
        int n = 0;
        for (const QString& line : log.lines())
            n += line.contains(containing) ? 1 : 0;
        return n;
    }
    void addClip(Machine& m, const QString& title)
    {
        auto* clip = m.ctx().insert<store::Clip>();
        clip->setId(QUuid::createUuid());
        clip->setTitle(title);
        ASSERT_TRUE(m.ctx().save().ok());
    }
};

TEST_F(ServerTroubleTest, ARefusedPasswordIsNamedAndAskedAgainRarelyUntilItChanges)
{
    // Set before the machine is made, so that its very first round already meets the refusal.
    server.password = "battery staple"; // changed on the server, not yet here
    auto a = machine();
    const QString refused = QStringLiteral("The server refused the password for kovi at 127.0.0.1.");
    ASSERT_TRUE(lastError(*a)) << "the first round failed";
    EXPECT_TRUE(lastError(*a)->startsWith(refused)) << lastError(*a)->toStdString();
    // Each refusal is said once in the log; calls that wait for the pause say nothing.
    EXPECT_EQ(lines(refused), server.total());
    // One word from each password, the kept one and the server's new one: neither may reach the
    // log.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1String("battery")) || line.contains(QLatin1String("horse"))) << line.toStdString();

    // The quick polls, the full reads and the saves of five minutes: at most 3 requests.
    const int before = server.total();
    addClip(*a, QStringLiteral("while refused"));
    run(5 * 60 * 1000);
    EXPECT_LE(server.total() - before, 3);
    EXPECT_GE(server.total() - before, 1) << "asked again after the pause";
    // The total covers every request since the start, so equality means that each of them was
    // refused and logged exactly once.
    EXPECT_EQ(lines(refused), server.total());
    EXPECT_TRUE(lastError(*a) && lastError(*a)->startsWith(refused));
    // A refusal must not be reported as something that does not exist on the server.
    EXPECT_EQ(lines(QStringLiteral("not found")), 0);

    // Sync Now asks at once.
    const int beforeNow = server.total();
    round(*a);
    // One request exactly: the round does not wait out the pause, and after the refusal it asks
    // nothing more.
    EXPECT_EQ(server.total() - beforeNow, 1);

    // The kept password changes: the next polls find it and sync goes on.
    keepPassword("battery staple");
    // The machine and its target are the same as before, so the new password has to be picked up
    // from the file within 30 seconds of the clock.
    run(30 * 1000);
    EXPECT_FALSE(lastError(*a)) << lastError(*a).value_or(QString()).toStdString();
    // A fresh machine has only what the server holds, so finding the clip there proves that it was
    // uploaded.
    auto b = machine();
    EXPECT_EQ(count(*b, QStringLiteral("Clip")), 1) << "the change made while refused went out";
}

TEST_F(ServerTroubleTest, AFullServerIsSaidUntilAWriteLandsAndNothingItRefusedCountsAsSent)
{
    // Both machines are made while the server still has room, so that their own first writes land
    // and only later ones are refused.
    auto a = machine();
    auto b = machine();
    ASSERT_FALSE(lastError(*a));
    // Taken after the setup, so that the difference further down counts the refused writes and
    // nothing else.
    const int putsBefore = server.requests.value("PUT");
    server.full = [](const QByteArray&) { return true; };
    for (int i = 0; i < 3; ++i)
        addClip(*a, QStringLiteral("clip %1").arg(i));
    // Two rounds, so that the refused changes are tried a second time; hence at least two refused
    // PUTs below.
    round(*a);
    round(*a);
    const int refusedPuts = server.requests.value("PUT") - putsBefore;
    ASSERT_GE(refusedPuts, 2);
    // One log line for each refused write, no more and no fewer, and each of them names status
    // 507.
    EXPECT_EQ(lines(QStringLiteral("A write to the sync target failed:")), refusedPuts) << log.lines().join('\n').toStdString();
    EXPECT_EQ(lines(QStringLiteral("(HTTP 507)")), refusedPuts);

    // Settings › Data says so, through the record of the events.
    auto defaults = Defaults::inMemory();
    CloudSyncEvents record(*defaults, clock);
    // Replays the machine's events in their order into a fresh record, so the stored error is what
    // they lead to and not something left from elsewhere.
    for (const SyncEvent& e : a->events)
        record.handle(e);
    EXPECT_TRUE(defaults->stringValue(SettingsKey::SyncLastError).startsWith(QLatin1String("The sync server is full")))
        << defaults->stringValue(SettingsKey::SyncLastError).toStdString();

    // Nothing the server refused is marked sent: b sees nothing, and once
    // there is room again all of it arrives.
    for (auto it = server.files.cbegin(); it != server.files.cend(); ++it)
        EXPECT_FALSE(it.key().endsWith(".changeset")) << it.key().constData();
    // Runs while the server is still full, to show that no part of the refused changes can be seen
    // by another machine.
    round(*b);
    EXPECT_EQ(count(*b, QStringLiteral("Clip")), 0);
    // An empty hook means there is room again. The next round of the first machine must send the
    // three clips without their being changed once more.
    server.full = {};
    round(*a);
    EXPECT_FALSE(lastError(*a)) << lastError(*a).value_or(QString()).toStdString();
    round(*b);
    EXPECT_EQ(count(*b, QStringLiteral("Clip")), 3);
    // The recovery is announced once, not for each write that lands afterwards.
    EXPECT_EQ(lines(QStringLiteral("The sync server takes writes again")), 1);
}

} // namespace
