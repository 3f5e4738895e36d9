/*
 * Runs each model import in a helper process and turns the answer into an aiScene. import() builds
 * a request, takes a kept importer from the pool or starts one, sends the request and waits in
 * receive() for a length-prefixed answer. An importer that answered goes back to the pool before
 * the scene is rebuilt; after any other outcome it is killed and reaped, and its exit status helps
 * to word the error. The pool and the limits are shared by the whole process, each under its own
 * mutex, while a taken importer belongs to one import() call.
 */
#include "ImportProcess.h"

#include "ImportProtocol.h"
#include "SceneHandOver.h"
#include "SideFiles.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QVector>

#include <assimp/scene.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

extern char **environ;

namespace {

using namespace ImportProtocol;

// At most this many idle importers are kept for later loads.
const int keptIdle = 2;

// A plain handle: copies share the process and the socket, and nothing is released until a holder
// closes and reaps them. A pid of -1 means no importer.
struct Child
{
    pid_t pid = -1;
    int socket = -1;
};

// Importers in m_idle are in nobody's use, so a socket carries one request at a time. The two
// mutexes are never held together.
class Pool
{
public:
    ~Pool() { releaseIdle(); }

    Child take()
    {
        QMutexLocker lock(&m_mutex);
        if (m_idle.isEmpty())
            return Child();
        return m_idle.takeLast();
    }

    void give(const Child &child)
    {
        QMutexLocker lock(&m_mutex);
        if (m_idle.size() < keptIdle) {
            m_idle.append(child);
            return;
        }
        // Ending an importer waits for its process to go, so the lock is dropped first and other
        // loads can take and give meanwhile.
        lock.unlock();
        end(child);
    }

    void releaseIdle()
    {
        // Swapped out under the lock, ended outside it; an importer given back in the meantime
        // lands in the fresh list and stays.
        QVector<Child> idle;
        {
            QMutexLocker lock(&m_mutex);
            idle.swap(m_idle);
        }
        for (const Child &child : qAsConst(idle))
            end(child);
    }

    // Closing its socket ends an importer's loop; it is then reaped.
    static void end(const Child &child)
    {
        ::close(child.socket);
        // With SIGKILL, waitpid need not wait for a busy importer to notice the closed socket;
        // without waitpid a zombie would stay.
        kill(child.pid, SIGKILL);
        int status = 0;
        waitpid(child.pid, &status, 0);
    }

