/*
 * Carries SIGINT and SIGTERM from the signal handler to the Qt event loop: the handler writes one
 * byte to a pipe, a socket notifier on the read end wakes the loop, and its slot calls quit(). The
 * pipe is shared by the whole file because a handler receives no object, so only one instance may
 * live at a time.
 */
#include "QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler may only write to a pipe; the event loop reads the other end.
int quitPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(quitPipe[1], &byte, 1);
    (void)written;
}

} // namespace
#endif

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (::pipe(quitPipe) != 0)
        return;
    // Close-on-exec keeps the pipe out of programs started later; the non-blocking write end lets
    // the handler return even when the pipe is full.
    for (int fd : quitPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(quitPipe[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte;
        const ssize_t count = ::read(quitPipe[0], &byte, 1);
        (void)count;
        // A second signal while the program is ending does nothing more.
        m_notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
#endif
}

QuitSignals::~QuitSignals()
{
#ifdef Q_OS_UNIX
    if (quitPipe[0] < 0)
        return;
    // The default actions come back first, so that no handler can write to a closed descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(quitPipe[0]);
    ::close(quitPipe[1]);
    quitPipe[0] = quitPipe[1] = -1;
#endif
}
