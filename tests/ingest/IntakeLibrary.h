#pragma once
// A library in a private temporary folder for the intake doors' tests, with
// the pipeline's follow-ups replaced by no-ops (no analysis, no network), and
// image fixtures made in memory.
#include "DrainIngestWork.h"
#include "ingest/IngestPipeline.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "support/TempRoot.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>

namespace kovi::test {

// Runs the event loop until done() holds or five seconds have passed.
template <typename F>
bool waitFor(F done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

inline QByteArray pngBytes(int width = 4, int height = 3)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A tiny PNG whose header claims width × height: decoding it would allocate
// the full image, validation must refuse it from the header alone.
inline QByteArray pngBombBytes(quint32 width = 60'000, quint32 height = 60'000)
{
    QByteArray bytes = pngBytes(1, 1);
    // IHDR data starts after the 8-byte signature, 4-byte length and "IHDR".
    qToBigEndian(width, bytes.data() + 16);
    qToBigEndian(height, bytes.data() + 20);
    quint32 crc = 0xffffffffu;
    for (int i = 12; i < 29; ++i) { // "IHDR" and its 13 data bytes
        crc ^= quint8(bytes[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    qToBigEndian(~crc, bytes.data() + 29);
    return bytes;
}

class IntakeLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = Defaults::inMemory();
        auto created = store::PersistenceController::create({root.file(QStringLiteral("library")), {}, {}}, *defaults, clock);
        ASSERT_TRUE(created.ok()) << created.error().description().toStdString();
        controller = std::move(created.value());
    }

    void TearDown() override
    {
        pipeline.reset();
        controller.reset();
    }

    // The pipeline over this library: no analysis, no network.
    ingest::IngestPipeline& pipe()
    {
        ingest::IngestServices s;
        s.prefetchFavicon = [](const QString&) {};
        s.isSyncActive = [] { return false; };
        s.fetchLinkPreview = [this](const QUrl& link) {
            fetchedLinks << link;
            return QtFuture::makeReadyFuture(
                ingest::LinkPreviewData{pngBytes(), QStringLiteral("png"), link.host(), std::nullopt});
        };
        return pipeline.over(controller->container(), library(), clock, *defaults, s, {});
    }

    os::Context& ctx() { return controller->mainContext(); }
    QString library() const { return root.file(QStringLiteral("library")); }
    QString inbox() const { return QDir(library()).filePath(QStringLiteral("inbox")); }

    QList<store::Clip*> clips()
    {
        auto found = ctx().fetch<store::Clip>();
        return found.ok() ? found.value() : QList<store::Clip*>{};
    }

    TempRoot root;
    TempRoot files; // the user's files, outside the library
    std::unique_ptr<Defaults> defaults;
    SystemClock clock;
    std::unique_ptr<store::PersistenceController> controller;
    TestPipeline pipeline;
    QList<QUrl> fetchedLinks;
};

} // namespace kovi::test
