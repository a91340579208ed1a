import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A menu item that shows its action's shortcut at the right, or the text of
// a global shortcut that runs the same command (hint).
MenuItem {
    id: item
    property string hint: ""
    readonly property string shortcutText: action && action.shortcut ? String(action.shortcut) : hint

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
