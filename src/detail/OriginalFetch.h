#pragma once
// Fetches the originals of the shown clip that are not on this computer
// (synced from another machine, or removed to save space) while sync is on:
// a video's file, else its image and document files, image first. The
// files come through the app's one LocalOriginals queue; their results come
// back on the GUI thread, where the clip is looked up again by its URI (a
// clip deleted or no longer shown meanwhile means nothing happens). What
// the media pane shows follows videoStatus, videoError and originalError;
// arrived() asks it to reload the media.
#include "sync/OriginalSync.h"

#include <QList>
#include <QObject>
#include <QUuid>
#include <functional>
#include <utility>

namespace kovi::os { class Context; }
namespace kovi::store { class Clip; }
namespace kovi::sync { class LocalOriginals; }
namespace kovi::media { class ImageStore; }

namespace kovi::detail {

class OriginalFetch : public QObject {
    Q_OBJECT
public:
    enum class VideoStatus {
        none,        // no card: not a video, or its file is here
        syncOff,     // the file is on another machine and sync is off
        downloading, // "Downloading video…"
        failed,      // "Video couldn't download", the error and "Try Again"
        unavailable, // nothing names a file to fetch: it cannot come
    };

    struct Services {
        std::function<store::Clip*(const QString& uri)> lookup; // null when gone
        std::function<os::Context*()> context;                   // the GUI thread's
        sync::LocalOriginals* originals = nullptr;               // null: sync is off
        media::ImageStore* images = nullptr;                     // cards evicted and decoded again; may be null
    };

    explicit OriginalFetch(Services services, QObject* parent = nullptr);
    ~OriginalFetch() override;

    // Shows another clip: forgets the last one's state and fetches what this
    // one lacks. "" shows nothing.
    void show(const QString& uri);
    // "Try Again": the same clip's missing originals once more.
    void retry();
    // An original of that clip arrived later (its record reached the sync
    // target after this fetch gave up): when the clip is shown, its state is
    // worked out again and the media reloads.
    void originalArrived(const QUuid& clipID);

    VideoStatus videoStatus() const { return m_videoStatus; }
    QString videoError() const { return m_videoError; }
    QString originalError() const { return m_originalError; }
    // Bumped each time an original arrived, so image sources can change.
    int version() const { return m_version; }

signals:
    void stateChanged();
    void arrived();

private:
    struct Outcome {
        bool arrived = false;
        QString error;
    };
    void start();
    void startVideo(const store::Clip& clip);
    void startOriginals(const store::Clip& clip);
    using Files = QList<std::pair<sync::OriginalSync::Role, QString>>;
    // Fetches files in order, one after the other, then reports the outcome.
    void fetch(int generation, const QUuid& clipID, Files files, bool video, Outcome outcome);
    void finished(int generation, bool video, const Outcome& outcome);
    void announceArrival(const store::Clip& clip);

    Services m_services;
    QString m_uri;
    int m_generation = 0;
    VideoStatus m_videoStatus = VideoStatus::none;
    QString m_videoError;
    QString m_originalError;
    int m_version = 0;
};

} // namespace kovi::detail
