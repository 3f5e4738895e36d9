/*
 * Turns a QML scene's live objects into JSON: a snapshot of the groups, states, inputs and
 * tracking, plus one event for each change it notices, and it carries out takes against the same
 * objects. Notify signals from the studio and its groups end in scheduleRefresh(), and refresh()
 * then rebuilds the snapshot, sends it and compares it with the last recorded reading to derive
 * events. onUpdateState() reports a take ahead of that reading and records it, so that refresh()
 * does not report it twice. Two further timers poll transition progress and the input and tracking
 * statuses. The objects are reached by property and method name alone and read by direct calls, so
 * the bridge has to live on their thread.
 */
#include "StudioBridge.h"

#include <QCryptographicHash>
#include <QJSEngine>
#include <QJSValue>
#include <QJSValueIterator>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlEngine>
#include <QUrl>

namespace {

// A property of a QML object as a script value, whatever form the engine
// gives it in (a var property holds a QJSValue, a list may come as a list).
QJSValue scriptProperty(QObject *object, const char *name)
{
    // A null object gives an undefined value rather than an error. Looking up a property of an
    // undefined value is undefined again and its length reads as 0, so callers can chain lookups
    // and get an empty list without checks of their own.
    if (!object)
        return QJSValue();
    const QVariant value = object->property(name);
    if (value.userType() == qMetaTypeId<QJSValue>())
        return value.value<QJSValue>();
    // Converting a plain variant needs the engine the object belongs to; an object outside any
    // engine yields undefined here, which callers read as empty.
    QJSEngine *engine = qjsEngine(object);
    return engine ? engine->toScriptValue(value) : QJSValue();
}

// Reads any script value with a length and indexed elements. An undefined value has length 0 and
// gives an empty list, which is how a group without stateNames comes to count as having no states.
QStringList textList(const QJSValue &array)
{
    QStringList list;
    const int length = array.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < length; ++i)
        list << array.property(quint32(i)).toString();
    return list;
}

// Undefined and null are caught first because their toString() would give the words "undefined"
// and "null", which would then pass for a real id, name or icon.
QString text(const QJSValue &record, const QString &name)
{
    const QJSValue value = record.property(name);
    return value.isUndefined() || value.isNull() ? QString() : value.toString();
}

// The keys of the console that select the first to tenth control.
QString keyOf(int control)
{
    // The index counts from 0: control 0 has key "1", control 8 has "9" and control 9 has "0".
    // From 10 on there is no key and the text is empty.
    return control < 9 ? QString::number(control + 1) : control == 9 ? QStringLiteral("0") : QString();
}

QString iconPath(const QString &icon)
{
    QString url = icon;
    const int question = url.indexOf(QLatin1Char('?'));
    if (question >= 0)
        url.truncate(question);
    // The icon cache's texts are plain paths, the scene's own icons file
    // URLs.
    if (url.startsWith(QLatin1Char('/')))
        return url;
    const QUrl parsed(url);
    return parsed.isLocalFile() ? parsed.toLocalFile() : QString();
}

// Encodes a slash as well, so an id such as "a/b" becomes "a%2Fb" and stays a single segment of
// the icon's URL.
QByteArray idPath(const QString &id)
{
    return QUrl::toPercentEncoding(id);
}

} // namespace

