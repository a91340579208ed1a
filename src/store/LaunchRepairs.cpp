/*
 * Brings stored collections and clips in line with the current rules, each function working
 * directly on the objects it fetches from the context and saving at its end. A failed fetch makes
 * a repair skip that step or stop, without telling the caller. The collection repairs save only
 * when the context has changes, so a library already in order is not written. The id repair alone
 * undoes its work when saving fails, because it reports a count.
 */
#include "LaunchRepairs.h"

#include "ClipModel.h"
#include "CollectionOperations.h"
#include "StoreHooks.h"
#include "platform/objectstore/Fold.h"

#include <QSet>

namespace kovi::store {

using os::Predicate;

void migrateSourceCollectionNames(os::Context& context)
{
    static const QList<QPair<QString, QString>> legacy{
        {QStringLiteral("X inspo"), QStringLiteral("Saved from X")},
        {QStringLiteral("Instagram inspo"), QStringLiteral("Saved from Instagram")},
        {QStringLiteral("Dribbble inspo"), QStringLiteral("Saved from Dribbble")},
        {QStringLiteral("Behance inspo"), QStringLiteral("Saved from Behance")},
        {QStringLiteral("Web inspo"), QStringLiteral("Saved from Web")},
    };
    const QString title = QStringLiteral("title");
    for (const auto& [oldTitle, newTitle] : legacy) {
        auto found = context.fetch<ClipCollection>(Predicate::equals(title, oldTitle, os::FoldCase));
        if (!found.ok() || found.value().isEmpty())
            continue;
        ClipCollection* legacyCollection = found.value().first();
        auto existing = context.fetch<ClipCollection>(Predicate::equals(title, newTitle, os::FoldCase));
        ClipCollection* target = existing.ok() && !existing.value().isEmpty() ? existing.value().first() : nullptr;
        // When both titles exist the old collection is merged into the new one; a plain rename
        // would leave two with the same title. The identity check keeps a collection from being
        // merged into itself.
        if (target && target != legacyCollection) {
            (void)mergeCollection(legacyCollection, target, context);
            continue;
        }
        legacyCollection->setTitle(newTitle);
    }
    // Runs after the renames, so the icon is looked up by the new title. Collections that already
    // have an icon keep it.
    if (const auto& defaultIconName = hooksOf(context).defaultIconName) {
        auto all = context.fetch<ClipCollection>();
        if (all.ok())
            for (ClipCollection* c : all.value())
                if (!c->iconName())
                    if (auto icon = defaultIconName(c->title().value_or(QString())))
                        c->setIconName(icon);
    }
    if (context.hasChanges())
        (void)context.save();
}

void repairCollectionHierarchy(os::Context& context)
{
    auto fetched = context.fetch<ClipCollection>();
    if (!fetched.ok())
        return;
    const QList<ClipCollection*> all = fetched.value();
    // Smart collections are cut loose first, so no parent chain followed in the second pass can
    // lead through one.
    for (ClipCollection* c : all) {
        if (!c->isSmart())
            continue;
        if (c->parent())
            c->setParent(nullptr);
        for (ClipCollection* child : c->children())
            child->setParent(nullptr);
    }
    for (ClipCollection* c : all) {
        ClipCollection* p = c->parent();
        if (!p)
            continue;
        if (p == c) {
            c->setParent(nullptr);
            continue;
        }
        // Climbs to the topmost ancestor. With A under B under C, the climb from A ends at C and A
        // moves directly under C. The set also catches a loop further up that never returns to c,
        // which would otherwise climb forever.
        QSet<ClipCollection*> passed{c};
        ClipCollection* walk = p;
        bool cycle = false;
        while (walk->parent()) {
            if (walk->parent() == c || passed.contains(walk)) {
                cycle = true;
                break;
            }
            passed.insert(walk);
            walk = walk->parent();
        }
        // Only c is detached, which already breaks a loop it belongs to: with A and B as each
        // other's parent, A becomes a root and B stays under it.
        if (cycle)
            c->setParent(nullptr);
        else if (walk != p)
            c->setParent(walk);
    }
    if (context.hasChanges())
        (void)context.save();
}

int backfillClipIDs(os::Context& context)
{
    auto missing = context.fetch<Clip>(Predicate::isNil(QStringLiteral("id")));
    if (!missing.ok() || missing.value().isEmpty())
        return 0;
    for (Clip* c : missing.value())
        c->setId(QUuid::createUuid());
    if (!context.save()) {
        // Without the rollback the unsaved ids would stay pending in the context and go out with
        // some later save, although 0 was reported.
        context.rollback();
        return 0;
    }
    return int(missing.value().size());
}

} // namespace kovi::store
