import QtQuick
import Kovi.Window
import QtQuick.Controls

// The toolbar while a clip is open: back, zoom, position and the panel toggle.
Item {
    id: bar
    required property var window
    readonly property var chrome: window.navigator.detailChrome
    implicitHeight: 52

    Row {
        id: leading
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        ToolbarButton { window: bar.window; symbol: "chevron.left"; tip: "Back (Esc)"; symbolSize: 22; onClicked: bar.window.navigator.closeDetail() }
        Rectangle {
            visible: bar.chrome.zoomable
            height: 32
            width: zoomRow.implicitWidth + 16
            radius: 16
            color: Theme.control
            border.color: Theme.controlEdge
            anchors.verticalCenter: parent.verticalCenter
            Row {
                id: zoomRow
                anchors.centerIn: parent
                spacing: 4
                ToolbarButton { window: bar.window; symbol: "minus"; symbolSize: 15; implicitWidth: 26; implicitHeight: 26; enabled: bar.chrome.scale > 1.0; onClicked: bar.chrome.stepScale(-0.5) }
                Slider {
                    id: zoom
                    width: 90
                    from: 1; to: bar.chrome.maxScale
                    value: bar.chrome.scale
                    anchors.verticalCenter: parent.verticalCenter
                    onMoved: bar.chrome.scale = value
                    Connections { target: bar.chrome; function onScaleChanged() { zoom.value = bar.chrome.scale } }
                }
                ToolbarButton { window: bar.window; symbol: "plus"; symbolSize: 15; implicitWidth: 26; implicitHeight: 26; enabled: bar.chrome.scale < bar.chrome.maxScale; onClicked: bar.chrome.stepScale(0.5) }
            }
        }
    }
    // Centred, or clear of the leading controls where the bar is too narrow for that.
    Text {
        x: Math.max(leading.x + leading.width + 12, (parent.width - width) / 2)
        anchors.verticalCenter: parent.verticalCenter
        visible: bar.chrome.index > 0
        text: bar.chrome.index + " / " + bar.chrome.total
        font.pixelSize: 13
        color: Theme.secondary
    }
    ToolbarButton {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        window: bar.window
        symbol: "sidebar.right"
        symbolSize: 20
        checked: bar.chrome.panelVisible
        tip: bar.chrome.panelVisible ? "Hide panel" : "Show panel"
        onClicked: bar.chrome.togglePanel()
    }
}
