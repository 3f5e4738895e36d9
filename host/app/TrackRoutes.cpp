/*
 * Turns the text of one tracking option into a map. The text is split at commas: the first part
 * gives the surface and port, each later one a setting, and a repeated setting overwrites the
 * earlier value. The first fault ends the parse through failure(), which composes the message and
 * returns an empty map, so the caller gets no half-filled route.
 */
#include "TrackRoutes.h"

#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <cmath>

namespace TrackRoutes {

static QVariantMap failure(QString *error, const QString &text, const QString &why)
{
    *error = QStringLiteral("bad --track \"%1\": %2 (give [SURFACE=]PORT[,delay=MS][,parallax=D][,offset=X:Y]"
                            "[,calibration=FILE], for example Screen_Left=40000,delay=60)").arg(text, why);
    return QVariantMap();
}

static bool number(const QString &text, double *value)
{
    bool ok = false;
    *value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(*value);
}

QVariantMap parse(const QString &text, QString *error)
{
    // Splitting an empty text still gives one empty part, so takeFirst() has something to take and
    // the port check reports the fault.
    QStringList parts = text.split(QLatin1Char(','));
    QString head = parts.takeFirst().trimmed();
    QVariantMap route;
    const int equals = head.indexOf(QLatin1Char('='));
    route.insert(QStringLiteral("surface"), equals >= 0 ? head.left(equals).trimmed() : QString());
    // For "Screen_Left=40000" the sign is at index 11: the surface is "Screen_Left" and the port
    // text "40000". A bare "40000" leaves the surface empty.
    const QString portText = equals >= 0 ? head.mid(equals + 1).trimmed() : head;
    bool ok = false;
    const int port = portText.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return failure(error, text, QStringLiteral("the port \"%1\" is not a whole number from 1 to 65535").arg(portText));
    route.insert(QStringLiteral("port"), port);
    for (const QString &part : parts) {
        const int at = part.indexOf(QLatin1Char('='));
        // A part that starts with "=" stays whole as the key, so "=5" ends as an unknown setting.
        const QString key = at > 0 ? part.left(at).trimmed() : part.trimmed();
        const QString value = at > 0 ? part.mid(at + 1).trimmed() : QString();
        double v = 0;
        // A bad value fails this condition and drops to the later branch for the same key, which
        // words the error; that branch must stay below. "60.5" is refused, while "1e3" passes as
        // 1000.
        if (key == QLatin1String("delay") && number(value, &v) && v >= 0 && v <= 10000 && v == std::floor(v)) {
            route.insert(key, int(v));
        } else if (key == QLatin1String("parallax") && number(value, &v)) {
            route.insert(key, v);
        } else if (key == QLatin1String("offset")) {
            const QStringList xy = value.split(QLatin1Char(':'));
            double x = 0, y = 0;
            if (xy.size() != 2 || !number(xy[0], &x) || !number(xy[1], &y))
                return failure(error, text, QStringLiteral("offset=%1 is not X:Y in degrees").arg(value));
            route.insert(key, QVariantMap { { QStringLiteral("x"), x }, { QStringLiteral("y"), y } });
        } else if (key == QLatin1String("calibration") && !value.isEmpty()) {
            // A path where nothing exists is accepted; an existing directory is refused.
            const QFileInfo file(value);
            if (file.exists() && !file.isFile())
                return failure(error, text, QStringLiteral("%1 is not a file").arg(value));
            route.insert(key, QUrl::fromLocalFile(file.absoluteFilePath()).toString());
        } else if (key == QLatin1String("delay")) {
            return failure(error, text, QStringLiteral("delay=%1 is not a whole number of ms from 0 to 10000").arg(value));
        } else if (key == QLatin1String("parallax")) {
            return failure(error, text, QStringLiteral("parallax=%1 is not a number").arg(value));
        } else {
            return failure(error, text, QStringLiteral("unknown setting \"%1\"").arg(part.trimmed()));
        }
    }
    return route;
}

} // namespace TrackRoutes