StudioBridge::StudioBridge(QObject *studio, QObject *inputs, QObject *parent)
    : QObject(parent)
    , m_studio(studio)
    , m_inputs(inputs)
{
    // A single shot of 0 ms runs once control is back in the event loop, so a burst of notify
    // signals from one change costs one refresh, made after the properties have settled.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(0);
    connect(&m_refresh, &QTimer::timeout, this, &StudioBridge::refresh);
    m_progress.setInterval(1000 / ProgressPerSecond);
    connect(&m_progress, &QTimer::timeout, this, &StudioBridge::onProgressTick);
    // Input and tracking statuses are polled four times a second, since nothing here connects to a
    // signal of the inputs object. onStatusTick() sends only what differs from the last time.
    m_status.setInterval(250);
    connect(&m_status, &QTimer::timeout, this, &StudioBridge::onStatusTick);
    m_status.start();

    if (studio) {
        const QMetaObject *meta = studio->metaObject();
        // The slot is looked up as a QMetaMethod because the notify signals below are known only
        // at run time, and that form of connect takes a method object at both ends.
        const QMetaMethod schedule = metaObject()->method(metaObject()->indexOfSlot("scheduleRefresh()"));
        for (const char *name : {"controlModel", "stateGroups", "info", "currentStateId", "stateGroupName",
                                 "enableTransitions", "sceneControls"}) {
            // A property the studio lacks, or one without a notify signal, is passed over, so that
            // scenes with a smaller interface still connect without warnings.
            const int index = meta->indexOfProperty(name);
            if (index >= 0 && meta->property(index).hasNotifySignal())
                connect(studio, meta->property(index).notifySignal(), this, schedule);
        }
        // Every group emits the studio's updateState just before it switches.
        if (meta->indexOfSignal("updateState(QString,bool)") >= 0)
            connect(studio, SIGNAL(updateState(QString,bool)), this, SLOT(onUpdateState(QString,bool)));
        // Icons are rendered after the building, and their records changed
        // in place.
        if (meta->indexOfSignal("iconsRendered()") >= 0)
            connect(studio, SIGNAL(iconsRendered()), this, SLOT(scheduleRefresh()));
        if (meta->indexOfSignal("stateRunning(bool,QString)") >= 0)
            connect(studio, SIGNAL(stateRunning(bool,QString)), this, SLOT(onStateRunning(bool,QString)));
        watchGroup(studio);
    }
    // The first reading is made directly, not through the timer. It fills the recorded states and
    // statuses that later readings are compared with, and sends no events of its own.
    refresh();
}

// Connects a group's notify signals once. refresh() calls this for every group on each reading, so
// without the list of watched groups the connections would pile up and one change would call the
// slot many times.
void StudioBridge::watchGroup(QObject *group)
{
    if (!group || m_watched.contains(group))
        return;
    m_watched << group;
    const QMetaObject *meta = group->metaObject();
    const QMetaMethod schedule = metaObject()->method(metaObject()->indexOfSlot("scheduleRefresh()"));
    for (const char *name : {"state", "hasRunningTransition", "stateChangeEnabled", "stateNames"}) {
        const int index = meta->indexOfProperty(name);
        if (index >= 0 && meta->property(index).hasNotifySignal())
            connect(group, meta->property(index).notifySignal(), this, schedule);
    }
    // The pointer is dropped when the group dies. A group created later at the same address would
    // otherwise be taken for one already watched and never be connected.
    connect(group, &QObject::destroyed, this, [this, group] { m_watched.removeOne(group); });
}

void StudioBridge::scheduleRefresh()
{
    if (!m_refresh.isActive())
        m_refresh.start();
}

// The take is told as it begins, before the group switches: at once, and
// also when the group changes again before the next reading of the studio.
// The same signal flushes the poses of the current state (an edit, a save);
// that is no take.
void StudioBridge::onUpdateState(const QString &name, bool withTransition)
{
    scheduleRefresh();
    // Before the first reading no states are recorded, so there is nothing to call a change.
    if (m_first)
        return;
    // The signal carries no group, so the first group that lists the state is taken as the one
    // meant.
    for (const GroupInfo &group : groups()) {
        if (!textList(scriptProperty(group.object, "stateNames")).contains(name))
            continue;
        // The group still holds its old state at this point, so an equal name means the current
        // state is being flushed and not left.
        if (group.state == name)
            return;
        // Recording the new state here is what keeps refresh() from telling the same take again.
        // With "a" recorded and "b" announced, the event says previous "a" and "b" is stored; the
        // next reading finds the group at "b" and sees no difference.
        const QString previous = m_groupStates.value(group.name, group.state);
        m_groupStates.insert(group.name, name);
        emitEvent(QJsonObject{{QStringLiteral("event"), QStringLiteral("take")},
                              {QStringLiteral("group"), group.name},
                              {QStringLiteral("state"), name},
                              {QStringLiteral("name"), group.object->property("stateName").toString()},
                              {QStringLiteral("previous"), previous},
                              {QStringLiteral("transition"), withTransition}},
                  name, group.name, previous);
        return;
    }
}

