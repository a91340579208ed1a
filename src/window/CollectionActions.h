#pragma once
// The library edits the sidebar, the collection menus, the card menu and the
// bulk actions run, on the main context, each answered with the toast the
// window shows. Many clips are always filed or deleted with one save.
#include "CollectionZip.h"
#include "platform/Result.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kovi::window {

struct ActionOutcome {
    bool ok = false;
    std::optional<QString> toast; // none leaves the toast unchanged
    int count = 0;                // clips added or deleted
};

class CollectionActions {
public:
    explicit CollectionActions(os::Context& context) : m_context(context) {}

    store::ClipCollection* collection(const QString& uri) const;
    store::Clip* clip(const QString& uri) const;
    // The live clips of these object URIs; URIs that no longer resolve are left out.
    QList<store::Clip*> clips(const QStringList& uris) const;

    // "kovi://collection?id=…", or nothing for a collection without a link.
    std::optional<QString> collectionLink(const QString& uri) const;
    std::optional<QString> clipLink(const QString& uri) const;

    ActionOutcome moveToTopLevel(const QString& uri);
    ActionOutcome moveInto(const QString& uri, const QString& targetURI);
    // Places a collection at the main level before the anchor (none: last).
    ActionOutcome moveToMain(const QString& uri, const std::optional<QString>& anchorURI, bool announce);
    // A collection dropped through its link text on a row (nest) or the heading.
    ActionOutcome dropCollection(const QByteArray& reference, const std::optional<QString>& targetURI, bool nest);

    // Files the clips into the collection with one save; the toast names it.
    ActionOutcome addClips(const QStringList& clipURIs, const QString& collectionURI);
    // Whether addClips would file any of them there.
    bool canAddClips(const QStringList& clipURIs, const QString& collectionURI) const;
    // Toggles the clips' membership (all in: removes them, else adds them).
    ActionOutcome toggleMembership(const QStringList& clipURIs, const QString& collectionURI);
    ActionOutcome removeFromCollections(const QStringList& clipURIs, const QStringList& collectionURIs,
                                        const std::optional<QString>& title);

    // The sub-collection count and the distinct clips of a collection and its children.
    std::pair<int, int> deletionCounts(const QString& uri) const;
    // Deletes the collection (and its sub-collections), with its clips when asked.
    ActionOutcome deleteCollection(const QString& uri, bool deletingItems);
    // Deletes the clips with one save; count = clips really deleted.
    ActionOutcome deleteClips(const QStringList& clipURIs);

    // The files of the clips (image, video or document), at the top level.
    QList<ZipSource> selectionZipSources(const QStringList& clipURIs, const QString& storageRoot) const;

private:
    os::Context& m_context;
};

} // namespace kovi::window
