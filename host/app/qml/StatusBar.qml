import QtQuick 2.11
import QtQuick.Controls 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.3
import QtQuick.Window 2.11

// The strip along the bottom of the window: the project's actions (open,
// save, save as, the recent projects), the step of long work with a busy
// indicator, the newest message of the program with the count of warnings
// and errors, and the switch of the log panel.
Rectangle {
    id: root

    // The program's MessageLog (`hostMessages`), or null.
    property QtObject messages: null
    // The step of long work under way; empty when there is none.
    property string busyStep
    // How much of the step is done, 0 to 1; -1 when it cannot tell.
    property real busyProgress: -1
    // File URL text of the open project; empty without one.
    property string projectUrl
    // The folder (a plain path) the save dialog offers without a project.
    property string saveFolder
    property alias logOpen: logButton.checked
    // The console's scale now, and those offered.
    property real interfaceScale: 1
    property var interfaceScales: [1, 1.5, 2]
    readonly property alias recent: recent
    // The file dialogs while they are open (made when asked for: an idle
    // dialog would take the keyboard focus from the window), else null.
    readonly property var openDialog: openLoader.item
    readonly property var saveDialog: saveLoader.item
    readonly property alias recentMenu: recentMenu

    signal openProject(url project)
    signal saveProject()
    signal saveProjectAs(url project)
    // The operator chose another scale for the console.
    signal scaleChosen(real value)

    implicitHeight: 30
    color: "#101214"

    // Ctrl+S: saves the open project; without one, asks for a file to save
    // a new one to.
    function save() {
        saveProject()
        if (!projectUrl)
            openSaveDialog()
    }

    function openOpenDialog() {
        openLoader.active = true
        openLoader.item.open()
    }

    function openSaveDialog() {
        saveLoader.active = true
        saveLoader.item.open()
    }

    // The folder (a plain path) and the file name of a file URL.
    function folderOf(url) {
        var path = recent.localPath(url)
        return path.indexOf("/") >= 0 ? path.substring(0, path.lastIndexOf("/")) : ""
    }

    function nameOf(url) {
        var path = recent.localPath(url)
        return path.substring(path.lastIndexOf("/") + 1)
    }

    function closeDialogs() {
        openLoader.active = false
        saveLoader.active = false
    }

    // What the dialogs do once a file is chosen.
    function chooseOpen(url) {
        recent.add(url)
        openProject(url)
    }

    function chooseSaveAs(url) {
        var text = String(url)
        if (!/\.json$/i.test(text))
            text += ".json"
        recent.add(text)
        saveProjectAs(text)
    }

    // The Recent menu opens above its button (the status line lies along
    // the window's bottom edge), inside the window, wherever the pointer
    // is. Its height is known once its rows are laid out: the menu then
    // opens again at that height above the button when the height it was
    // opened for is not it.
    function openRecentMenu() {
        recentMenu.__visualItem = recentButton
        recentMenu.placing = true
        // The offset is in the button's own units, which the console's scale enlarges.
        recentMenu.__popup(Qt.rect(0, -recentMenu.openedHeight / root.interfaceScale, 0, 0), -1)
    }

    function levelColour(level) {
        return level === "error" ? "#ff6b5e" : level === "warning" ? "#ffc14d" : "#c8ccd2"
    }

    onProjectUrlChanged: if (projectUrl) recent.add(projectUrl)
    Component.onCompleted: {
        if (messages)
            messages.listen()
        if (projectUrl)
            recent.add(projectUrl)
    }

    RecentProjects {
        id: recent
    }

    Loader {
        id: openLoader
        active: false
        sourceComponent: FileDialog {
            title: qsTr("Open project")
            nameFilters: [qsTr("Projects (*.json)"), qsTr("All files (*)")]
            selectExisting: true
            onAccepted: {
                var url = fileUrl
                Qt.callLater(function () { openLoader.active = false })
                root.chooseOpen(url)
            }
            onRejected: Qt.callLater(function () { openLoader.active = false })
        }
    }

    // The save dialog lies over the whole window.
    Loader {
        id: saveLoader
        active: false
        parent: root.Window.contentItem ? root.Window.contentItem : root
        anchors.fill: parent
        z: 3000000
        sourceComponent: SaveAsDialog {
            folder: root.folderOf(root.projectUrl) || root.saveFolder
            fileName: root.projectUrl ? root.nameOf(root.projectUrl) : qsTr("show.json")
            boxScale: root.interfaceScale
            onChosen: {
                Qt.callLater(function () { saveLoader.active = false })
                root.chooseSaveAs(project)
            }
            onRejected: Qt.callLater(function () { saveLoader.active = false })
        }
    }

    Menu {
        id: recentMenu
        title: qsTr("Recent projects")

        // The height the menu was last laid out at, and whether it is
        // being placed after an opening.
        property real openedHeight: 0
        property bool placing: false

        onPopupVisibleChanged: if (!__popupVisible) placing = false

        property Connections placer: Connections {
            target: recentMenu.__contentItem
            function onHeightChanged() {
                var height = recentMenu.__contentItem.height
                if (!recentMenu.placing || !recentMenu.__popupVisible || height <= 2)
                    return
                recentMenu.placing = false
                if (height === recentMenu.openedHeight)
                    return
                recentMenu.openedHeight = height
                recentMenu.__dismissMenu()
                Qt.callLater(root.openRecentMenu)
            }
        }

        Instantiator {
            model: recent.paths
            MenuItem {
                text: modelData
                onTriggered: root.chooseOpen("file://" + modelData)
            }
            onObjectAdded: recentMenu.insertItem(index, object)
            onObjectRemoved: recentMenu.removeItem(object)
        }
        MenuSeparator { visible: recent.paths.length > 0 }
        MenuItem {
            text: recent.paths.length > 0 ? qsTr("Clear the list") : qsTr("No recent projects")
            enabled: recent.paths.length > 0
            onTriggered: { recent.paths = []; recent.save() }
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        spacing: 6

        Button {
            objectName: "openButton"
            text: qsTr("Open...")
            tooltip: qsTr("Open a project (Ctrl+O)")
            onClicked: root.openOpenDialog()
        }
        Button {
            objectName: "saveButton"
            text: qsTr("Save")
            tooltip: qsTr("Save the project (Ctrl+S)")
            onClicked: root.save()
        }
        Button {
            objectName: "saveAsButton"
            text: qsTr("Save as...")
            tooltip: qsTr("Save the project under another name (Ctrl+Shift+S)")
            onClicked: root.openSaveDialog()
        }
        Button {
            id: recentButton
            objectName: "recentButton"
            text: qsTr("Recent")
            tooltip: qsTr("Open a project used lately")
            onClicked: root.openRecentMenu()
        }

        BusyIndicator {
            objectName: "busyIndicator"
            running: root.busyStep !== ""
            visible: running
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
        }
        Label {
            objectName: "stepLabel"
            visible: root.busyStep !== ""
            text: root.busyStep
            color: "#8fd3ff"
        }
        ProgressBar {
            objectName: "stepProgress"
            visible: root.busyStep !== "" && root.busyProgress >= 0
            minimumValue: 0
            maximumValue: 1
            value: Math.max(0, root.busyProgress)
            Layout.preferredWidth: 120
            Layout.preferredHeight: 12
        }

        Label {
            id: statusLine
            objectName: "statusLine"
            Layout.fillWidth: true
            elide: Text.ElideRight
            readonly property var last: root.messages ? root.messages.last : null
            text: last && last.text ? last.time + "  " + last.text : ""
            color: root.levelColour(last ? last.level : "")

            MouseArea {
                anchors.fill: parent
                onClicked: logButton.checked = true
            }
        }

        Label {
            objectName: "counts"
            visible: root.messages && root.messages.warnings + root.messages.errors > 0
            text: root.messages ? qsTr("%1 errors, %2 warnings").arg(root.messages.errors).arg(root.messages.warnings) : ""
            color: root.messages && root.messages.errors > 0 ? "#ff6b5e" : "#ffc14d"
        }

        // Each click takes the next scale (after the largest, the first).
        Button {
            objectName: "scaleButton"
            text: qsTr("%1x").arg(root.interfaceScale)
            tooltip: qsTr("The size of the console's text and controls: 1x, 1.5x or 2x (Ctrl+= larger, Ctrl+- smaller)")
            onClicked: {
                var scales = root.interfaceScales
                var at = scales.indexOf(root.interfaceScale)
                root.scaleChosen(scales[(at + 1) % scales.length])
            }
        }

        Button {
            id: logButton
            objectName: "logButton"
            text: qsTr("Log")
            tooltip: qsTr("Show every message (Ctrl+L)")
            checkable: true
        }
    }
}
