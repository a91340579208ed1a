/*
 * Serves the window's library lists from public fields that a test fills, each getter returning
 * what its field holds at that moment. Assigning a field notifies nobody: changeClips and
 * refreshClips replace the clips and emit, while after editing other lists the test emits the
 * signal itself. The clip helper builds snapshots whose URIs and ids fit the lookups here.
 */
#pragma once
// Live lists filled by a test.
#include "window/LibraryData.h"

namespace kovi::window::test {

class FakeLibraryData final : public LibraryData {
public:
    std::vector<ClipSnapshot> clipList;
    std::vector<CollectionInfo> collectionList;
    std::vector<TagInfo> tagList;
    QHash<QString, QSet<QString>> collectionClips;
    QString root;
    bool loading = false;

    const std::vector<ClipSnapshot>& clips() const override { return clipList; }
    const std::vector<CollectionInfo>& collections() const override { return collectionList; }
    const std::vector<TagInfo>& tags() const override { return tagList; }
    // Not derived from the snapshots' collectionURIs; an unknown collection gives an empty set.
    QSet<QString> clipURIsInCollection(const QString& uri) const override { return collectionClips.value(uri); }
    std::optional<QString> clipWithID(const QUuid& id) const override
    {
        for (const auto& c : clipList) {
            // Compares text exactly, so a snapshot's id must be upper case and without braces.
            if (c.id == id.toString(QUuid::WithoutBraces).toUpper())
                return c.objectURI;
        }
        return std::nullopt;
    }
    bool resolves(const QString& uri) const override { return uri.startsWith(QLatin1String("x-coredata://S/")); }
    QString storageRoot() const override { return root; }
    bool isLoading() const override { return loading; }
    // Whether refreshes are held now (the window holds them while a flight is under way).
    bool held = false;
    void holdRefreshes(bool h) override { held = h; }

    void changeClips(std::vector<ClipSnapshot> clips, bool stillLoading = false)
    {
        // Both fields are set before the signal, since directly connected slots read them during
        // the emit.
        clipList = std::move(clips);
        loading = stillLoading;
        emit clipsChanged();
    }
    // A new list that shows nothing new to the window.
    void refreshClips(std::vector<ClipSnapshot> clips)
    {
        clipList = std::move(clips);
        emit clipsRefreshed();
    }
};

// A clip snapshot with the given row number and fields.
inline ClipSnapshot clip(int row, const QString& kind = QStringLiteral("image"), const QString& fileName = {})
{
    ClipSnapshot c;
    c.objectID = os::ObjectID(store::clipModel().entity(QStringLiteral("Clip")), QStringLiteral("S"), row);
    c.objectURI = QStringLiteral("x-coredata://S/Clip/p%1").arg(row);
    // Derived from the row alone, so repeated calls for one row describe the same clip.
    c.id = QUuid::createUuidV5(QUuid(), QString::number(row)).toString(QUuid::WithoutBraces).toUpper();
    c.kind = kind;
    if (!fileName.isEmpty())
        c.fileName = fileName;
    // Higher rows are older, a minute apart: row 2 is 120 seconds before row 0.
    c.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 - row * 60, Qt::UTC);
    return c;
}

} // namespace kovi::window::test
