#pragma once
// The capture server's saves through the ingest pipeline and the favicon
// cache: the only place the server meets the pipeline.
#include "servers/CaptureSink.h"
#include "web/FaviconCache.h"

#include <QObject>

namespace kovi::os {
class Context;
}
namespace kovi::ingest {
class IngestPipeline;
}

namespace kovi::app {

class IngestCaptureSink final : public servers::CaptureSink {
public:
    // storageRoot: the library folder; context: the main context (GUI thread),
    // where saved clips are looked up; pipeline: the ingest pipeline that saves.
    IngestCaptureSink(QString storageRoot, os::Context& context, ingest::IngestPipeline& pipeline,
                      const web::FetchEnvironment& fetch, Clock& clock);

    Result<QString> validateImage(const QByteArray& bytes) override;
    Result<QString> writeImageFile(const QByteArray& bytes, const QString& extension) override;
    void storeFavicon(const QByteArray& bytes, const QString& pageAddress) override;
    void saveLink(const QUrl& url, const QUuid& clipID, servers::SaveDone done) override;
    void saveImage(const servers::ImageCapture& capture, servers::SaveDone done) override;
    void saveVideo(const servers::VideoCapture& capture, servers::SaveDone done) override;

    // "jpeg", "png" … for a validated type; "png" for a type without one.
    static QString extensionForType(const QString& typeIdentifier);

private:
    // Runs start(onSaved) and answers done on the GUI thread once its future
    // ends: the saved clip's id, or failure when no new clip was made.
    template <typename Start>
    void answerWhenSaved(Start start, const QString& failure, servers::SaveDone done);

    QString m_root;
    os::Context& m_context;
    ingest::IngestPipeline& m_pipeline;
    web::FaviconCache m_favicons;
    QObject m_guiContext; // replies of the pipeline's futures land here
};

} // namespace kovi::app