    QMutex limitsMutex;
    ImportProcess::Limits limits;
    bool limitsSet = false;

private:
    QMutex m_mutex;
    QVector<Child> m_idle;
};

Pool &pool()
{
    static Pool instance;
    return instance;
}

ImportProcess::Limits defaultLimits()
{
    ImportProcess::Limits limits;
    limits.memoryBytes = qint64(4) << 30;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // A machine with 6 GiB gets 3 GiB. Half of 8 GiB is the default itself, so the limit doesn't
    // jump there; it also stays when sysconf can't tell.
    if (pages > 0 && pageSize > 0 && qint64(pages) * pageSize < (qint64(8) << 30))
        limits.memoryBytes = qint64(pages) * pageSize / 2;
    limits.seconds = 60;
    bool ok = false;
    // Text that is no number, zero and negative values leave the default; 512 becomes 512 << 20 =
    // 536870912 bytes.
    const qint64 mb = qEnvironmentVariable("KINOSET_IMPORT_MEMORY_MB").toLongLong(&ok);
    if (ok && mb > 0)
        limits.memoryBytes = mb << 20;
    const int seconds = qEnvironmentVariableIntValue("KINOSET_IMPORT_SECONDS", &ok);
    if (ok && seconds > 0)
        limits.seconds = seconds;
    return limits;
}

QAtomicInt &startCount()
{
    static QAtomicInt count;
    return count;
}

// On failure error is set, no socket stays open and child is left as it was.
bool start(const ImportProcess::Limits &limits, Child *child, QString *error)
{
    const QString program = ImportProcess::programPath();
    if (!QFileInfo(program).isExecutable()) {
        *error = QStringLiteral("'%1' is missing").arg(program);
        return false;
    }
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        *error = QStringLiteral("can't start it: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // argv points into these arrays, so they must live until posix_spawn returns.
    const QByteArray path = QFile::encodeName(program);
    const QByteArray memory = QByteArray::number(limits.memoryBytes);
    const QByteArray seconds = QByteArray::number(limits.seconds);
    char *argv[] = {const_cast<char *>(path.constData()), const_cast<char *>("--memory-limit"),
                    const_cast<char *>(memory.constData()), const_cast<char *>("--time-limit"),
                    const_cast<char *>(seconds.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The importer's end becomes its standard input (no longer closed on
    // exec); everything else of this process stays out of it.
    posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, path.constData(), &actions, nullptr, argv, environ);
    // Once this process's copy of the importer's end is closed, the importer's exit shows in
    // receive() as the end of the stream.
    posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    if (result != 0) {
        ::close(sockets[0]);
        *error = QStringLiteral("can't start '%1': %2").arg(program, QString::fromLocal8Bit(strerror(result)));
        return false;
    }
    child->pid = pid;
    child->socket = sockets[0];
    startCount().fetchAndAddRelaxed(1);
    return true;
}

// The importer's resident and virtual size in bytes (Linux), or -1.
bool memoryUse(pid_t pid, qint64 *resident, qint64 *virtualSize)
{
#ifdef __linux__
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/statm", int(pid));
    FILE *file = std::fopen(name, "r");
    if (!file)
        return false;
    // The first two fields count pages: 1000 pages of 4096 bytes make 4096000.
    long long size = 0, rss = 0;
    const bool ok = std::fscanf(file, "%lld %lld", &size, &rss) == 2;
    std::fclose(file);
    const long page = sysconf(_SC_PAGESIZE);
    *resident = rss * page;
    *virtualSize = size * page;
    return ok;
#else
    Q_UNUSED(pid) Q_UNUSED(resident) Q_UNUSED(virtualSize)
    return false;
#endif
}

// How the wait ended: a whole answer, a stream that closed or failed, an announced length above
// the memory limit, resident memory above it, or the deadline passed.
enum class Outcome { Answered, Ended, Broken, OutOfMemory, TimedOut };

// Waits for the importer's answer within the deadline, watching its memory:
// the address-space limit does not hold where it can't be set (sanitizer
// builds), and an allocation that failed outside operator new shows as a
// crash, which the size it had reached explains.
Outcome receive(const Child &child, const QDeadlineTimer &deadline, qint64 memoryLimit, std::vector<char> *message,
                bool *nearLimit)
{
    uint64_t size = 0;
    // Counts the bytes of the part being read: first the 8 of the length, then, from 0 again,
    // those of the message. Either may come in pieces, say 5 bytes and then 3.
    size_t have = 0;
    bool haveSize = false;
    *nearLimit = false;
    QElapsedTimer sinceCheck;
    for (;;) {
        pollfd fd = {child.socket, POLLIN, 0};
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return Outcome::TimedOut;
        // Short waits keep the memory check going while the importer is silent: with 60000 ms left
        // this waits 50, with 20 left it waits 20.
        const int ready = poll(&fd, 1, int(qBound<qint64>(1, left, 50)));
        if (ready < 0 && errno != EINTR)
            return Outcome::Ended;
        qint64 resident = 0, virtualSize = 0;
        // Every 50 ms, also while a large answer streams in.
        const bool check = !sinceCheck.isValid() || sinceCheck.elapsed() >= 50;
        if (check)
            sinceCheck.start();
        if (check && memoryUse(child.pid, &resident, &virtualSize)) {
            // Only the resident size ends the import. Passing 90 percent with either size is just
            // remembered, so that import() can read a death by signal as out of memory. Dividing
            // first avoids overflow; for 4 GiB the mark is 3865470561 bytes.
            if (resident > memoryLimit)
                return Outcome::OutOfMemory;
            *nearLimit = *nearLimit || virtualSize > memoryLimit / 10 * 9 || resident > memoryLimit / 10 * 9;
        }
        if (ready <= 0)
            continue;
        char *target = haveSize ? message->data() + have : reinterpret_cast<char *>(&size) + have;
        const size_t want = haveSize ? message->size() - have : sizeof size - have;
        const ssize_t n = ::read(child.socket, target, want);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return Outcome::Ended;
        have += size_t(n);
        if (!haveSize && have == sizeof size) {
            // The importer can't have made more than its memory holds.
            if (size > uint64_t(memoryLimit))
                return Outcome::Broken;
            haveSize = true;
            have = 0;
            message->resize(size_t(size));
        }
        // A length of 0 is answered at once; a read of 0 bytes would look like the end of the
        // stream. import() then finds no magic and reports a broken answer.
        if (haveSize && have == message->size())
            return Outcome::Answered;
    }
}

QString failure(const QString &path, const QString &what)
{
    return ImportProcess::failurePrefix() + QStringLiteral("%1 (%2)").arg(QFileInfo(path).fileName(), what);
}

} // namespace

ImportProcess::Limits ImportProcess::limits()
{
    Pool &p = pool();
    QMutexLocker lock(&p.limitsMutex);
    // The environment is read on the first call only, and not at all if setLimits() came before
    // it.
    if (!p.limitsSet) {
        p.limits = defaultLimits();
        p.limitsSet = true;
    }
    return p.limits;
}

void ImportProcess::setLimits(const Limits &limits)
{
    Pool &p = pool();
    {
        QMutexLocker lock(&p.limitsMutex);
        p.limits = limits;
        p.limitsSet = true;
    }
    // The idle importers were started under the old limits, which they
    // would keep: they go, and the next load starts one under the new.
    p.releaseIdle();
}

QString ImportProcess::programPath()
{
    const QString given = qEnvironmentVariable("KINOSET_SCENE_IMPORTER");
    if (!given.isEmpty())
        return given;
    // Beside the library that holds this code (the Scene3D plug-in).
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&ImportProcess::programPath), &info) && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() + QStringLiteral("/kinoset-scene-import");
    return QStringLiteral("kinoset-scene-import");
}

