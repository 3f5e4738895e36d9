import QtQuick 2.11

// The mixer starts its external tools through this module. Kinoset imports
// the module and uses none of it; the type is here so the module is not
// empty.
QtObject {
    // The program to start; start() is not offered by the stand-in.
    property string program
}
