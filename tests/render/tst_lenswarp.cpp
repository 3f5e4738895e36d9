// A scene view drawing through a lens's distortion: where the edges of the
// quads fixture land in the warped picture, against OpenCV's projectPoints
// for the same camera and terms; and a view without terms drawing exactly
// as before. The view multisamples (SCENE3D_ANTIALIASING=multisample, set
// by the test's definition), so that an edge's place in the picture it
// renders is known to a fraction of a pixel.
#include <QGuiApplication>
#include <QImage>
#include <QSurfaceFormat>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <memory>

namespace {

const int Size = 400;
// The fixture's camera: yfov 60 degrees, at the origin looking along -z.
const double Focal = 0.5 * Size / std::tan(30.0 * M_PI / 180.0);
const double Centre = 0.5 * (Size - 1);

} // namespace

class TestLensWarp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void edgesLandWhereTheLensPutsThem_data();
    void edgesLandWhereTheLensPutsThem();
    void withoutTermsAsBefore_data();
    void withoutTermsAsBefore();

private:
    QObject *makeView();
    QImage grab(QObject *view, const QVariantMap &terms, bool warp = true);

    QQmlEngine m_engine;
    std::unique_ptr<QQmlComponent> m_component;
};

void TestLensWarp::initTestCase()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    m_engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
    m_engine.rootContext()->setContextProperty(QStringLiteral("sourceDir"), QStringLiteral(KINOSET_SOURCE_DIR));
    m_component.reset(new QQmlComponent(&m_engine));
    m_component->setData("import QtQuick 2.11\nQuadsView { width: 400; height: 400; view.antialiasing: true }",
                         QUrl::fromLocalFile(QStringLiteral(KINOSET_SOURCE_DIR "/tests/render/LensWarpView.qml")));
    QVERIFY2(m_component->isReady(), qPrintable(m_component->errorString()));
}

QObject *TestLensWarp::makeView()
{
    QObject *object = m_component->create();
    if (!object)
        return nullptr;
    object->setParent(this);
    QSignalSpy loaded(object, SIGNAL(readyChanged()));
    if (!object->property("ready").toBool() && !loaded.wait(10000))
        return nullptr;
    return object;
}

QImage TestLensWarp::grab(QObject *root, const QVariantMap &terms, bool warp)
{
    QObject *view = root->property("view").value<QObject *>();
    view->setProperty("lensTerms", terms);
    view->setProperty("lensWarp", warp);
    QVariant image;
    QMetaObject::invokeMethod(root, "grabToImage", Q_RETURN_ARG(QVariant, image));
    return image.value<QImage>().convertToFormat(QImage::Format_RGB32);
}

// Along a row (or a column), where one channel crosses half its range
// going from below to above it, to a fraction of a pixel (pixel centres at
// whole numbers, as OpenCV counts them).
double crossing(const QImage &image, bool alongRow, int line, int from, int to, int channel)
{
    auto value = [&](int i) {
        const QRgb c = alongRow ? image.pixel(i, line) : image.pixel(line, i);
        return (channel == 0 ? qRed(c) : channel == 1 ? qGreen(c) : qBlue(c)) / 255.0;
    };
    const int step = to > from ? 1 : -1;
    for (int i = from; i != to; i += step) {
        const double a = value(i), b = value(i + step);
        if (a < 0.5 && b >= 0.5)
            return i + step * (0.5 - a) / (b - a);
    }
    return NAN;
}

// Where OpenCV draws the 3D segment from a to b (the fixture's axes: y up,
// the camera looking along -z) as it crosses the picture's row (or column)
// `line`.
double projectedCrossing(const cv::Vec3d &a, const cv::Vec3d &b, bool alongRow, double line,
                         const QVariantMap &terms)
{
    std::vector<cv::Point3d> points;
    for (int i = 0; i <= 400; ++i) {
        const cv::Vec3d p = a + (b - a) * (i / 400.0);
        points.emplace_back(p[0], -p[1], -p[2]);
    }
    const cv::Matx33d camera(Focal, 0, Centre, 0, Focal, Centre, 0, 0, 1);
    const std::vector<double> distortion = { terms.value("k1").toDouble(), terms.value("k2").toDouble(),
                                             terms.value("p1").toDouble(), terms.value("p2").toDouble() };
    std::vector<cv::Point2d> image;
    cv::projectPoints(points, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), camera, distortion, image);
    for (size_t i = 0; i + 1 < image.size(); ++i) {
        const double u = alongRow ? image[i].y : image[i].x, v = alongRow ? image[i + 1].y : image[i + 1].x;
        if ((u - line) * (v - line) <= 0 && u != v) {
            const double w = (line - u) / (v - u);
            const cv::Point2d p = image[i] + (image[i + 1] - image[i]) * w;
            return alongRow ? p.x : p.y;
        }
    }
    return NAN;
}

