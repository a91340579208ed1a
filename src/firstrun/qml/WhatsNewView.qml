import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Window as KoviWindow

// The content of the What's New sheet: the title, one section per release
// note (or "No release notes yet"), and the close button.
ColumnLayout {
    SystemPalette { id: systemColours }
    id: view
    required property var sheet
    spacing: 0

    ScrollView {
        id: scroll
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 34

            Label {
                Layout.fillWidth: true
                Layout.topMargin: 36
                Layout.leftMargin: 40
                Layout.rightMargin: 40
                horizontalAlignment: Text.AlignHCenter
                text: "What's New in Kovi"
                font.pixelSize: 30
                font.bold: true
                color: systemColours.text
            }

            ColumnLayout {
                visible: view.sheet.notes.length === 0
                Layout.fillWidth: true
                Layout.topMargin: 40
                Layout.bottomMargin: 40
                spacing: 8
                FirstRunSymbol { Layout.fillWidth: true; name: "sparkles"; size: 40; color: systemColours.mid }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "No release notes yet"
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: systemColours.text
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "This is the first version of Kovi you have run."
                    font.pixelSize: 13
                    color: systemColours.placeholderText
                }
            }

            Repeater {
                model: view.sheet.notes
                delegate: ColumnLayout {
                    id: note
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    Layout.leftMargin: 40
                    Layout.rightMargin: 40
                    spacing: 18

                    RowLayout {
                        spacing: 8
                        Label { text: "Kovi " + note.modelData.version; font.pixelSize: 15; font.weight: Font.DemiBold; color: systemColours.text }
                        Label { text: note.modelData.date; font.pixelSize: 13; color: systemColours.placeholderText }
                    }
                    Label {
                        visible: note.modelData.headline.length > 0
                        Layout.fillWidth: true
                        text: note.modelData.headline
                        wrapMode: Text.WordWrap
                        lineHeight: 1.2
                        font.pixelSize: 14
                        color: systemColours.text
                    }
                    Repeater {
                        model: note.modelData.items
                        delegate: RowLayout {
                            id: item
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            spacing: 14
                            FirstRunSymbol {
                                Layout.alignment: Qt.AlignTop
                                Layout.topMargin: 2
                                Layout.preferredWidth: 26
                                name: item.modelData.symbol
                                size: 19
                                color: KoviWindow.Theme.accentText
                            }
                            // A column, not a layout: it follows the wrapped
                            // detail's height as the sheet takes its width.
                            Column {
                                Layout.fillWidth: true
                                spacing: 4
                                Label { text: item.modelData.title; font.pixelSize: 14; font.weight: Font.DemiBold; color: systemColours.text }
                                Label {
                                    width: parent.width
                                    text: item.modelData.detail
                                    wrapMode: Text.WordWrap
                                    font.pixelSize: 13
                                    color: systemColours.placeholderText
                                }
                                Label {
                                    visible: item.modelData.hasAction
                                    topPadding: 2
                                    text: "Try it"
                                    font.pixelSize: 13
                                    color: KoviWindow.Theme.accentText
                                    font.underline: tryArea.containsMouse
                                    MouseArea {
                                        id: tryArea
                                        anchors.fill: parent
                                        hoverEnabled: true
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: view.sheet.tryItem(note.index, item.index)
                                    }
                                }
                            }
                        }
                    }
                }
            }
            Item { implicitHeight: 30 }
        }
    }

    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: systemColours.midlight }

    GlassButton {
        objectName: "whatsNewClose"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 18
        Layout.bottomMargin: 18
        Layout.minimumWidth: 200
        prominent: true
        text: view.sheet.closeTitle
        onClicked: view.sheet.close()
    }
}
