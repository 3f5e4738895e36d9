#ifndef KINOSET_FILESIZELIMIT_H
#define KINOSET_FILESIZELIMIT_H

#include <csignal>
#include <sys/resource.h>

// A full disk for tests, without root (the C++ tests and the test mode of
// kinoset-host use it): while it lives, no file of the process (any thread)
// grows past `bytes`. SIGXFSZ is ignored meanwhile, so that a write beyond
// the limit fails with EFBIG, as on a full disk, instead of ending the
// process. The soft limit goes back to what it was; an unprivileged process
// may lower and raise it below the hard limit. Qt's script engine keeps its
// stack and heap in memory files, which count too: a QML program starts
// without the limit and sets it only around the writes it is to show.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_ok = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_ok = m_ok && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isActive() const { return m_ok; }

private:
    struct rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

#endif // KINOSET_FILESIZELIMIT_H
