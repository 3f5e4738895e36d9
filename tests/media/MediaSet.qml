import QtQuick 2.11
import Scene3D 1.0
import QtQuickUtils 1.0
import HostInputs 1.0
import Kinoset 1.0

// The media scene (fixtures/make_fixtures.py) seen through its camera in a
// 200 x 200 view, unlit so that colours come out as they are, rendered off
// screen so that a grab is synchronous. It gives the media nodes it makes
// the studio's ambient scene, and makes inputs whose picture has four
// coloured quarters: red top left, green top right, blue bottom left,
// yellow bottom right.
OffscreenItem {
    id: root

    property alias scene: scene
    readonly property Scene __kinosetScene: scene
    readonly property bool ready: scene.status === Scene.Ready

    width: 200
    height: 200

    function node(name) { return scene.nodes.find(name) }
    function material(name) { return node(name).model.material }
    function pixel(x, y) {
        view.requestRendering()
        return ImageUtils.pixelColor(grabToImage(), x, y)
    }

    function createMediaNode(properties) {
        return mediaNodeComponent.createObject(root, properties ? properties : {})
    }

    // An input of w x h pixels with the four quarters; `fillMode` when given.
    function createInput(w, h, fillMode) {
        var input = quartersComponent.createObject(root, { pictureWidth: w, pictureHeight: h })
        if (fillMode !== undefined)
            input.aspectSettings.fillMode = fillMode
        return input
    }

    // The user data of an input: its view, and a mask view when given a
    // mask input.
    function createUserData(input, maskInput) {
        var view = viewComponent.createObject(null, { input: input })
        var mask = maskInput ? viewComponent.createObject(null, { input: maskInput }) : null
        return userDataComponent.createObject(root, { inputView: view, maskView: mask, input: input })
    }

    Scene {
        id: scene
        source: "file://" + sourceDir + "/tests/media/fixtures/media.gltf"

        function findNode(name) {
            var found = scene.nodes.find(name)
            if (!found && scene.nodes.count > 0)
                console.warn("Can't find a scene node '%1'".arg(name))
            return found ? found : undefined
        }
    }

    SceneView {
        id: view
        anchors.fill: parent
        scene: scene
        camera: scene.defaultCamera
        render: "unlit"
    }

    Component {
        id: mediaNodeComponent
        MediaNode {}
    }

    Component {
        id: viewComponent
        InputView {}
    }

    Component {
        id: userDataComponent
        InputUserData {}
    }

    Component {
        id: quartersComponent
        Input {
            id: quarters
            property int pictureWidth: 160
            property int pictureHeight: 90
            visualContent.width: pictureWidth
            visualContent.height: pictureHeight
            picture: OffscreenItem {
                width: quarters.pictureWidth
                height: quarters.pictureHeight
                Grid {
                    columns: 2
                    Repeater {
                        model: ["red", "lime", "blue", "yellow"]
                        Rectangle { width: quarters.pictureWidth / 2; height: quarters.pictureHeight / 2; color: modelData }
                    }
                }
            }
        }
    }
}
