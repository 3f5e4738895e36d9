// State icons and the icon cache.
//
// A state's icon is rendered into the icon cache (below cacheDir, one flat
// directory per scene, `_iconDir`) and moved into the scene's icon directory
// only when the project is saved with the control file in use, so an edit
// that is not saved never overwrites the scene's own files.
//
// Runs in the studio's scope: Kinoset.qml imports it without the library
// pragma, so `root`, `d` and the document's ids and imports resolve as
// they do there (see Kinoset/README.md).

function getFileName(url) {
    var text = String(url)
    return text.substring(text.lastIndexOf("/") + 1)
}

function getFilePath(url) {
    var text = String(url)
    var slash = text.lastIndexOf("/")
    return slash < 0 ? "" : text.substring(0, slash)
}

function createDir(url) {
    Serialization.createDirectory(getFilePath(url))
}

function isCache(url) {
    return String(url).indexOf(root.cacheDir) >= 0
}

// file:///D:/Sets/news.fbx.data/Icons/Intro.bmp becomes
// <cacheDir>D~~~Sets~news.fbx.data~Icons/Intro.bmp. The scene's whole path
// is one directory name there; a long one is shortened (see shortened), so
// it no longer comes back from fromCache: fromIconCache finds the scene's
// icons by their cache directory instead.
function toCache(url) {
    if (isCache(url))
        return String(url)
    var path = getFilePath(url).replace("file:///", "")
    var name = path.split(":").join("~~").split("/").join("~")
    // A path with a "~" (or "//") of its own would share its folder with
    // another ("a~b/x" and "a/b/x"): its name ends in a hash of the path.
    if (/~|\/\//.test(path))
        name = name.substring(0, maxCacheDirLength - 9) + "_" + hashText(path)
    return root.cacheDir + shortened(name, maxCacheDirLength) + "/" + getFileName(url)
}

// The inverse of toCache for texts without "~" of their own.
function fromCache(url) {
    var text = String(url).replace(root.cacheDir, "file:///")
    return text.split("~~").join(":").split("~").join("/")
}

// The scene's own icons are recognised as such also when a "~" in the
// scene's path does not come back from fromCache.
function isExternalUrl(url) {
    var text = String(url)
    return text.indexOf(root.iconDir) < 0 && text.indexOf(toCache(root.iconDir)) !== 0
            && fromCache(text).indexOf(root.iconDir) < 0
}

// An internal icon whose file does not exist yet is marked iconMissing
// until updateIcon renders it, so that a panel shows no picture for it
// meanwhile rather than asking for a file that is not there.
function updateIconUrl(state) {
    if (!state.icon || !isExternalUrl(state.icon)) {
        state.icon = root.iconDir + iconFileName(state.name) + ".bmp"
        if (!Serialization.isFileExists(String(state.icon).split("?")[0]))
            state.iconMissing = true
    }
}

// Renders what the icon view shows now; the caller has put the scene into
// the state first.
function updateIcon(state) {
    p("updateIcon ", state.icon)
    if (!state.icon || isExternalUrl(state.icon))
        return
    iconView.visible = true
    iconView.requestRendering()
    state.icon = toCache(state.icon)
    createDir(state.icon)
    ImageUtils.saveImage(state.icon, root.iconViewItem.grabToImage())
    iconView.visible = false
    state.dirty = false
    // Cleared, not deleted: records with accessors must keep their members
    // (see StateNodes.js).
    state.iconMissing = false
}

// The states whose icon updateIcons(what) renders, in order; the others
// are marked clean on the way. what: absent or empty selects the icons whose
// file is missing, "dirty" those whose pose changed, anything else every
// internal icon.
function iconsToRender(what) {
    var states = root.info.states
    var list = []
    for (var i = 0; states && i < states.length; ++i) {
        var state = states[i]
        updateIconUrl(state)
        if (!what && Serialization.isFileExists(state.icon)) {
            state.dirty = false
            continue
        }
        if (isExternalUrl(state.icon)) {
            state.dirty = false
            continue
        }
        if (what === "dirty" && !state.dirty)
            continue
        list.push(state)
    }
    return list
}

// Switches to the state, renders its icon and sets its sub-group back (a
// state of the studio's own group stays shown).
function renderInState(state) {
    var group = Building.groupOf(state)
    var groupState = group !== root ? group.state : ""
    root.setCurrentState(state.id)
    state.dirty = false
    updateIcon(state)
    if (groupState)
        group.setState(groupState, 0)
}

// A panel made before the icons were rendered shows their new texts once
// they are announced again.
function updateIcons(what) {
    var list = iconsToRender(what)
    if (root.iconsInSteps) {
        queueIcons(list, null)
        return
    }
    renderAll(list)
    if (list.length > 0)
        publishQuietly()
}

function renderAll(list) {
    for (var i = 0; i < list.length; ++i)
        renderInState(list[i])
}

function refreshIcons() {
    p("refreshIcons")
    if (root.iconsInSteps) {
        queueIcons(iconsToRender("all"), finishRefresh)
        return
    }
    var current = root.getCurrentState()
    renderAll(iconsToRender("all"))
    root.setCurrentState(current)
    finishRefresh()
}

// The panel reloads every internal icon: they get the new refresh suffix.
function finishRefresh() {
    root.refreshCount += 1
    var states = root.info.states
    for (var i = 0; states && i < states.length; ++i) {
        if (states[i].icon && !isExternalUrl(states[i].icon))
            states[i].icon += "?" + root.refreshCount
    }
    publishQuietly()
}

// The panel takes up the icons' new texts. Internal icons are not stored:
// the control data stays as it was.
function publishQuietly() {
    d.quiet = true
    try {
        root.sceneControls = root.info.states
    } finally {
        d.quiet = false
    }
}

// Rendering in steps (iconsInSteps): a few icons per turn of the event
// loop (renderNextIcon), so that the window keeps painting and answering
// while a large set's icons are rendered. Each step puts the studio back into the states it showed,
// within the same turn, so the output never shows the state being
// rendered; a step waits while a change runs or the mouse moves a node.
// States queued while others wait join the queue behind them, and what
// follows the last runs for both.
function queueIcons(list, finish) {
    var queue = Order.copy(d.iconQueue)
    for (var i = 0; i < list.length; ++i) {
        if (queue.indexOf(list[i]) < 0)
            queue.push(list[i])
    }
    var before = d.iconFinish
    d.iconFinish = !before ? finish : !finish ? before : function () { before(); finish() }
    d.iconQueue = queue
    root.iconsTotal = root.iconsDone + queue.length
    if (queue.length > 0) {
        d.iconsEnding = false
        iconSteps.start()
    } else {
        finishIconSteps()
    }
}

function busyForIcons() {
    if (poseClock.running || mouseControl.running)
        return true
    var groups = d.runningGroups
    for (var i = 0; i < groups.length; ++i) {
        if (groups[i] && groups[i].hasRunningTransition)
            return true
    }
    return false
}

// One turn of the steps: icons are rendered while the next would still end
// within iconBudget ms of the turn's start (judged by the last icon's
// cost), at least one, so that the window draws its next frame in time.
function renderNextIcon() {
    checkIconHolds()
    var start = Date.now()
    var cost = 0
    do {
        var before = Date.now()
        if (!renderOneIcon())
            break
        cost = Date.now() - before
    } while (d.iconQueue.length > 0 && Date.now() - start + cost <= root.iconBudget)
}

// False when nothing was rendered: the studio is busy or the queue ended.
function renderOneIcon() {
    if (busyForIcons())
        return false
    var queue = d.iconQueue
    var states = root.info.states
    var rendered = false
    while (queue.length > 0) {
        var state = queue.shift()
        root.iconsDone += 1
        // A state removed since it was queued has no icon to render.
        if (!states || states.indexOf(state) < 0)
            continue
        var group = Building.groupOf(state)
        holdTargets(group)
        holdTargets(root)
        var shown = group.state
        var groupName = root.stateGroupName
        var icon = state.icon
        var missing = !!state.iconMissing
        // The studio's current group and state name stay as they are
        // (_holdNames): the step leaves the studio as it found it, and
        // setting them for the moment would re-evaluate what is bound to
        // them, a panel's every button among them, twice for each icon.
        root._holdNames = true
        try {
            group.setState(state.id, 0)
            state.dirty = false
            var onWorker = writeIconOnWorker(state)
            if (!onWorker)
                updateIcon(state)
            if (shown !== group.state)
                group.setState(shown, 0)
        } finally {
            root._holdNames = false
        }
        root.stateGroupName = groupName
        // Announced for this state alone: republishing every state after
        // each icon would cost each icon the whole set again. The list is
        // announced once, after the last.
        if (!onWorker && (missing || state.icon !== icon)) {
            d.iconsChanged = true
            root.iconRendered(state)
        }
        rendered = true
        break
    }
    if (queue.length === 0) {
        finishIconSteps()
        return false
    }
    return rendered
}

// The steps end once the last file written on the worker is there.
function finishIconSteps() {
    if (d.iconWritesPending > 0) {
        iconSteps.stop()
        d.iconsEnding = true
        return
    }
    endIconSteps()
}

// updateIcon with the file written on the host's worker thread, where the
// host offers one: the state's picture reaches the panel (iconRendered)
// when its file is there. False when the host writes only at once.
function writeIconOnWorker(state) {
    if (typeof ImageUtils.saveImageAsync !== "function")
        return false
    p("updateIcon ", state.icon)
    if (!state.icon || isExternalUrl(state.icon))
        return true
    iconView.visible = true
    iconView.requestRendering()
    state.icon = toCache(state.icon)
    createDir(state.icon)
    var request = ImageUtils.saveImageAsync(state.icon, root.iconViewItem.grabToImage())
    iconView.visible = false
    state.dirty = false
    followImageSaves()
    d.iconWrites[request] = state
    d.iconWritesPending += 1
    return true
}

// The host's answers reach this studio while it lives; its own requests
// are those in d.iconWrites.
function followImageSaves() {
    if (d.iconSavesFollowed)
        return
    d.iconSavesFollowed = true
    var lifetime = d.lifetime
    var handler = function (request, path, ok, error) {
        if (!lifetime.alive) {
            ImageUtils.imageSaved.disconnect(handler)
            return
        }
        iconSaved(request, path, ok, error)
    }
    ImageUtils.imageSaved.connect(handler)
}

// A failed write is reported, and the state stays without a picture and
// dirty, so that rendering the dirty icons tries it again.
function iconSaved(request, path, ok, error) {
    var writes = d.iconWrites
    if (!writes.hasOwnProperty(request))
        return
    var state = writes[request]
    delete writes[request]
    d.iconWritesPending -= 1
    if (ok) {
        state.iconMissing = false
        d.iconsChanged = true
        root.iconRendered(state)
    } else {
        state.dirty = true
        console.error("Can't write the icon " + path + ": " + error)
    }
    if (d.iconWritesPending === 0 && d.iconsEnding) {
        d.iconsEnding = false
        endIconSteps()
    }
}

// The groups whose transition marks stay as they are while the steps run
// ({ group, state, names }): each turn leaves a group in the state it
// showed, so the marks still hold. A group that has changed its state or
// its states between two turns (the operator switched, an edit) works them
// out anew, and every group does after the last icon.
function holdTargets(group) {
    var holds = d.iconHolds
    for (var i = 0; i < holds.length; ++i) {
        if (holds[i].group === group)
            return
    }
    if (typeof group._holdTargets !== "function")
        return
    group._holdTargets(true)
    holds.push({ group: group, state: group.state, names: group.stateNames })
}

function checkIconHolds() {
    var holds = d.iconHolds
    var kept = []
    for (var i = 0; i < holds.length; ++i) {
        var hold = holds[i]
        if (!alive(hold.group))
            continue
        if (hold.group.state === hold.state && hold.group.stateNames === hold.names)
            kept.push(hold)
        else
            hold.group._holdTargets(false)
    }
    d.iconHolds = kept
}

function releaseIconHolds() {
    var holds = d.iconHolds
    d.iconHolds = []
    for (var i = 0; i < holds.length; ++i) {
        if (alive(holds[i].group))
            holds[i].group._holdTargets(false)
    }
}

// False for a group destroyed since (a rebuild of the groups).
function alive(group) {
    return !!group && typeof group._holdTargets === "function"
}

function endIconSteps() {
    iconSteps.stop()
    releaseIconHolds()
    var finish = d.iconFinish
    d.iconQueue = []
    d.iconFinish = null
    root.iconsTotal = 0
    root.iconsDone = 0
    if (d.iconsChanged) {
        d.iconsChanged = false
        publishQuietly()
    }
    if (finish)
        finish()
    root.iconsRendered()
}

function grabStateIcon() {
    var state = root.getState()
    if (!state)
        return
    // A state's own picture gives way to a rendered icon, which is not
    // stored: the control data changes.
    if (state.icon && isExternalUrl(state.icon))
        d.controlChanged = true
    state.icon = ""
    updateIconUrl(state)
    updateIcon(state)
    root.refreshCount += 1
    state.icon += "?" + root.refreshCount
    var changed = d.controlChanged
    root.sceneControls = root.info.states
    d.controlChanged = changed
}

// Moves a cached icon to its place in the icon directory and returns the
// icon's new text. An icon that cannot be copied (a full disk) stays in the
// cache, and the state keeps pointing at it, so that the next save moves it.
function saveCacheState(state) {
    var icon = state.icon
    p("src ", icon + " " + isCache(icon))
    if (!icon || isExternalUrl(icon) || !isCache(icon))
        return icon
    var destination = fromIconCache(icon)
    p("dst ", destination)
    createDir(destination)
    if (!Serialization.copyFile(icon, destination)) {
        console.error("Can't copy " + icon + " to " + destination)
        return icon
    }
    Serialization.removeFile(icon)
    state.icon = destination
    return destination
}

// The icon cache directory of the scene, made while controls are
// created; worked out again whenever sceneSource or createControls
// change.
function iconCacheDir(dir, create) {
    if (create && !Serialization.isFileExists(dir))
        Serialization.createDirectory(dir)
    return dir
}

// Longest directory name of a scene in the icon cache and longest icon
// name (without ".bmp"): file systems allow 255 characters a name, and
// Windows programs that are not long-path aware 260 for the whole path.
var maxCacheDirLength = 100
var maxIconNameLength = 80

// A 32-bit FNV-1a hash of the text's UTF-16 code units, as 8 hex digits.
function hashText(text) {
    var hash = 0x811c9dc5
    for (var i = 0; i < text.length; ++i) {
        hash ^= text.charCodeAt(i)
        // hash * 16777619 (the FNV prime) in 32 bits.
        hash = (hash + (hash << 1) + (hash << 4) + (hash << 7) + (hash << 8) + (hash << 24)) >>> 0
    }
    var hex = hash.toString(16)
    return "00000000".substring(hex.length) + hex
}

// The text when it fits in max characters, else its start followed by "_"
// and the hash of the whole text, max characters in all: two texts that
// differ anywhere still get different names.
function shortened(text, max) {
    if (text.length <= max)
        return text
    return text.substring(0, max - 9) + "_" + hashText(text)
}

// A state's name as the file-name part of its icon, valid on Windows and
// kept inside its directory: separators, ":", "~" (a separator in the
// cache form), < > " | ? * and control characters, runs of dots and
// trailing dots and spaces become "_"; a reserved device name (CON, PRN,
// AUX, NUL, COM1 to COM9, LPT1 to LPT9, also with an extension) gets a "_"
// after it; a long name is shortened with a hash of the whole name.
function iconFileName(name) {
    var text = name === undefined || name === null ? "" : String(name)
    text = text.replace(/[\/\\:~<>"|?*\u0000-\u001f\u007f]/g, "_").replace(/\.\.+/g, "_")
    text = text.replace(/[. ]+$/, function (tail) { return new Array(tail.length + 1).join("_") })
    text = text.replace(/^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\.|$)/i, "$1_$2")
    text = shortened(text, maxIconNameLength)
    return text !== "" ? text : "_"
}

// The place in the icon directory of an icon in the scene's cache
// directory, kept apart from fromCache: a "~" in the scene's path
// would not come back from the cache form, and the icon would be
// lost with the cache directory.
function fromIconCache(icon) {
    var dir = toCache(root.iconDir)
    var text = String(icon)
    return text.indexOf(dir) === 0 ? root.iconDir + text.substring(dir.length) : fromCache(text)
}
