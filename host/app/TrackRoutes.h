#pragma once

#include <QString>
#include <QVariantMap>

// The routes of --track [SURFACE=]PORT[,delay=MS][,parallax=D][,offset=X:Y]
// [,calibration=FILE]: FreeD tracking of the camera behind a media surface's
// input, on a UDP port. SURFACE empty means the set's first media surface.
namespace TrackRoutes {

// { surface, port, and delay, parallax, offset ({x, y}), calibration (an
// absolute file URL) when given }; empty with *error set when the text is
// not a route.
QVariantMap parse(const QString &text, QString *error);

} // namespace TrackRoutes
