#pragma once

#include <QList>
#include <QPointer>
#include <private/qquickstate_p.h>

// A state operation that applies the operations in its list (PropertyChanges
// and the like); objects declared inside it go into the list. Objects that
// are not state operations are kept but apply nothing.
class QtQuickStateChangesList : public QQuickStateOperation
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<QObject> changes READ changes NOTIFY changesChanged FINAL)
    Q_CLASSINFO("DefaultProperty", "changes")

public:
    explicit QtQuickStateChangesList(QObject *parent = nullptr);

    QQmlListProperty<QObject> changes();
    ActionList actions() override;

signals:
    void changesChanged();

private:
    static void append(QQmlListProperty<QObject> *list, QObject *object);
    static int count(QQmlListProperty<QObject> *list);
    static QObject *at(QQmlListProperty<QObject> *list, int index);
    static void clear(QQmlListProperty<QObject> *list);

    QList<QPointer<QObject>> m_changes;
};