void StudioBridge::onStateRunning(bool, const QString &)
{
    scheduleRefresh();
}

// Lists the studio itself first, under an empty name, then the objects of its stateGroups map
// under their keys. Entries without states are left out. The state and running flag are copies
// from the moment of the call, whereas anything read through the object pointer is live, so a list
// should not be kept across event loop passes.
QList<StudioBridge::GroupInfo> StudioBridge::groups() const
{
    QList<GroupInfo> list;
    if (!m_studio)
        return list;
    auto add = [&list](const QString &name, QObject *object) {
        GroupInfo info;
        info.name = name;
        info.object = object;
        info.state = object->property("state").toString();
        info.running = object->property("hasRunningTransition").toBool();
        list << info;
    };
    if (!textList(scriptProperty(m_studio, "stateNames")).isEmpty())
        add(QString(), m_studio);
    const QJSValue map = scriptProperty(m_studio, "stateGroups");
    if (map.isObject()) {
        QJSValueIterator it(map);
        while (it.hasNext()) {
            it.next();
            // toQObject() gives null for a map entry that is not an object of the scene, and such
            // entries are skipped.
            QObject *group = it.value().toQObject();
            if (group && !textList(scriptProperty(group, "stateNames")).isEmpty())
                add(it.name(), group);
        }
    }
    return list;
}

QObject *StudioBridge::groupNamed(const QString &name) const
{
    // The studio's own group has an empty name, which "_" stands for in requests. The error texts
    // in take() print the same sign.
    const QString wanted = name == QLatin1String("_") ? QString() : name;
    for (const GroupInfo &group : groups()) {
        if (group.name == wanted)
            return group.object;
    }
    return nullptr;
}

