// Fuzz entry for the zoom table's calibration-file reader: the media node's
// own script (ZoomTable.js) in a QJSEngine. Any file text is either refused
// (not JSON, no "fov" member, or a "fov" that is no usable table, with a
// reason) or gives a table of at least two finite points whose zooms never
// fall; for such a table the fov of any zoom is computed without an
// exception (a number between the fovs of its pair, or beyond them outside
// the table), and the table's file text reads back to the same points to
// three decimals. Nothing may throw.
#include "LibraryScript.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

static void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "calibration fuzz: %s\n", what);
        std::abort();
    }
}

namespace {

// QJSEngine wants an application object; the fuzzer's main() makes none.
QCoreApplication *application()
{
    static int argc = 1;
    static char name[] = "fuzz-calibration";
    static char *argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    return QCoreApplication::instance();
}

struct Script
{
    QCoreApplication *app = application();
    QJSEngine engine;
    QJSValue parse;
    QJSValue tableFromContent;
    QJSValue fovFor;
    QJSValue toJson;

    Script()
    {
        LibraryScripts scripts(&engine);
        const QJSValue global = scripts.load(QStringLiteral(KINOSET_ZOOMTABLE_JS));
        if (global.isUndefined())
            std::fprintf(stderr, "calibration fuzz: %s\n", qPrintable(scripts.error()));
        check(global.isObject(), "ZoomTable.js does not load");
        parse = engine.evaluate(QStringLiteral("(function (text) { try { return JSON.parse(text) } "
                                               "catch (e) { return null } })"));
        tableFromContent = global.property(QStringLiteral("tableFromContent"));
        fovFor = global.property(QStringLiteral("fovFor"));
        toJson = global.property(QStringLiteral("toJson"));
        check(tableFromContent.isCallable() && fovFor.isCallable() && toJson.isCallable(), "functions missing");
    }
};

double number(const QJSValue &v)
{
    check(v.isNumber(), "not a number");
    return v.toNumber();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Script script;
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    // As the file service reads it: UTF-8, a leading byte order mark skipped.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QJSValue content = script.parse.call({ QString::fromUtf8(bytes) });
    check(!content.isError(), "JSON.parse threw through");
    const QJSValue result = script.tableFromContent.call({ content });
    check(!result.isError() && result.isObject(), "tableFromContent threw");
    const QJSValue table = result.property(QStringLiteral("table"));
    if (table.isNull()) {
        const QJSValue reason = result.property(QStringLiteral("reason"));
        const bool hasFov = content.isObject() && !content.property(QStringLiteral("fov")).isUndefined()
            && !content.property(QStringLiteral("fov")).isNull();
        check(hasFov == (reason.isString() && !reason.toString().isEmpty()), "refusal without its reason");
        return 0;
    }

    const int n = table.property(QStringLiteral("length")).toInt();
    check(n >= 2, "a table of fewer than two points");
    std::vector<double> zooms(n), fovs(n);
    for (int i = 0; i < n; ++i) {
        const QJSValue point = table.property(quint32(i));
        zooms[i] = number(point.property(0));
        fovs[i] = number(point.property(1));
        check(std::isfinite(zooms[i]) && std::isfinite(fovs[i]), "a point that is not finite");
        check(i == 0 || zooms[i] >= zooms[i - 1], "zooms that fall");
    }

    // The fov of zooms below, inside and above the table.
    const double probes[] = { zooms[0] - 1.0, zooms[0], (zooms[0] + zooms[n - 1]) / 2, zooms[n - 1],
                              zooms[n - 1] + 1.0, -1e300, 1e300 };
    for (const double z : probes) {
        const QJSValue fov = script.fovFor.call({ table, z });
        check(!fov.isError() && fov.isNumber(), "fovFor threw or gave no number");
        if (z > zooms[n - 1])
            check(fov.toNumber() == fovs[n - 1], "above the table, not the last fov");
    }
    for (int i = 0; i + 1 < n; ++i) {
        if (!(zooms[i + 1] > zooms[i]))
            continue;
        const double mid = zooms[i] + (zooms[i + 1] - zooms[i]) / 2;
        if (mid <= zooms[i] || mid >= zooms[i + 1] || (i > 0 && zooms[i] == zooms[i - 1]))
            continue;
        // The first pair whose upper zoom reaches mid is this one.
        bool earlier = false;
        for (int j = 0; j < i; ++j)
            earlier = earlier || zooms[j + 1] >= mid;
        if (earlier)
            continue;
        const double fov = script.fovFor.call({ table, mid }).toNumber();
        const double lo = std::min(fovs[i], fovs[i + 1]);
        const double hi = std::max(fovs[i], fovs[i + 1]);
        const double slack = 1e-9 * std::max(1.0, std::max(std::fabs(lo), std::fabs(hi)));
        check(!std::isfinite(fov) || (fov >= lo - slack && fov <= hi + slack), "fov outside its pair");
    }

    // The file text reads back to the same points, to three decimals.
    const QJSValue text = script.toJson.call({ table });
    check(text.isString(), "toJson gave no text");
    const QJSValue again = script.tableFromContent.call({ script.parse.call({ text.toString() }) })
                               .property(QStringLiteral("table"));
    check(again.property(QStringLiteral("length")).toInt() == n, "the written table does not read back");
    for (int i = 0; i < n; ++i) {
        const QJSValue point = again.property(quint32(i));
        const double z = number(point.property(0));
        const double f = number(point.property(1));
        // Half the last written decimal, and the doubles' own spacing at
        // that size (rounding happens on the binary value).
        const double zTol = 0.0005 + std::fabs(zooms[i]) * 1e-15;
        const double fTol = 0.0005 + std::fabs(fovs[i]) * 1e-15;
        check(std::fabs(z - zooms[i]) <= zTol && std::fabs(f - fovs[i]) <= fTol, "a point changed on writing");
    }
    return 0;
}
