#pragma once

#include <QString>

// A private X server (Xvfb) for off-screen rendering on a machine without a
// display: started on a free display number, stopped when this goes.
class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // Starts the server and sets DISPLAY; false with a message on failure.
    bool start(QString *error);
    QString display() const { return m_display; }

private:
    long long m_pid = 0;
    QString m_display;
};
