/*
 * Builds the wording and buttons of the deletion dialog from a title and two counts, and the toast
 * from the number of clips deleted. Both are pure functions that touch no store, so the caller
 * must supply current counts.
 */
#include "CollectionDeletion.h"

#include <QLocale>

namespace kovi::window {

namespace {

// An untitled collection appears as "collection", in quotes like a real title.
QString quotedName(const std::optional<QString>& title)
{
    return QLatin1Char('"') + title.value_or(QStringLiteral("collection")) + QLatin1Char('"');
}

// Zero takes the plural form, as in "0 items".
QString plural(int n, const QString& one, const QString& many) { return n == 1 ? one : many; }

} // namespace

DeletionDialog deletionDialog(const std::optional<QString>& title, int subCollectionCount, int itemCount)
{
    DeletionDialog d;
    if (subCollectionCount > 0) {
        d.title = QStringLiteral("Delete %1 and its %2 %3?")
                      .arg(quotedName(title))
                      .arg(subCollectionCount)
                      .arg(plural(subCollectionCount, QStringLiteral("sub-collection"), QStringLiteral("sub-collections")));
        d.message = QStringLiteral("Sub-collections are deleted with it. Delete Collection Only keeps every item in "
                                   "your library; only the collections go away.");
    } else {
        d.title = QStringLiteral("Delete %1?").arg(quotedName(title));
        d.message = QStringLiteral("Delete Collection Only keeps every item in your library; just the collection goes away.");
    }
    using Role = DeletionButton::Role;
    using Action = DeletionButton::Action;
    // With clips inside there are two outcomes to choose from, and only the one that loses clips
    // is destructive. Without any, both would end the same, so a single button remains and takes
    // the destructive role while its action stays DeleteCollectionOnly.
    if (itemCount > 0) {
        d.buttons << DeletionButton{QStringLiteral("Delete Collection Only"), Role::Plain, Action::DeleteCollectionOnly};
        // QLocale groups the digits as the user's locale does, so 1200 can read "1,200".
        d.buttons << DeletionButton{QStringLiteral("Delete Collection and %1 %2")
                                        .arg(QLocale().toString(itemCount))
                                        .arg(plural(itemCount, QStringLiteral("Item"), QStringLiteral("Items"))),
                                    Role::Destructive, Action::DeleteWithItems};
    } else {
        d.buttons << DeletionButton{QStringLiteral("Delete Collection"), Role::Destructive, Action::DeleteCollectionOnly};
    }
    d.buttons << DeletionButton{QStringLiteral("Cancel"), Role::Cancel, Action::Cancel};
    return d;
}

QString deletionToast(const std::optional<QString>& title, std::optional<int> deletedItems)
{
    // An absent count means the clips were kept; a count of 0 means they were to be deleted but
    // there were none, and is still named.
    if (!deletedItems)
        return QStringLiteral("Deleted %1").arg(quotedName(title));
    return QStringLiteral("Deleted %1 and %2 %3")
        .arg(quotedName(title))
        .arg(*deletedItems)
        .arg(plural(*deletedItems, QStringLiteral("item"), QStringLiteral("items")));
}

} // namespace kovi::window
