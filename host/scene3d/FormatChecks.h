#pragma once

#include <QByteArray>
#include <QString>

// Checks of FBX and Collada files before assimp reads them, for what
// assimp 5.2 would crash on instead of refusing. The importer runs in a
// process of its own, so a crash there would fail the load anyway; these
// checks say what is wrong with the file instead of how assimp ended.
namespace FormatChecks {

// An ASCII FBX file's embedded contents ("Content" of a Video, e.g. an
// embedded texture) must be base64: assimp 5.2 frees its buffer twice on
// any other character, or on "=" before the end. Binary FBX files pass.
// False, with error naming the object and the character's offset.
bool checkFbx(const QByteArray &file, QString *error);

// A Collada <polygons> element must hold as many <p> lists as its count
// says (assimp 5.2 aborts otherwise). False, with error naming the
// geometry and both numbers. The text is scanned, not parsed, so that a
// file assimp's lenient parser reads is checked too.
bool checkCollada(const QByteArray &file, QString *error);

} // namespace FormatChecks
