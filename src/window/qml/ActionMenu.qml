import QtQuick
import Kovi.Window
import QtQuick.Controls

// A menu built from a list of items made by the window's models (text,
// symbol, action, argument, enabled, destructive, divider, children).
// Choosing an item emits `triggered` with its action and argument. An item
// with children is a submenu; when it also has an action, clicking the
// submenu's own item runs that action (hovering still opens the submenu).
Menu {
    id: menu
    property var window: null
    property var items: []
    // The item that opens this menu as a submenu.
    property string symbol
    property string help
    property string primaryAction
    property string primaryArgument
    signal triggered(string action, string argument)

    delegate: MenuItem {
        id: subItem
        readonly property var sub: subMenu
        // Room for the submenu arrow beside the longest title.
        rightPadding: sub ? 40 : 18
        ToolTip.visible: hovered && !!sub && sub.help.length > 0
        ToolTip.text: sub ? sub.help : ""
        contentItem: Row {
            spacing: 8
            Text {
                width: 16
                text: menu && menu.window && subItem.sub && subItem.sub.symbol ? menu.window.glyph(subItem.sub.symbol) : ""
                font.family: "Material Design Icons"
                font.pixelSize: 15
                color: Theme.secondary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: subItem.text
                font.pixelSize: 13
                color: subItem.enabled ? Theme.primary : Theme.tertiary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        onTriggered: {
            if (!sub || sub.primaryAction === "")
                return
            menu.triggered(sub.primaryAction, sub.primaryArgument)
            Qt.callLater(() => menu.dismiss()) // after the submenu's own opening
        }
    }

    // Entries are made inside the menu's list and destroyed when the list is
    // rebuilt, so none outlives the menu its bindings read.
    function rebuild() {
        while (menu.count > 0) {
            const sub = menu.menuAt(0)
            if (sub) menu.removeMenu(sub)
            else menu.removeItem(menu.itemAt(0))
        }
        for (let i = 0; i < items.length; ++i) {
            const it = items[i]
            if (it.divider) {
                menu.addItem(separator.createObject(menu.contentItem))
            } else if (it.children && it.children.length > 0) {
                // The window is bound, not copied: this menu may be rebuilt
                // before its own window is set, and a copied null would leave
                // the submenu's entries without their symbols (the ticks).
                const sub = Qt.createComponent("ActionMenu.qml").createObject(menu, {
                    title: it.text, enabled: it.enabled, symbol: it.symbol || "", help: it.help || "",
                    primaryAction: it.action || "", primaryArgument: it.argument || "" })
                sub.window = Qt.binding(() => menu.window)
                sub.items = it.children
                sub.triggered.connect(menu.triggered)
                menu.addMenu(sub)
            } else {
                menu.addItem(entry.createObject(menu.contentItem, { item: it }))
            }
        }
    }
    onItemsChanged: { rebuild(); fitWidth() }
    // As wide as the widest entry (a submenu's title with its arrow included).
    function fitWidth() {
        let widest = 200
        for (let i = 0; i < menu.count; ++i) {
            const it = menu.itemAt(i)
            if (it)
                widest = Math.max(widest, it.implicitWidth + menu.leftPadding + menu.rightPadding)
        }
        menu.width = widest
    }
    onAboutToShow: fitWidth()

    Component { id: separator; MenuSeparator {} }
    Component {
        id: entry
        MenuItem {
            property var item
            text: item.text
            enabled: item.enabled !== false
            rightPadding: 18
            ToolTip.visible: hovered && !!item.help
            ToolTip.text: item.help || ""
            contentItem: Row {
                spacing: 8
                Text {
                    width: 16
                    text: menu && menu.window && item.symbol ? menu.window.glyph(item.symbol) : ""
                    font.family: "Material Design Icons"
                    font.pixelSize: 15
                    color: item.destructive ? Theme.danger : Theme.secondary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: item.text
                    font.pixelSize: 13
                    color: !item.enabled ? Theme.tertiary : (item.destructive ? Theme.danger : Theme.primary)
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    visible: !!item.shortcut
                    text: item.shortcut || ""
                    leftPadding: 24
                    font.pixelSize: 12
                    color: Theme.secondary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            onTriggered: menu.triggered(item.action, item.argument || "")
        }
    }
}
