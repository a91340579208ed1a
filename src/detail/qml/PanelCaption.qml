import QtQuick
import Kovi.Window as KoviWindow

Text {
    font.pixelSize: 11
    font.weight: Font.DemiBold
    color: KoviWindow.Theme.secondary
}
