// The studio's library scripts in a plain JavaScript engine, without a
// scene or a QML engine: the natural order and the sort keys (Order.js),
// the scan's name tests, the naming of states by their tracks and a walk of
// a scene made of plain objects (SceneScan.js), the zoom table
// (ZoomTable.js), the tracking's release rule (TrackingRules.js) and the
// states' bases kept in chunks (StateNodes.js).
#include "LibraryScript.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QtTest>

#include <cmath>

// Runs the studio's script libraries in one shared QJSEngine and compares what their functions
// return with expected values. initTestCase() loads five scripts before the first test, and the
// slots after it reach their functions through call(), with arguments that js() evaluates from
// source text and structured results that json() turns into text. The script helpers only print a
// warning when a script fails, so the failure itself shows in the check that follows. Most tests
// are a pair of slots, where the one ending in _data supplies the rows that the other fetches.
class TestStudioScripts : public QObject
{
    Q_OBJECT

private:
    // Declared first because m_scripts takes its address and the values below belong to it:
    // members are built in this order and destroyed in reverse, so the engine outlives them.
    QJSEngine m_engine;
    LibraryScripts m_scripts { &m_engine };
    // What load() returned for a script, an object whose properties are the script's functions. It
    // stays undefined until initTestCase() has run.
    QJSValue m_order;
    QJSValue m_scan;
    QJSValue m_zoom;
    QJSValue m_rules;
    QJSValue m_nodes;

    // Loads a script by its bare file name from the folder the build passes in as
    // KINOSET_STUDIO_SCRIPTS. A failed load gives undefined and only a warning, so the caller has
    // to check the result with isObject().
    QJSValue script(const char *name)
    {
        // The macro must expand to a string literal, since it is joined with "/" at compile time.
        const QJSValue value = m_scripts.load(QStringLiteral(KINOSET_STUDIO_SCRIPTS "/") + name);
        if (value.isUndefined())
            qWarning("%s", qPrintable(m_scripts.error()));
        return value;
    }

    // A JavaScript value from its source text.
    QJSValue js(const QString &source)
    {
        // The parentheses make the source an expression. Without them "{ order: 2 }" would be read
        // as a block with a label, and "function (e) {}" would be a syntax error for want of a
        // name.
        const QJSValue value = m_engine.evaluate("(" + source + ")");
        // The engine hands an exception back as an error value instead of throwing it into C++, so
        // a typing mistake in a row would otherwise travel on as an ordinary argument.
        if (value.isError())
            qWarning("%s: %s", qPrintable(source), qPrintable(value.toString()));
        return value;
    }

    // Calls a function of a loaded script by name. An exception inside the script comes back as an
    // error value, which is printed here with the function's name and still returned.
    QJSValue call(const QJSValue &object, const char *function, const QJSValueList &arguments)
    {
        const QJSValue result = object.property(function).call(arguments);
        if (result.isError())
            qWarning("%s: %s", function, qPrintable(result.toString()));
        return result;
    }

    // Gives a value as compact JSON, so that nested results can be compared in one step.
    // Properties come out in the order the script created them and numbers stay apart from texts,
    // so expected strings fix both: 2 and "2" differ.
    QString json(const QJSValue &value)
    {
        return m_engine.evaluate("JSON.stringify").call({ value }).toString();
    }

private slots:
    void initTestCase()
    {
        // A plain QJSEngine has no console object. Without this extension a script that logs
        // something would stop with a ReferenceError.
        m_engine.installExtensions(QJSEngine::ConsoleExtension);
        m_order = script("Order.js");
        m_scan = script("SceneScan.js");
        m_zoom = script("ZoomTable.js");
        m_rules = script("TrackingRules.js");
        m_nodes = script("StateNodes.js");
        // QtTest skips all the tests when initTestCase() fails, so a script that did not load is
        // reported here once and not in every test that uses it.
        QVERIFY(m_order.isObject());
        QVERIFY(m_scan.isObject());
        QVERIFY(m_zoom.isObject());
        QVERIFY(m_rules.isObject());
        QVERIFY(m_nodes.isObject());
    }

