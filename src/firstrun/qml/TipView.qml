import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Window as KoviWindow

// One tip, shown while the tip center lets it show: a symbol, a title, a
// message, an optional action and a close button. Counts one display when it
// appears; closing it dismisses the tip for good.
Rectangle {
    SystemPalette { id: systemColours }
    id: tip
    required property var tipCenter
    required property string tipId
    property string symbol: "lightbulb"
    property string title
    property string message
    property string actionId
    property string actionTitle
    signal actionTriggered(string actionId)

    // Whether this view has taken its display; stays true until closed.
    property bool showing: false
    readonly property bool eligible: tipCenter !== null && tipCenter.revision >= 0 && tipCenter.isEligible(tipId)
    // Later: taking the display changes what `eligible` reads.
    onEligibleChanged: Qt.callLater(takeDisplay)
    Component.onCompleted: takeDisplay()
    function takeDisplay() {
        if (!showing && eligible)
            showing = tipCenter.beginDisplay(tipId)
    }

    visible: showing
    implicitHeight: showing ? row.implicitHeight + 24 : 0
    radius: 10
    color: systemColours.base
    border.color: systemColours.midlight

    RowLayout {
        id: row
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 12
        FirstRunSymbol { Layout.alignment: Qt.AlignTop; name: tip.symbol; size: 22; color: KoviWindow.Theme.accentText }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Label { text: tip.title; font.pixelSize: 13; font.weight: Font.DemiBold; color: systemColours.text }
            Label { Layout.fillWidth: true; text: tip.message; wrapMode: Text.WordWrap; font.pixelSize: 12; color: systemColours.placeholderText }
            Label {
                visible: tip.actionTitle.length > 0
                text: tip.actionTitle
                font.pixelSize: 12
                color: KoviWindow.Theme.accentText
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: tip.actionTriggered(tip.actionId)
                }
            }
        }
        ToolButton {
            Layout.alignment: Qt.AlignTop
            Accessible.name: "Close tip"
            onClicked: {
                tip.tipCenter.dismiss(tip.tipId)
                tip.showing = false
            }
            contentItem: FirstRunSymbol { name: "xmark"; size: 14; color: systemColours.placeholderText }
        }
    }
}
