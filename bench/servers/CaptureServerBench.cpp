// The capture server under load, on a library in a temporary folder:
//  1. wrk against GET /ping for 10 s with 16 connections, against nginx
//     serving the same reply with "Connection: close" on another loopback port;
//  2. 200 sequential and 16 parallel captures of a 2 MB JPEG (reply p50/p95,
//     peak RSS);
//  3. one ~36 MB image and one ~130 MB video capture (peak RSS against body);
//  4. a declared 30 MiB body on a small route (time to the refusal), and 17
//     silent connections (the 17th closed at once, the others at the deadline).
#include "app/IngestCaptureSink.h"
#include "ingest/IngestPipeline.h"
#include "media/VideoFrames.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "servers/CaptureServer.h"
#include "servers/PairingPrompt.h"
#include "store/Persistence.h"
#include "support/GuiStallMeter.h"
#include "web/BoundedDownload.h"
#include "web/HostResolver.h"
#include "web/PinnedHostProxy.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace kovi;

namespace {

// Runs a real capture server in this process, with the ingest pipeline behind it, and plays its
// clients over loopback to time replies and weigh memory. main builds the library, pipeline, sinks
// and server, waits until the server listens, then hands its port and token to the benchmarks
// named on the command line. Blocking clients run on worker threads or as a child process while
// the main thread goes on processing events, which the server and the clip announcements need. The
// shared `saved` counter tells when the work behind the replies has ended. Memory figures cover
// the whole process, the client's request included, so the peak is reset before each measured run.
class NoPrompt final : public servers::PairingPrompt {
public:
    // Answers before returning, so a pairing question never leaves the server waiting in a run
    // without a user.
    void ask(const servers::PairingQuestion&, std::function<void(Answer)> done) override { done(Answer::deny); }
    void dismiss() override {}
};

// The product's sink, with the clip saves held back while a large capture is
// measured: the figures are then the server's own (reading, checking,
// writing the file), not the pipeline's work after the reply.
class HeldSink final : public servers::CaptureSink {
public:
    // Keeps only a reference: the real sink has to outlive this one and any save still held.
    explicit HeldSink(servers::CaptureSink& real) : m_real(real) {}
    // Validation and file writing pass straight through even while holding, because they belong to
    // the measured work.
    Result<QString> validateImage(const QByteArray& b) override { return m_real.validateImage(b); }
    Result<QString> writeImageFile(const QByteArray& b, const QString& e) override { return m_real.writeImageFile(b, e); }
    void storeFavicon(const QByteArray& b, const QString& p) override { m_real.storeFavicon(b, p); }
    // The lambda captures by copy, so the URL, id and callback behind these references outlive the
    // call when the save is held. saveImage and saveVideo copy their captures for the same reason.
    void saveLink(const QUrl& u, const QUuid& id, servers::SaveDone d) override { run([=, this] { m_real.saveLink(u, id, d); }); }
    void saveImage(const servers::ImageCapture& c, servers::SaveDone d) override { run([=, this] { m_real.saveImage(c, d); }); }
    void saveVideo(const servers::VideoCapture& c, servers::SaveDone d) override { run([=, this] { m_real.saveVideo(c, d); }); }
    void hold(bool on)
    {
        // The flag changes before the held saves run, so a save that arrives while they run goes
        // straight through. The exchange empties m_held first, so the loop walks a list that
        // nothing else can change. Held saves run in the order they arrived.
        m_holding = on;
        if (!on)
            for (auto& fn : std::exchange(m_held, {}))
                fn();
    }

private:
    void run(std::function<void()> fn)
    {
        if (m_holding)
            m_held.push_back(std::move(fn));
        else
            fn();
    }
    servers::CaptureSink& m_real;
    bool m_holding = false;
    std::vector<std::function<void()>> m_held;
};

// A memory figure of /proc/self/status ("VmHWM:", "VmRSS:") in MiB.
double statusMiB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmHWM:  204800 kB" loses its field name and padding, and the first word,
    // 204800, divided by 1024 gives 200 MiB. A missing field or an unreadable file gives 0.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}
// Peak resident memory since the last reset.
double peakRssMiB() { return statusMiB("VmHWM:"); }
double rssMiB() { return statusMiB("VmRSS:"); }
// Writing 5 to clear_refs makes Linux set VmHWM back to the current resident size. If the file
// can't be opened, the peak still includes everything since the process started.
void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Runs fn on a plain thread while the GUI thread keeps serving events.
template <typename Fn>
void runWhileServing(Fn fn)
{
    // Atomic because the worker sets it and the GUI thread polls it. It is set after fn returns,
    // so results that fn wrote through references can be read once the worker is joined.
    std::atomic<bool> done = false;
    std::thread worker([&] {
        fn();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
}

// One blocking exchange from a worker thread; the reply's status line.
QByteArray exchange(quint16 port, const QByteArray& bytes, qint64* micros = nullptr)
{
    QElapsedTimer t;
    t.start();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(10000))
        return {};
    // Written in pieces so that the socket does not hold a second copy of a
    // large body (the peak RSS is the server's, plus the request itself).
    for (qsizetype at = 0; at < bytes.size(); at += 1 << 20) {
        socket.write(bytes.constData() + at, std::min<qsizetype>(1 << 20, bytes.size() - at));
        // Drains each 1 MiB piece before the next is queued. The state check ends the wait when
        // the server closes early, as it may when it refuses a request.
        while (socket.bytesToWrite() > 0 && socket.state() == QAbstractSocket::ConnectedState)
            socket.waitForBytesWritten(120000);
    }
    QByteArray reply;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(120000))
        reply += socket.readAll();
    // Picks up bytes that arrived together with the close, after which the loop above no longer
    // runs.
    reply += socket.readAll();
    if (micros)
        *micros = t.nsecsElapsed() / 1000;
    return reply.left(reply.indexOf("\r\n"));
}

QByteArray captureRequest(quint16 port, const QByteArray& token, const QByteArray& json)
{
    return "POST /capture HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nX-Vexel-Token: " + token +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

// Random pixels hardly compress, so the dimensions set the file size. For the PNG, 2880 x 2880
// pixels of 3 bytes are 24,883,200 bytes, about 23.7 MiB.
QByteArray noiseImage(int width, int height, const char* format, int quality)
{
    QImage image(width, height, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random->generate();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Takes microseconds and returns milliseconds. It sorts its own copy and rounds the rank down
// without interpolating: for 200 values and p = 0.95, 0.95 x 199 = 189.05 picks index 189. An
// empty list gives 0.
double percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(p * double(values.size() - 1))] / 1000.0;
}

// Port 0 lets the system choose. The probe closes on return, so that nginx can bind the port;
// nothing reserves it in between.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

double wrkRequestsPerSecond(quint16 port)
{
    QProcess wrk;
    wrk.start(QStringLiteral("wrk"), {QStringLiteral("-t2"), QStringLiteral("-c16"), QStringLiteral("-d10s"),
                                      QStringLiteral("http://127.0.0.1:%1/ping").arg(port)});
    // Short waits alternate with event processing, because the server under test lives in this
    // process and wrk runs beside it.
    while (!wrk.waitForFinished(50))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const QByteArray out = wrk.readAllStandardOutput();
    for (const QByteArray& line : out.split('\n')) {
        // The prefix "Requests/sec:" is 13 characters long, hence mid(13). Without such a line,
        // the output goes to stderr and the result is 0.
        if (line.trimmed().startsWith("Requests/sec:"))
            return line.trimmed().mid(13).trimmed().toDouble();
    }
    std::fprintf(stderr, "wrk said: %s\n", out.constData());
    return 0;
}

void benchPing(quint16 port, const QString& folder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")}).isEmpty()) {
        std::printf("ping: skipped (needs the Debian packages wrk and nginx)\n");
        return;
    }
    // Kovi is measured before nginx starts, so the two never compete for the processor.
    const double kovi = wrkRequestsPerSecond(port);
    // nginx with a private configuration on another loopback port.
    const quint16 nginxPort = freePort();
    QDir(folder).mkpath(QStringLiteral("nginx"));
    const QString conf = folder + QStringLiteral("/nginx/nginx.conf");
    QFile file(conf);
    file.open(QIODevice::WriteOnly);
    // "daemon off" keeps nginx as the direct child, so that terminate() reaches it. The pid file,
    // error log and temporary paths point into the benchmark's folder, so no system directory has
    // to be writable. "keepalive_timeout 0" makes nginx close after each reply.
    file.write(QStringLiteral("daemon off; worker_processes 1; pid %1/nginx/nginx.pid; error_log %1/nginx/error.log;\n"
                              "events { worker_connections 1024; }\n"
                              "http { access_log off; client_body_temp_path %1/nginx; proxy_temp_path %1/nginx;\n"
                              "fastcgi_temp_path %1/nginx; uwsgi_temp_path %1/nginx; scgi_temp_path %1/nginx;\n"
                              "keepalive_timeout 0;\n"
                              "server { listen 127.0.0.1:%2; location = /ping { default_type application/json;\n"
                              "return 200 '{\"app\":\"brimvale\",\"ok\":true}'; } } }\n")
                   .arg(folder)
                   .arg(nginxPort)
                   .toUtf8());
    file.close();
    QProcess nginx;
    nginx.start(QStringLiteral("/usr/sbin/nginx"), {QStringLiteral("-c"), conf, QStringLiteral("-p"), folder + "/nginx"});
    nginx.waitForStarted();
    // A started process may not have bound its port yet, and wrk would then find nothing
    // listening.
    QThread::msleep(300);
    const double reference = wrkRequestsPerSecond(nginxPort);
    nginx.terminate();
    nginx.waitForFinished(5000);
    std::printf("ping (wrk -t2 -c16 -d10s): Kovi %.0f req/s, nginx (Connection: close) %.0f req/s, ratio %.2f (goal >= 0.5)\n",
                kovi, reference, reference > 0 ? kovi / reference : 0.0);
}

using BenchApplication = bench::MeteredApplication<QApplication>;

// Serves events until `count` has reached `target` (clips the pipeline has
// announced) or a minute has passed.
void serveUntil(const std::atomic<int>& count, int target)
{
    // Running out of time is not reported here; callers compare the counter themselves.
    QElapsedTimer t;
    t.start();
    while (count.load() < target && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void benchCaptures(quint16 port, const QByteArray& token, BenchApplication& app, const std::atomic<int>& saved)
{
    const QByteArray jpeg = noiseImage(1400, 1200, "JPEG", 95);
    const QByteArray json = R"({"type":"image","imageData":"data:image/jpeg;base64,)" + jpeg.toBase64() + R"("})";
    const QByteArray request = captureRequest(port, token, json);
    std::printf("capture body: JPEG %.2f MB, request %.2f MB\n", jpeg.size() / 1e6, request.size() / 1e6);

    // The request is already built, so encoding the JPEG doesn't count towards this peak.
    resetPeakRss();
    std::vector<qint64> sequential(200);
    runWhileServing([&] {
        for (qint64& micros : sequential)
            exchange(port, request, &micros);
    });
    std::printf("200 sequential captures: p50 %.1f ms, p95 %.1f ms, peak RSS %.0f MiB\n", percentile(sequential, 0.5),
                percentile(sequential, 0.95), peakRssMiB());

    // Waits for the saves of the sequential run, so they neither load the parallel run nor count
    // as its clips. The target is a total since startup, which fits because main runs only the
    // ping benchmark before this one.
    serveUntil(saved, 200);
    resetPeakRss();
    app.resetMeters();
    const int savedBefore = saved.load();
    // One slot per capture. Each thread writes only the slot of the index it drew, so the vector
    // needs no lock. A retry overwrites its slot, so the percentiles show the last attempt without
    // the refused ones.
    std::vector<qint64> parallel(200);
    std::atomic<int> refused = 0;
    runWhileServing([&] {
        std::vector<std::thread> clients;
        std::atomic<int> next = 0;
        for (int c = 0; c < 16; ++c) {
            clients.emplace_back([&] {
                // The atomic counter hands out every index once, so a fast client takes more
                // captures than a slow one. A client stops at the first index of 200 or above.
                for (int i = next++; i < 200; i = next++) {
                    // A connection refused while the server still counts this
                    // client's previous one is tried again.
                    while (exchange(port, request, &parallel[size_t(i)]).isEmpty())
                        refused++;
                }
            });
        }
        // The threads use `next` by reference, so they must end before this scope does.
        for (auto& t : clients)
            t.join();
    });
    // The clips are saved after the replies: the GUI thread is measured
    // until the pipeline has announced all of them.
    serveUntil(saved, savedBefore + 200);
    std::printf("200 captures over 16 connections: p50 %.1f ms, p95 %.1f ms, peak RSS %.0f MiB (%d connections refused "
                "at the cap and retried)\n",
                percentile(parallel, 0.5), percentile(parallel, 0.95), peakRssMiB(), refused.load());
    std::printf("  %d clips saved; GUI thread: longest heartbeat gap %.1f ms, own stall %.1f ms, longest event %.1f ms "
                "of CPU (goal <= 16 ms)\n",
                saved.load() - savedBefore, app.longestHeartbeatGapMs(), app.longestOwnStallMs(),
                app.longestEventCpuMs());
    if (saved.load() - savedBefore < 200)
        std::fprintf(stderr, "captures: only %d of 200 clips were saved\n", saved.load() - savedBefore);
}

void benchLargeCaptures(quint16 port, const QByteArray& token, HeldSink& sink)
{
    // Replies are measured with the clip saves queued; hold(false) at the end releases them.
    sink.hold(true);
    // Random pixels keep the PNG near its raw size: just under the 25 MiB
    // image limit, about 34 MB as Base64.
    const QByteArray png = noiseImage(2880, 2880, "PNG", 0);
    QByteArray json = R"({"type":"image","imageData":")" + png.toBase64() + R"("})";
    QByteArray request = captureRequest(port, token, json);
    // The request holds its own copy of the body. Dropping this one before the baseline is read
    // keeps it out of both figures.
    json.clear();
    const double before = rssMiB();
    resetPeakRss();
    QByteArray status;
    qint64 micros = 0;
    runWhileServing([&] { status = exchange(port, request, &micros); });
    std::printf("image capture of %.1f MB: %s in %.0f ms, peak RSS %.0f MiB (RSS %.0f MiB before; goal: growth <= body x3 = %.0f MiB)\n",
                request.size() / 1e6, status.constData(), micros / 1000.0, peakRssMiB(), before,
                3 * request.size() / 1048576.0);
    // Frees the image request before the video is built, so the two large bodies don't add up.
    request.clear();

    // A 32-byte MP4 "ftyp" box: the size field 0x20, the type, the major brand, a minor version
    // and four compatible brands. The length is passed because the bytes contain zeros, which
    // would end a plain string. The literal is split after \x20 because the "f" of "ftyp" would
    // otherwise be read as another hex digit.
    QByteArray video("\x00\x00\x00\x20" "ftypisom\x00\x00\x02\x00" "isomiso2avc1mp41", 32);
    // 96,468,992 zero bytes and the 32-byte header make 96,469,024 bytes, or 128,625,368 Base64
    // characters.
    video += QByteArray(92 * 1024 * 1024, '\0'); // Base64 just under the 130,023,424-character limit
    json = R"({"type":"video","videoData":")" + video.toBase64() + R"("})";
    video.clear();
    request = captureRequest(port, token, json);
    json.clear();
    const double beforeVideo = rssMiB();
    resetPeakRss();
    runWhileServing([&] { status = exchange(port, request, &micros); });
    std::printf("video capture of %.1f MB: %s in %.0f ms, peak RSS %.0f MiB (RSS %.0f MiB before; goal: growth <= body x3 = %.0f MiB)\n",
                request.size() / 1e6, status.constData(), micros / 1000.0, peakRssMiB(), beforeVideo,
                3 * request.size() / 1048576.0);
    // Runs the held saves now, on this thread, after both measurements are printed.
    sink.hold(false);
}

void benchRefusals(quint16 port)
{
    qint64 micros = 0;
    QByteArray status;
    runWhileServing([&] {
        // 31457280 is 30 x 1024 x 1024. Only the headers are sent, so a server that waited for the
        // body would show up as a long time here.
        status = exchange(port, "POST /pair HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                                    "\r\nContent-Type: application/json\r\nContent-Length: 31457280\r\n\r\n",
                          &micros);
    });
    std::printf("declared 30 MiB body on /pair: %s after %.2f ms, no body sent\n", status.constData(), micros / 1000.0);

    // These sockets live on the GUI thread, unlike those in exchange, so their state follows the
    // server's close only while events are processed.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 16; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QStringLiteral("127.0.0.1"), port);
        silent.back()->waitForConnected(5000);
    }
    QElapsedTimer t;
    t.start();
    QTcpSocket extra;
    extra.connectToHost(QStringLiteral("127.0.0.1"), port);
    // Leaves as soon as the socket is closed, or after 5 s; a figure near 5000 ms therefore means
    // that the server kept the connection.
    while (extra.state() != QAbstractSocket::UnconnectedState && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::printf("17th silent connection closed after %.2f ms\n", t.nsecsElapsed() / 1e6);
    // Starts after the test of the 17th connection, so the printed time is slightly shorter than
    // the age of the 16 sockets.
    QElapsedTimer deadline;
    deadline.start();
    auto open = [&] {
        return std::count_if(silent.begin(), silent.end(),
                             [](auto& s) { return s->state() != QAbstractSocket::UnconnectedState; });
    };
    // Gives up after 40 s; sockets still open then appear in the printed count.
    while (open() > 0 && deadline.elapsed() < 40000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::printf("16 silent connections closed by the deadline after %.1f s (%ld still open)\n",
                deadline.elapsed() / 1000.0, long(open()));
}

} // namespace

int main(int argc, char** argv)
{
    // Qt reads this when the application object is built, so it has to be set before. No display
    // is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Line buffering shows each result as it is printed, even when the output goes to a file or
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    BenchApplication app(argc, argv);
    QTemporaryDir folder;
    auto defaults = Defaults::inMemory();
    SystemClock clock;
    auto created = store::PersistenceController::create({folder.path(), {}, {}}, *defaults, clock);
    if (!created.ok()) {
        std::fprintf(stderr, "no library: %s\n", qPrintable(created.error().description()));
        return 1;
    }
    auto controller = std::move(created.value());
    // The product's pipeline with video posters; no sync, link previews or analysis.
    ingest::IngestServices services;
    services.prefetchFavicon = [](const QString&) {};
    services.isSyncActive = [] { return false; };
    services.uploadVideoOriginal = [](const QUuid&, const QString&, const QString&) {};
    // An already finished future, so no save waits for the network.
    services.fetchLinkPreview = [](const QUrl&) { return QtFuture::makeReadyFuture(ingest::LinkPreviewData{}); };
    services.posterFrame = [](const QString& path) { return media::VideoFrames::posterFrameData(path); };
    // Declared before the pipeline, whose callback refers to it, so it is destroyed later.
    std::atomic<int> saved = 0; // clips announced on the GUI thread
    ingest::IngestPipeline pipeline(controller->container(), folder.path(), clock, *defaults, std::move(services),
                                    [&saved](const os::ObjectID&, const QString&) { saved++; });
    web::PinnedHostProxy proxy(web::HostResolver::system());
    const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);
    app::IngestCaptureSink product(folder.path(), controller->mainContext(), pipeline, fetch, clock);
    HeldSink held(product);
    NoPrompt prompt;
    servers::ServerConfig config;
    // The system picks the port, so it can be read only once the server is listening.
    config.port = 0;
    servers::CaptureServer server(servers::CaptureServerParts{*defaults, clock, controller->mainContext(), held, prompt,
                                                              {}, {}, config});
    server.start();
    while (server.state() != servers::CaptureServer::State::listening)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const quint16 port = quint16(server.port());
    const QByteArray token = server.pairing().tokenForClient(QStringLiteral("Chrome")).toUtf8();

    const QStringList args = app.arguments();
    // Without arguments everything runs. Otherwise the names select, and several can be combined:
    // "captures limits" runs those two. The order stays the one below, whatever the order of the
    // arguments.
    const bool all = args.size() < 2;
    if (all || args.contains(QStringLiteral("ping")))
        benchPing(port, folder.path());
    if (all || args.contains(QStringLiteral("captures")))
        benchCaptures(port, token, app, saved);
    if (all || args.contains(QStringLiteral("large")))
        benchLargeCaptures(port, token, held);
    if (all || args.contains(QStringLiteral("limits")))
        benchRefusals(port);
    // Comes before the locals and the temporary folder go away, because saves can still be under
    // way, such as those the large captures released last.
    pipeline.drain();
    return 0;
}
