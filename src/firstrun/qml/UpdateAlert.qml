import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// What the updater has to say: a newer version with its download page, the
// answer of a check the person asked for, or why the check failed.
Dialog {
    id: alert
    required property var updater
    property string offeredVersion
    property string downloadPage
    property string message

    modal: true
    anchors.centerIn: Overlay.overlay
    width: 400
    title: offeredVersion.length > 0 ? "Kovi " + offeredVersion + " is available" : "Software Update"
    standardButtons: Dialog.NoButton

    Connections {
        target: alert.updater
        function onUpdateFound(version, page) {
            alert.offeredVersion = version
            alert.downloadPage = page
            alert.message = "You have Kovi " + alert.updater.versionText + ". Open the download page to get the new version."
            alert.open()
        }
        function onUpToDate(version) {
            alert.offeredVersion = ""
            alert.downloadPage = ""
            alert.message = "Kovi " + version + " is the newest version."
            alert.open()
        }
        function onCheckFailed(message) {
            alert.offeredVersion = ""
            alert.downloadPage = ""
            alert.message = message
            alert.open()
        }
    }

    contentItem: ColumnLayout {
        spacing: 16
        Label {
            Layout.fillWidth: true
            text: alert.message
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                text: alert.downloadPage.length > 0 ? "Later" : "OK"
                onClicked: alert.close()
            }
            Button {
                visible: alert.downloadPage.length > 0
                highlighted: true
                text: "Open Download Page"
                onClicked: {
                    alert.updater.openDownloadPage(alert.downloadPage)
                    alert.close()
                }
            }
        }
    }
}
