#pragma once
// The window's live lists: every clip newest first, the collections in
// sidebar order and the tags by title, with a signal when each changes.
// StoreLibraryData reads them from the main context; tests fill a fake.
#include "ClipSnapshot.h"
#include "search/TokenFilter.h"

#include <QObject>
#include <QSet>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace kovi::window {

struct CollectionInfo {
    QString objectURI;
    std::optional<QString> title;
    std::optional<QString> colorHex;
    std::optional<QString> iconName;
    QString parentURI;
    bool smart = false; // has a stored query
    os::ObjectID objectID;
};

struct TagInfo {
    QString objectURI;
    std::optional<QString> title;
    int clipCount = 0;
    os::ObjectID objectID;
};

class LibraryData : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const std::vector<ClipSnapshot>& clips() const = 0;
    // The same clips as one shared list that never changes (a change makes
    // a new list), so that views can keep it without copying.
    virtual std::shared_ptr<const std::vector<ClipSnapshot>> sharedClips() const;
    // While true, clips() holds only the newest clips, without their tags
    // and collections, and tags() is empty: the whole library is still being
    // read. Rules over the whole library wait for the clipsChanged that ends it.
    virtual bool isLoading() const { return false; }
    virtual const std::vector<CollectionInfo>& collections() const = 0;
    virtual const std::vector<TagInfo>& tags() const = 0;
    // Object URIs of the clips of a collection and of its sub-collections;
    // empty when the collection no longer exists.
    virtual QSet<QString> clipURIsInCollection(const QString& collectionURI) const = 0;
    // The object URI of the clip with this `id`, when there is one.
    virtual std::optional<QString> clipWithID(const QUuid& id) const = 0;
    // Whether an object URI names an object of this library.
    virtual bool resolves(const QString& objectURI) const = 0;
    // The folder clip file names are joined to.
    virtual QString storageRoot() const = 0;
    // The search field's tokens as a test of clips, made now (tag and
    // collection tokens take their clips of this moment). Without a library
    // to look them up in, tag and collection tokens accept no clip.
    // holders: the clips holding a date's word, from the search index.
    virtual search::TokenFilter tokenFilter(const QList<search::SearchToken>& tokens,
                                            const search::TokenFilter::WordHolders& holders = {}) const
    {
        return search::TokenFilter::make(tokens, nullptr, holders);
    }

    // While held, changes saved to the library are not read into the lists:
    // they are read once it is let go (while a flight is under way, whose
    // frames would otherwise wait for the lists and the grid's new layout).
    virtual void holdRefreshes(bool held) { Q_UNUSED(held); }

    // Position of a clip among clips(), or -1.
    int indexOf(const QString& objectURI) const;
    // Up to 25 titles of tags with clips, most clips first.
    QStringList tagVocabulary() const;

signals:
    void clipsChanged();
    // The clips were read again into a new list, but nothing the window shows
    // of them changed (the same clips in the same order, no clipsChanged):
    // whoever keeps the list it replaced may take this one instead.
    void clipsRefreshed();
    void collectionsChanged();
    void tagsChanged();
};

} // namespace kovi::window
