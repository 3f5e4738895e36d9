import QtQuick 2.11

// TEMPORARY placeholder of the FreeD tracker type: its properties only, no
// network and no reports. Replaced by the real module (host/ptz).
QtObject {
    enum Protocol { FreeD }
    enum ConnectionType { Network }

    property bool enabled: false
    property int protocol: PTZCamera.FreeD
    property int connectionType: PTZCamera.Network
    property QtObject connection: QtObject { property string address }
    property real panPosition: 0
    property real tiltPosition: 0
    property real zoomRatio: 0
    property real focus: 0
    property bool autoFocus: false

    signal ptzUpdated()
}
