import QtQuick
import Kovi.Window as KoviWindow
import QtQuick.Controls

// Copy, Copy Link, Save, Regenerate and Delete, sharing the bar's width.
Item {
    id: bar
    required property var detail
    signal deleteRequested()
    signal regenerated()
    // The Regenerate button, for a tip anchored on it.
    property Item regenerateButton: null
    implicitHeight: 62

    readonly property var actions: [
        { symbol: "doc.on.doc", caption: "Copy", help: bar.detail.copyHelp, shown: true, act: () => bar.detail.copy() },
        { symbol: "link", caption: "Copy Link", help: "Copy link to this item", shown: true, act: () => bar.detail.copyLink() },
        { symbol: "arrow.down.to.line", caption: "Save", help: "Save " + bar.detail.kindWord + "\u2026", shown: bar.detail.canSave, act: () => bar.detail.saveOriginal() },
        { symbol: "arrow.clockwise", caption: "Regenerate", help: "Regenerate tags & summary", shown: true, act: () => { bar.detail.regenerate(); bar.regenerated() }, regenerate: true },
        { symbol: "trash", caption: "Delete", help: "Delete", shown: true, destructive: true, act: () => bar.deleteRequested() }
    ]
    Rectangle { width: parent.width; height: 1; color: KoviWindow.Theme.hairline }
    Row {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        Repeater {
            model: bar.actions.filter(a => a.shown)
            delegate: AbstractButton {
                required property var modelData
                width: row.width / Math.max(bar.actions.filter(a => a.shown).length, 1)
                height: row.height
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: modelData.help
                onClicked: modelData.act()
                Component.onCompleted: if (modelData.regenerate) bar.regenerateButton = this
                background: Rectangle { radius: 8; color: parent.hovered ? KoviWindow.Theme.wash : "transparent" }
                contentItem: Column {
                    spacing: 5
                    topPadding: 6
                    Glyph {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: modelData.symbol
                        size: 18
                        color: modelData.destructive ? KoviWindow.Theme.danger : KoviWindow.Theme.primary
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modelData.caption
                        font.pixelSize: 10
                        color: modelData.destructive ? KoviWindow.Theme.danger : KoviWindow.Theme.primary
                    }
                }
            }
        }
    }
}
