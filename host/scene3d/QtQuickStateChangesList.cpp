/*
 * Lets a list of objects act as one state operation. QML fills the list through the static
 * callbacks, and when actions() is called the list joins the actions of its entries, in list
 * order. Entries are held by QPointer, so an object destroyed elsewhere turns null in its place
 * instead of dangling.
 */
#include "QtQuickStateChangesList.h"

#include <private/qquickstate_p_p.h>

// The operation's private part must be the one QQuickState expects, since
// the state writes its own pointer into it when the list joins the state.
QtQuickStateChangesList::QtQuickStateChangesList(QObject *parent)
    : QQuickStateOperation(*new QQuickStateOperationPrivate, parent)
{
}

QQmlListProperty<QObject> QtQuickStateChangesList::changes()
{
    return QQmlListProperty<QObject>(this, this, &QtQuickStateChangesList::append,
                                     &QtQuickStateChangesList::count, &QtQuickStateChangesList::at,
                                     &QtQuickStateChangesList::clear);
}

QQuickStateOperation::ActionList QtQuickStateChangesList::actions()
{
    ActionList result;
    for (const QPointer<QObject> &object : qAsConst(m_changes)) {
        auto *operation = qobject_cast<QQuickStateOperation *>(object.data());
        if (!operation)
            continue;
        // Nested operations are handed this list's state afresh on each call, before their actions
        // are taken, so they work for the state the list belongs to now.
        operation->setState(state());
        result += operation->actions();
    }
    return result;
}

void QtQuickStateChangesList::append(QQmlListProperty<QObject> *list, QObject *object)
{
    auto *self = static_cast<QtQuickStateChangesList *>(list->data);
    if (!object)
        return;
    self->m_changes.append(object);
    emit self->changesChanged();
}

// Entries whose object is gone still count, so the indices of the others stay put; at() gives null
// for them.
int QtQuickStateChangesList::count(QQmlListProperty<QObject> *list)
{
    return static_cast<QtQuickStateChangesList *>(list->data)->m_changes.size();
}

QObject *QtQuickStateChangesList::at(QQmlListProperty<QObject> *list, int index)
{
    const auto &changes = static_cast<QtQuickStateChangesList *>(list->data)->m_changes;
    return index >= 0 && index < changes.size() ? changes.at(index).data() : nullptr;
}

void QtQuickStateChangesList::clear(QQmlListProperty<QObject> *list)
{
    auto *self = static_cast<QtQuickStateChangesList *>(list->data);
    if (self->m_changes.isEmpty())
        return;
    self->m_changes.clear();
    emit self->changesChanged();
}
