import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Window as KoviWindow

// One step of the extension set-up: a numbered badge that turns into a check,
// the title, a capsule while the step is open, and the step's detail lines.
Rectangle {
    SystemPalette { id: systemColours }
    id: card
    property int number: 1
    property string title
    property bool done: false
    property string pendingText
    property var details: []

    implicitHeight: column.implicitHeight + 36
    radius: 18
    color: systemColours.base
    border.color: systemColours.midlight
    opacity: done ? 0.65 : 1
    Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }

    ColumnLayout {
        id: column
        x: 18
        y: 18
        width: parent.width - 36
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Accessible.role: Accessible.StaticText
            Accessible.name: card.done ? card.title + ", done" : card.title + ", " + card.pendingText

            Rectangle {
                implicitWidth: 26
                implicitHeight: 26
                radius: 13
                color: card.done ? KoviWindow.Theme.successWash : KoviWindow.Theme.accentWash
                Accessible.ignored: true
                FirstRunSymbol {
                    anchors.centerIn: parent
                    visible: card.done
                    name: "checkmark"
                    size: 14
                    font.bold: true
                    color: KoviWindow.Theme.success
                }
                Text {
                    anchors.centerIn: parent
                    visible: !card.done
                    text: card.number
                    font.pixelSize: 13
                    font.bold: true
                    color: KoviWindow.Theme.accentText
                }
            }
            Label {
                text: card.title
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: systemColours.text
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }
            Rectangle {
                visible: !card.done
                implicitWidth: pending.implicitWidth + 18
                implicitHeight: pending.implicitHeight + 10
                radius: height / 2
                color: KoviWindow.Theme.fill
                RowLayout {
                    id: pending
                    anchors.centerIn: parent
                    spacing: 5
                    FirstRunSymbol { name: "circle.dotted"; size: 11; color: systemColours.placeholderText }
                    Label { text: card.pendingText; font.pixelSize: 11; font.weight: Font.Medium; color: systemColours.placeholderText }
                }
            }
        }

        ColumnLayout {
            visible: card.details.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 3
            spacing: 8
            Repeater {
                model: card.details
                delegate: RowLayout {
                    required property string modelData
                    Layout.fillWidth: true
                    spacing: 10
                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 8
                        implicitWidth: 4
                        implicitHeight: 4
                        radius: 2
                        color: systemColours.mid
                    }
                    Label {
                        Layout.fillWidth: true
                        text: modelData
                        wrapMode: Text.WordWrap
                        font.pixelSize: 16
                        color: systemColours.placeholderText
                    }
                }
            }
        }
    }
}
