#pragma once
// The window's live lists read from the store's main context; refetched
// (once per turn of the event loop) after every change the context announces.
// At construction only the newest clips are read at once (enough to paint the
// first screenful of a large library) and the whole library is read on a
// worker; a small library is read whole at once. Later reads of the clips
// also run on the worker, with a connection of its own, and land on the GUI
// thread when done (only unsaved changes of the context are read there, from
// its objects).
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

    // Clips read at once at construction; a library with more is read whole on the worker.
    static constexpr int kFirstPageSize = 400;

    const std::vector<ClipSnapshot>& clips() const override { return *m_clips; }
    std::shared_ptr<const std::vector<ClipSnapshot>> sharedClips() const override { return m_clips; }
    bool isLoading() const override { return m_loading; }
    const std::vector<CollectionInfo>& collections() const override { return m_collections; }
    const std::vector<TagInfo>& tags() const override { return m_tags; }
    QSet<QString> clipURIsInCollection(const QString& collectionURI) const override;
    std::optional<QString> clipWithID(const QUuid& id) const override;
    bool resolves(const QString& objectURI) const override;
    search::TokenFilter tokenFilter(const QList<search::SearchToken>& tokens,
                                    const search::TokenFilter::WordHolders& holders = {}) const override;
    QString storageRoot() const override { return m_root; }

    // Refetches everything now, on this thread.
    void reload();
    // Until the reads started on the worker have landed (tests, tools).
    void waitForBackgroundReads();
    void holdRefreshes(bool held) override;

    // The clips, newest first, and each tag's clip count by row.
    struct ClipRows {
        std::vector<ClipSnapshot> clips;
        QHash<qint64, int> tagCounts;
    };

private:
    // The newest clips now, the whole library on the worker.
    void readNewestFirst();
    void scheduleReload();
    void reloadInBackground();
    // differs: whether the rows differ from the list shown when the read
    // began, worked out on the worker.
    void finishBackgroundRead(quint64 generation, std::optional<ClipRows> rows, bool differs);
    // Collections and tags from the context, then the clips given (the
    // newest page while loading, without tags); announces what changed.
    // differs: whether they differ from the current list, when already known.
    void apply(std::vector<ClipSnapshot> clips, const std::optional<QHash<qint64, int>>& tagCounts, bool loading = false,
               std::optional<bool> differs = std::nullopt);
    // The clips from the saved rows when the context has no unsaved changes
    // (no object per clip), else from the context's objects.
    std::vector<ClipSnapshot> readClips(std::optional<QHash<qint64, int>>& tagCounts);
    std::vector<ClipSnapshot> clipsFromObjects();
    std::vector<TagInfo> readTags(const std::optional<QHash<qint64, int>>& tagCounts);

    os::Context& m_context;
    QString m_root;
    std::shared_ptr<const std::vector<ClipSnapshot>> m_clips = std::make_shared<const std::vector<ClipSnapshot>>();
    bool m_loading = false;
    std::vector<CollectionInfo> m_collections;
    std::vector<TagInfo> m_tags;
    std::unique_ptr<os::RowReader> m_reader; // the GUI thread's, opened on first use
    bool m_reloadPending = false;
    QThreadPool m_worker;      // one thread: background reads, drained before the store goes
    quint64 m_generation = 0;  // bumped by every read; a background read that is not the latest is dropped
    bool m_reading = false;    // a background read is running
    bool m_readAgain = false;  // a change came while it ran
    bool m_held = false;       // refreshes wait until let go
    bool m_readWhenLetGo = false;
};

} // namespace kovi::window
