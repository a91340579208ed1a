#pragma once
// What the library window knows of one clip: a plain copy of the fields the
// grid, the filters and the drag-out read, taken from the main context when
// the fetched clips change. Views and rules work on these values, never on
// live store objects, so they can be tested and laid out without a store.
#include "platform/objectstore/ObjectID.h"
#include "store/ClipModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <memory>
#include <optional>
#include <vector>

namespace kovi::window {

struct ClipSnapshot {
    os::ObjectID objectID;          // what the search model ranks and the token filter tests
    QString objectURI;              // "x-coredata://…/Clip/p<row>": identity and cache key
    size_t objectURIHash = 0;       // qHash(objectURI) when set through setObjectURI, else 0
    QString id;                     // the clip's `id` as an upper-case UUID string, or empty
    std::optional<QDateTime> createdAt;
    std::optional<QString> kind;    // raw kind text
    std::optional<QString> fileName;
    std::optional<QString> videoFileName;
    std::optional<QString> documentFileName;
    std::optional<QString> title;
    std::optional<QString> aiTitle;
    std::optional<QString> note;
    std::optional<QString> ocrText;
    std::optional<QString> sourceURL;
    QStringList tagTitles;
    QStringList collectionURIs;     // collections the clip belongs to directly
    bool hasPreview = false;        // previewData is stored
    bool hasAsset = false;          // a stored card thumbnail exists

    // Sets the URI and its hash once, so passes over every clip (the layout's
    // ordering key) do not hash the text again.
    void setObjectURI(const QString& uri);
    size_t identityHash() const { return objectURIHash ? objectURIHash : qHash(objectURI); }

    // Absent or unknown kind text counts as an image.
    store::ClipKind clipKind() const;
    bool isNote() const { return clipKind() == store::ClipKind::Note; }
    store::KindFacts kindFacts() const;
    // Title and note, trimmed, non-empty parts joined by a blank line.
    std::optional<QString> titleAndNote() const;
};

// Whether the clip passes a kind filter (store::matches on the copied fields).
bool matchesKind(store::KindFilter filter, const ClipSnapshot& clip);

// A snapshot of a store clip (read on the store's thread).
ClipSnapshot snapshotOf(const store::Clip& clip);

// Whether two lists differ in what the grid, the filters and the sidebar
// show: order, identity, title, note, tags, file, kind, collections, thumbnail.
bool clipsDifferForWindow(const std::vector<ClipSnapshot>& a, const std::vector<ClipSnapshot>& b);

// Lets go of a value on one of the pool's threads: the last reference to a
// library's list of snapshots frees tens of thousands of strings, which takes
// milliseconds the GUI thread should spend on frames.
template <typename T>
void releaseOn(QThreadPool& pool, T value)
{
    auto held = std::make_shared<T>(std::move(value));
    pool.start([held]() mutable { held.reset(); });
}

} // namespace kovi::window
