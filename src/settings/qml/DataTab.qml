import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import Kovi.Window as KoviWindow

// Data: the library's size, sync, the backup export and desktop search.
SettingsForm {
    id: tab
    property var settings
    property bool shown: false
    readonly property var model: settings ? settings.data : null
    onShownChanged: shown ? model.appear() : model.disappear()

    FormSection {
        header: "Library"
        FormRow { title: "Size on this computer"; value: tab.model.sizeOnDiskText }
        FormRow {
            visible: tab.model.showsCloudSize
            title: "Size in sync storage"
            value: tab.model.cloudSizeText
        }
        Repeater {
            model: tab.model.breakdown
            delegate: FormRow {
                required property var modelData
                title: modelData.label
                value: modelData.value
                secondaryTitle: true
                Layout.leftMargin: 12
            }
        }
        Button {
            text: "Show in File Manager"
            onClicked: tab.model.showInFileManager()
        }
    }

    FormSection {
        header: "Sync"
        footer: tab.model.syncFooter
        // Where the library syncs to
        FormRow {
            objectName: "syncTargetRow"
            title: tab.model.syncTargetKind === "webdav" ? "WebDAV server"
                 : tab.model.syncTargetKind === "folder" ? "Sync folder" : "Sync storage"
            value: tab.model.syncTargetText
        }
        Caption {
            objectName: "environmentNote"
            visible: tab.model.syncTargetFromEnvironment
            text: tab.model.environmentNote
            error: tab.model.environmentTargetUnusable
        }
        RowLayout {
            visible: tab.model.syncTargetChoosable
            Layout.fillWidth: true
            Button {
                objectName: "chooseSyncFolder"
                text: "Choose Folder…"
                enabled: !tab.model.targetBusy
                onClicked: {
                    syncFolderDialog.currentFolder = tab.model.syncFolderURL
                    syncFolderDialog.open()
                }
            }
            Button {
                objectName: "showWebDav"
                text: "Use a WebDAV Server…"
                enabled: !tab.model.targetBusy
                checkable: true
                checked: webDavForm.visible
                onToggled: webDavForm.visible = checked
            }
        }
        GridLayout {
            id: webDavForm
            objectName: "webDavForm"
            visible: false
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 8
            Label { text: "Address" }
            TextField {
                id: webDavAddress
                objectName: "webDavAddress"
                Layout.fillWidth: true
                text: tab.model.webDavAddress
                placeholderText: "https://cloud.example.org/remote.php/dav/files/me/kovi"
            }
            Label { text: "User name" }
            TextField {
                id: webDavUser
                objectName: "webDavUser"
                Layout.fillWidth: true
                text: tab.model.webDavUser
            }
            Label { text: "Password" }
            TextField {
                id: webDavPassword
                objectName: "webDavPassword"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                placeholderText: tab.model.syncTargetKind === "webdav" ? "Kept in your keyring" : ""
            }
            Item { implicitWidth: 1 }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                Button {
                    text: "Test Connection"
                    enabled: !tab.model.targetBusy
                    onClicked: tab.model.testWebDav(webDavAddress.text, webDavUser.text, webDavPassword.text)
                }
                Button {
                    text: "Use This Server"
                    highlighted: true
                    enabled: !tab.model.targetBusy
                    onClicked: tab.model.useWebDav(webDavAddress.text, webDavUser.text, webDavPassword.text)
                }
            }
        }
        RowLayout {
            visible: tab.model.targetStatus.length > 0
            Layout.fillWidth: true
            BusyIndicator {
                visible: tab.model.targetBusy
                running: visible
                implicitWidth: 18
                implicitHeight: 18
            }
            Caption {
                objectName: "syncTargetStatus"
                text: tab.model.targetStatus
                error: tab.model.targetFailed
            }
        }
        CheckBox {
            text: "Sync this library"
            enabled: tab.model.syncSwitchable
            checked: tab.model.syncEnabled
            onToggled: tab.model.syncEnabled = checked
        }
        // Restart notice
        FormRow {
            visible: tab.model.syncBlock === "restart"
            title: "Status"
            value: tab.model.restartStatusText
        }
        Button {
            visible: tab.model.syncBlock === "restart"
            text: "Restart Kovi"
            onClicked: tab.model.relaunch()
        }
        // Active sync
        FormRow {
            visible: tab.model.syncBlock === "active"
            title: "Last sync"
            value: tab.model.lastSyncText
        }
        Caption {
            visible: tab.model.syncBlock === "active" && tab.model.lastSyncError.length > 0
            text: tab.model.lastSyncError
            error: true
        }
        ColumnLayout {
            visible: tab.model.syncBlock === "active" && tab.model.showsUploadRow && !tab.model.uploadComplete
            Layout.fillWidth: true
            ProgressBar { value: tab.model.uploadFraction; Layout.fillWidth: true }
            Caption { text: tab.model.uploadText }
        }
        RowLayout {
            visible: tab.model.syncBlock === "active" && tab.model.showsUploadRow && tab.model.uploadComplete
            Symbol { name: "checkmark.icloud"; color: palette.placeholderText }
            Label { text: "All items backed up in sync storage"; color: palette.placeholderText }
        }
        ColumnLayout {
            visible: tab.model.syncBlock === "active"
            Layout.fillWidth: true
            Label { text: "Storage" }
            Repeater {
                model: [
                    { value: "downloadOriginals", title: "Download Originals to this Computer",
                      detail: "Store full-resolution originals on this computer. Your entire library is available even when offline." },
                    { value: "optimize", title: "Optimize Storage",
                      detail: "Originals stay in sync storage and download when you open them. This computer keeps small previews to save disk space." }
                ]
                delegate: RadioButton {
                    required property var modelData
                    Layout.fillWidth: true
                    // Also places the indicator at the leading edge (it is centred without a text).
                    text: modelData.title
                    checked: tab.model.storageMode === modelData.value
                    onClicked: tab.model.storageMode = modelData.value
                    contentItem: ColumnLayout {
                        spacing: 2
                        Label { text: modelData.title; leftPadding: 28 }
                        Caption { text: modelData.detail; leftPadding: 28 }
                    }
                }
            }
        }
        RowLayout {
            visible: tab.model.syncBlock === "active" && tab.model.accountMismatch
            Layout.fillWidth: true
            Symbol { name: "exclamationmark.triangle"; color: KoviWindow.Theme.warning }
            Caption {
                warning: true
                text: "The sync account changed since originals were uploaded. Optimizing is paused so nothing gets removed from this computer."
            }
        }
        // Failed start
        Caption {
            visible: tab.model.syncBlock === "failed"
            text: tab.model.failedStartText
            error: true
        }
        Button {
            visible: tab.model.syncBlock === "failed"
            text: "Restart and Try Again"
            onClicked: tab.model.relaunch()
        }
        Caption {
            visible: tab.model.relaunchError.length > 0
            text: tab.model.relaunchError
            error: true
        }
    }

    FormSection {
        header: "Backup"
        footer: tab.model.exportAvailable
                ? "Downloads your entire library, including tags and notes, into one .zip you choose."
                : "Backup export arrives with the backup service."
        Button {
            enabled: tab.model.exportAvailable && !tab.model.isExporting
            onClicked: tab.model.startExport()
            contentItem: RowLayout {
                spacing: 6
                Symbol { name: "arrow.up.doc"; color: parent.parent.enabled ? palette.buttonText : palette.placeholderText }
                Label { text: "Export data as zip…" }
            }
        }
        RowLayout {
            visible: tab.model.isExporting
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                ProgressBar {
                    Layout.fillWidth: true
                    indeterminate: tab.model.exportProgress < 0
                    value: Math.max(0, tab.model.exportProgress)
                }
                Caption { text: tab.model.exportStatus }
            }
            Button { text: "Cancel"; onClicked: tab.model.cancelExport() }
        }
        Caption {
            visible: !tab.model.isExporting && tab.model.exportStatus.length > 0
            text: tab.model.exportStatus
        }
    }

    FormSection {
        header: "Desktop Search"
        footer: tab.model.searchIndexAvailable
                ? "Desktop search finds cards by title, tags, summary, notes and text in images, all indexed on this computer. Switch off to remove the index."
                : "Desktop search arrives with the search index."
        CheckBox {
            text: "Show cards in desktop search"
            enabled: tab.model.searchIndexAvailable && !tab.model.isRebuildingDesktopSearch
            checked: tab.model.desktopSearchEnabled
            onToggled: tab.model.setDesktopSearchIndexing(checked)
        }
        Button {
            visible: tab.model.desktopSearchEnabled
            enabled: tab.model.searchIndexAvailable && !tab.model.isRebuildingDesktopSearch
            onClicked: tab.model.rebuildDesktopSearchIndex()
            contentItem: RowLayout {
                spacing: 6
                Symbol { name: "magnifyingglass"; color: parent.parent.enabled ? palette.buttonText : palette.placeholderText }
                Label { text: "Rebuild search index" }
            }
        }
        Caption {
            visible: tab.model.desktopSearchStatus.length > 0
            text: tab.model.desktopSearchStatus
        }
    }

    FolderDialog {
        id: syncFolderDialog
        title: "Choose a Sync Folder"
        onAccepted: tab.model.chooseSyncFolder(selectedFolder.toString())
    }
    FileDialog {
        id: saveExport
        objectName: "exportDialog"
        title: "Export Data"
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        nameFilters: ["ZIP archives (*.zip)"]
        onAccepted: tab.model.saveExport(selectedFile.toString())
        onRejected: tab.model.saveExport("")
    }
    Connections {
        target: tab.model
        function onTargetKept() {
            webDavPassword.text = ""
            webDavForm.visible = false
        }
        function onSaveExportRequested(fileName, folder) {
            saveExport.currentFolder = folder
            saveExport.selectedFile = folder + "/" + encodeURIComponent(fileName)
            saveExport.open()
        }
    }
}
