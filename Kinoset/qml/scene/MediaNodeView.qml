import QtQuick 2.0
import QtQuickUtils 1.0

// A media node's picture in the host's own interface.
Item {
    id: root

    // A MediaNode.
    property QtObject source: null

    implicitWidth: source ? source.textureSize.width : 0
    implicitHeight: source ? source.textureSize.height : 0

    OffscreenItemView {
        anchors.fill: parent
        source: root.source ? root.source.contentItem : null
    }
}
