import QtQuick
import Kovi.Window
import QtQuick.Controls

// The window's search field: tokens as chips before the typed text, the
// suggestion list while the field is active; Return takes the highlighted
// suggestion (the keys' or the pointer's), else applies at once, and closes
// the list until the next edit; Esc first closes the list, then clears the
// field, then leaves it. The list never shows above a sheet.
FocusScope {
    id: field
    required property var window
    readonly property var search: window.search
    property int highlighted: -1
    property bool listClosed: false
    readonly property bool sheetOpen: (!!window.collections.collectionSheet && window.collections.collectionSheet.open)
                                      || (!!window.collections.smartCollectionSheet && window.collections.smartCollectionSheet.open)
    function focusInput() { input.forceActiveFocus() }
    function clear() {
        while (field.search.tokens.count > 0) field.search.removeLastToken()
        field.search.text = ""
    }
    implicitHeight: 32
    implicitWidth: 360

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 8
        color: input.activeFocus ? Theme.card : Theme.control
        border.width: input.activeFocus ? 2 : 1
        border.color: input.activeFocus ? Theme.accentEdge : Theme.controlEdge
    }
    Symbol {
        id: glass
        x: 9
        anchors.verticalCenter: parent.verticalCenter
        window: field.window
        name: "magnifyingglass"
        size: 16
        color: Theme.secondary
    }
    Flickable {
        id: strip
        anchors.left: glass.right
        anchors.leftMargin: 6
        anchors.right: clearButton.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height
        contentWidth: row.implicitWidth
        clip: true
        interactive: false
        contentX: Math.max(0, contentWidth - width)
        Row {
            id: row
            height: strip.height
            spacing: 4
            Repeater {
                model: field.search ? field.search.tokens : null
                delegate: Rectangle {
                    required property var rowEntry
                    required property int index
                    anchors.verticalCenter: parent.verticalCenter
                    height: 22
                    radius: 5
                    width: chip.implicitWidth + 14
                    color: Theme.accentWash
                    Row {
                        id: chip
                        anchors.centerIn: parent
                        spacing: 4
                        Symbol { window: field.window; name: rowEntry.symbol; size: 12; color: Theme.accentText; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: rowEntry.text; font.pixelSize: 12; color: Theme.accentText; anchors.verticalCenter: parent.verticalCenter }
                    }
                    MouseArea { anchors.fill: parent; onClicked: field.search.removeToken(index) }
                }
            }
            TextInput {
                id: input
                width: Math.max(strip.width - x, 40)
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: 13
                color: Theme.primary
                selectByMouse: true
                clip: true
                text: field.search ? field.search.text : ""
                onTextEdited: { field.search.text = text; field.highlighted = -1; field.listClosed = false }
                onActiveFocusChanged: {
                    field.listClosed = false
                    if (field.search) field.search.active = activeFocus
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: input.text.length === 0 && (!field.search || field.search.tokens.count === 0)
                    text: "Search"
                    font.pixelSize: 13
                    color: Theme.secondary
                }
                Keys.onPressed: (event) => {
                    const rows = field.search.suggestions.count
                    if (event.key === Qt.Key_Down && rows > 0) {
                        // Down opens a closed list at its first row.
                        field.highlighted = field.listClosed ? 0 : Math.min(field.highlighted + 1, rows - 1)
                        field.listClosed = false
                        event.accepted = true
                    } else if (event.key === Qt.Key_Up && rows > 0) {
                        field.highlighted = Math.max(field.highlighted - 1, -1); event.accepted = true
                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        if (suggestions.visible && field.highlighted >= 0 && field.highlighted < rows)
                            field.search.choose(field.highlighted)
                        else field.search.submit()
                        field.highlighted = -1
                        field.listClosed = true
                        event.accepted = true
                    } else if (event.key === Qt.Key_Backspace && input.text.length === 0 && input.cursorPosition === 0) {
                        field.search.removeLastToken(); event.accepted = true
                    } else if (event.key === Qt.Key_Escape) {
                        if (suggestions.visible) {
                            field.listClosed = true
                            field.highlighted = -1
                        } else if (input.text.length > 0 || field.search.tokens.count > 0) {
                            field.clear()
                        } else {
                            input.focus = false
                        }
                        event.accepted = true
                    }
                }
            }
        }
        MouseArea { anchors.fill: parent; z: -1; onClicked: input.forceActiveFocus() }
    }
    ToolbarButton {
        id: clearButton
        anchors.right: parent.right
        anchors.rightMargin: 3
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 24; implicitHeight: 24
        visible: field.search && (field.search.text.length > 0 || field.search.tokens.count > 0)
        window: field.window
        symbol: "xmark.circle.fill"
        symbolSize: 15
        onClicked: field.clear()
    }

    Popup {
        id: suggestions
        y: field.height + 6
        width: Math.max(field.width, 300)
        padding: 6
        visible: input.activeFocus && !field.listClosed && !field.sheetOpen && field.search
                 && field.search.suggestions.count > 0
        closePolicy: Popup.NoAutoClose
        background: Rectangle {
            radius: 10
            color: Theme.sheet
            border.color: Theme.controlEdge
            layer.enabled: true
        }
        contentItem: Column {
            spacing: 0
            Repeater {
                model: field.search ? field.search.suggestions : null
                delegate: Rectangle {
                    required property var rowEntry
                    required property int index
                    width: suggestions.width - 12
                    height: 30
                    radius: 6
                    // One highlighted row: the pointer moves the keys' highlight.
                    color: index === field.highlighted ? Theme.accentWash : "transparent"
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 10
                        spacing: 8
                        Symbol {
                            window: field.window
                            text: rowEntry.glyph
                            size: 15
                            width: 18
                            color: rowEntry.color !== "" ? Theme.collectionColor(rowEntry.color, Theme.dark) : (rowEntry.type === "save" ? Theme.accentText : Theme.secondary)
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: rowEntry.text
                            font.pixelSize: 13
                            font.weight: rowEntry.type === "save" ? Font.DemiBold : Font.Normal
                            color: Theme.primary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    MouseArea {
                        id: rowMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onContainsMouseChanged: if (containsMouse) field.highlighted = index
                        // Choosing changes the rows, this one included: it comes last.
                        onClicked: {
                            input.forceActiveFocus()
                            if (rowEntry.type === "save") // the smart-collection sheet comes next
                                field.listClosed = true
                            field.search.choose(index)
                        }
                    }
                }
            }
        }
    }

    // Why the text finds nothing: a field word names what is not there.
    Popup {
        id: problemNote
        objectName: "searchProblem"
        y: field.height + 6
        width: Math.max(field.width, 300)
        padding: 8
        visible: !!field.search && field.search.problem.length > 0 && !suggestions.visible && !field.sheetOpen
        closePolicy: Popup.NoAutoClose
        background: Rectangle {
            radius: 10
            color: Theme.sheet
            border.color: Theme.controlEdge
        }
        contentItem: Text {
            text: field.search ? field.search.problem : ""
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.primary
        }
    }
}
