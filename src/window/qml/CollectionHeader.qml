import QtQuick
import Kovi.Window
import QtQuick.Controls

// The header above the grid while a collection is selected: the way back to
// its parent, icon and title with the actions menu, a smart collection's
// condition, and its sub-collections as chips.
Item {
    id: head
    required property var window
    readonly property var sidebar: window.collections.sidebar
    readonly property var info: sidebar ? sidebar.header : ({})
    visible: sidebar !== null && sidebar.headerVisible
    height: visible ? content.height + 30 : 0

    Column {
        id: content
        x: 16; y: 14
        width: head.width - 32
        spacing: 8

        // Back to the parent.
        Item {
            visible: (head.info.parentURI || "") !== ""
            width: backRow.width
            height: visible ? backRow.height : 0
            Row {
                id: backRow
                spacing: 4
                Symbol { window: head.window; name: "chevron.left"; size: 12; color: Theme.secondary; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "in " + (head.info.parentTitle || ""); font.pixelSize: 13; font.weight: Font.Medium; color: Theme.secondary }
            }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                ToolTip.visible: containsMouse
                ToolTip.text: "Back to " + (head.info.parentTitle || "")
                onClicked: head.sidebar.select(head.info.parentURI)
            }
        }

        Item {
            width: parent.width
            height: 40
            Row {
                spacing: 12
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    text: head.info.glyph || ""
                    font.family: "Material Design Icons"
                    font.pixelSize: 28
                    color: head.info.color ? head.info.color : Theme.secondary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: head.info.title || ""
                    font.pixelSize: 28
                    font.bold: true
                    color: Theme.primary
                    elide: Text.ElideRight
                    width: Math.min(implicitWidth, content.width - 120)
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            AbstractButton {
                id: actions
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 36; height: 36
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.text: "Collection actions"
                background: Rectangle { radius: 18; color: actions.hovered ? Theme.controlHover : Theme.control; border.width: 1; border.color: Theme.separator }
                contentItem: Symbol { window: head.window; name: "ellipsis"; size: 20 }
                onClicked: { menu.items = head.sidebar.headerMenu(); menu.popup(actions, 0, actions.height + 4) }
            }
        }

        Row {
            visible: (head.info.summary || "") !== ""
            spacing: 6
            Symbol { window: head.window; name: "bolt.fill"; size: 13; color: Theme.secondary }
            Text { text: head.info.summary || ""; font.pixelSize: 13; color: Theme.secondary; elide: Text.ElideRight; width: content.width - 24 }
        }

        Flickable {
            visible: !!(head.info.chips && head.info.chips.length > 0)
            width: parent.width
            height: visible ? 40 : 0
            contentWidth: chipRow.width
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Row {
                id: chipRow
                spacing: 10
                Repeater {
                    model: head.info.chips || []
                    delegate: SubCollectionChip { window: head.window }
                }
            }
        }
    }

    ActionMenu {
        id: menu
        window: head.window
        onTriggered: (action, argument) => head.sidebar.runMenuAction(action, head.info.uri, argument)
    }
}
