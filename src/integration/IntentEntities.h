#pragma once
// The library as the intents show it to automation (the command line and the
// session bus): snapshots of items and collections, the intents' errors,
// and the queries that resolve, search and suggest them.
// Entities are plain values made from the store's objects whenever asked
// for; they are never written back and hold no link to the object.
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace kovi::integration {

enum class KoviIntentError { clipNotFound, collectionNotFound, nothingToDo };

// The text the user is shown.
QString errorText(KoviIntentError error);
// A stable machine name: "clipNotFound", "collectionNotFound", "nothingToDo".
QString errorName(KoviIntentError error);

struct ClipEntity {
    QUuid id;
    QString title;
    store::ClipKind kind = store::ClipKind::Image;
    QStringList tags;      // every tag, in the clip's order, the analysis's colour tags included
    QStringList colorTags; // those of tags that name a colour
    QStringList collections;
    std::optional<QString> sourceURL;
    std::optional<QDateTime> createdAt;
    std::optional<QString> summary;
    std::optional<QString> note;
    bool hasPreview = false;

    // Kind, then the first three tags that name no colour, joined by " · ".
    QString subtitle() const;
    // "note.text" for notes, "photo" for other kinds without a preview,
    // nothing when the preview image is shown.
    std::optional<QString> symbolName() const;
    QJsonObject toJson() const;
};

struct CollectionEntity {
    QString id; // the collection's object URI
    QString shortID; // "c12": what a person reads and types instead of the URI
    QString title;
    qint64 itemCount = 0;
    bool isSmart = false;
    std::optional<QString> parentTitle;
    std::optional<QString> iconName;

    // "in <parent> · <n> items", or "<n> items".
    QString subtitle() const;
    // The icon's symbol; "folder" when there is none or it is an app image.
    QString symbolName() const;
    QJsonObject toJson() const;
};

ClipEntity clipEntity(const store::Clip& clip);
// The row of a short collection id ("c12" → 12); nothing for other text.
std::optional<qint64> shortCollectionRow(const QString& text);
// Same order; clips without an id are left out.
QList<ClipEntity> clipEntities(const QList<store::Clip*>& clips);
CollectionEntity collectionEntity(const store::ClipCollection& collection);

QJsonArray toJson(const QList<ClipEntity>& entities);
QJsonArray toJson(const QList<CollectionEntity>& entities);

// Item queries (the search by text is the search intent's).
namespace ClipEntityQuery {
// The clips with these ids, in the store's order; unknown ids are left out.
QList<ClipEntity> entitiesFor(const QList<QUuid>& ids, os::Context& context);
// The twelve newest items.
QList<ClipEntity> suggestedEntities(os::Context& context);
} // namespace ClipEntityQuery

namespace CollectionEntityQuery {
// Main collections in order, each followed by its sub-collections.
QList<CollectionEntity> suggestedEntities(os::Context& context);
// The suggestions whose title contains the trimmed text (letter case
// ignored); all of them for a blank text.
QList<CollectionEntity> entitiesMatching(const QString& text, os::Context& context);
// The live collections of these identifiers, in the given order.
QList<CollectionEntity> entitiesFor(const QStringList& ids, os::Context& context);
} // namespace CollectionEntityQuery

} // namespace kovi::integration
