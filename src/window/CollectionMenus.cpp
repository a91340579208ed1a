/*
 * Assembles menus as plain item trees from snapshots of the collections, without touching the
 * store. The three menu builders share small item factories and moveToCollectionMenu, which
 * answers nothing when a move makes no sense, so the entry is left out. toVariant then turns the
 * finished tree into nested maps for QML.
 */
#include "CollectionMenus.h"

#include <QVariantMap>

namespace kovi::window {

namespace {

MenuItem item(const QString& text, const QString& symbol, const QString& action)
{
    MenuItem m;
    m.text = text;
    m.symbol = symbol;
    m.action = action;
    return m;
}

MenuItem editItem() { return item(QStringLiteral("Edit Collection…"), QStringLiteral("pencil"), QStringLiteral("edit")); }
MenuItem copyLinkItem() { return item(QStringLiteral("Copy Link"), QStringLiteral("link"), QStringLiteral("copyLink")); }
MenuItem newSubItem()
{
    return item(QStringLiteral("New Sub-collection…"), QStringLiteral("folder.badge.plus"), QStringLiteral("newSub"));
}
MenuItem deleteItem(const QString& text)
{
    MenuItem m = item(text, QStringLiteral("trash"), QStringLiteral("delete"));
    m.destructive = true;
    return m;
}

// Nesting is one level deep: a collection that has a parent, or a smart one, is offered no
// sub-collections.
bool canHoldSubCollections(const MenuCollection& c) { return c.parentURI.isEmpty() && !c.smart; }

} // namespace

std::optional<MenuItem> moveToCollectionMenu(const MenuCollection& collection, const QList<MenuCollection>& topLevel)
{
    if (collection.smart)
        return std::nullopt;
    const bool isChild = !collection.parentURI.isEmpty();
    QList<MenuItem> targets;
    for (const MenuCollection& t : topLevel) {
        // Leaves out moves that would change nothing or cannot be made: into itself, into its
        // present parent, or into a smart collection. For a child of A among A, B and smart C,
        // only B remains.
        if (t.uri == collection.uri || t.uri == collection.parentURI || t.smart)
            continue;
        MenuItem m = item(t.title.value_or(QStringLiteral("Collection")), QString(), QStringLiteral("moveInto"));
        m.argument = t.uri;
        targets << m;
    }
    // Past this point the submenu has at least one entry, either "Top Level" or a target. That
    // matters because an item with neither action nor children counts as a divider.
    if (!isChild && targets.isEmpty())
        return std::nullopt;
    MenuItem menu = item(QStringLiteral("Move to Collection"), QStringLiteral("folder"), QString());
    if (isChild) {
        menu.children << item(QStringLiteral("Top Level"), QStringLiteral("arrow.up.right"), QStringLiteral("topLevel"));
        // The divider goes in only when targets follow, so it never ends the menu.
        if (!targets.isEmpty())
            menu.children << MenuItem::divider();
    }
    menu.children << targets;
    // A main collection with sub-collections cannot become a child itself, as that would make a
    // third level. With 2 sub-collections the entry stays visible but disabled, and the help text
    // says why.
    menu.enabled = isChild || collection.childCount == 0;
    menu.help = collection.childCount > 0 ? QStringLiteral("Move its subcollections out first")
                                          : QStringLiteral("Move this collection");
    return menu;
}

QList<MenuItem> collectionRowMenu(const MenuCollection& collection, const QList<MenuCollection>& topLevel)
{
    QList<MenuItem> out{editItem()};
    if (canHoldSubCollections(collection))
        out << newSubItem();
    out << copyLinkItem();
    if (auto move = moveToCollectionMenu(collection, topLevel))
        out << *move;
    // The label warns that the sub-collections go too, which can only apply at the main level.
    const bool hasChildren = collection.parentURI.isEmpty() && collection.childCount > 0;
    out << deleteItem(hasChildren ? QStringLiteral("Delete Collection & Subs") : QStringLiteral("Delete Collection"));
    return out;
}

QList<MenuItem> chipMenu(const MenuCollection& child, const QList<MenuCollection>& topLevel)
{
    // A chip stands for a sub-collection, so there is no entry for a new one below it.
    QList<MenuItem> out{editItem(), copyLinkItem()};
    if (auto move = moveToCollectionMenu(child, topLevel))
        out << *move;
    out << deleteItem(QStringLiteral("Delete Collection"));
    return out;
}

QList<MenuItem> collectionActionsMenu(const MenuCollection& collection, const QList<MenuCollection>& topLevel,
                                      bool downloading)
{
    QList<MenuItem> out;
    if (auto move = moveToCollectionMenu(collection, topLevel))
        out << *move;
    out << copyLinkItem();
    if (canHoldSubCollections(collection))
        out << newSubItem();
    out << editItem();
    MenuItem download = item(downloading ? QStringLiteral("Preparing…") : QStringLiteral("Download"),
                             QStringLiteral("square.and.arrow.down"), QStringLiteral("download"));
    // Disabled while an archive is being prepared, so the menu cannot start a second download.
    download.enabled = !downloading;
    out << download << MenuItem::divider() << deleteItem(QStringLiteral("Delete Collection…"));
    return out;
}

QVariantList toVariant(const QList<MenuItem>& items)
{
    QVariantList out;
    for (const MenuItem& m : items) {
        // The divider flag is worked out here because a map has no isDivider() to ask. The
        // recursion ends at items whose child list is empty.
        out.append(QVariantMap{{"text", m.text},
                               {"symbol", m.symbol},
                               {"action", m.action},
                               {"argument", m.argument},
                               {"enabled", m.enabled},
                               {"destructive", m.destructive},
                               {"help", m.help},
                               {"divider", m.isDivider()},
                               {"children", toVariant(m.children)}});
    }
    return out;
}

} // namespace kovi::window
