#pragma once
// What the AI-client tool benchmarks share: a library in a temporary folder
// filled with generated clips, stand-ins for the services a benchmark does
// not measure, and the figures' arithmetic.
#include "platform/Defaults.h"
#include "servers/CaptureSink.h"
#include "servers/McpTools.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"

#include "support/GuiStallMeter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace kovi::bench {

using Json = nlohmann::json;


class NoSink final : public servers::CaptureSink {
public:
    Result<QString> validateImage(const QByteArray&) override { return Error{}; }
    Result<QString> writeImageFile(const QByteArray&, const QString&) override { return Error{}; }
    void storeFavicon(const QByteArray&, const QString&) override {}
    void saveLink(const QUrl&, const QUuid&, servers::SaveDone) override {}
    void saveImage(const servers::ImageCapture&, servers::SaveDone) override {}
    void saveVideo(const servers::VideoCapture&, servers::SaveDone) override {}
};

class NoSearch final : public servers::ClipSearch {
public:
    void searchClips(const QString&, int, const std::optional<os::ObjectID>&, bool,
                     std::function<void(Result<QList<Hit>>)> done) override
    {
        done(QList<Hit>{});
    }
};

struct Percentiles {
    double p50 = 0, p95 = 0, max = 0;
};

inline Percentiles percentiles(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))], ms.back()};
}

inline double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

inline const QStringList kWords{"sea", "shore", "poster", "dark", "moody", "interface", "grid", "type", "blue", "warm",
                         "forest", "city", "night", "neon", "paper", "collage", "motion", "logo", "print", "film"};

inline QString words(QRandomGenerator& random, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << kWords[int(random.bounded(kWords.size()))];
    return out.join(QLatin1Char(' '));
}

// Clips in batches of 2,000 saves; the first `members` join the collection.
inline void fillLibrary(os::Context& context, int clips, int members, store::ClipCollection* collection)
{
    QRandomGenerator random(7);
    const QString ocr = QString(10'000, QLatin1Char('o'));
    for (int i = 0; i < clips; ++i) {
        auto* clip = context.insert<store::Clip>();
        clip->setId(QUuid::createUuid());
        clip->setKind(store::ClipKind::Image);
        clip->setTitle(words(random, 3));
        clip->setSummary(words(random, 12));
        clip->setCreatedAt(QDateTime::fromSecsSinceEpoch(1600000000 + i * 60, Qt::UTC));
        if (i < members && collection) {
            clip->addToCollection(collection);
            if (i % 20 == 0)
                clip->setOcrText(ocr);
        }
        if (i % 2000 == 1999 && !context.save().ok())
            std::printf("save failed\n");
    }
    if (!context.save().ok())
        std::printf("save failed\n");
}

struct Library {
    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    SystemClock clock;
    std::unique_ptr<store::PersistenceController> controller;
    bool open()
    {
        auto created = store::PersistenceController::create({dir.path(), {}, {}}, *defaults, clock);
        if (!created.ok())
            return false;
        controller = std::move(created.value());
        return true;
    }
    os::Context& context() { return controller->mainContext(); }
};

// Runs a tool to its end; *stallMs gets the longest time the GUI thread was
// busy in one go meanwhile: the call itself, and the longest gap between the
// ticks of a 1 ms timer while its continuations ran. *callCpuMs gets the CPU
// time of the call itself (its continuations are events, which
// MeteredApplication measures).
inline Json waitFor(servers::McpTools& tools, const QString& name, const Json& arguments, double* stallMs = nullptr,
                    double* callCpuMs = nullptr)
{
    std::optional<Json> out;
    QElapsedTimer sinceTick;
    sinceTick.start();
    const qint64 cpuStart = bench::threadCpuNanoseconds();
    tools.dispatch(name, arguments, [&](Json r) { out = std::move(r); });
    if (callCpuMs)
        *callCpuMs = double(bench::threadCpuNanoseconds() - cpuStart) / 1e6;
    double longest = double(sinceTick.nsecsElapsed()) / 1e6;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    sinceTick.restart();
    tick.start();
    while (!out)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
    if (stallMs)
        *stallMs = longest;
    return *out;
}

inline double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }


} // namespace kovi::bench
