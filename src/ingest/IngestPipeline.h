#pragma once
// The ingest pipeline: the one object every door (inbox, files, clipboard,
// drop, capture, web saves, links) imports through. The composition root
// makes it with the services it uses and destroys it before the store.
//
// Threads: the pipeline is made and destroyed on the GUI thread. Imports run
// on the pipeline's own pools; each persist step saves through a context of
// its own, opened on the thread that runs it, and the main context merges
// the save. What must happen on the GUI thread (the door's onSaved, the
// analysis hook, favicon prefetch, video upload) is posted to it; no worker
// ever waits for the GUI thread.
#include "media/DecodeAdmission.h"
#include "platform/Log.h"
#include "platform/Result.h"
#include "platform/objectstore/ObjectID.h"

#include <QByteArray>
#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi
namespace kovi::os {
class Context;
class PersistentStore;
} // namespace kovi::os
namespace kovi::store {
class Clip;
}

namespace kovi::ingest {

enum class ImportOutcome {
    saved,   // the clip exists and is saved; its files are in the storage root
    retry,   // nothing was kept; the same input may succeed later
    invalid, // the input can never import (refused image, unreadable video or document)
};

// Called on the GUI thread with the new clip's object ID after a save.
using OnSaved = std::function<void(const os::ObjectID&)>;
// Replaces every default follow-up of a save: gets the new clip (in the
// context that saved it) and the path of its stored image file, on the
// thread that saved it.
using DidPersist = std::function<void(store::Clip*, const QString& storedImagePath)>;

struct ImportContext {
    QUuid id = QUuid::createUuid(); // the id the new clip takes
    DidPersist didPersist;          // empty: the default follow-ups
    // The collection the new clip joins in the save that creates it; none
    // when absent, or when it is no longer in the store by then.
    std::optional<os::ObjectID> collection;
};

// What the link import reads of a link preview.
struct LinkPreviewData {
    QByteArray imageData;
    QString ext;
    QString title;
    std::optional<QString> description;
    bool drawnCard = false; // imageData is the card drawn for a page that gave no picture
};

// The services outside ingest that the pipeline calls.
struct IngestServices {
    // Favicon prefetch after a save with a source URL; result dropped. GUI thread.
    std::function<void(const QString& pageAddress)> prefetchFavicon;
    // Whether original sync is active. GUI thread.
    std::function<bool()> isSyncActive;
    // Upload of a video original: clip id, file path, file name. GUI thread.
    std::function<void(const QUuid& id, const QString& path, const QString& name)> uploadVideoOriginal;
    // A link's preview; the future may end on any thread.
    std::function<QFuture<LinkPreviewData>(const QUrl&)> fetchLinkPreview;
    // A video's poster frame as PNG bytes, blocking; called on the pipeline's workers.
    std::function<std::optional<QByteArray>(const QString& videoPath)> posterFrame;
    // The budget the card decodes are admitted against, shared with the
    // analysis's reads of the same files; the pipeline's own when null.
    media::DecodeAdmission* decodeAdmission = nullptr;
};

// "Analyse this new clip": called on the GUI thread once a new clip is saved,
// with the path of its stored image.
using AnalyzeHook = std::function<void(const os::ObjectID& clipID, const QString& imagePath)>;

struct InboxState;

class IngestPipeline {
public:
    IngestPipeline(os::PersistentStore& store, QString storageRoot, Clock& clock, Defaults& defaults,
                   IngestServices services, AnalyzeHook analyze);
    // Drains every import still running.
    ~IngestPipeline();
    IngestPipeline(const IngestPipeline&) = delete;
    IngestPipeline& operator=(const IngestPipeline&) = delete;

    os::PersistentStore& store() const { return m_store; }
    os::Context& mainContext() const;
    const QString& storageRoot() const { return m_storageRoot; }
    Clock& clock() const { return m_clock; }
    Defaults& defaults() const { return m_defaults; }
    const IngestServices& services() const { return m_services; }

    // The pool that finishes imports (copies, posters, previews, saves).
    QThreadPool& workers() { return m_workers; }
    // The pool that runs inbox items.
    QThreadPool& inboxWorkers() { return m_inboxWorkers; }

    // Waits until no import runs and no chained step is outstanding. GUI thread.
    void drain();
    // Quitting: imports not begun yet are dropped (each import saves its clip
    // in one transaction, so nothing saved is lost; inbox files stay for the
    // next start). Those under way still finish: drain() waits for them.
    void dropQueued();

    // --- For the doors -------------------------------------------------------

    // A context of its own for the calling thread; an error when its
    // connection could not be opened.
    Result<std::unique_ptr<os::Context>> openWorkContext() const;
    // Runs fn on the GUI thread later (dropped once the pipeline is gone).
    void postToGui(std::function<void()> fn) const;
    // The receiver of work posted to the GUI thread.
    QObject* guiReceiver() const { return m_gui.get(); }

    // Counts a step that runs outside the pools (a link preview fetch) until
    // the returned token is dropped; drain() waits for it.
    std::shared_ptr<void> holdOpen();

    // The path of a clip file in the storage root, or nothing for an unsafe name.
    std::optional<QString> storedFilePath(const QString& name) const;

    // The follow-ups of a new clip, posted to the GUI thread: favicon
    // prefetch, video upload, onSaved and the analysis hook.
    struct SavedClip {
        os::ObjectID objectID;
        QUuid id;
        std::optional<QString> sourceURL;
        std::optional<QString> videoFileName;
        QString storedImagePath;
    };
    void announceSaved(const SavedClip& saved, OnSaved onSaved) const;

    // Held around each save of the pipeline's workers: one writer at a time
    // never waits in SQLite's busy handler (which sleeps).
    QMutex& saveLock() { return m_saveLock; }

    // Admits the imports' picture decodes against one budget of pixels.
    media::DecodeAdmission& decodeAdmission() { return *m_decodeAdmission; }

    // The inbox's table of files being settled and imported.
    InboxState& inbox() { return *m_inbox; }

    // The error lines each file (or save) can bring again and again, written
    // once per interval of the pipeline's clock and then summed up.
    log::RepeatLimits& repeatedErrors() { return m_repeatedErrors; }

    // A private folder (0700, made on first use) for dropped image data on
    // its way to an import; removed with its contents when the pipeline
    // goes. Empty when it cannot be made. GUI thread.
    QString dropFolder();

private:
    void startVideoUploadIfNeeded(const SavedClip& saved) const;

    os::PersistentStore& m_store;
    QString m_storageRoot;
    Clock& m_clock;
    Defaults& m_defaults;
    IngestServices m_services;
    AnalyzeHook m_analyze;
    std::unique_ptr<QObject> m_gui;
    std::unique_ptr<InboxState> m_inbox;
    log::RepeatLimits m_repeatedErrors;
    std::unique_ptr<QTemporaryDir> m_dropFolder;
    QThreadPool m_workers;
    QThreadPool m_inboxWorkers;
    QMutex m_saveLock;
    std::unique_ptr<media::DecodeAdmission> m_ownAdmission;
    media::DecodeAdmission* m_decodeAdmission = nullptr;
    // The standard library's lock and condition, whose waits the thread
    // sanitizer sees whole (QWaitCondition releases the lock inside Qt).
    std::mutex m_heldMutex;
    std::condition_variable m_heldReleased;
    int m_held = 0;
};

} // namespace kovi::ingest
