#pragma once
// The texts of the collection deletion dialog and of its result toast.
#include <QList>
#include <QString>
#include <optional>

namespace kovi::window {

struct DeletionButton {
    QString text;
    enum class Role { Plain, Destructive, Cancel } role = Role::Plain;
    enum class Action { DeleteCollectionOnly, DeleteWithItems, Cancel } action = Action::Cancel;
};

struct DeletionDialog {
    QString title;
    QString message;
    QList<DeletionButton> buttons;
};

// `itemCount` counts the distinct clips of the collection and its sub-collections.
DeletionDialog deletionDialog(const std::optional<QString>& title, int subCollectionCount, int itemCount);
// "Deleted "Name"", or with the number of clips deleted.
QString deletionToast(const std::optional<QString>& title, std::optional<int> deletedItems);

} // namespace kovi::window
