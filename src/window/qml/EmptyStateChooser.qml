import QtQuick
import Kovi.Window
import QtQuick.Dialogs

// The file chooser of the add button: images and videos, several at once.
FileDialog {
    id: chooser
    required property var window
    title: "Choose images or videos"
    fileMode: FileDialog.OpenFiles
    nameFilters: ["Images and videos (*.jpg *.jpeg *.png *.gif *.webp *.heic *.heif *.tif *.tiff *.bmp *.svg *.pdf *.mp4 *.mov *.m4v *.webm *.mkv)"]
    onAccepted: chooser.window.imports.importFiles(selectedFiles)
}
