/*
 * Splits one SURFACE=SOURCE text into a route map with the keys surface and source, accepting a
 * few fixed words or a readable file as the source. Failure is an empty map with the reason in
 * *error, which is left untouched on success.
 */
#include "InputRoutes.h"

#include <QFileInfo>

namespace InputRoutes {

QVariantMap parse(const QString &text, QString *error)
{
    // The first "=" divides the text, so "Wall=/a=b.png" gives "Wall" and "/a=b.png". A missing or
    // leading "=" leaves both parts empty and is refused below.
    const int equals = text.indexOf(QLatin1Char('='));
    const QString surface = equals > 0 ? text.left(equals).trimmed() : QString();
    const QString source = equals > 0 ? text.mid(equals + 1).trimmed() : QString();
    if (surface.isEmpty() || source.isEmpty()) {
        *error = QStringLiteral("bad --input \"%1\": give SURFACE=SOURCE, for example Screen_Left=pattern or "
                                "monitor1=/pictures/logo.png").arg(text);
        return QVariantMap();
    }
    QVariantMap route { { QStringLiteral("surface"), surface }, { QStringLiteral("source"), source } };
    // These words are matched exactly and before the disk is looked at, so a file named pattern
    // needs a path such as "./pattern".
    if (source == QLatin1String("pattern") || source == QLatin1String("head") || source == QLatin1String("none"))
        return route;
    const QFileInfo file(source);
    if (!file.exists()) {
        *error = QStringLiteral("--input %1: no such file %2").arg(surface, source);
        return QVariantMap();
    }
    if (!file.isFile() || !file.isReadable()) {
        *error = QStringLiteral("--input %1: %2 is not a readable file").arg(surface, source);
        return QVariantMap();
    }
    // Replaces the typed path, so the route no longer depends on the current directory.
    route.insert(QStringLiteral("source"), file.absoluteFilePath());
    return route;
}

} // namespace InputRoutes
