import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A menu item that shows its action's shortcut at the right.
MenuItem {
    id: item
    readonly property string shortcutText: action && action.shortcut ? String(action.shortcut) : ""

    contentItem: RowLayout {
        spacing: 24
        Label {
            Layout.fillWidth: true
            text: item.text
            font: item.font
            color: item.enabled ? item.palette.windowText : item.palette.mid
            elide: Text.ElideRight
        }
        Label {
            visible: item.shortcutText.length > 0
            text: item.shortcutText
            font: item.font
            opacity: 0.6
        }
    }
}
