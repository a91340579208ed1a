#pragma once
// A library in a temporary folder with the pipeline's follow-up services
// replaced by recorders, plus small image, GIF and document makers.
#include "DrainIngestWork.h"
#include "ingest/IngestPipeline.h"
#include "store/ClipOperations.h"
#include "store/StoreFixture.h"

#include <QBuffer>
#include <QColor>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFuture>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QtEndian>
#include <functional>

namespace kovi::test {

// PNG or JPEG bytes of a small picture.
inline QByteArray imageBytes(const char* format = "PNG", int width = 8, int height = 6, QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header claims the size; its pixel data is a stub, which a
// header read never looks at.
inline QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    auto chunk = [](const char* type, const QByteArray& body) {
        QByteArray out(4, 0);
        qToBigEndian<quint32>(quint32(body.size()), out.data());
        QByteArray typed = QByteArray(type) + body;
        QByteArray crc(4, 0);
        qToBigEndian<quint32>(crc32(typed), crc.data());
        return out + typed + crc;
    };
    QByteArray ihdr(13, 0);
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 0; // greyscale
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8))
        + chunk("IEND", {});
}

// A GIF of `frames` frames of the given size whose pixel data is a stub
// (a header read never decodes it).
inline QByteArray gifBytes(quint16 width, quint16 height, int frames)
{
    QByteArray out("GIF89a");
    auto le16 = [&](quint16 v) {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    };
    le16(width);
    le16(height);
    out.append(char(0x80)); // global colour table of two entries
    out.append(char(0));
    out.append(char(0));
    out.append(QByteArray("\x00\x00\x00\xff\xff\xff", 6));
    for (int i = 0; i < frames; ++i) {
        out.append(QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8)); // 0.1 s per frame
        out.append(char(0x2C));
        le16(0);
        le16(0);
        le16(width);
        le16(height);
        out.append(char(0));
        out.append(char(2));                              // LZW minimum code size
        out.append(QByteArray("\x02\x44\x01\x00", 4));    // clear, index 0, end
    }
    out.append(char(0x3B));
    return out;
}

// A one-page PDF of the page size.
inline QByteArray pdfBytes(QPageSize::PageSizeId size, QPageLayout::Orientation orientation = QPageLayout::Portrait)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(size));
    writer.setPageOrientation(orientation);
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("Kovi"));
    painter.end();
    return bytes;
}

inline QByteArray svgBytes(int width, int height)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                          "<rect width=\"%1\" height=\"%2\" fill=\"#3366cc\"/></svg>")
        .arg(width)
        .arg(height)
        .toUtf8();
}

// Runs the event loop until the future has finished (the pipeline's store
// work needs the context's thread to be free).
template <typename T>
bool waitFor(const QFuture<T>& future, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    return future.isFinished();
}

template <typename T>
T resultOf(const QFuture<T>& future)
{
    EXPECT_TRUE(waitFor(future));
    return future.result();
}

class IngestTest : public StoreTest {
protected:
    void SetUp() override { StoreTest::SetUp(); }

    void TearDown() override
    {
        pipeline.reset();
        StoreTest::TearDown();
    }

    // The follow-up services, recording what they are asked.
    ingest::IngestServices recordingServices()
    {
        ingest::IngestServices s;
        s.prefetchFavicon = [this](const QString& page) { favicons.append(page); };
        s.isSyncActive = [this] { return syncActive; };
        s.uploadVideoOriginal = [this](const QUuid& id, const QString&, const QString& name) {
            uploads.append({id, name});
        };
        s.fetchLinkPreview = [this](const QUrl& link) {
            fetchedLinks.append(link);
            return QtFuture::makeReadyFuture(linkPreview);
        };
        s.posterFrame = [this](const QString&) -> std::optional<QByteArray> {
            if (!posterAvailable)
                return std::nullopt;
            return imageBytes("PNG", 16, 9);
        };
        return s;
    }

    // The pipeline over this test's library.
    ingest::IngestPipeline& pipe()
    {
        return pipeline.over(controller->container(), root.path(), clock, *defaults, recordingServices(),
                             [this](const os::ObjectID& id, const QString& path) { analyzed.append({id, path}); });
    }

    // Files directly in the storage root other than the store's own.
    QStringList libraryFiles() const
    {
        QStringList out;
        for (const QString& name : QDir(root.path()).entryList(QDir::Files | QDir::Hidden))
            if (!name.startsWith(QLatin1String("ClipModel.sqlite")))
                out.append(name);
        return out;
    }

    QList<store::Clip*> allClips()
    {
        auto r = ctx().fetch<store::Clip>({}, {os::SortDescriptor{QStringLiteral("createdAt"), true}});
        return r.ok() ? r.value() : QList<store::Clip*>{};
    }

    // A source file outside the storage root.
    QString source(const QString& name, const QByteArray& bytes) { return sources.write(name, bytes); }

    TempRoot sources;
    bool syncActive = false;
    bool posterAvailable = true;
    TestPipeline pipeline;
    ingest::LinkPreviewData linkPreview{imageBytes("PNG"), QStringLiteral("png"),
                                                      QStringLiteral("Example page"), std::nullopt};
    QStringList favicons;
    QList<QPair<QUuid, QString>> uploads;
    QList<QPair<os::ObjectID, QString>> analyzed;
    QList<QUrl> fetchedLinks;
};

} // namespace kovi::test
