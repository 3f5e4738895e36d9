// kinoset-host: the reference host program. See README.md.

#include "HostApplication.h"
#include "HostOptions.h"
#include "HostServices.h"
#include "QuitSignals.h"
#include "XvfbServer.h"

#include <QGuiApplication>

#include <cstdio>

static bool hasDisplay()
{
    // An explicit Qt platform counts as a display too, since one such as "offscreen" needs no X
    // server.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Parsed before any Qt application object exists, so that help and option errors work on a
    // machine without a display.
    const HostOptions options = HostOptions::parse(arguments, QStringLiteral(KINOSET_EXAMPLE_SCENE));
    if (!options.help.isEmpty()) {
        std::fputs(qPrintable(options.help), stdout);
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "kinoset-host: %s\n", qPrintable(options.error));
        return 1;
    }

    // Rendering needs an X server. A picture can be made without a display
    // on a private Xvfb server; a window cannot.
    XvfbServer xvfb;
    // The server object is declared before the application and therefore destroyed after it: the
    // display outlasts its client.
    if (!hasDisplay()) {
        if (!options.headless()) {
            std::fprintf(stderr,
                "kinoset-host: no display (DISPLAY is not set). Use --screenshot FILE.png or --contact-sheet "
                "FILE.png to render pictures without one, or tools/run-host.sh, which starts an Xvfb server.\n");
            return 1;
        }
        QString error;
        // Has to come before QGuiApplication is constructed, because that is when Qt connects to
        // the display named in DISPLAY.
        if (!xvfb.start(&error)) {
            std::fprintf(stderr, "kinoset-host: no display (DISPLAY is not set) and %s\n", qPrintable(error));
            return 1;
        }
        std::fprintf(stderr, "kinoset-host: no display (DISPLAY is not set): rendering on a private Xvfb server %s\n",
                     qPrintable(xvfb.display()));
    }

    HostServices::prepareApplication();
    QGuiApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("kinoset-host"));
    app.setOrganizationName(QStringLiteral("Kinoset"));
    // Needs the application object, whose event dispatcher serves the notifier. Being declared
    // before the host, it is destroyed after it, so a signal during the host's teardown still
    // reaches the handler instead of ending the process.
    QuitSignals quitSignals;
    HostApplication host(options);
    // On failure the event loop is never entered and finish() is not called; the host supplies the
    // exit code itself.
    if (!host.start())
        return host.exitCode();
    // The loop's result goes through finish(), which has the last word on the exit status.
    return host.finish(app.exec());
}
