import QtQuick
import Kovi.Window
import "Theme.js" as Theme
import QtQuick.Controls

// Stands in for the clip detail until it lands: the clip's picture (or note)
// large, an info panel, previous/next with the arrow keys, Escape closes.
// Opened through the window's openClip/openDetail; closed through closeDetail.
FocusScope {
    id: detail
    required property var window
    readonly property var chrome: window.detailChrome
    readonly property string uri: chrome.currentClipID
    readonly property var info: uri !== "" ? window.clipInfo(uri) : ({})
    readonly property bool mediaHidden: window.heroVisible && !(window.heroIsNote && window.heroReturning)
    visible: opacity > 0
    opacity: window.clipOpen ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 220 } }
    focus: window.clipOpen

    Keys.onEscapePressed: window.closeDetail()
    Keys.onLeftPressed: window.pageDetail(-1)
    Keys.onRightPressed: window.pageDetail(1)

    Rectangle { anchors.fill: parent; color: Theme.background }
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: (w) => w.accepted = true }

    Item {
        id: stage
        anchors.fill: parent
        anchors.rightMargin: detail.chrome.panelVisible ? 344 : 0
        Image {
            id: picture
            anchors.fill: parent
            anchors.margins: 28
            anchors.topMargin: 64
            anchors.bottomMargin: 64
            visible: detail.info.kind !== ClipKind.Note && !detail.mediaHidden
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: false
            scale: detail.chrome.scale
            source: detail.uri !== "" && detail.info.kind !== ClipKind.Note ? detail.window.imageSource(detail.uri, "detail") : ""
            Image {
                // The card image shows at once while the large one decodes.
                anchors.fill: parent
                z: -1
                visible: picture.status !== Image.Ready
                fillMode: Image.PreserveAspectFit
                cache: false
                source: detail.uri !== "" && detail.info.kind !== ClipKind.Note ? detail.window.imageSource(detail.uri, "grid") : ""
            }
        }
        Rectangle {
            visible: detail.info.kind === ClipKind.Note && !detail.mediaHidden
            anchors.horizontalCenter: parent.horizontalCenter
            y: 96
            width: Math.min(parent.width - 80, 760)
            height: Math.min(parent.height - 136, 460)
            radius: 16
            color: "#fffdf6"
            border.color: "#e8e4d8"
            NoteCard { anchors.fill: parent; anchors.margins: 1; window: detail.window; title: detail.info.title || ""; noteText: detail.info.note || "" }
        }
    }

    Rectangle {
        id: panel
        visible: detail.chrome.panelVisible
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 344
        color: "#fbfbfc"
        Rectangle { width: 1; height: parent.height; color: Theme.separator }
        Column {
            x: 24; y: 20
            width: parent.width - 48
            spacing: 12
            Text {
                width: parent.width
                text: detail.info.title || "Untitled"
                font.pixelSize: 18; font.weight: Font.DemiBold; color: Theme.primary
                wrapMode: Text.Wrap
            }
            Text {
                text: (detail.info.kindName || "")
                    + (detail.info.created ? "  \u00B7  " + Qt.formatDateTime(detail.info.created, "d MMM yyyy, HH:mm") : "")
                font.pixelSize: 13; color: Theme.secondary
            }
            Text {
                visible: (detail.info.sourceURL || "") !== ""
                width: parent.width
                text: detail.info.sourceURL || ""
                elide: Text.ElideMiddle
                font.pixelSize: 13; color: Theme.accent
            }
            Flow {
                width: parent.width
                spacing: 6
                Repeater {
                    model: detail.info.tags || []
                    delegate: Rectangle {
                        required property string modelData
                        height: 24; radius: 12
                        width: tagText.implicitWidth + 20
                        color: "#ececf0"
                        Text { id: tagText; anchors.centerIn: parent; text: modelData; font.pixelSize: 12; color: Theme.primary }
                    }
                }
            }
        }
    }
}
