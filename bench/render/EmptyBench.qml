import QtQuick 2.11

// Nothing to draw: the cost of a frame of the window itself.
Item {
    width: 1920
    height: 1080
}
