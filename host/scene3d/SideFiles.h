#pragma once

#include <QString>
#include <QStringList>

// The rule for the files a scene names beside itself (textures, material
// libraries, images, buffers): only regular files inside the scene's own
// folder are read, links followed, or inside one of the shared folders the
// project allows (none by default). "../", absolute paths, percent-encoded
// escapes and links that lead out of those folders are refused.
namespace SideFiles {

// The shared folders from which every scene may read side files (the
// project's shared texture folders); empty unless a project names some.
QStringList sharedFolders();
void setSharedFolders(const QStringList &folders);

// Why the file at path may not be read as a side file of a scene whose own
// folder is sceneFolder, with shared folders allowed besides it; empty when
// it may. The reasons read after the file's name: "lies outside the scene's
// folder", "is not a regular file", "not found".
QString refusal(const QString &path, const QString &sceneFolder, const QStringList &shared);

// The rule, as the messages that refuse a file give it.
QString ruleText();

} // namespace SideFiles