void TestLensWarp::edgesLandWhereTheLensPutsThem_data()
{
    QTest::addColumn<QVariantMap>("terms");
    QTest::newRow("barrel") << QVariantMap{ { "k1", -0.3 }, { "k2", 0.08 } };
    QTest::newRow("barrel and tangential") << QVariantMap{ { "k1", -0.25 }, { "k2", 0.05 }, { "p1", 0.004 },
                                                           { "p2", -0.006 } };
    QTest::newRow("pincushion") << QVariantMap{ { "k1", 0.2 } };
}

void TestLensWarp::edgesLandWhereTheLensPutsThem()
{
    QFETCH(QVariantMap, terms);
    QObject *root = makeView();
    QVERIFY(root);
    const QImage plain = grab(root, {});
    const QImage warped = grab(root, terms);
    QCOMPARE(warped.size(), QSize(Size, Size));
    struct Edge
    {
        const char *name;
        cv::Vec3d a, b;  // the edge in the scene
        bool alongRow;   // searched along a row (else a column)
        int line, from, to, channel;
    };
    // Red x -2.5..-1.5 and Green 1.5..2.5 at z -5, y -1..1; Near x, y
    // -0.5..0.5 at z -4 (white over the blue Back).
    const Edge edges[] = {
        { "Red's left edge", { -2.5, -1, -5 }, { -2.5, 1, -5 }, true, 200, 0, 199, 0 },
        { "Red's right edge", { -1.5, -1, -5 }, { -1.5, 1, -5 }, true, 200, 199, 0, 0 },
        { "Green's left edge", { 1.5, -1, -5 }, { 1.5, 1, -5 }, true, 200, 200, 399, 1 },
        { "Green's right edge", { 2.5, -1, -5 }, { 2.5, 1, -5 }, true, 200, 399, 200, 1 },
        { "Near's top edge", { -0.5, 0.5, -4 }, { 0.5, 0.5, -4 }, false, 200, 0, 199, 0 },
        { "Near's bottom edge", { -0.5, -0.5, -4 }, { 0.5, -0.5, -4 }, false, 200, 300, 200, 0 },
        { "Red's top edge", { -2.5, 1, -5 }, { -1.5, 1, -5 }, false, 60, 0, 199, 0 },
        // Off the axes, where the lens bends the edges.
        { "Red's left edge, above", { -2.5, -1, -5 }, { -2.5, 1, -5 }, true, 145, 0, 199, 0 },
        { "Red's right edge, below", { -1.5, -1, -5 }, { -1.5, 1, -5 }, true, 255, 199, 0, 0 },
        { "Green's right edge, above", { 2.5, -1, -5 }, { 2.5, 1, -5 }, true, 145, 399, 200, 1 },
        { "Green's left edge, below", { 1.5, -1, -5 }, { 1.5, 1, -5 }, true, 255, 200, 399, 1 },
    };
    double largest = 0, moved = 0;
    for (const Edge &e : edges) {
        const double expected = projectedCrossing(e.a, e.b, e.alongRow, e.line, terms);
        const double found = crossing(warped, e.alongRow, e.line, e.from, e.to, e.channel);
        const double before = crossing(plain, e.alongRow, e.line, e.from, e.to, e.channel);
        QVERIFY2(std::isfinite(expected) && std::isfinite(found),
                 qPrintable(QString("%1: expected %2, found %3").arg(e.name).arg(expected).arg(found)));
        largest = std::max(largest, std::abs(found - expected));
        moved = std::max(moved, std::abs(before - expected));
        QVERIFY2(std::abs(found - expected) <= 0.3,
                 qPrintable(QString("%1: at %2, projectPoints puts it at %3").arg(e.name).arg(found).arg(expected)));
    }
    qInfo("largest distance from projectPoints: %.3f px with the warp, %.3f px without", largest, moved);
    // The lens moves the edges by pixels: the test sees the warp.
    QVERIFY(moved > 3.0);
}

void TestLensWarp::withoutTermsAsBefore_data()
{
    QTest::addColumn<QVariantMap>("terms");
    QTest::addColumn<bool>("warp");
    QTest::newRow("no terms") << QVariantMap() << true;
    QTest::newRow("terms of 0") << QVariantMap{ { "k1", 0 }, { "k2", 0 }, { "p1", 0 }, { "p2", 0 } } << true;
    // Under a fiftieth of a pixel at the corners of the 400 x 400 picture.
    QTest::newRow("terms too small to move a pixel") << QVariantMap{ { "k1", 1e-4 } } << true;
    QTest::newRow("terms, the warp off") << QVariantMap{ { "k1", -0.3 } } << false;
    QTest::newRow("terms that are not numbers") << QVariantMap{ { "k1", "wide" }, { "k2", QVariant() } } << true;
}

void TestLensWarp::withoutTermsAsBefore()
{
    QFETCH(QVariantMap, terms);
    QFETCH(bool, warp);
    QObject *root = makeView();
    QVERIFY(root);
    const QImage before = grab(root, {});
    // Through a lens first, so that going back is what is checked.
    const QImage bent = grab(root, { { "k1", -0.3 } });
    QVERIFY(bent != before);
    QCOMPARE(grab(root, terms, warp), before);
}

QTEST_MAIN(TestLensWarp)
#include "tst_lenswarp.moc"