int ImportProcess::startedCount()
{
    return startCount().loadRelaxed();
}

void ImportProcess::releaseIdle()
{
    pool().releaseIdle();
}

aiScene *ImportProcess::import(const QString &path, const QByteArray &bytes, QString *error, QStringList *notes,
                               double *importMs)
{
    const Limits limit = limits();
    // The file's bytes go last, sent from where they lie.
    Writer request;
    request.u32(requestMagic);
    request.text(QFile::encodeName(path).toStdString());
    std::vector<std::string> folders;
    for (const QString &folder : SideFiles::sharedFolders())
        folders.push_back(folder.toStdString());
    request.texts(folders);
    // With the tail that send adds, this forms an ordinary byte block, without copying the file
    // into the request. For the path /a.glb, no folders and 1000 bytes, the head is 4 + 14 + 4 + 8
    // = 30 bytes and the message's length 1030.
    request.u64(uint64_t(bytes.size()));
    auto send = [&](const Child &to) {
        return sendMessage(to.socket, request.data(), bytes.constData(), size_t(bytes.size()));
    };

    Pool &p = pool();
    Child child = p.take();
    bool sent = child.pid > 0 && send(child);
    if (!sent) {
        // A kept importer that has gone since (killed from outside) is
        // replaced once, before it was given anything to do.
        if (child.pid > 0)
            Pool::end(child);
        QString problem;
        if (!start(limit, &child, &problem)) {
            *error = failure(path, problem);
            return nullptr;
        }
        sent = send(child);
    }
    const QDeadlineTimer deadline(qint64(limit.seconds) * 1000);
    std::vector<char> message;
    bool nearLimit = false;
    const Outcome outcome = sent ? receive(child, deadline, limit.memoryBytes, &message, &nearLimit) : Outcome::Ended;
    if (outcome != Outcome::Answered) {
        // An importer that has already exited keeps its own status; one still running dies here.
        // That is why the outcome is looked at before the status: a timeout would otherwise read
        // as signal 9.
        kill(child.pid, SIGKILL);
        int status = 0;
        waitpid(child.pid, &status, 0);
        ::close(child.socket);
        if (outcome == Outcome::Broken)
            *error = failure(path, QStringLiteral("a broken answer"));
        else if (outcome == Outcome::TimedOut)
            *error = failure(path, QStringLiteral("took longer than %1 s").arg(limit.seconds));
        else if (outcome == Outcome::OutOfMemory
                 || (WIFEXITED(status) && WEXITSTATUS(status) == outOfMemoryExit)
                 || (WIFSIGNALED(status) && nearLimit))
            *error = failure(path, QStringLiteral("out of memory"));
        else if (WIFSIGNALED(status))
            *error = failure(path, QStringLiteral("signal %1").arg(WTERMSIG(status)));
        else
            *error = failure(path, QStringLiteral("exit status %1").arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
        return nullptr;
    }
    // The answer is complete in message, so the importer can serve another load while this one is
    // unpacked.
    p.give(child);

    // Reads in place, so message must outlive it. A read past the end gives zeros or empty text
    // and clears ok(), which lets one check after the last field cover them all.
    Reader in(message.data(), message.size());
    const uint32_t magic = in.u32();
    const uint32_t status = in.u32();
    const uint64_t importNs = in.u64();
    if (importMs)
        *importMs = double(importNs) / 1e6;
    const QString text = QString::fromStdString(in.text());
    for (const std::string &note : in.texts())
        notes->append(QString::fromStdString(note));
    if (!in.ok() || magic != responseMagic) {
        *error = failure(path, QStringLiteral("a broken answer"));
        return nullptr;
    }
    // The importer's own text goes out without failurePrefix(), which sets a refused file apart
    // from a failed process.
    if (status != Imported) {
        *error = text;
        return nullptr;
    }
    std::string problem;
    aiScene *scene = SceneHandOver::read(&in, &problem);
    if (!scene)
        *error = failure(path, QString::fromStdString(problem));
    return scene;
}
