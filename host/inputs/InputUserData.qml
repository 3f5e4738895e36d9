import QtQuick 2.11

// What the mixer hands a media node as its user data: the input routed to
// the surface, the views that show it and its mask, and the input's tracker
// settings.
QtObject {
    property Item inputView: null
    property Item maskView: null
    property Input input: null
    property TrackerSettings trackerSettings: TrackerSettings {}
}
