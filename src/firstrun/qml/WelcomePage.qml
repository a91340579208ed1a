import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi.Window as KoviWindow

// The welcome page of onboarding: what Kovi is for, in three rows.
ColumnLayout {
    SystemPalette { id: systemColours }
    spacing: 0

    Label {
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 560
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: "Welcome to Kovi"
        font.family: "serif"
        font.pixelSize: 50
        font.bold: true
        color: systemColours.text
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 12
        horizontalAlignment: Text.AlignHCenter
        text: "Your space for visual inspiration"
        font.pixelSize: 20
        color: systemColours.placeholderText
    }
    ColumnLayout {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 34
        Layout.preferredWidth: 560
        spacing: 28
        Repeater {
            model: [
                { symbol: "lock.fill", color: KoviWindow.Theme.success, title: "Personal and secure",
                  detail: "Your library stays on this computer by default. AI always runs on-device." },
                { symbol: "sparkles", color: KoviWindow.Theme.aiText, title: "On-device AI, no limits",
                  detail: "It reads, tags, and describes every save, with no token counts or usage fees." },
                { symbol: "magnifyingglass", color: KoviWindow.Theme.accentText, title: "Search that understands you",
                  detail: "That orange poster. The screenshot with the pricing table. Search by meaning, color, or words in the image." }
            ]
            delegate: RowLayout {
                required property var modelData
                Layout.preferredWidth: 560
                spacing: 20
                FirstRunSymbol {
                    Layout.preferredWidth: 54
                    name: modelData.symbol
                    size: 34
                    color: modelData.color
                }
                ColumnLayout {
                    Layout.preferredWidth: 480
                    spacing: 2
                    Label { text: modelData.title; font.pixelSize: 19; font.weight: Font.DemiBold; color: systemColours.text }
                    Label {
                        Layout.preferredWidth: 480
                        text: modelData.detail
                        wrapMode: Text.WordWrap
                        lineHeight: 1.15
                        font.pixelSize: 15
                        color: systemColours.placeholderText
                    }
                }
            }
        }
    }
}
