#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The routes of --input SURFACE=SOURCE: the media surface (a media node of
// the set, by name) and its source, "pattern" (the moving test pattern),
// "none" (no input, also over the project's route) or the path of an image
// or video file, which must exist.
namespace InputRoutes {

// { surface, source } with the file's absolute path; empty with *error set
// when the text is not a route.
QVariantMap parse(const QString &text, QString *error);

} // namespace InputRoutes
