import QtQuick 2.11
import Scene3D 1.0

// The set as the host shows it, rendering as fast as it can: every frame
// asks for the next one.
SceneView {
    id: view
    property url sceneSource
    readonly property bool ready: scene.status === Scene.Ready
    readonly property bool failed: scene.status === Scene.Error
    readonly property string message: scene.message
    objectName: "sceneView"
    width: 1920
    height: 1080
    frameRate: 0
    antialiasing: true
    scene: Scene { id: scene; source: view.sceneSource }
    camera: scene.defaultCamera
    render: scene.render
    onUpdate: requestUpdate()
}
