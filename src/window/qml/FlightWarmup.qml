import QtQuick
import QtQuick.Controls
import Kovi.Window
import QtMultimedia
import Qt5Compat.GraphicalEffects

// What a flight and the detail it lands in draw, in small, drawn under the
// window's background while `active`: the graphics driver compiles each
// shader on its first use, for each way it blends and clips, so each is
// drawn here once at rest and once faded, as the detail's fade draws it.
// It is drawn in `stageCount` parts, one `stage` at a time, so that no
// frame holds all the compiling: a click meanwhile waits for one part.
Item {
    id: warm
    // The grid area's content, drawn into a layer, blended and scaled as the flight zooms it.
    required property Item layered
    property bool active: false
    property int stage: 0
    readonly property int stageCount: 11
    // A card's picture from memory (opaque where its file is) and a clear
    // one: pictures are drawn from images, each way a picture is.
    property string pictureSource: ""
    property string clearSource: ""
    // Opaque pictures whatever the cards have in memory: a small one and a wide one.
    property var opaqueSources: []
    readonly property var pictureSources: [pictureSource, clearSource].concat(opaqueSources)
    // A video output to show a small frame in: `semiPlanar` for luma and
    // interleaved chroma, else three planes.
    signal videoOutputMade(var videoSink, bool semiPlanar)
    visible: active

    // Made while drawn, and gone after: the layers, textures and video
    // outputs drawn here would otherwise stay in memory for the session.
    Loader {
        active: warm.active
        sourceComponent: Component {
            Item {
                // Sampled as the zoomed grid's layer samples it (unsmoothed), and smoothed.
                // What the first flight draws comes first: the grid's layer as it
                // zooms, the flying card, the detail's picture and chrome at rest.
                Repeater {
                    model: [false, true]
                    ShaderEffectSource {
                        required property bool modelData
                        readonly property bool drawn: warm.active && warm.stage === (modelData ? 6 : 0)
                        visible: drawn
                        width: warm.layered.width
                        height: warm.layered.height
                        sourceItem: drawn ? warm.layered : null
                        smooth: modelData
                        opacity: 0.9
                        transform: Scale { xScale: 1.01; yScale: 1.01 }
                    }
                }
                // Sizes are not powers of two, as cards are not: some drivers compile
                // those apart.
                // A picture to draw: the flight's, the detail's and its backdrop's are textures.
                Rectangle { id: swatch; width: 18; height: 14; color: Theme.placeholder; visible: false }

                Repeater {
                    // At rest, and at a step of the detail's fade: the stage of each
                    // part (-1: drawn at rest only).
                    model: [
                        { "opacity": 1, "card": 1, "sized": 7, "picture": 2, "layerVideo": 8, "straight": 3, "video": 9 },
                        { "opacity": 0.5, "card": 4, "sized": -1, "picture": 4, "layerVideo": -1, "straight": 5, "video": 10 }
                    ]
                    Item {
                        id: fade
                        required property var modelData
                        required property int index
                        y: 20 * index
                        width: 420
                        height: 20
                        opacity: modelData.opacity
                        // The flying card, rounded by a mask.
                        Item {
                            visible: warm.stage === fade.modelData.card
                            width: 18
                            height: 14
                            layer.enabled: warm.active && visible
                            layer.effect: OpacityMask {
                                maskSource: Rectangle { width: 18; height: 14; radius: 6 }
                            }
                            Rectangle { anchors.fill: parent; color: Theme.placeholder }
                            ShaderEffectSource { width: 13; height: 11; sourceItem: swatch; smooth: true }
                            Repeater {
                                model: warm.pictureSources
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
                        // Cards a power of two wide or high: the rounding is drawn from layers of those sizes.
                        Repeater {
                            model: [Qt.size(18, 16), Qt.size(16, 14), Qt.size(16, 16)]
                            Item {
                                id: sized
                                required property size modelData
                                required property int index
                                visible: warm.stage === fade.modelData.sized
                                x: 140 + 20 * index
                                width: sized.modelData.width
                                height: sized.modelData.height
                                layer.enabled: warm.active && visible
                                layer.effect: OpacityMask {
                                    maskSource: Rectangle { width: sized.width; height: sized.height; radius: 6 }
                                }
                                Rectangle { anchors.fill: parent; color: Theme.placeholder }
                            }
                        }
                        // The detail's picture: a rounded layer of its own size, smoothed.
                        Item {
                            visible: warm.stage === fade.modelData.picture || warm.stage === fade.modelData.layerVideo
                            x: 20
                            width: 18
                            height: 14
                            layer.enabled: warm.active && visible
                            layer.smooth: true
                            layer.textureSize: Qt.size(24, 24)
                            layer.effect: OpacityMask {
                                maskSource: Rectangle { width: 18; height: 14; radius: 4 }
                            }
                            Rectangle { anchors.fill: parent; color: Theme.placeholder }
                            ShaderEffectSource { anchors.fill: parent; sourceItem: swatch; smooth: true }
                            // A video's frames, as the detail plays them in this layer.
                            Repeater {
                                model: warm.active && fade.modelData.layerVideo >= 0 ? [false, true] : []
                                VideoOutput {
                                    required property bool modelData
                                    anchors.fill: parent
                                    visible: warm.stage === fade.modelData.layerVideo
                                    Component.onCompleted: warm.videoOutputMade(videoSink, modelData)
                                }
                            }
                            Repeater {
                                model: warm.pictureSources
                                Image {
                                    required property string modelData
                                    anchors.fill: parent
                                    visible: warm.stage === fade.modelData.picture
                                    fillMode: Image.PreserveAspectFit
                                    cache: false
                                    source: warm.active ? modelData : ""
                                }
                            }
                        }
                        // Drawn straight into the window: pictures (as the grid behind
                        // and the detail draw them), video frames (as the previewer and
                        // cards draw them), the backdrop's scrim and the chrome.
                        Item {
                            visible: warm.stage === fade.modelData.straight || warm.stage === fade.modelData.video
                            width: 420
                            height: 20
                            Repeater {
                                model: warm.pictureSources
                                Image {
                                    required property string modelData
                                    required property int index
                                    visible: warm.stage === fade.modelData.straight
                                    x: 300 + 20 * index
                                    width: 18
                                    height: 14
                                    fillMode: Image.PreserveAspectCrop
                                    smooth: true
                                    cache: false
                                    source: warm.active ? modelData : ""
                                }
                            }
                            Repeater {
                                model: warm.active ? [false, true] : []
                                VideoOutput {
                                    required property bool modelData
                                    required property int index
                                    visible: warm.stage === fade.modelData.video
                                    x: 260 + 20 * index
                                    width: 18
                                    height: 14
                                    Component.onCompleted: warm.videoOutputMade(videoSink, modelData)
                                }
                            }
                            Item {
                                visible: warm.stage === fade.modelData.straight
                                Rectangle { x: 40; width: 18; height: 14; color: Theme.background; opacity: 0.5 }
                                // Rounded and edged controls, lettering, a busy sign.
                                Rectangle { x: 60; width: 18; height: 14; radius: 8; color: Theme.fill; border.width: 1; border.color: Theme.cardEdge }
                                Text { x: 80; text: "Aa"; font.pixelSize: 12; color: Theme.secondary }
                                BusyIndicator { x: 100; width: 18; height: 14; running: warm.active && parent.visible }
                            }
                        }
                    }
                }
            }
        }
    }
}
