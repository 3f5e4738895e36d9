import QtQml 2.0

// A non-visual object that can hold any object declared inside it, visual or
// not; the declared objects live as long as it does.
QtObject {
    id: root

    property list<QtObject> _data
    default property alias __data: root._data
}
