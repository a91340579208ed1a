#pragma once
// What the capture endpoint needs of the ingest pipeline and the favicon
// cache. The application implements it over its pipeline; tests use a fake.
#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

namespace kovi::servers {

struct ImageCapture {
    QString filePath;   // the file writeImageFile made in the library folder
    QString fileName;   // its name
    std::optional<QUuid> clipID;
    std::optional<QString> title, note, sourceURL, collection, parentCollection;
};

struct VideoCapture {
    QByteArray bytes;
    QString extension;  // from the probed container, never from the request
    std::optional<QUuid> clipID;
    std::optional<QString> note, sourceURL, collection, parentCollection;
};

// The id of the clip a save made or linked, or why it failed.
using SaveDone = std::function<void(Result<QUuid>)>;

class CaptureSink {
public:
    virtual ~CaptureSink() = default;

    // Any thread. Validates image bytes with the network limits; the file
    // extension of the validated type.
    virtual Result<QString> validateImage(const QByteArray& bytes) = 0;
    // Any thread. Writes the bytes into the library folder as a new file
    // "<UPPER-CASE UUID>-web.<extension>", created exclusively; its path.
    virtual Result<QString> writeImageFile(const QByteArray& bytes, const QString& extension) = 0;
    // Any thread. Keeps a page's favicon; failures are dropped.
    virtual void storeFavicon(const QByteArray& bytes, const QString& pageAddress) = 0;

    // GUI thread. Each creates the clip (or files an existing one with the
    // same source address) and calls done once, on the GUI thread, when the
    // save has ended; done may be empty.
    virtual void saveLink(const QUrl& url, const QUuid& clipID, SaveDone done) = 0;
    virtual void saveImage(const ImageCapture& capture, SaveDone done) = 0;
    virtual void saveVideo(const VideoCapture& capture, SaveDone done) = 0;
};

} // namespace kovi::servers