// Builds the whole snapshot from the live properties and changes nothing, so it can be called at
// any time. Without a studio the result is an empty object.
QJsonObject StudioBridge::show() const
{
    QJsonObject show;
    if (!m_studio)
        return show;
    const QString scene = m_studio->property("sceneSource").toUrl().fileName();
    show.insert(QStringLiteral("scene"), scene);

    const QJSValue states = scriptProperty(m_studio, "info").property(QStringLiteral("states"));
    QHash<QString, QJSValue> records;
    const int count = states.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < count; ++i) {
        const QJSValue record = states.property(quint32(i));
        const QString id = text(record, QStringLiteral("id"));
        // The first record of an id wins, as it does in recordOf() in take() and for the icons in
        // refresh(), so all three agree on a duplicate id.
        if (!records.contains(id))
            records.insert(id, record);
    }
    QHash<QString, QString> keys;
    const QJSValue controls = scriptProperty(m_studio, "controlModel");
    const int controlCount = controls.property(QStringLiteral("length")).toInt();
    // Only the first ten controls have a key. States outside them get an empty key in the
    // snapshot.
    for (int i = 0; i < controlCount && i < 10; ++i)
        keys.insert(text(controls.property(quint32(i)), QStringLiteral("id")), keyOf(i));

    QJsonArray groupList;
    QJsonValue transition = QJsonValue::Null;
    for (const GroupInfo &group : groups()) {
        QObject *object = group.object;
        QJsonArray stateList;
        for (const QString &id : textList(scriptProperty(object, "stateNames"))) {
            // A state without a record gives an undefined value here; it is then shown under its
            // id and without an icon.
            const QJSValue record = records.value(id);
            const QString name = record.isObject() ? text(record, QStringLiteral("name")) : id;
            const bool missing = record.isObject() && record.property(QStringLiteral("iconMissing")).toBool();
            const QString icon = record.isObject() && !missing ? text(record, QStringLiteral("icon")) : QString();
            QJsonObject entry{{QStringLiteral("id"), id},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("key"), keys.value(id)},
                              {QStringLiteral("onAir"), id == group.state}};
            if (!iconPath(icon).isEmpty()) {
                // The version is cut from a hash of the full icon text, including the query that
                // iconPath() drops. An icon rendered again under the same path but with a new
                // query therefore gets a new URL, and clients do not keep showing the old picture.
                const QByteArray version = QCryptographicHash::hash(icon.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
                // Both arguments go into one arg() call, which fills the places in a single pass.
                // With two chained calls an id containing "%2F" would have its "%2" replaced by
                // the version.
                entry.insert(QStringLiteral("icon"), QStringLiteral("/api/states/%1/icon.png?v=%2")
                                                         .arg(QString::fromLatin1(idPath(id)), QString::fromLatin1(version)));
            } else {
                entry.insert(QStringLiteral("icon"), QJsonValue::Null);
            }
            stateList << entry;
        }
        const double progress = object->property("transitionProgress").toDouble();
        const QJSValue currentRecord = records.value(group.state);
        const QString stateName = object->property("stateName").toString();
        groupList << QJsonObject{{QStringLiteral("name"), group.name},
                                 {QStringLiteral("state"), group.state},
                                 {QStringLiteral("stateName"), stateName},
                                 {QStringLiteral("running"), group.running},
                                 {QStringLiteral("progress"), group.running ? progress : 0.0},
                                 {QStringLiteral("changeEnabled"), object->property("stateChangeEnabled").toBool()},
                                 {QStringLiteral("states"), stateList}};
        // The top-level transition describes only the first running group in list order and stays
        // null when none runs. Others that run at the same time show in their own group entries.
        if (group.running && transition.isNull()) {
            transition = QJsonObject{{QStringLiteral("group"), group.name},
                                     {QStringLiteral("from"), object->property("prevState").toString()},
                                     {QStringLiteral("to"), group.state},
                                     {QStringLiteral("name"), stateName},
                                     {QStringLiteral("progress"), progress}};
        }
    }
    show.insert(QStringLiteral("current"),
                QJsonObject{{QStringLiteral("group"), m_studio->property("stateGroupName").toString()},
                            {QStringLiteral("state"), m_studio->property("currentStateId").toString()},
                            {QStringLiteral("name"), m_studio->property("stateName").toString()}});
    show.insert(QStringLiteral("groups"), groupList);
    show.insert(QStringLiteral("transition"), transition);
    show.insert(QStringLiteral("inputs"), inputsStatus());
    show.insert(QStringLiteral("tracking"), trackingStatus());
    return show;
}

