import QtQuick
import Kovi.Window
import QtQuick.Controls

// The icon picker: a filter field over the catalogue's headed sections; the
// chosen icon sits on a circle in the collection's colour.
Popup {
    id: picker
    required property var window
    property var sheetModel: null
    width: 348
    height: 420
    padding: 16
    onOpened: { sheetModel.iconFilter = ""; filter.text = ""; filter.forceActiveFocus() }
    background: Rectangle { radius: 12; color: Theme.card; border.width: 1; border.color: Theme.separator }
    readonly property string current: sheetModel ? sheetModel.shownIconName : "folder"

    contentItem: Column {
        spacing: 12
        TextField {
            id: filter
            width: parent.width
            placeholderText: "Filter…"
            onTextEdited: picker.sheetModel.iconFilter = text
        }
        Text {
            visible: picker.sheetModel && picker.sheetModel.iconSections.length === 0
            width: parent.width
            height: parent.height - filter.height - 12
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            text: "No Results for \u201C" + filter.text + "\u201D"
            font.pixelSize: 15
            color: Theme.secondary
        }
        ListView {
            visible: !(picker.sheetModel && picker.sheetModel.iconSections.length === 0)
            width: parent.width
            height: parent.height - filter.height - 12
            clip: true
            model: picker.sheetModel ? picker.sheetModel.iconSections : []
            delegate: Column {
                required property var modelData
                width: ListView.view.width
                Text { topPadding: 12; bottomPadding: 4; text: modelData.name; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.secondary }
                Flow {
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: modelData.icons
                        delegate: Rectangle {
                            required property var modelData
                            readonly property bool chosen: modelData.name === picker.current
                            width: 40; height: 40; radius: 20
                            color: chosen ? picker.sheetModel.colorHex : Theme.fill
                            Accessible.name: modelData.name
                            Text {
                                anchors.centerIn: parent
                                text: modelData.glyph
                                font.family: "Material Design Icons"
                                font.pixelSize: 18
                                color: parent.chosen ? Theme.onAccent : Theme.secondary
                            }
                            MouseArea { anchors.fill: parent; onClicked: { picker.sheetModel.iconName = modelData.name; picker.close() } }
                        }
                    }
                }
            }
        }
    }
}
