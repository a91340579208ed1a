#pragma once
// The window's live lists read from the store's main context; refetched
// (once per turn of the event loop) after every change the context announces.
// The first read happens at once; later reads of the clips run on a worker
// with a connection of its own and land on the GUI thread when done (only
// unsaved changes of the context are read there, from its objects).
#include "LibraryData.h"

#include "platform/objectstore/Context.h"
#include "platform/objectstore/RowReader.h"

#include <QThreadPool>
#include <memory>

namespace kovi::window {

class StoreLibraryData final : public LibraryData {
    Q_OBJECT
public:
    StoreLibraryData(os::Context& mainContext, QString storageRoot, QObject* parent = nullptr);
    ~StoreLibraryData() override;

    const std::vector<ClipSnapshot>& clips() const override { return m_clips; }
    const std::vector<CollectionInfo>& collections() const override { return m_collections; }
    const std::vector<TagInfo>& tags() const override { return m_tags; }
    QSet<QString> clipURIsInCollection(const QString& collectionURI) const override;
    std::optional<QString> clipWithID(const QUuid& id) const override;
    bool resolves(const QString& objectURI) const override;
    QString storageRoot() const override { return m_root; }

    // Refetches everything now, on this thread.
    void reload();
    // Until the reads started on the worker have landed (tests, tools).
    void waitForBackgroundReads();

    // The clips, newest first, and each tag's clip count by row.
    struct ClipRows {
        std::vector<ClipSnapshot> clips;
        QHash<qint64, int> tagCounts;
    };

private:
    void scheduleReload();
    void reloadInBackground();
    void finishBackgroundRead(quint64 generation, std::optional<ClipRows> rows);
    // Collections and tags from the context, then the clips given; announces what changed.
    void apply(std::vector<ClipSnapshot> clips, const std::optional<QHash<qint64, int>>& tagCounts);
    // The clips from the saved rows when the context has no unsaved changes
    // (no object per clip), else from the context's objects.
    std::vector<ClipSnapshot> readClips(std::optional<QHash<qint64, int>>& tagCounts);
    std::vector<ClipSnapshot> clipsFromObjects();
    std::vector<TagInfo> readTags(const std::optional<QHash<qint64, int>>& tagCounts);

    os::Context& m_context;
    QString m_root;
    std::vector<ClipSnapshot> m_clips;
    std::vector<CollectionInfo> m_collections;
    std::vector<TagInfo> m_tags;
    std::unique_ptr<os::RowReader> m_reader; // the GUI thread's, opened on first use
    bool m_reloadPending = false;
    QThreadPool m_worker;      // one thread: background reads, drained before the store goes
    quint64 m_generation = 0;  // bumped by every read; a background read that is not the latest is dropped
    bool m_reading = false;    // a background read is running
    bool m_readAgain = false;  // a change came while it ran
};

} // namespace kovi::window