// Asks the inputs object for its surfaces and derives a status for each. With no such object, or
// one lacking surfaceNames, the list is empty.
QJsonArray StudioBridge::inputsStatus() const
{
    QJsonArray list;
    if (!m_inputs)
        return list;
    QVariant surfaces;
    if (!QMetaObject::invokeMethod(m_inputs, "surfaceNames", Q_RETURN_ARG(QVariant, surfaces)))
        return list;
    QJSValue names = surfaces.userType() == qMetaTypeId<QJSValue>() ? surfaces.value<QJSValue>()
                                                                     : qjsEngine(m_inputs)->toScriptValue(surfaces);
    for (const QString &surface : textList(names)) {
        QVariant source;
        QVariant node;
        QMetaObject::invokeMethod(m_inputs, "sourceOf", Q_RETURN_ARG(QVariant, source), Q_ARG(QVariant, surface));
        QMetaObject::invokeMethod(m_inputs, "mediaNode", Q_RETURN_ARG(QVariant, node), Q_ARG(QVariant, surface));
        // The node may arrive as an object pointer or wrapped in a script value, so the second
        // form is tried when the first gives null.
        QObject *media = node.value<QObject *>();
        if (!media && node.userType() == qMetaTypeId<QJSValue>())
            media = node.value<QJSValue>().toQObject();
        // The status is "none" without a node or with the source "none". Otherwise an error text
        // wins over everything, "ok" needs content with both width and height above 0, and the
        // rest is "waiting". Content of 1920 by 0 is thus still waiting.
        QString status = QStringLiteral("none");
        QString error;
        const QString sourceText = source.userType() == qMetaTypeId<QJSValue>() ? source.value<QJSValue>().toString()
                                                                                 : source.toString();
        if (media && sourceText != QLatin1String("none")) {
            QObject *userData = media->property("userData").value<QObject *>();
            QObject *input = userData ? userData->property("input").value<QObject *>() : nullptr;
            QObject *content = input ? input->property("visualContent").value<QObject *>() : nullptr;
            error = input ? input->property("errorString").toString() : QString();
            if (!error.isEmpty())
                status = QStringLiteral("error");
            else if (content && content->property("width").toDouble() > 0 && content->property("height").toDouble() > 0)
                status = QStringLiteral("ok");
            else
                status = QStringLiteral("waiting");
        }
        QJsonObject entry{{QStringLiteral("surface"), surface},
                          {QStringLiteral("source"), sourceText},
                          {QStringLiteral("status"), status}};
        if (!error.isEmpty())
            entry.insert(QStringLiteral("error"), error);
        list << entry;
    }
    return list;
}

QJsonArray StudioBridge::trackingStatus() const
{
    QJsonArray list;
    QObject *tracking = m_inputs ? m_inputs->property("tracking").value<QObject *>() : nullptr;
    if (!tracking)
        return list;
    for (const QString &surface : textList(scriptProperty(tracking, "surfaces"))) {
        QVariant settingsValue;
        QVariant node;
        QMetaObject::invokeMethod(tracking, "settingsFor", Q_RETURN_ARG(QVariant, settingsValue), Q_ARG(QVariant, surface));
        QMetaObject::invokeMethod(m_inputs, "mediaNode", Q_RETURN_ARG(QVariant, node), Q_ARG(QVariant, surface));
        QObject *settings = settingsValue.value<QObject *>();
        QObject *media = node.value<QObject *>();
        QObject *tracker = media ? media->property("_tracker").value<QObject *>() : nullptr;
        const bool enabled = media && media->property("trackerEnabled").toBool();
        const bool active = media && media->property("activeFreed").toBool();
        const QString error = tracker ? tracker->property("errorString").toString() : QString();
        // The order of the tests decides: no node is "missing", then an error is told even if the
        // tracker is switched off, then "off", and only an enabled tracker without an error is
        // "active" or "waiting".
        QString status = !media ? QStringLiteral("missing") : !error.isEmpty() ? QStringLiteral("error")
                       : !enabled ? QStringLiteral("off") : active ? QStringLiteral("active") : QStringLiteral("waiting");
        QJsonObject entry{{QStringLiteral("surface"), surface},
                          {QStringLiteral("port"), settings ? settings->property("port").toInt() : 0},
                          {QStringLiteral("status"), status},
                          {QStringLiteral("dropped"), tracker ? tracker->property("droppedCount").toInt() : 0}};
        if (!error.isEmpty())
            entry.insert(QStringLiteral("error"), error);
        list << entry;
    }
    return list;
}

void StudioBridge::emitEvent(const QJsonObject &event, const QString &onAir, const QString &onAirGroup,
                             const QString &offAir)
{
    // The parameter hides the signal of the same name, hence the this->. The state arguments are
    // filled only for takes; other events leave them empty, and so cause no on-air message to the
    // OSC peers.
    emit this->event(QJsonDocument(event).toJson(QJsonDocument::Compact), onAir, onAirGroup, offAir);
}

