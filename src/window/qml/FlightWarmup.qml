import QtQuick
import QtQuick.Controls
import Kovi.Window
import Qt5Compat.GraphicalEffects

// What a flight and the detail it lands in draw, in small, drawn under the
// window's background while `active`: the graphics driver compiles each
// shader on its first use, for each way it blends, so each is drawn here
// once at rest and once faded, as the detail's fade draws it.
Item {
    id: warm
    // The grid area's content, drawn into a layer, blended and scaled as the flight zooms it.
    required property Item layered
    property bool active: false
    // A card's picture from memory (opaque where its file is) and a clear
    // one: pictures are drawn from images, each way a picture is.
    property string pictureSource: ""
    property string clearSource: ""
    // Opaque pictures whatever the cards have in memory: a small one and a wide one.
    property var opaqueSources: []
    visible: active

    // Sampled as the zoomed grid's layer samples it (unsmoothed), and smoothed.
    Repeater {
        model: [false, true]
        ShaderEffectSource {
            required property bool modelData
            width: warm.layered.width
            height: warm.layered.height
            sourceItem: warm.active ? warm.layered : null
            smooth: modelData
            opacity: 0.9
            transform: Scale { xScale: 1.01; yScale: 1.01 }
        }
    }
    // A picture to draw: the flight's, the detail's and its backdrop's are textures.
    Rectangle { id: swatch; width: 16; height: 16; color: Theme.placeholder; visible: false }

    Repeater {
        // At rest, and at a step of the detail's fade.
        model: [1, 0.5]
        Item {
            required property real modelData
            y: 20 * index
            required property int index
            width: 200
            height: 20
            opacity: modelData
            // The flying card, rounded by a mask.
            Item {
                width: 16
                height: 16
                layer.enabled: warm.active
                layer.effect: OpacityMask {
                    maskSource: Rectangle { width: 16; height: 16; radius: 6 }
                }
                Rectangle { anchors.fill: parent; color: Theme.placeholder }
                ShaderEffectSource { width: 12; height: 12; sourceItem: swatch; smooth: true }
                Repeater {
                    model: [warm.pictureSource, warm.clearSource].concat(warm.opaqueSources)
                    Image {
                        required property string modelData
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectCrop
                        verticalAlignment: Image.AlignTop
                        smooth: true
                        cache: false
                        source: warm.active ? modelData : ""
                    }
                }
            }
            // The detail's picture: a rounded layer of its own size, smoothed.
            Item {
                x: 20
                width: 16
                height: 16
                layer.enabled: warm.active
                layer.smooth: true
                layer.textureSize: Qt.size(24, 24)
                layer.effect: OpacityMask {
                    maskSource: Rectangle { width: 16; height: 16; radius: 4 }
                }
                Rectangle { anchors.fill: parent; color: Theme.placeholder }
                ShaderEffectSource { anchors.fill: parent; sourceItem: swatch; smooth: true }
                Repeater {
                    model: [warm.pictureSource, warm.clearSource].concat(warm.opaqueSources)
                    Image {
                        required property string modelData
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectFit
                        cache: false
                        source: warm.active ? modelData : ""
                    }
                }
            }
            // Pictures drawn straight into the window, as the grid behind and the detail draw them.
            Repeater {
                model: [warm.pictureSource, warm.clearSource].concat(warm.opaqueSources)
                Image {
                    required property string modelData
                    required property int index
                    x: 120 + 20 * index
                    width: 16
                    height: 16
                    fillMode: Image.PreserveAspectCrop
                    smooth: true
                    cache: false
                    source: warm.active ? modelData : ""
                }
            }
            // Its backdrop's scrim.
            Rectangle { x: 40; width: 16; height: 16; color: Theme.background; opacity: 0.5 }
            // Its chrome: rounded and edged controls, lettering, a busy sign.
            Rectangle { x: 60; width: 16; height: 16; radius: 8; color: Theme.fill; border.width: 1; border.color: Theme.cardEdge }
            Text { x: 80; text: "Aa"; font.pixelSize: 12; color: Theme.secondary }
            BusyIndicator { x: 100; width: 16; height: 16; running: warm.active }
        }
    }
}
