import QtQuick

// A browser's icon from the icon theme, a globe when it has none.
Item {
    SystemPalette { id: systemColours }
    id: icon
    property string iconName
    property real size: 52
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Image {
        id: image
        anchors.fill: parent
        visible: status === Image.Ready
        source: icon.iconName.length > 0 ? "image://browsericon/" + encodeURIComponent(icon.iconName) : ""
        sourceSize: Qt.size(icon.size * 2, icon.size * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
    FirstRunSymbol {
        anchors.centerIn: parent
        visible: image.status !== Image.Ready
        name: "globe"
        size: icon.size * 0.8
        color: systemColours.placeholderText
    }
}
