import QtQuick 2.11
import Scene3D 1.0
import QtQuickUtils 1.0

// The virtual set as the host shows it: the scene, seen through its default
// camera, at the aspect of the mixer's output. Both the window and the
// off-screen picture show this item, so they always show the same thing.
// When the studio component is used, the Scene below becomes the studio's
// scene and the SceneView a KinosetView of the studio; the control panel
// and the editors go beside this item in main.qml.
Item {
    id: root

    property url sceneSource
    // Width / height of the picture; the output's aspect unless set.
    property real aspect: d.outputAspect
    readonly property alias scene: scene
    readonly property alias sceneView: sceneView

    QtObject {
        id: d
        readonly property real outputAspect: typeof mixer !== "undefined" && mixer && mixer.outputSize
                                             && mixer.outputSize.height > 0
                                             ? mixer.outputSize.width / mixer.outputSize.height : 16 / 9
    }

    Scene {
        id: scene
        source: root.sceneSource
    }

    PreserveAspectFit {
        aspect: root.aspect

        SceneView {
            id: sceneView
            objectName: "sceneView"
            scene: scene
            camera: scene.defaultCamera
            render: scene.render
            antialiasing: true
        }
    }
}