// Takes one reading of the studio, sends it as the snapshot and then sends the events that follow
// from comparing it with the previous reading. The snapshot goes first, so the events describe a
// show that has already been handed out.
void StudioBridge::refresh()
{
    if (!m_studio)
        return;
    const QList<GroupInfo> list = groups();
    // Groups can appear after the constructor has run, so each reading also connects those not
    // seen before.
    for (const GroupInfo &group : list)
        watchGroup(group.object);
    const QJsonObject current = show();
    QMap<QString, QString> icons;
    QJsonArray structure; // what a reload changes: the groups' states, names and icons
    for (const QJsonValue &groupValue : current.value(QStringLiteral("groups")).toArray()) {
        const QJsonObject group = groupValue.toObject();
        QJsonArray states;
        for (const QJsonValue &stateValue : group.value(QStringLiteral("states")).toArray()) {
            QJsonObject state = stateValue.toObject();
            // The on-air flag and the key are removed because they change without a reload; left
            // in, each take would be reported as "reloaded" too.
            state.remove(QStringLiteral("onAir"));
            state.remove(QStringLiteral("key"));
            states << state;
        }
        structure << QJsonObject{{QStringLiteral("name"), group.value(QStringLiteral("name"))}, {QStringLiteral("states"), states}};
    }
    const QJSValue records = scriptProperty(m_studio, "info").property(QStringLiteral("states"));
    const int count = records.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < count; ++i) {
        const QJSValue record = records.property(quint32(i));
        const QString id = text(record, QStringLiteral("id"));
        if (!icons.contains(id))
            icons.insert(id, iconPath(text(record, QStringLiteral("icon"))));
    }
    const QByteArray json = QJsonDocument(current).toJson(QJsonDocument::Compact);
    emit showChanged(json, icons);

    const QByteArray stateList = QJsonDocument(structure).toJson(QJsonDocument::Compact);
    // The first reading has nothing to be compared with, so it only stores the list.
    const bool reloaded = !m_first && stateList != m_stateList;
    m_stateList = stateList;
    if (reloaded)
        emitEvent(QJsonObject{{QStringLiteral("event"), QStringLiteral("reloaded")}, {QStringLiteral("show"), current}});
    bool anyRunning = false;
    for (const GroupInfo &group : list) {
        anyRunning = anyRunning || group.running;
        // The old values have to be read before the inserts below overwrite them. A group seen for
        // the first time after the first reading has an empty previous state, so its state is told
        // as a take.
        const QString previous = m_groupStates.value(group.name);
        const bool wasRunning = m_groupRunning.value(group.name);
        m_groupStates.insert(group.name, group.state);
        m_groupRunning.insert(group.name, group.running);
        if (m_first)
            continue;
        const QString name = group.object->property("stateName").toString();
        // Reached for changes that onUpdateState() did not record. Here the group has already
        // switched, so its running flag tells whether the change has a transition.
        if (previous != group.state) {
            emitEvent(QJsonObject{{QStringLiteral("event"), QStringLiteral("take")},
                                  {QStringLiteral("group"), group.name},
                                  {QStringLiteral("state"), group.state},
                                  {QStringLiteral("name"), name},
                                  {QStringLiteral("previous"), previous},
                                  {QStringLiteral("transition"), group.running}},
                      group.state, group.name, previous);
        }
        // Needs one reading that saw the group running and a later one that does not. A transition
        // that starts and ends between two readings gives no "finished".
        if (wasRunning && !group.running) {
            emitEvent(QJsonObject{{QStringLiteral("event"), QStringLiteral("finished")},
                                  {QStringLiteral("group"), group.name},
                                  {QStringLiteral("state"), group.state},
                                  {QStringLiteral("name"), name}});
        }
    }
    // The progress timer runs only while some group is in a transition, and is not restarted when
    // already active, which would push back its next tick.
    if (anyRunning && !m_progress.isActive())
        m_progress.start();
    else if (!anyRunning)
        m_progress.stop();
    // The first statuses are stored as already sent; otherwise the first status tick would tell
    // them all as changes.
    if (m_first) {
        m_inputsSent = current.value(QStringLiteral("inputs")).toArray();
        m_trackingSent = current.value(QStringLiteral("tracking")).toArray();
    }
    m_first = false;
}

