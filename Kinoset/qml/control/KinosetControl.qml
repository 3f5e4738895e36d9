import QtQuick 2.11
import QtQuick.Layouts 1.3

// The panel of state buttons beside a studio: one StateButton per control
// record in a grid sized to fill the panel (reordered by dragging while
// editing is on), or the objects declared inside it in a row or a column.
// It provides the ambient names `kinoset` and `__layoutScale` to the buttons
// inside it.
Item {
    id: root

    property QtObject kinoset: null
    property var controls: kinoset && kinoset.controlModel ? kinoset.controlModel : []
    property bool enableEditing: false
    // Texts shown in a corner of the grid's buttons, in button order: the
    // keys with which the host presses them. None when empty.
    property var keys: []
    property var orientation: null
    property list<QtObject> content
    default property alias _content: root.content
    readonly property int count: controls ? controls.length : 0
    readonly property int columns: d.columnsFor(width, height, count)
    readonly property int rows: count > 0 ? Math.ceil(count / columns) : 0
    property real maxLayoutScale: 1.33
    property real minLayoutScale: 0.2
    property real __layoutScale: 1
    property real aspect: kinoset && kinoset.outputAspect ? kinoset.outputAspect : 16 / 9
    readonly property int cell: count === 0 ? 90
        : Math.floor(90 * Math.min(width / (90 * aspect * columns + 10), height / (90 * rows)))
    // A group changed silently becomes the current one (see d.offered).
    readonly property var _currentState: kinoset && kinoset.currentStateId !== undefined ? kinoset.currentStateId : ""

    function updateLayout(scale) {
        for (;;) {
            if (!scale)
                scale = maxLayoutScale
            else if (scale < minLayoutScale)
                return
            __layoutScale = scale
            var size = d.layoutSize()
            if (size.width < width && size.height < height)
                return
            scale -= 0.02
        }
    }

    QtObject {
        id: d

        readonly property bool showGrid: (root.orientation === null || root.orientation === undefined)
                                         && root.count > 0
        readonly property bool horizontal: root.orientation === Qt.Horizontal
        property int spacing: 4

        function columnsFor(w, h, n) {
            var c
            if (h === 0)
                c = 1
            else if (w * 16 / 9 < h)
                c = Math.sqrt(n * w / h)
            else if (w < h * 16 / 9)
                c = Math.sqrt(n)
            else if (n <= 3)
                c = n
            else if (n <= 8)
                c = (n + 1) / 2
            else
                c = (n + 2) / 3
            return Math.max(1, Math.floor(c))
        }

        function contentItems() {
            var items = []
            for (var i = 0; i < root.content.length; ++i) {
                var object = root.content[i]
                if (object && object.hasOwnProperty("implicitWidth") && object.hasOwnProperty("parent"))
                    items.push(object)
            }
            return items
        }

        // The size of the loaded layout, worked out from the implicit sizes
        // at once: the layouts themselves only place their items at the next
        // polish, and the scale search must see each factor's size.
        function layoutSize() {
            if (showGrid)
                return { width: loader.item ? loader.item.width : 0, height: loader.item ? loader.item.height : 0 }
            var items = contentItems()
            var along = 0
            var across = 0
            for (var i = 0; i < items.length; ++i) {
                var w = items[i].implicitWidth
                var h = items[i].implicitHeight
                along += (horizontal ? w : h) + (i > 0 ? spacing : 0)
                across = Math.max(across, horizontal ? h : w)
            }
            return horizontal ? { width: along, height: across } : { width: across, height: along }
        }

        // Brings the grid's model in line with the controls. The rows of
        // the states before and after the part that differs (by state id)
        // stay and are set in place where their fields changed; so are the
        // rows of that part when it keeps its length (a move, the button
        // swap of a two-state group), and otherwise they are removed and the
        // new ones inserted. An edit of a large set republishes its
        // controls: adding or removing a state then makes only the button
        // it concerns, and a model emptied and filled anew would make every
        // button again.
        function rebuildModel() {
            var list = root.controls || []
            var fields = []
            for (var i = 0; i < list.length; ++i)
                fields.push(fieldsOf(list[i]))
            var count = shown.length
            var head = 0
            while (head < count && head < fields.length && shown[head].stateId === fields[head].stateId)
                ++head
            var tail = 0
            while (tail < count - head && tail < fields.length - head
                   && shown[count - 1 - tail].stateId === fields[fields.length - 1 - tail].stateId)
                ++tail
            if (count === fields.length) {
                for (i = 0; i < count; ++i)
                    setRow(i, fields[i])
                indexRows()
                return
            }
            for (i = 0; i < head; ++i)
                setRow(i, fields[i])
            if (count - head - tail > 0) {
                gridModel.remove(head, count - head - tail)
                shown.splice(head, count - head - tail)
            }
            for (i = head; i < fields.length - tail; ++i) {
                gridModel.insert(i, fields[i])
                shown.splice(i, 0, fields[i])
            }
            for (i = fields.length - tail; i < fields.length; ++i)
                setRow(i, fields[i])
            indexRows()
        }

        // The fields of each row of gridModel as last written, in its
        // order. The model is compared with these, not with its rows: a
        // row's fields read back are new script strings (an icon's whole
        // path among them) for every button at every edit, and the
        // engine collects its whole heap each time their text passes a
        // limit, which on a large set takes longer than a frame.
        property var shown: []

        function moveRow(from, to) {
            gridModel.move(from, to, 1)
            shown.splice(to, 0, shown.splice(from, 1)[0])
        }

        // The studio whose iconRendered updateIcon follows.
        property QtObject iconSource: null

        function followIcons() {
            if (iconSource && iconSource.iconRendered)
                iconSource.iconRendered.disconnect(updateIcon)
            iconSource = root.kinoset && root.kinoset.iconRendered ? root.kinoset : null
            if (iconSource)
                iconSource.iconRendered.connect(updateIcon)
        }

        // The row of each state id, as the model was last brought in line
        // with the controls; a drag moves rows meanwhile, so a row found
        // here is checked and otherwise looked for.
        property var rowOf: ({})

        function indexRows() {
            var rows = {}
            for (var i = 0; i < shown.length; ++i)
                rows[shown[i].stateId] = i
            rowOf = rows
        }

        // One state's icon changed: only its button takes up the new picture.
        function updateIcon(record) {
            if (!record || record.id === undefined)
                return
            var id = String(record.id)
            var index = rowOf.hasOwnProperty(id) ? rowOf[id] : -1
            if (index < 0 || index >= shown.length || shown[index].stateId !== id) {
                index = -1
                for (var i = 0; i < shown.length && index < 0; ++i) {
                    if (shown[i].stateId === id)
                        index = i
                }
            }
            if (index >= 0)
                setRow(index, fieldsOf(record))
        }

        // The button of a two-state group offers the state the group is not
        // in. The controls offer the right one after every change that
        // swaps the button, but not after a silent change (a group set to
        // its saved state when a project is opened): such a record stands
        // for the group's other state. While the group's transition runs
        // the button keeps the state it plays.
        function offered(record) {
            var studio = root.kinoset
            var groups = studio ? studio.stateGroups : null
            if (!record.group || !groups || !groups.hasOwnProperty(record.group) || !studio.getState)
                return record
            var group = groups[record.group]
            var names = group ? group.stateNames : null
            if (!names || names.length !== 2 || group.state !== record.id || group.hasRunningTransition)
                return record
            var other = studio.getState(names[0] === record.id ? names[1] : names[0])
            return other ? other : record
        }

        // After a change of the current state: the button of the current
        // group, when it is a two-state group's (see offered), offers the
        // right state. Only that button is looked at: this runs at every
        // change of state, on sets of hundreds of states too.
        function refreshCurrentGroup() {
            var studio = root.kinoset
            var group = studio ? studio.currentStateGroup : null
            var list = root.controls || []
            if (!group || !group.stateNames || group.stateNames.length !== 2 || list.length !== shown.length)
                return
            for (var i = 0; i < list.length; ++i) {
                if (list[i] && list[i].group && list[i].group === group.groupName) {
                    setRow(i, fieldsOf(list[i]))
                    return
                }
            }
        }

        function setRow(index, fields) {
            var row = shown[index]
            if (row.stateId !== fields.stateId || row.name !== fields.name || row.icon !== fields.icon
                    || row.group !== fields.group) {
                gridModel.set(index, fields)
                shown[index] = fields
            }
        }

        // Only the fields the buttons show: a record's node poses would be
        // turned into nested list models for nothing. A state whose icon
        // the studio has yet to render (iconMissing) shows none meanwhile.
        function fieldsOf(record) {
            record = offered(record || {})
            return {
                stateId: String(record.id === undefined ? "" : record.id),
                name: String(record.name === undefined ? "" : record.name),
                icon: record.iconMissing ? "" : iconUrl(record.icon),
                group: String(record.group === undefined || record.group === null ? "" : record.group)
            }
        }

        // Icons in the studio's cache are named by plain paths; an image
        // source takes a URL (a path would be read relative to this
        // document, inside the module's resources). A refresh suffix ("?"
        // and a number) stays the URL's query; in the path before it, and
        // in the file name after the studio's icon directory (whose own
        // text is a URL already), "%", "#" and "?" are escaped, or the
        // image would read a scene or state named with them as another
        // file.
        function iconUrl(icon) {
            var text = icon === undefined || icon === null ? "" : String(icon)
            var dir = root.kinoset && root.kinoset.iconDir ? String(root.kinoset.iconDir) : ""
            // Refreshed icons have texts of their own: made anew, the
            // list keeps only what the buttons use once it has grown.
            if (iconUrls.dir !== dir || iconUrls.count > 2 * gridModel.count + 64)
                iconUrls = { dir: dir, urls: {}, count: 0 }
            var urls = iconUrls.urls
            if (!urls.hasOwnProperty(text)) {
                urls[text] = makeIconUrl(text, dir)
                iconUrls.count += 1
            }
            return urls[text]
        }

        // iconUrl's results by icon text, for the icon directory they were
        // made with: each edit republishes every button's fields, and
        // making a URL anew makes several copies of its text.
        property var iconUrls: ({ dir: undefined, urls: {}, count: 0 })

        function makeIconUrl(text, dir) {
            var refresh = /\?\d+$/.exec(text)
            var path = refresh ? text.substring(0, refresh.index) : text
            var suffix = refresh ? refresh[0] : ""
            if (path.charAt(0) === "/")
                return "file://" + escapedPath(path) + suffix
            if (/^[A-Za-z]:[\\/]/.test(path))
                return "file:///" + escapedPath(path.replace(/\\/g, "/")) + suffix
            if (dir !== "" && path.indexOf(dir) === 0)
                return dir + escapedPath(path.substring(dir.length)) + suffix
            return text
        }

        function escapedPath(text) {
            return text.replace(/%/g, "%25").replace(/#/g, "%23").replace(/\?/g, "%3F")
        }

        function finishMove(from, to) {
            if (root.kinoset && typeof root.kinoset.moveState === "function")
                root.kinoset.moveState(from, to)
        }
    }

    onWidthChanged: updateLayout()
    onHeightChanged: updateLayout()
    onOrientationChanged: updateLayout()
    onControlsChanged: d.rebuildModel()
    on_CurrentStateChanged: d.refreshCurrentGroup()
    onKinosetChanged: d.followIcons()
    Component.onDestruction: {
        if (d.iconSource)
            d.iconSource.iconRendered.disconnect(d.updateIcon)
    }
    Component.onCompleted: {
        d.followIcons()
        d.rebuildModel()
        updateLayout()
    }

    ListModel {
        id: gridModel
    }


    Loader {
        id: loader
        anchors.centerIn: parent
        sourceComponent: d.showGrid ? gridComponent : d.horizontal ? rowComponent : columnComponent
    }

    Component {
        id: rowComponent
        RowLayout {
            spacing: d.spacing
            children: d.contentItems()
        }
    }

    Component {
        id: columnComponent
        ColumnLayout {
            spacing: d.spacing
            children: d.contentItems()
        }
    }

    Component {
        id: gridComponent

        GridView {
            id: grid
            objectName: "grid"
            interactive: false
            cellHeight: root.cell
            cellWidth: Math.floor(root.cell * root.aspect)
            width: cellWidth * root.columns
            height: cellHeight * root.rows
            model: gridModel

            displaced: Transition {
                NumberAnimation { properties: "x,y"; easing.type: Easing.OutQuad }
            }

            delegate: Item {
                id: gridCell
                objectName: "cell"
                width: grid.cellWidth
                height: grid.cellHeight

                property int startIndex: -1
                readonly property int visualIndex: index

                Item {
                    id: tile
                    width: gridCell.width
                    height: gridCell.height
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.verticalCenter: parent.verticalCenter

                    Drag.active: dragArea.drag.active
                    Drag.source: gridCell
                    Drag.hotSpot.x: gridCell.width / 2
                    Drag.hotSpot.y: gridCell.height / 2

                    MouseArea {
                        id: dragArea
                        anchors.fill: parent
                        // Not `enabled`: that would disable the button inside too.
                        acceptedButtons: root.enableEditing ? Qt.LeftButton : Qt.NoButton
                        drag.target: root.enableEditing ? tile : null
                        drag.filterChildren: true

                        drag.onActiveChanged: {
                            if (drag.active) {
                                gridCell.startIndex = gridCell.visualIndex
                            } else {
                                var from = gridCell.startIndex
                                var to = gridCell.visualIndex
                                gridCell.startIndex = -1
                                // After the drag has let go of this delegate:
                                // the studio republishes its controls, which
                                // rebuilds the model and replaces this cell.
                                Qt.callLater(d.finishMove, from, to)
                            }
                        }

                        StateButton {
                            id: stateButton
                            objectName: "stateButton"
                            anchors.fill: parent
                            anchors.margins: 2
                            iconSource: model.icon
                            state: model.stateId
                            label: model.name
                            stateGroup: model.group
                            useImageSize: 0
                        }
                    }

                    // The tally: this button's state is on air in its group
                    // (a two-state group's button offers the other one).
                    Rectangle {
                        objectName: "tally"
                        visible: !!stateButton.object && stateButton.object.state === stateButton.state
                                 && !stateButton.isToggle
                        anchors.top: parent.top
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.margins: 2
                        height: Math.max(3, Math.round(gridCell.height / 18))
                        color: "#e02020"
                    }

                    // The state that the editing actions work on, while
                    // editing is on.
                    Rectangle {
                        objectName: "editMark"
                        visible: root.enableEditing && !!root.kinoset && root._currentState === stateButton.state
                                 && !stateButton.isToggle
                        anchors.fill: parent
                        anchors.margins: 1
                        color: "transparent"
                        border.color: "#40a0ff"
                        border.width: 2
                        radius: 2
                    }

                    Text {
                        objectName: "keyLabel"
                        anchors.top: parent.top
                        anchors.right: parent.right
                        anchors.margins: 5
                        visible: text !== ""
                        text: root.keys && gridCell.visualIndex < root.keys.length ? String(root.keys[gridCell.visualIndex]) : ""
                        color: "white"
                        style: Text.Outline
                        styleColor: "black"
                        font.bold: true
                        font.pixelSize: Math.max(10, Math.round(gridCell.height / 7))
                    }

                    states: State {
                        when: dragArea.drag.active
                        ParentChange { target: tile; parent: grid }
                        AnchorChanges { target: tile; anchors.horizontalCenter: undefined; anchors.verticalCenter: undefined }
                    }
                }

                DropArea {
                    anchors.fill: parent
                    anchors.margins: 5
                    onEntered: {
                        var source = drag.source
                        if (source && source !== gridCell && source.visualIndex !== undefined)
                            d.moveRow(source.visualIndex, gridCell.visualIndex)
                    }
                }
            }
        }
    }
}