    // A script that imports a QML module is no library for a plain engine.
    void loaderRefusesModuleImports()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("Scened.js"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The .import line is QML's own syntax and not JavaScript. The function after it is plain,
        // so the import is the one thing here that needs a QML engine.
        file.write(".pragma library\n.import Scene3D 1.0 as Scene3D\nfunction f() { return 1 }\n");
        // Closing flushes the buffered text, so the loader finds the whole file on the disk.
        file.close();
        // A loader of its own keeps the expected error out of m_scripts. It is called directly
        // because script() would look in the studio's folder.
        LibraryScripts scripts(&m_engine);
        QVERIFY(scripts.load(file.fileName()).isUndefined());
        QVERIFY2(scripts.error().contains("needs the QML engine"), qPrintable(scripts.error()));
    }

    // The cells are JavaScript source: "'cam01'" with its inner quotes is a text, a bare 3 is a
    // number. The sign is that of asort(a, b), so -1 means that a comes first.
    void asort_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        // A digit run that starts with 0 counts as a fraction, where a zero at the end adds
        // nothing, so 01 and 010 are equal. Two different names can therefore compare as 0.
        QTest::newRow("leading zero as a fraction") << "'cam01'" << "'cam010'" << 0;
        // Read as a fraction, 01 is less than 1. In the next row 001 is less than 01 for the same
        // reason.
        QTest::newRow("cam01 before cam1") << "'cam01'" << "'cam1'" << -1;
        QTest::newRow("cam001 before cam01") << "'cam001'" << "'cam01'" << -1;
        QTest::newRow("number before a word") << "3" << "'x'" << -1;
        QTest::newRow("word after a number") << "'x'" << "3" << 1;
        QTest::newRow("numbers by value") << "10" << "9" << 1;
        QTest::newRow("more runs last") << "'pos1a'" << "'pos1'" << 1;
        // Compared as texts, "screen 10" would come first because '1' is before '2'. The runs are
        // compared by value, 2 before 10.
        QTest::newRow("digit runs by value") << "'screen 2'" << "'screen 10'" << -1;
        QTest::newRow("upper case first") << "'Actor1'" << "'actor2'" << -1;
        QTest::newRow("at sign before letters") << "'@ALL'" << "'Actor1'" << -1;
        // By character codes '<' (60) would come before 's' (115), so this place at the end is a
        // rule of its own. The next row checks it with the bracket on the other side.
        QTest::newRow("angle bracket last") << "'<World>'" << "'screen 10'" << 1;
        QTest::newRow("angle bracket last, as b") << "'actor'" << "'<a>'" << -1;
        QTest::newRow("without digits whole") << "'monitor'" << "'monitor1'" << -1;
        QTest::newRow("identical") << "'cam1'" << "'cam1'" << 0;
    }

    void asort()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const double result = call(m_order, "asort", { js(a), js(b) }).toNumber();
        // A comparator may return a number of any size. Only its sign matters to a sort, so it is
        // reduced to -1, 0 or 1 before the comparison.
        QCOMPARE(result < 0 ? -1 : result > 0 ? 1 : 0, sign);
    }

    // The sort with keys cut once gives the order that asort gives.
    void sortNatural()
    {
        const QString expected = "[\"@ALL\",\"Actor1\",\"actor2\",\"actor10\",\"cam001\",\"cam01\",\"cam1\","
                                 "\"monitor\",\"monitor1\",\"screen 2\",\"screen 10\",\"<World>\"]";
        const QJSValue names = js("['screen 10', '<World>', 'cam1', 'actor10', 'monitor1', 'Actor1', 'cam001',"
                                  " '@ALL', 'screen 2', 'actor2', 'monitor', 'cam01']");
        // The second argument of sortNatural gives the name to sort an element by. Here the
        // elements are the names themselves.
        const QJSValue same = js("function (name) { return name }");
        QCOMPARE(json(call(m_order, "sortNatural", { names, same })), expected);
        // A second array in the same unsorted order, so that this sort does not start from
        // whatever the first call did to its input.
        const QJSValue again = js("['screen 10', '<World>', 'cam1', 'actor10', 'monitor1', 'Actor1', 'cam001',"
                                  " '@ALL', 'screen 2', 'actor2', 'monitor', 'cam01']");
        // Array's sort needs the array as its `this`, hence callWithInstance. It sorts in place,
        // so `again` itself is compared afterwards.
        again.property("sort").callWithInstance(again, { m_order.property("asort") });
        QCOMPARE(json(again), expected);
    }

    void compareOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("numbers") << "2" << "10" << -1;
        // Two texts compare by character codes even when both look like numbers: '1' comes before
        // '2', so '10' is before '2', the reverse of the numbers in the row above.
        QTest::newRow("texts by codes") << "'10'" << "'2'" << -1;
        // As texts, 3 would come after '10', because '3' follows '1'. The number on one side
        // changes the outcome to -1.
        QTest::newRow("number and numeric text") << "3" << "'10'" << -1;
        QTest::newRow("number before a word") << "7" << "'Wide'" << -1;
        QTest::newRow("word after a number") << "'Close'" << "1" << 1;
        QTest::newRow("equal") << "4" << "4" << 0;
    }

    void compareOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        // compareOrder takes entries and compares their `order` fields, so each cell is wrapped in
        // an object that has just this field.
        const double result
            = call(m_order, "compareOrder", { js("{ order: " + a + " }"), js("{ order: " + b + " }") }).toNumber();
        QCOMPARE(result < 0 ? -1 : result > 0 ? 1 : 0, sign);
    }

    // The tests tell upper from lower case: "Item" and "Screen_Left" match nothing here, while
    // "item_wood" and "screen_left" do. The word need not come first, as "big monitor" shows, and
    // an @ makes an item of a name without the word.
    void nameTests_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("actor");
        QTest::addColumn<bool>("monitor");
        QTest::addColumn<bool>("item");
        QTest::newRow("actor") << "actor1" << true << false << false;
        QTest::newRow("video") << "video_cam" << true << false << false;
        QTest::newRow("monitor") << "big monitor" << false << true << false;
        QTest::newRow("screen") << "screen_left" << false << true << false;
        QTest::newRow("item") << "item_wood" << false << false << true;
        QTest::newRow("at sign") << "desk@2" << false << false << true;
        QTest::newRow("capital Item") << "Item" << false << false << false;
        QTest::newRow("capital Screen") << "Screen_Left" << false << false << false;
        QTest::newRow("none") << "table" << false << false << false;
    }

    void nameTests()
    {
        QFETCH(QString, name);
        QFETCH(bool, actor);
        QFETCH(bool, monitor);
        QFETCH(bool, item);
        QCOMPARE(call(m_scan, "isActor", { name }).toBool(), actor);
        QCOMPARE(call(m_scan, "isMonitor", { name }).toBool(), monitor);
        QCOMPARE(call(m_scan, "isItem", { name }).toBool(), item);
        // isSpec needs no column of its own: it must hold exactly when one of actor or monitor
        // does, and not for an item.
        QCOMPARE(call(m_scan, "isSpec", { name }).toBool(), actor || monitor);
    }

    // t picks the end of the track, 0 for its start and 1 for its end. `recorded` is the number of
    // states known so far, which matters only when a state has to be numbered for want of a name.
    void trackEndState_data()
    {
        QTest::addColumn<QString>("track");
        QTest::addColumn<int>("t");
        QTest::addColumn<int>("recorded");
        QTest::addColumn<QString>("expected");
        // The part after "_to_" is "2". The id keeps it as text, the order becomes the number 2,
        // and the name gets the prefix because the part is numeric.
        QTest::newRow("1_to_2 end") << "1_to_2" << 1 << 0 << "{\"id\":\"2\",\"name\":\"State 2\",\"order\":2}";
        QTest::newRow("1_to_2 start") << "1_to_2" << 0 << 1 << "{\"id\":\"1\",\"name\":\"State 1\",\"order\":1}";
        QTest::newRow("words") << "Wide_to_Close" << 0 << 0
                               << "{\"id\":\"Wide\",\"name\":\"Wide\",\"order\":\"Wide\"}";
        // Without "_to_" both ends would share one id, so t is appended: Open0 and Open1. The end
        // keeps the plain name, and the start is shown as "Open-0".
        QTest::newRow("one word, end") << "Open" << 1 << 0
                                       << "{\"id\":\"Open1\",\"name\":\"Open\",\"order\":\"Open1\"}";
        QTest::newRow("one word, start") << "Open" << 0 << 1
                                         << "{\"id\":\"Open0\",\"name\":\"Open-0\",\"order\":\"Open0\"}";
        // Two separators leave no clear start and end, so the whole name is treated like a single
        // word.
        QTest::newRow("two _to_") << "A_to_B_to_C" << 1 << 0
                                  << "{\"id\":\"A_to_B_to_C1\",\"name\":\"A_to_B_to_C\",\"order\":\"A_to_B_to_C1\"}";
        QTest::newRow("blanks") << " 7 _to_ 9 " << 0 << 0 << "{\"id\":\"7\",\"name\":\"State 7\",\"order\":7}";
        // The id keeps the text "3b", while name and order use the number it begins with, 3.
        QTest::newRow("leading zero and letters") << "03_to_3b" << 1 << 0
                                                  << "{\"id\":\"3b\",\"name\":\"State 3\",\"order\":3}";
        QTest::newRow("signed") << "x_to_-2" << 1 << 0 << "{\"id\":\"-2\",\"name\":\"State -2\",\"order\":-2}";
        // The part before "_to_" is empty, so the state is numbered after those recorded: 3 + 1
        // gives "State 4", which serves as id, name and order alike.
        QTest::newRow("empty start") << "_to_B" << 0 << 3
                                     << "{\"id\":\"State 4\",\"name\":\"State 4\",\"order\":\"State 4\"}";
        QTest::newRow("empty end of _to_B") << "_to_B" << 1 << 3 << "{\"id\":\"B\",\"name\":\"B\",\"order\":\"B\"}";
        QTest::newRow("no name") << "" << 1 << 0
                                 << "{\"id\":\"State 1\",\"name\":\"State 1\",\"order\":\"State 1\"}";
    }

    void trackEndState()
    {
        QFETCH(QString, track);
        QFETCH(int, t);
        QFETCH(int, recorded);
        QFETCH(QString, expected);
        QCOMPARE(json(call(m_scan, "trackEndState", { track, t, "State ", recorded })), expected);
    }

    // A whole walk over a scene of plain objects that answer what the scan
    // reads of a node.
    void scanOfPlainScene()
    {
        // js() adds parentheses, so this function is called at once and its result is the scene. A
        // null material name gives a node without a model, and left-out tracks or children become
        // empty lists. The overlay node is returned a second time under its own key, so the test
        // can reach it after the scan.
        const QJSValue scene = js(R"((function () {
            function node(name, materialName, tracks, children) {
                return { name: name, children: children || [],
                         model: materialName === null ? null : { material: { name: materialName, overlay: false } },
                         animationTracks: tracks || [] }
            }
            var cam = node("Cam", null, [{ name: "1_to_2", duration: 2000 }, { name: "2_to_3", duration: 1000 },
                                         { name: "Pose", duration: 1 }])
            var screen = node("Screen_Left", "glass")
            var desk = node("Desk@2", "wood")
            var table = node("Table", "item_wood")
            var overlay = node("Sign", "!glow")
            var fan = node("$loop fan", null, [{ name: "spin", duration: 500 }])
            var world = node("<World>", null, [], [screen, desk, table, overlay, fan])
            return { children: [cam, world], defaultCamera: { node: cam }, distance: 400000, overlay: overlay }
        })())");
        const QJSValue options = js("{ cameraNode: null, autoNamePrefix: 'State ' }");
        // The second argument is the node to start from. Undefined means the whole scene, which
        // also brings the finishing step.
        const QJSValue result = call(m_scan, "scan", { scene, QJSValue(), QJSValue(), options });
        QVERIFY(result.property("finished").toBool());
        const QJSValue info = result.property("info");
        // State 2 ends the first track and starts the second, yet it is listed once and keeps the
        // time of its first meeting, 2000. State 3 has 1000, the time within its own track. Pose,
        // with a duration of 1, gives only its end state, Pose1.
        QCOMPARE(json(js("function (info) { return info.states.map(function (s) {"
                         " return [s.id, s.name, s.group, s.time] }) }").call({ info })),
                 QString("[[\"1\",\"State 1\",\"Cam\",0],[\"2\",\"State 2\",\"Cam\",2000],"
                         "[\"3\",\"State 3\",\"Cam\",1000],[\"Pose1\",\"Pose\",\"Cam\",1]]"));
        // The single-state track still gives a transition, from Pose1 to itself. The fan's "spin"
        // gives neither a state nor a transition.
        QCOMPARE(json(js("function (info) { return info.transitions.map(function (t) {"
                         " return t.from + '>' + t.to }) }").call({ info })),
                 QString("[\"1>2\",\"2>3\",\"Pose1>Pose1\"]"));
        // The walk meets Screen_Left before Desk@2, so this order comes from sorting and not from
        // the scene. The star marks entries whose `local` is set, here only the camera that
        // carries the state tracks.
        QCOMPARE(json(js("function (info) { return info.nodes.map(function (e) {"
                         " return e.node.name + (e.local ? '*' : '') }) }").call({ info })),
                 QString("[\"Cam*\",\"Desk@2\",\"Screen_Left\"]"));
        // Table has no telling name of its own and is not among the nodes above; it is listed here
        // for its material, "item_wood".
        QCOMPARE(json(info.property("medias")), QString("[\"Screen_Left\",\"Table\"]"));
        // The one animation is the fan's. The camera's three tracks became states and are not
        // counted.
        QCOMPARE(info.property("animations").property("length").toInt(), 1);
        QCOMPARE(info.property("camera").toString(), QString("Cam"));
        QCOMPARE(info.property("size").toNumber(), 2.0);
        // The scan writes to the scene it is given: the material "!glow" started with overlay
        // false. The same changed scene is used for the subtree below.
        QVERIFY(scene.property("overlay").property("model").property("material").property("overlay").toBool());

        // A subtree: no finishing step, the walk's own order.
        const QJSValue world = scene.property("children").property(1);
        const QJSValue part = call(m_scan, "scan", { scene, world, QJSValue(), options });
        QVERIFY(!part.property("finished").toBool());
        QCOMPARE(json(part.property("info").property("medias")), QString("[\"Screen_Left\",\"Table\"]"));
        // `size` belongs to the finishing step, so a caller that scans a subtree must not expect
        // it.
        QVERIFY(!part.property("info").hasProperty("size"));
    }

    // The table column holds JavaScript source, except for the text "defaultTable()", which
    // fovFor() recognises and replaces with the script's own table. NaN in the last column means
    // that no field of view can be given.
    void fovFor_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("fov");
        const QString standard = "defaultTable()";
        // The standard table has a point every 16384 / 7 = 2340.571 zoom steps. Zoom 1000 lies
        // 0.42725 of the way from 46 to 34.3, so the result is 46 - 11.7 * 0.42725 = 41.001.
        QTest::newRow("between points") << standard << 1000.0 << 41.001;
        QTest::newRow("middle") << standard << 8192.0 << 13.15;
        QTest::newRow("first point") << standard << 0.0 << 46.0;
        QTest::newRow("last point") << standard << 16384.0 << 1.9;
        QTest::newRow("above: held") << standard << 20000.0 << 1.9;
        // Below the first point the slope of the first segment goes on: 46 + 4.999 = 50.999. Above
        // the last point the value is held instead, as the row before shows.
        QTest::newRow("below: extrapolated") << standard << -1000.0 << 50.999;
        QTest::newRow("one point") << "[[5, 30]]" << 0.0 << 30.0;
        // A quarter of the way from 40 to 20: 40 - 0.25 * 20 = 35.
        QTest::newRow("two points") << "[[0, 40], [100, 20]]" << 25.0 << 35.0;
        // Both points have the same zoom, so the share of the way between them is 0 / 0, which is
        // NaN.
        QTest::newRow("equal zooms") << "[[0, 40], [0, 20]]" << 0.0 << qQNaN();
        QTest::newRow("no points") << "[]" << 10.0 << qQNaN();
    }

    void fovFor()
    {
        QFETCH(QString, table);
        QFETCH(double, zoom);
        QFETCH(double, fov);
        const QJSValue points = table == "defaultTable()" ? call(m_zoom, "defaultTable", {}) : js(table);
        const double result = call(m_zoom, "fovFor", { points, zoom }).toNumber();
        // NaN is not equal even to itself, so it needs a test of its own. The other values are
        // given to three decimals, and the tolerance of half a unit in the third allows for that
        // rounding.
        if (std::isnan(fov))
            QVERIFY2(std::isnan(result), qPrintable(QString::number(result)));
        else
            QVERIFY2(std::abs(result - fov) < 5e-4, qPrintable(QString::number(result, 'f', 6)));
    }

    void defaultTableRange()
    {
        // Rounds to nine decimals and back to a number, so that tiny binary rounding errors do not
        // show in the JSON text.
        QJSValue rounded = js("function (table) { return table.map(function (point) {"
                                    " return [point[0], Number(point[1].toFixed(9))] }) }");
        // The two arguments are the zooms of the first and last point. The eight fields of view
        // stay the same and are spread evenly between them, here 100 apart.
        QCOMPARE(json(rounded.call({ call(m_zoom, "defaultTable", { 100, 800 }) })),
                 QString("[[100,46],[200,34.3],[300,24.4],[400,16.3],[500,10],[600,5.5],[700,2.8],[800,1.9]]"));
    }

    void toJson()
    {
        // Numbers are written with three decimals, so 2340.5714 becomes 2340.571. Each pair has
        // its own line, with a comma after all but the last, and an empty table still gives valid
        // JSON.
        QCOMPARE(call(m_zoom, "toJson", { js("[[0, 46], [2340.5714, 34.3]]") }).toString(),
                 QString("{\n  \"fov\": [\n    [0.000,46.000],\n    [2340.571,34.300]\n  ]\n}"));
        QCOMPARE(call(m_zoom, "toJson", { js("[]") }).toString(), QString("{\n  \"fov\": [\n  ]\n}"));
    }

    // A null table has two meanings: without a reason the content simply has no "fov", with a
    // reason it has one that can't be used. Other keys are ignored.
    void tableFromContent_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("reason");
        QTest::newRow("usable") << "{ fov: [[0, 40], [10, 20]], other: 1 }" << "[[0,40],[10,20]]" << "";
        QTest::newRow("no fov") << "{ zoom: [] }" << "null" << "";
        QTest::newRow("not a list") << "{ fov: 3 }" << "null" << "\"fov\" is not a list of [zoom, fov] pairs";
        QTest::newRow("one point") << "{ fov: [[0, 40]] }" << "null" << "\"fov\" has 1 points, at least 2 are needed";
        // Points are counted from 0 in the messages, so point 1 is the second pair.
        QTest::newRow("not numbers") << "{ fov: [[0, 40], ['a', 3]] }" << "null"
                                     << "point 1 of \"fov\" is not a pair of finite numbers";
        QTest::newRow("falling") << "{ fov: [[10, 40], [0, 30]] }" << "null" << "the zooms of \"fov\" fall at point 1";
    }

    void tableFromContent()
    {
        QFETCH(QString, content);
        QFETCH(QString, table);
        QFETCH(QString, reason);
        const QJSValue result = call(m_zoom, "tableFromContent", { js(content) });
        QCOMPARE(json(result.property("table")), table);
        // An undefined reason would turn into the text "undefined", so it is mapped to an empty
        // string to match the rows.
        QCOMPARE(result.property("reason").isUndefined() ? QString() : result.property("reason").toString(), reason);
    }

    // The largest lag of the last 50 frames: with reports in step (or
    // without reports arriving) the plain largest; with reports slower than
    // the frames, near the present lag instead of the lag of 50 frames ago.
    void largestLag_data()
    {
        QTest::addColumn<double>("reportsPerFrame");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        // The lag of the last frame is 1, that of 50 frames before it 9
        // (50 Hz reports on 59.94 Hz video) or 26 (25 Hz reports on 50 Hz).
        QTest::newRow("in step, jitter") << 1.0 << true << 3 << 3;
        // The lag falls from 9 to 1 within the last 50 frames. The plain largest would be 9, which
        // is what the last row expects when no reports arrive; with reports arriving the result
        // must stay near 1.
        QTest::newRow("slower, arriving") << 50 / 59.94 << true << 0 << 2;
        QTest::newRow("half, arriving") << 0.5 << true << 0 << 2;
        QTest::newRow("slower, not arriving") << 50 / 59.94 << false << 9 << 9;
    }

    void largestLag()
    {
        QFETCH(double, reportsPerFrame);
        QFETCH(bool, active);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        // The window carries the history from call to call, so the same object has to go into each
        // of them.
        const QJSValue window = call(m_rules, "makeWindow", { 50 });
        // Four times the window's length, so the lags of the start have long left it when the
        // result is checked.
        const int frames = 200;
        // Pushes less pulls: in step, 2 or 3 by turns; slower, falling to 1
        // at the last frame.
        const int start = 201 - int(std::floor(frames * reportsPerFrame));
        int result = -1;
        for (int frame = 1; frame <= frames; ++frame) {
            const int lag = reportsPerFrame == 1.0 ? 2 + frame % 2
                                                   : int(std::floor(frame * reportsPerFrame)) + start - frame;
            // Only the answer for the last frame counts; the calls before it fill the window.
            result = call(m_rules, "largestLag", { window, lag, active }).toInt();
        }
        QVERIFY2(result >= lowest && result <= highest, qPrintable(QString::number(result)));
    }

    // The bases of 40 node entries kept for two states in a row, the second
    // after the bases at `changed` were read anew: each state, made whole
    // again, holds the bases it was given, and the first keeps its own.
    void chunkedBases_data()
    {
        QTest::addColumn<QString>("changed");
        QTest::newRow("first") << "[0]";
        // A chunk ends between 15 and 16, so this change touches two neighbouring chunks.
        QTest::newRow("across a chunk's end") << "[15, 16]";
        QTest::newRow("last") << "[39]";
        // The indexes may come unsorted and repeated. The list is written in this order, so entry
        // 17 ends up as the object of the last pass, with `again` 3.
        QTest::newRow("spread, one twice") << "[3, 17, 39, 17]";
    }

    void chunkedBases()
    {
        QFETCH(QString, changed);
        // The list is changed in place between the two calls, so `before` keeps the original
        // objects to compare the first state with. The comparison is by identity: an equal copy of
        // a base would fail. The length of the chunked form must be the number of bases, not of
        // chunks.
        QJSValue check = js("function (nodes, changed) {"
                                  "  var list = [], before = [];"
                                  "  for (var i = 0; i < 40; ++i) { list.push({ name: 'n' + i }); before.push(list[i]) }"
                                  "  var first = nodes.chunkedBases(list, null, null);"
                                  "  for (var k = 0; k < changed.length; ++k)"
                                  "    list[changed[k]] = { name: 'n' + changed[k], again: k };"
                                  "  var second = nodes.chunkedBases(list, first, changed);"
                                  "  function same(bases, expected) {"
                                  "    var flat = nodes.flatBases(bases);"
                                  "    if (flat.length !== expected.length) return false;"
                                  "    for (var j = 0; j < flat.length; ++j) if (flat[j] !== expected[j]) return false;"
                                  "    return bases.length === expected.length }"
                                  "  return [same(first, before), same(second, list)] }");
        QCOMPARE(json(check.call({ m_nodes, js(changed) })), QString("[true,true]"));
        // A plain list is taken as it is.
        QCOMPARE(json(call(m_nodes, "flatBases", { js("[1, 2]") })), QString("[1,2]"));
    }

    // A node state that shows the values of `shown.loaded` meets the entry
    // of the state entered (NodeFollow.js): the outcome as the names of
    // its flags. The entry is made from the loaded values by `edit`, whose
    // vectors stay the very same objects unless it replaces them.
    void followVerdict_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("transitions");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the very values") << "function (e) {}" << false << "Takes";
        QTest::newRow("the very values, same group") << "function (e) {}" << true << "Takes";
        // The numbers are equal but the vector is a new object, so Takes comes with Remembers.
        // With the very same objects, as in the rows above, it does not.
        QTest::newRow("equal vectors") << "function (e) { e.rot = { x: 1, y: 2, z: 3 } }" << false
                                       << "Takes Remembers";
        QTest::newRow("equal base, other group") << "function (e) { e.scl0 = { x: 1, y: 1, z: 1 }; e.group = 1 }"
                                                 << true << "Takes Remembers Regroups";
        QTest::newRow("other group") << "function (e) { e.group = 1 }" << true << "Takes Regroups";
        // A change of group counts only with transitions; without them the same edit gives plain
        // Takes.
        QTest::newRow("other group without transitions") << "function (e) { e.group = 1 }" << false << "Takes";
        QTest::newRow("position moved") << "function (e) { e.pos = { x: 0, y: 0, z: 0.5 } }" << false
                                        << "Changes";
        QTest::newRow("base moved") << "function (e) { e.rot0 = { x: 1, y: 2, z: 4 } }" << false << "Changes";
        QTest::newRow("field of view") << "function (e) { e.fov = 41 }" << false << "Changes";
        QTest::newRow("base opacity") << "function (e) { e.op0 = 0.5 }" << false << "Changes";
        // Returning null makes the check pass an undefined entry, the case of a state that has
        // nothing for this node.
        QTest::newRow("no entry") << "function (e) { return null }" << true << "Stays";
        QTest::newRow("shows something else") << "function (e, shown) { shown.loaded = null }" << false
                                              << "Changes";
    }

    void followVerdict()
    {
        QFETCH(QString, edit);
        QFETCH(bool, transitions);
        QFETCH(QString, expected);
        const QJSValue follow = script("NodeFollow.js");
        QVERIFY(follow.isObject());
        // `group` on the entry is only a signal from the edit: when set, the verdict is given
        // `other`, an object different from the one in shown.group. Changes and Stays are compared
        // as whole values before the remaining flags are tested bit by bit, and the names are
        // joined in a fixed order that the rows must follow.
        QJSValue check = js("function (follow, edit, transitions) {"
                            "  function v(x, y, z) { return { x: x, y: y, z: z } }"
                            "  var loaded = follow.snapshot({ pos: v(0, 0, 0), rot: v(1, 2, 3), scl: v(1, 1, 1),"
                            "    pos0: v(5, 0, 5), rot0: v(1, 2, 3), scl0: v(1, 1, 1), fov: 40, op: 1, fov0: 40,"
                            "    op0: 1 });"
                            "  var group = {}, other = {};"
                            "  var shown = { loaded: loaded, group: group };"
                            "  var entry = follow.snapshot(loaded);"
                            "  var edited = edit(entry, shown);"
                            "  if (edited === null) entry = undefined;"
                            "  var verdict = follow.verdict(shown, entry, transitions,"
                            "                               entry && entry.group ? other : group);"
                            "  if (verdict === follow.Changes) return 'Changes';"
                            "  if (verdict === follow.Stays) return 'Stays';"
                            "  var names = [];"
                            "  if (verdict & follow.Takes) names.push('Takes');"
                            "  if (verdict & follow.Remembers) names.push('Remembers');"
                            "  if (verdict & follow.Regroups) names.push('Regroups');"
                            "  return names.join(' ') }");
        QCOMPARE(check.call({ follow, js(edit), transitions }).toString(), expected);
    }
};

// Starts a QCoreApplication without any GUI, so the test runs without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestStudioScripts)
#include "tst_studioscripts.moc"