void StudioBridge::onProgressTick()
{
    bool anyRunning = false;
    for (const GroupInfo &group : groups()) {
        if (!group.running)
            continue;
        anyRunning = true;
        emitEvent(QJsonObject{{QStringLiteral("event"), QStringLiteral("progress")},
                              {QStringLiteral("group"), group.name},
                              {QStringLiteral("state"), group.state},
                              {QStringLiteral("progress"), group.object->property("transitionProgress").toDouble()}});
    }
    // No group runs any more, so a reading is due: refresh() sends "finished" and stops this
    // timer.
    if (!anyRunning)
        scheduleRefresh();
}

void StudioBridge::onStatusTick()
{
    const QJsonArray inputs = inputsStatus();
    const QJsonArray tracking = trackingStatus();
    // The arrays are compared by content, so a change in any field counts, for example a higher
    // dropped count with the status still "active".
    const bool inputsChanged = inputs != m_inputsSent;
    const bool trackingChanged = tracking != m_trackingSent;
    if (!inputsChanged && !trackingChanged)
        return;
    m_inputsSent = inputs;
    m_trackingSent = tracking;
    if (inputsChanged)
        emitEvent(QJsonObject{{QStringLiteral("event"), QStringLiteral("inputs")}, {QStringLiteral("inputs"), inputs}});
    if (trackingChanged)
        emitEvent(QJsonObject{{QStringLiteral("event"), QStringLiteral("tracking")}, {QStringLiteral("tracking"), tracking}});
    // The snapshot contains both lists, so it is rebuilt at once; without this a client asking for
    // the show would get the old statuses until some other change.
    refresh();
}

