import QtQuick
import QtQuick.Controls

// A menu item that shows its action's shortcut at the right, or the text of
// a global shortcut that runs the same command (hint). It is never checked
// and opens no submenu: it has neither a check box nor an arrow, whose
// pictures would otherwise be loaded with the window's menus.
MenuItem {
    id: item
    property string hint: ""
    readonly property string shortcutText: action && action.shortcut ? String(action.shortcut) : hint
    readonly property int shortcutGap: 24

    indicator: null
    arrow: null

    contentItem: Item {
        implicitWidth: title.implicitWidth + (keys.visible ? item.shortcutGap + keys.implicitWidth : 0)
        implicitHeight: Math.max(title.implicitHeight, keys.implicitHeight)
        Label {
            id: title
            anchors.left: parent.left
            anchors.right: keys.visible ? keys.left : parent.right
            anchors.rightMargin: keys.visible ? item.shortcutGap : 0
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            font: item.font
            color: item.enabled ? item.palette.windowText : item.palette.mid
            elide: Text.ElideRight
        }
        Label {
            id: keys
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: item.shortcutText.length > 0
            text: item.shortcutText
            font: item.font
            opacity: 0.6
        }
    }
}
