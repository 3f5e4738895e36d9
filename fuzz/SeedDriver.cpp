// Runs a fuzz target's entry once on every file of its seed folder (and on
// any file named on the command line), so that the corpus is a regression
// test in the normal build.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static int runFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "can't read seed %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
                           static_cast<size_t>(bytes.size()));
    return 0;
}

int main(int argc, char **argv)
{
    int failures = 0;
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(arg).isDir()) {
            QDirIterator it(arg, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                failures += runFile(it.next());
                ++count;
            }
        } else {
            failures += runFile(arg);
            ++count;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "no seeds found\n");
        return 1;
    }
    std::printf("%d seeds run\n", count);
    return failures ? 1 : 0;
}
