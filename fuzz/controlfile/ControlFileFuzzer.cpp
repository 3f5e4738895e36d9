// Feeds a control file's bytes through the studio's C++ path: the file is
// read by Serialization.readFromJsonFile() as the studio reads control.json,
// and what it gives is written back to text with writeToJsonString(), as the
// studio's save does for its signature. Besides crashes and sanitizer
// reports, it checks that the writer's text is stable: the text of the
// parsed text is the text itself (equal data, equal text).
#include "Serialization.h"

#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The readers warn about every malformed file; that is the expected outcome
// here, not news.
void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

struct Harness {
    int argc = 1;
    char name[16] = "fuzz";
    char *argv[2] = { name, nullptr };
    QCoreApplication app { argc, argv };
    QJSEngine engine;
    Serialization serialization { &engine };
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("control.json"));
    QJSValue parse = engine.globalObject().property(QStringLiteral("JSON")).property(QStringLiteral("parse"));
    unsigned runs = 0;
};

Harness &harness()
{
    static Harness *instance = [] {
        qInstallMessageHandler(quiet);
        return new Harness;
    }();
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Harness &h = harness();
    {
        QFile file(h.path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    const QJSValue value = h.serialization.readFromJsonFile(h.path);
    if (!value.isNull()) {
        const QString text = h.serialization.writeToJsonString(value);
        const QJSValue again = h.parse.call(QJSValueList { QJSValue(text) });
        if (again.isError()) {
            std::fprintf(stderr, "the writer's text does not parse: %s\n", qPrintable(text));
            std::abort();
        }
        if (h.serialization.writeToJsonString(again) != text) {
            std::fprintf(stderr, "the writer's text changes when read back: %s\n", qPrintable(text));
            std::abort();
        }
    }
    // The engine's garbage is collected now and then, not per input.
    if (++h.runs % 256 == 0)
        h.engine.collectGarbage();
    return 0;
}
