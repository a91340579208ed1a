import QtQuick
import QtQuick.Controls
import Kovi.Detail
import Kovi.Window as KoviWindow

// A prompt for an image generator, written by the on-device model, stored
// with the clip, copied with Return.
Popup {
    id: sheet
    required property var detail
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 480
    modal: true
    padding: 24
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { radius: 14; color: KoviWindow.Theme.toolbar; border.color: KoviWindow.Theme.fillStrong }

    ImagePromptModel { id: prompt; detail: sheet.detail }
    onOpened: { prompt.start(); body.forceActiveFocus() }

    function copyAndClose() {
        if (prompt.generating || prompt.prompt === "") return
        if (prompt.copyPrompt()) sheet.close()
    }

    contentItem: Column {
        id: body
        spacing: 16
        focus: true
        Keys.onReturnPressed: sheet.copyAndClose()
        Keys.onEnterPressed: sheet.copyAndClose()
        Text { color: KoviWindow.Theme.primary; text: "Image Prompt"; font.pixelSize: 20; font.weight: Font.Bold }
        Item {
            width: parent.width
            height: prompt.prompt !== "" && !prompt.generating ? Math.min(Math.max(promptText.implicitHeight, 140), 280) : 140
            Row {
                anchors.centerIn: parent
                spacing: 10
                visible: prompt.generating
                KoviWindow.Spinner { width: 20; height: 20; running: prompt.generating; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Looking at the image\u2026"; color: KoviWindow.Theme.secondary; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
            }
            Text {
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 24)
                visible: !prompt.generating && prompt.prompt === ""
                text: prompt.modelMissing
                      ? "Prompts are written by an AI model on this computer, and none is set up. Choose one in Settings › AI: download the Advanced Kovi Model, or use a local model server such as Ollama."
                      : "Couldn't generate a prompt. Try again."
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: KoviWindow.Theme.secondary
                font.pixelSize: 13
            }
            ScrollView {
                anchors.fill: parent
                visible: !prompt.generating && prompt.prompt !== ""
                TextArea {
                    id: promptText
                    text: prompt.prompt
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 14
                    background: null
                }
            }
        }
        Row {
            width: parent.width
            spacing: 10
            Button { id: regen; text: "Regenerate"; enabled: !prompt.generating; focusPolicy: Qt.NoFocus; onClicked: prompt.generate() }
            Item { width: parent.width - regen.width - close.width - copy.width - 30; height: 1 }
            Button { id: close; text: "Close"; focusPolicy: Qt.NoFocus; onClicked: sheet.close() }
            Button { id: copy; text: "Copy Prompt"; highlighted: true; focusPolicy: Qt.NoFocus; enabled: !prompt.generating && prompt.prompt !== ""; onClicked: sheet.copyAndClose() }
        }
    }
}
