import QtQuick 2.11

// How the input's picture fills the place it is shown in (Image fill modes:
// Image.Stretch, Image.PreserveAspectFit, Image.PreserveAspectCrop).
QtObject {
    property int fillMode: Image.PreserveAspectFit
}
