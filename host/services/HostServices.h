#ifndef KINOSET_HOSTSERVICES_H
#define KINOSET_HOSTSERVICES_H

class QQmlEngine;
class QObject;

// What the host program gives every document: the debug-print function `p`,
// the application object `mixer`, and `hostLog`, which keeps the lines that
// `p` printed so that tests can read them back, and `hostMessages`, every
// message of the program (Qt's message handler) for the window to show. The host program and the
// test runner install exactly the same services.
namespace HostServices {

// Application-wide settings that must precede the QGuiApplication: shared
// OpenGL contexts (textures pass between windows and off-screen items) and
// the default surface format of every window.
void prepareApplication();

// Installs `p`, `mixer`, `hostLog` and `hostMessages` into the engine. The objects are
// children of the engine.
void install(QQmlEngine *engine);

} // namespace HostServices

#endif // KINOSET_HOSTSERVICES_H
