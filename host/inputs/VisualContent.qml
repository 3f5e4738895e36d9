import QtQuick 2.11

// What an input delivers: its picture size, the time of its current frame
// (ms, changed once per frame) and the source behind it.
QtObject {
    property int width: 0
    property int height: 0
    property int frameTime: 0
    property int frameCount: 0
    property var source: null
}
