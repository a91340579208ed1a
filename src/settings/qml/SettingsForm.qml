import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A tab's form: titled sections stacked in a scrolling column.
ScrollView {
    id: form
    default property alias content: column.data
    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        id: column
        width: form.availableWidth - 32
        x: 16
        y: 12
        spacing: 14
        Item { Layout.preferredHeight: 4 }
    }
}
