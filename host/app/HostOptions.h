#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The command line of kinoset-host.
struct HostOptions
{
    QString scenePath;      // absolute path of the scene file
    QString screenshotPath; // empty: open a window
    QString contactSheetPath; // a picture of every state, one thumbnail each
    QString statesJsonPath; // what the scan found, as JSON
    QSize size;             // of the window or the picture
    QString projectPath;    // absolute path of the project file; empty: no project
    QString state;          // id or name of the state to show once loaded
    int joystick = 0;       // which connected game controller flies a node (0 the first)
    QString flyNode;        // the node it flies; empty: the camera
    double interfaceScale = 0; // --ui-scale: 1, 1.5 or 2 for the console; 0: as the host's settings say
    bool sceneGiven = false; // --scene was on the command line
    bool save = false;      // save the project after a --screenshot run
    bool quitAfterFirstFrame = false; // quit once the window has drawn the loaded set
    QVariantList inputs;    // --input routes (InputRoutes.h), in order
    QVariantList tracks;    // --track routes (TrackRoutes.h), in order
    QString remote;         // --remote [ADDRESS:]PORT; empty: as the project says
    QString osc;            // --osc [ADDRESS:]PORT; empty: as the project says
    QString remoteToken;    // --remote-token; empty: the project's, or one made up
    QString error;          // set when the command line is wrong
    QString help;           // set when --help was asked for

    // Renders off screen and exits: no window.
    bool headless() const { return !screenshotPath.isEmpty() || !contactSheetPath.isEmpty() || !statesJsonPath.isEmpty(); }

    static HostOptions parse(const QStringList &arguments, const QString &defaultScene);
};
