#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

// The command line of kinoset-host.
struct HostOptions
{
    QString scenePath;      // absolute path of the scene file
    QString screenshotPath; // empty: open a window
    QSize size;             // of the window or the picture
    QString error;          // set when the command line is wrong
    QString help;           // set when --help was asked for

    static HostOptions parse(const QStringList &arguments, const QString &defaultScene);
};
