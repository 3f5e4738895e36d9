#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVector>

// Open Sound Control 1.0 packets: what TouchOSC, Companion and the other
// control surfaces send over UDP. Only what the remote control needs: int32,
// float32, string, blob, true, false and nil arguments, and bundles, whose
// messages are taken in order (their time tags are not waited for).
namespace Osc {

struct Message
{
    QString address;
    QVariantList arguments; // int, float, QString, QByteArray (blob), bool, QVariant() for nil
};

// The messages of a packet; false with a reason when it is not well formed.
bool parse(const QByteArray &packet, QVector<Message> *messages, QString *error);

// A message with string, int, float or bool arguments.
QByteArray encode(const QString &address, const QVariantList &arguments = QVariantList());

} // namespace Osc
