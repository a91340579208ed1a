import QtQuick
import QtQuick.Controls

// The first-use explainers of Same Look and Get Prompt.
Popup {
    id: sheet
    property string which: ""
    signal continued(string which)
    readonly property var content: which === "sameVibe" ? {
        title: "Same Look",
        summary: "You already know the look you are after. Find the saves that feel like this one:",
        points: [["sun.max", "Matches the light"], ["paintpalette", "Matches the palette"], ["rectangle.3.group", "Matches the composition"]],
        button: "Okay"
    } : {
        title: "Turn images into prompts",
        summary: "Love how this one looks? Take it with you.",
        points: [["photo", "The subject, in plain words"], ["wand.and.stars", "The style and the light"], ["paintpalette", "The palette it is built from"]],
        button: "OK"
    }
    function show(kind) { which = kind; open() }
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 420
    modal: true
    padding: 28
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { radius: 16; color: "#fbfbfc"; border.color: Qt.rgba(0, 0, 0, 0.1) }
    contentItem: Column {
        spacing: 14
        Text { text: sheet.content.title; font.pixelSize: 22; font.weight: Font.Bold; anchors.horizontalCenter: parent.horizontalCenter }
        Text { width: parent.width; text: sheet.content.summary; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter; font.pixelSize: 14; color: "#6e6e73" }
        Repeater {
            model: sheet.content.points
            delegate: Row {
                required property var modelData
                spacing: 12
                Glyph { name: modelData[0]; size: 22; color: "#0a84ff" }
                Text { text: modelData[1]; font.pixelSize: 14; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        Button {
            text: sheet.content.button
            highlighted: true
            width: parent.width
            onClicked: { const w = sheet.which; sheet.close(); sheet.continued(w) }
        }
    }
}
