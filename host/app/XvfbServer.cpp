/*
 * Runs Xvfb as a child process and learns its display number through a pipe. start() forks, the
 * child turns into the server, and the parent collects characters up to a newline, then exports
 * DISPLAY for whatever connects afterwards. The destructor terminates the child and waits for it,
 * so no zombie remains.
 */
#include "XvfbServer.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

XvfbServer::~XvfbServer()
{
#ifdef Q_OS_UNIX
    if (m_pid > 0) {
        kill(pid_t(m_pid), SIGTERM);
        waitpid(pid_t(m_pid), nullptr, 0);
    }
#endif
}

bool XvfbServer::start(QString *error)
{
#ifdef Q_OS_UNIX
    int fds[2];
    if (pipe(fds) != 0) {
        *error = QStringLiteral("cannot start Xvfb: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        *error = QStringLiteral("cannot start Xvfb: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        // Xvfb picks a free display and writes its number to the pipe.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
               "-nolisten", "tcp", static_cast<char *>(nullptr));
        // Reached only when exec fails; _exit() skips the exit handlers and stdio buffers
        // inherited from the parent.
        _exit(127);
    }
    // While the parent held a write end, a dead child would give no end of file, only the timeout.
    close(fds[1]);
    m_pid = pid;
    std::string number;
    pollfd poller { fds[0], POLLIN, 0 };
    // The 15 seconds apply to each character, not to the whole number. "99" and a newline give
    // display ":99".
    while (poll(&poller, 1, 15000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        *error = QStringLiteral("cannot start Xvfb (is the package xvfb installed? tools/setup.sh installs it)");
        return false;
    }
    m_display = QStringLiteral(":") + QString::fromStdString(number);
    qputenv("DISPLAY", m_display.toLocal8Bit());
    return true;
#else
    *error = QStringLiteral("no private X server on this system");
    return false;
#endif
}
