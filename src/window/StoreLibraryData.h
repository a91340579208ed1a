#pragma once
// The window's live lists read from the store's main context; refetched
// (once per turn of the event loop) after every change the context announces.
#include "LibraryData.h"

#include "platform/objectstore/Context.h"
#include "platform/objectstore/RowReader.h"

#include <memory>

namespace kovi::window {

class StoreLibraryData final : public LibraryData {
    Q_OBJECT
public:
    StoreLibraryData(os::Context& mainContext, QString storageRoot, QObject* parent = nullptr);

    const std::vector<ClipSnapshot>& clips() const override { return m_clips; }
    const std::vector<CollectionInfo>& collections() const override { return m_collections; }
    const std::vector<TagInfo>& tags() const override { return m_tags; }
    QSet<QString> clipURIsInCollection(const QString& collectionURI) const override;
    std::optional<QString> clipWithID(const QUuid& id) const override;
    bool resolves(const QString& objectURI) const override;
    QString storageRoot() const override { return m_root; }

    // Refetches everything now.
    void reload();

private:
    void scheduleReload();
    // The clips, newest first: from the saved rows when the context has no
    // unsaved changes (no object per clip), else from the context's objects.
    // tagCounts gets the number of clips of each tag (by row) when the rows were read.
    std::vector<ClipSnapshot> readClips(std::optional<QHash<qint64, int>>& tagCounts);
    std::optional<std::vector<ClipSnapshot>> clipsFromRows(QHash<qint64, int>& tagCounts);
    std::vector<ClipSnapshot> clipsFromObjects();
    std::vector<TagInfo> readTags(const std::optional<QHash<qint64, int>>& tagCounts);

    os::Context& m_context;
    QString m_root;
    std::vector<ClipSnapshot> m_clips;
    std::vector<CollectionInfo> m_collections;
    std::vector<TagInfo> m_tags;
    std::unique_ptr<os::RowReader> m_reader; // opened on first use
    bool m_reloadPending = false;
};

} // namespace kovi::window
