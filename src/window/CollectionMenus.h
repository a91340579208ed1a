#pragma once
// The items of the collection menus: a sidebar row's menu, a sub-collection
// chip's menu and the collection header's actions menu, with the shared
// "Move to Collection" submenu. Items carry an action name that the window
// runs; QML only draws them.
#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

namespace kovi::window {

struct MenuItem {
    QString text;
    QString symbol;
    QString action; // "edit", "newSub", "copyLink", "topLevel", "moveInto", "delete", "download"; empty for a divider
    QString argument; // the target collection of "moveInto"
    bool enabled = true;
    bool destructive = false;
    QString help;
    QList<MenuItem> children; // a submenu when not empty

    static MenuItem divider() { return {}; }
    bool isDivider() const { return action.isEmpty() && children.isEmpty(); }
};

// What the menus need to know of the collection and the main collections.
struct MenuCollection {
    QString uri;
    std::optional<QString> title;
    bool smart = false;
    QString parentURI;
    int childCount = 0;
};

std::optional<MenuItem> moveToCollectionMenu(const MenuCollection& collection, const QList<MenuCollection>& topLevel);
QList<MenuItem> collectionRowMenu(const MenuCollection& collection, const QList<MenuCollection>& topLevel);
QList<MenuItem> chipMenu(const MenuCollection& child, const QList<MenuCollection>& topLevel);
QList<MenuItem> collectionActionsMenu(const MenuCollection& collection, const QList<MenuCollection>& topLevel,
                                      bool downloading);

QVariantList toVariant(const QList<MenuItem>& items);

} // namespace kovi::window