void StudioBridge::answer(quint64 id, int status, const QJsonObject &body)
{
    emit takeFinished(id, status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Resolves a request to one group and one state id, checks that the change is allowed, makes it
// and answers. Each way out answers exactly once with the id it was given, which is how the asker
// matches the answer to its waiting request. Unknown targets give 404, refused changes 409, and a
// studio without groups 503.
void StudioBridge::take(quint64 id, const TakeRequest &request)
{
    const auto error = [this, id](int status, const QString &message) {
        answer(id, status, QJsonObject{{QStringLiteral("error"), message}});
    };
    const QList<GroupInfo> list = groups();
    if (!m_studio || list.isEmpty()) {
        error(503, QStringLiteral("the set has not loaded yet"));
        return;
    }
    const QJSValue records = scriptProperty(m_studio, "info").property(QStringLiteral("states"));
    const int count = records.property(QStringLiteral("length")).toInt();
    auto recordOf = [&](const QString &id) {
        for (int i = 0; i < count; ++i) {
            const QJSValue record = records.property(quint32(i));
            if (text(record, QStringLiteral("id")) == id)
                return record;
        }
        return QJSValue();
    };
    QObject *group = nullptr;
    QString stateId;
    // A step takes precedence over any group or state in the request. It applies to the studio's
    // current group, which may be null; the names are then empty too and the request ends in the
    // 404 below.
    if (request.step != 0) {
        const QVariant currentValue = m_studio->property("currentStateGroup");
        group = currentValue.value<QObject *>();
        const QStringList names = textList(scriptProperty(group, "stateNames"));
        if (!group || names.isEmpty()) {
            error(404, QStringLiteral("the current group has no states"));
            return;
        }
        const int index = names.indexOf(group->property("state").toString());
        // The size is added before the modulo so that a step back from the first state does not go
        // negative. With 4 states, index 0 and step -1 give (0 - 1 + 4) % 4 = 3, and index 3 with
        // step 1 gives 0. A state not in the list starts at the first, whatever the direction.
        stateId = names.at(index < 0 ? 0 : (index + request.step + names.size()) % names.size());
    } else if (request.groupGiven) {
        group = groupNamed(request.group);
        if (!group) {
            QStringList known;
            for (const GroupInfo &info : list)
                known << (info.name.isEmpty() ? QStringLiteral("_") : info.name);
            error(404, QStringLiteral("no group \"%1\" (the groups: %2)").arg(request.group, known.join(QStringLiteral(", "))));
            return;
        }
        const QStringList names = textList(scriptProperty(group, "stateNames"));
        // An id wins over a name, so a state can always be reached by its id even if another state
        // bears that text as its name.
        if (names.contains(request.state)) {
            stateId = request.state;
        } else {
            for (const QString &name : names) {
                if (text(recordOf(name), QStringLiteral("name")) == request.state) {
                    stateId = name;
                    break;
                }
            }
        }
        if (stateId.isEmpty()) {
            error(404, QStringLiteral("group \"%1\" has no state \"%2\" (its states: %3)")
                           .arg(request.group, request.state, names.join(QStringLiteral(", "))));
            return;
        }
    } else {
        // Without a group, ids are searched across all records before any name. The group is then
        // the first that lists the id; a record that no group lists ends in the same 404 as an
        // unknown state.
        QJSValue record = recordOf(request.state);
        if (!record.isObject()) {
            for (int i = 0; i < count; ++i) {
                if (text(records.property(quint32(i)), QStringLiteral("name")) == request.state) {
                    record = records.property(quint32(i));
                    break;
                }
            }
        }
        const QString id = record.isObject() ? text(record, QStringLiteral("id")) : QString();
        for (const GroupInfo &info : list) {
            if (!id.isEmpty() && textList(scriptProperty(info.object, "stateNames")).contains(id)) {
                group = info.object;
                break;
            }
        }
        if (!group) {
            QStringList known;
            for (int i = 0; i < count; ++i)
                known << text(records.property(quint32(i)), QStringLiteral("id"));
            error(404, QStringLiteral("no state \"%1\" (the states: %2)").arg(request.state, known.join(QStringLiteral(", "))));
            return;
        }
        stateId = id;
    }
    QString groupName;
    for (const GroupInfo &info : list) {
        if (info.object == group)
            groupName = info.name;
    }
    // Checked before the transition, so a disabled state is reported as such even while the group
    // is running.
    if (textList(scriptProperty(group, "disabledStates")).contains(stateId)) {
        error(409, QStringLiteral("state \"%1\" is disabled").arg(stateId));
        return;
    }
    // As a state button: no change while the group's transition runs.
    if (!group->property("stateChangeEnabled").toBool()) {
        error(409, QStringLiteral("group \"%1\" is in a transition; take again once it has finished")
                       .arg(groupName.isEmpty() ? QStringLiteral("_") : groupName));
        return;
    }
    // The studio's own group passes its enableTransitions, a sub-group asks
    // for a transition, as the button does.
    const QVariant withTransition = group == m_studio.data() ? m_studio->property("enableTransitions") : QVariant(true);
    // On one thread this call returns after setState has run, which is why the answer can read the
    // new name and whether a transition was used from the group. Reading them earlier would
    // describe the state before the take.
    QMetaObject::invokeMethod(group, "setState", Q_ARG(QVariant, stateId), Q_ARG(QVariant, withTransition));
    answer(id, 200, QJsonObject{{QStringLiteral("group"), groupName},
                                {QStringLiteral("state"), stateId},
                                {QStringLiteral("name"), group->property("stateName").toString()},
                                {QStringLiteral("transition"), group->property("stateChangedWithTransition").toBool()}});
    // Makes sure that a reading follows the take even if the group sent no notify signal for it.
    scheduleRefresh();
}
