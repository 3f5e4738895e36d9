// The remote control's API over real loopback sockets, against the host's
// set view on the example set: GET /api/show, the takes and their errors,
// the token, the icons, the WebSocket of events, OSC with its feedback, and
// a client that stalls.
#include "Osc.h"
#include "RemoteRig.h"
#include "StudioBridge.h"

#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QWebSocket>
#include <QtTest>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The second rig is started with this value, and the near misses in token_data are written against
// it: one differs in its last character, one is cut after "test-token". It has no character that
// needs percent-encoding, so the tests can join it to a query string as it stands.
const QByteArray Token = "test-token-1234";

// Gives an empty object when no group has the name. Values read from an empty object are empty
// too, so a caller that skips the check fails in its comparison and not by a crash.
QJsonObject groupIn(const QJsonObject &show, const QString &name)
{
    for (const QJsonValue &group : show.value(QStringLiteral("groups")).toArray()) {
        if (group.toObject().value(QStringLiteral("name")).toString() == name)
            return group.toObject();
    }
    return QJsonObject();
}

// The OSC messages that arrive at the socket until one has the address
// (and, when given, the first argument), or the time is up.
QVector<Osc::Message> receiveOsc(QUdpSocket &socket, const QString &address, const QVariant &argument = QVariant(),
                                 int timeoutMs = 5000, int drainMs = 100)
{
    // Keeps what arrived before the match and after it, since callers also check the messages that
    // come with the awaited one. The results of both waits are dropped: after a timeout the caller
    // gets whatever did arrive, perhaps nothing, and has to check the list itself.
    QVector<Osc::Message> all;
    (void)QTest::qWaitFor([&] {
        while (socket.hasPendingDatagrams()) {
            QVector<Osc::Message> messages;
            // A datagram that does not parse is dropped without a word, hence the null error
            // pointer. One datagram can hold several messages, so the whole list is appended.
            if (Osc::parse(socket.receiveDatagram().data(), &messages, nullptr))
                all += messages;
        }
        // The search covers the messages of earlier rounds as well. value(0) gives an invalid
        // QVariant for a message without arguments, so such a message cannot match when an
        // argument was asked for.
        for (const Osc::Message &message : all) {
            if (message.address == address && (!argument.isValid() || message.arguments.value(0) == argument))
                return true;
        }
        return false;
    }, timeoutMs);
    // What follows at once belongs to the same change.
    (void)QTest::qWaitFor([&] {
        while (socket.hasPendingDatagrams()) {
            QVector<Osc::Message> messages;
            if (Osc::parse(socket.receiveDatagram().data(), &messages, nullptr))
                all += messages;
        }
        // The predicate never holds, so this wait lasts the whole of drainMs while events go on
        // being handled. With drainMs at 0 the predicate still runs at least once and takes what
        // is already pending.
        return false;
    }, drainMs);
    return all;
}

// Unlike in receiveOsc, the argument is not optional here: a message with the right address but no
// arguments does not count. The search does not look at order, so it cannot show which of two
// messages came first.
bool hasMessage(const QVector<Osc::Message> &messages, const QString &address, const QVariant &argument)
{
    for (const Osc::Message &message : messages) {
        if (message.address == address && !message.arguments.isEmpty() && message.arguments.first() == argument)
            return true;
    }
    return false;
}

} // namespace

// Runs the tests against two rigs that live as long as the test object. initTestCase() starts
// both, and init() then brings m_rig back to a known state before each data row of the tests that
// need it, so a test may leave groups changed or in transition. No test makes a successful take on
// m_tokenRig, so that one needs no reset. Whatever reset() does not restore, such as a state's
// name, a test has to put back itself.
class RemoteApi : public QObject
{
    Q_OBJECT

private:
    RemoteRig m_rig;       // no token, loopback, OSC on
    RemoteRig m_tokenRig;  // with a token
    // Zero until initTestCase() has started m_rig and asked its remote control for the port. The
    // tests send their OSC datagrams here.
    quint16 m_osc = 0;

    // Back to state 1 and the door open, with no transition running.
    void reset()
    {
        // Lets a transition that the previous test left behind run out before the states are set.
        // The second settle below is needed as well, because the two changes can start transitions
        // of their own, and errors() requires that none is running. If a check fails here, init()
        // has failed and Qt Test skips the test function for that row.
        QVERIFY(m_rig.settle());
        // setCurrentState gets a state's id and no group. The ids "1" and "Open" belong to
        // different groups, so it takes one call for each group to restore both.
        QMetaObject::invokeMethod(m_rig.studio(), "setCurrentState", Q_ARG(QVariant, QStringLiteral("1")));
        QMetaObject::invokeMethod(m_rig.studio(), "setCurrentState", Q_ARG(QVariant, QStringLiteral("Open")));
        QVERIFY(m_rig.settle());
        QCOMPARE(m_rig.stateOf(QStringLiteral("Camera")), QStringLiteral("1"));
        QCOMPARE(m_rig.stateOf(QStringLiteral("Door")), QStringLiteral("Open"));
    }

private slots:
    void initTestCase()
    {
        RemoteServer::Config config;
        config.osc = true;
        // Short, so that stalledClient() sees its connections closed within its own waits. It also
        // bounds the other tests: a request to this rig has to be complete within 1.5 seconds of
        // the server starting to count.
        config.requestTimeoutMs = 1500;
        QString error;
        // The tracked monitor listens on a port that nothing else on the
        // machine holds, so that it waits for reports instead of failing.
        QUdpSocket probe;
        // Binding to port 0 lets the system pick a free port. The number has to be read before
        // close(), which resets it, and the socket has to be closed before the rig starts so that
        // the rig can bind the same port.
        QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
        const int trackPort = probe.localPort();
        probe.close();
        // show() depends on these routes: Screen_Left gets an input and monitor1 gets tracking but
        // no input, which is why it expects one input with the status "ok", one with "none" and a
        // single tracking entry that is "waiting".
        QVERIFY2(m_rig.start(config, &error,
                             {QVariantMap{{QStringLiteral("surface"), QStringLiteral("Screen_Left")},
                                          {QStringLiteral("source"), QStringLiteral("pattern")}}},
                             {QVariantMap{{QStringLiteral("surface"), QStringLiteral("monitor1")},
                                          {QStringLiteral("port"), trackPort}}}),
                 qPrintable(error));
        m_osc = m_rig.remote()->oscPort();
        RemoteServer::Config tokenConfig;
        tokenConfig.token = QString::fromLatin1(Token);
        QVERIFY2(m_tokenRig.start(tokenConfig, &error), qPrintable(error));
    }

    void init()
    {
        // Both tests call static functions of RemoteControl and touch no rig, so the wait for a
        // reset would be wasted on them. "tokens" is compared whole because token and
        // tokenWebSocket begin with the same letters.
        if (QByteArray(QTest::currentTestFunction()).startsWith("endpoint") || QByteArray(QTest::currentTestFunction()) == "tokens")
            return;
        reset();
    }

    void endpoint_data()
    {
        // An empty error column means that the text must be accepted, and then address and port
        // are compared. For a refused text the error holds a part of the expected message, and the
        // address and port columns are not looked at.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("error");
        QTest::newRow("port") << "8080" << "127.0.0.1" << 8080 << "";
        // The expected text comes from QHostAddress itself, so the row does not depend on how Qt
        // writes the address that stands for every interface.
        QTest::newRow("every interface") << "*:8080" << QHostAddress(QHostAddress::Any).toString() << 8080 << "";
        QTest::newRow("IPv4") << "192.168.1.20:9000" << "192.168.1.20" << 9000 << "";
        QTest::newRow("IPv6") << "[::1]:80" << "::1" << 80 << "";
        QTest::newRow("localhost") << "localhost:5" << "127.0.0.1" << 5 << "";
        // Port 0 is accepted, since it asks the system for a free port when the socket is bound.
        QTest::newRow("any port") << "0" << "127.0.0.1" << 0 << "";
        QTest::newRow("port too big") << "70000" << "" << 0 << "the port \"70000\" is not a whole number from 0 to 65535";
        QTest::newRow("no port") << "tablet" << "" << 0 << "the port \"tablet\" is not a whole number";
        QTest::newRow("a name") << "tablet:80" << "" << 0 << "\"tablet\" is not an IP address";
        // "::1:80" is also a valid IPv6 address on its own, so without brackets nothing tells
        // where the address would end and the port begin. The parser has to refuse it and not
        // guess.
        QTest::newRow("IPv6 without brackets") << "::1:80" << "" << 0 << "is not a whole number";
        QTest::newRow("brackets without port") << "[::1]" << "" << 0 << "write an IPv6 address as [ADDRESS]:PORT";
    }

    void endpoint()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(QString, error);
        QHostAddress parsed;
        quint16 parsedPort = 0;
        QString message;
        const bool ok = RemoteControl::parseEndpoint(text, &parsed, &parsedPort, &message);
        // Ties the result to the table in both directions: a bad text that is accepted fails here
        // just as a good one that is refused.
        QCOMPARE(ok, error.isEmpty());
        if (ok) {
            QCOMPARE(parsed.toString(), address);
            // QCOMPARE wants the same type on both sides, hence the cast from quint16 to the int
            // of the column.
            QCOMPARE(int(parsedPort), port);
        } else {
            QVERIFY2(message.contains(error), qPrintable(message));
        }
    }

    // A server beyond loopback always asks for a token: the one given, or
    // a new one each time; on loopback only for a given one.
    void tokens()
    {
        // With no token given and an address beyond loopback, one has to be made up. The pattern
        // asks for four blocks of four characters joined by hyphens, 19 characters in all, such as
        // "abcd-2345-wxyz-6789". The digits 0 and 1 are not allowed.
        const QString made = RemoteControl::tokenFor(QHostAddress(QHostAddress::Any), QString());
        QVERIFY2(QRegularExpression(QStringLiteral("^[a-z2-9]{4}(-[a-z2-9]{4}){3}$")).match(made).hasMatch(), qPrintable(made));
        // A second call has to give another token. The two could agree by chance, but with 16
        // random characters that is too unlikely to matter.
        QVERIFY(RemoteControl::tokenFor(QHostAddress(QStringLiteral("192.168.1.20")), QString()) != made);
        QCOMPARE(RemoteControl::tokenFor(QHostAddress(QStringLiteral("192.168.1.20")), QStringLiteral("given-one")),
                 QStringLiteral("given-one"));
        // An empty result means that no token is asked for. Both loopback addresses are tried,
        // because a check against the IPv4 one alone would ask for a token on ::1.
        QCOMPARE(RemoteControl::tokenFor(QHostAddress(QHostAddress::LocalHost), QString()), QString());
        QCOMPARE(RemoteControl::tokenFor(QHostAddress(QHostAddress::LocalHostIPv6), QString()), QString());
        QCOMPARE(RemoteControl::tokenFor(QHostAddress(QHostAddress::LocalHost), QStringLiteral("given-one")),
                 QStringLiteral("given-one"));
    }

    // What GET /api/show says is what the studio holds.
    void show()
    {
        QVERIFY(m_rig.settle());
        // The macro evaluates its expression again on each try, so each try is a new HTTP
        // exchange. The reply that is examined afterwards is fetched separately, once the group is
        // known to be listed.
        QTRY_VERIFY(!groupIn(httpRequest(m_rig.port(), "GET", "/api/show").json(), QStringLiteral("Camera")).isEmpty());
        const HttpReply reply = httpRequest(m_rig.port(), "GET", "/api/show");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.headers.value("content-type"), QByteArray("application/json"));
        const QJsonObject show = reply.json();
        QCOMPARE(show.value(QStringLiteral("scene")).toString(), QStringLiteral("studio.gltf"));
        const QJsonObject camera = groupIn(show, QStringLiteral("Camera"));
        QCOMPARE(camera.value(QStringLiteral("state")).toString(), QStringLiteral("1"));
        // Each state becomes one text of id, name, key and on-air flag, for example "1|State
        // 1|1|on". One comparison of the list then covers the number of states, their order and
        // these four fields, and a failure prints the row that differs.
        QStringList rows;
        for (const QJsonValue &value : camera.value(QStringLiteral("states")).toArray()) {
            const QJsonObject state = value.toObject();
            rows << QStringLiteral("%1|%2|%3|%4").arg(state.value(QStringLiteral("id")).toString(),
                                                       state.value(QStringLiteral("name")).toString(),
                                                       state.value(QStringLiteral("key")).toString(),
                                                       state.value(QStringLiteral("onAir")).toBool() ? "on" : "off");
            // The beginning of the address is compared, and what may follow the path is left open.
            // icon() uses the address as the show gives it, so it has to work unchanged.
            QVERIFY(state.value(QStringLiteral("icon")).toString().startsWith(
                QStringLiteral("/api/states/%1/icon.png").arg(state.value(QStringLiteral("id")).toString())));
        }
        QCOMPARE(rows, (QStringList{"1|State 1|1|on", "2|State 2|2|off", "3|State 3|3|off"}));
        // The door's one button offers the state it is not in.
        const QJsonObject door = groupIn(show, QStringLiteral("Door"));
        QCOMPARE(door.value(QStringLiteral("state")).toString(), QStringLiteral("Open"));
        const QJsonArray doorStates = door.value(QStringLiteral("states")).toArray();
        QCOMPARE(doorStates.size(), 2);
        // Keys 1 to 3 are taken by the camera's states, so the door's button gets 4. It belongs to
        // Shut, the second state. Open is the state the door is in, and its key is empty.
        QCOMPARE(doorStates.at(1).toObject().value(QStringLiteral("key")).toString(), QStringLiteral("4"));
        QCOMPARE(doorStates.at(0).toObject().value(QStringLiteral("key")).toString(), QString());
        // The field has to be there with the JSON value null. A missing field would read as
        // undefined, for which isNull() is false, and would fail here.
        QVERIFY(show.value(QStringLiteral("transition")).isNull());
        // The pattern on the wall screen; the monitor has no input but is
        // tracked, on a port where no reports arrive.
        QTRY_COMPARE_WITH_TIMEOUT(httpRequest(m_rig.port(), "GET", "/api/show").json().value(QStringLiteral("inputs")).toArray()
                                      .first().toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ok"), 10000);
        // Fetched anew, because the show read above may date from before the input's status turned
        // to "ok".
        const QJsonObject again = httpRequest(m_rig.port(), "GET", "/api/show").json();
        const QJsonArray inputs = again.value(QStringLiteral("inputs")).toArray();
        // Both surfaces are listed, the one without an input route too, so a client can tell "no
        // input" from "no such surface".
        QCOMPARE(inputs.size(), 2);
        QCOMPARE(inputs.at(0).toObject().value(QStringLiteral("surface")).toString(), QStringLiteral("Screen_Left"));
        QCOMPARE(inputs.at(0).toObject().value(QStringLiteral("source")).toString(), QStringLiteral("pattern"));
        QCOMPARE(inputs.at(1).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("none"));
        const QJsonArray tracking = again.value(QStringLiteral("tracking")).toArray();
        QCOMPARE(tracking.size(), 1);
        QCOMPARE(tracking.at(0).toObject().value(QStringLiteral("surface")).toString(), QStringLiteral("monitor1"));
        QCOMPARE(tracking.at(0).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("waiting"));
    }

    void take_data()
    {
        // The state column holds the id that is expected afterwards, whatever the request used: a
        // request for "State 3" has to end in state "3". The rows that name no group also check
        // that the group is found from the state alone.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("state");
        QTest::newRow("POST by id") << QByteArray("POST") << QByteArray("/api/groups/Camera/state")
                                    << QByteArray("{\"state\": \"2\"}") << "Camera" << "2";
        QTest::newRow("POST by name") << QByteArray("POST") << QByteArray("/api/groups/Camera/state")
                                      << QByteArray("{\"state\": \"State 3\"}") << "Camera" << "3";
        QTest::newRow("POST to the door") << QByteArray("POST") << QByteArray("/api/groups/Door/state")
                                          << QByteArray("{\"state\": \"Shut\"}") << "Door" << "Shut";
        QTest::newRow("GET take by id") << QByteArray("GET") << QByteArray("/api/take?state=2") << QByteArray()
                                        << "Camera" << "2";
        // "State%203" has to be decoded to "State 3" before the lookup, or no name would match.
        QTest::newRow("GET take by name, encoded") << QByteArray("GET") << QByteArray("/api/take?state=State%203")
                                                   << QByteArray() << "Camera" << "3";
        QTest::newRow("GET take in a group") << QByteArray("GET") << QByteArray("/api/take?group=Door&state=Shut")
                                             << QByteArray() << "Door" << "Shut";
    }

    void take()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(QString, group);
        QFETCH(QString, state);
        // The group that the request does not address is watched too. Its state is read before the
        // request and has to be the same after it.
        const QString other = group == QLatin1String("Camera") ? QStringLiteral("Door") : QStringLiteral("Camera");
        const QString otherState = m_rig.stateOf(other);
        const HttpReply reply = httpRequest(m_rig.port(), method, target, body);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().value(QStringLiteral("state")).toString(), state);
        QCOMPARE(reply.json().value(QStringLiteral("group")).toString(), group);
        // Compared with no wait, so the change has to be in place in the studio by the time the
        // answer has been sent. Reading the reply's own fields would not show that.
        QCOMPARE(m_rig.stateOf(group), state);
        // A take also makes its group the studio's current one, whether it came by POST or GET.
        // The OSC commands next and previous act on the current group.
        QCOMPARE(m_rig.studio()->property("stateGroupName").toString(), group);
        QCOMPARE(m_rig.stateOf(other), otherState);
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown group") << QByteArray("POST") << QByteArray("/api/groups/Crane/state")
                                       << QByteArray("{\"state\":\"2\"}") << 404 << "no group \"Crane\" (the groups: Camera, Door)";
        // State "2" does exist, but in Camera. When the request names a group, the lookup must
        // stay within it, and the message lists that group's states. Without a group, as in the
        // next row, the message lists the states of both.
        QTest::newRow("state of another group") << QByteArray("POST") << QByteArray("/api/groups/Door/state")
                                                << QByteArray("{\"state\":\"2\"}") << 404
                                                << "group \"Door\" has no state \"2\" (its states: Open, Shut)";
        QTest::newRow("unknown state") << QByteArray("GET") << QByteArray("/api/take?state=9") << QByteArray() << 404
                                       << "no state \"9\" (the states: 1, 2, 3, Open, Shut)";
        QTest::newRow("not JSON") << QByteArray("POST") << QByteArray("/api/groups/Camera/state")
                                  << QByteArray("{\"state\":") << 400 << "the body is not a JSON object";
        QTest::newRow("no state") << QByteArray("POST") << QByteArray("/api/groups/Camera/state")
                                  << QByteArray("{\"name\":\"2\"}") << 400 << "the body has no \"state\" text";
        // A number is not turned into the text "2". The reply is the same as for a body without
        // the field.
        QTest::newRow("state not a text") << QByteArray("POST") << QByteArray("/api/groups/Camera/state")
                                          << QByteArray("{\"state\":2}") << 400 << "the body has no \"state\" text";
        QTest::newRow("a list") << QByteArray("POST") << QByteArray("/api/groups/Camera/state")
                                << QByteArray("[\"2\"]") << 400 << "the body is not a JSON object";
        QTest::newRow("empty body") << QByteArray("POST") << QByteArray("/api/groups/Camera/state") << QByteArray()
                                    << 400 << "the body is not a JSON object";
        QTest::newRow("take without a state") << QByteArray("GET") << QByteArray("/api/take") << QByteArray() << 400
                                              << "give the state";
        // A known path with the wrong method gives 405, while an unknown path gives 404. The two
        // have to stay apart so that a client can tell a wrong verb from a wrong address.
        QTest::newRow("GET a state change") << QByteArray("GET") << QByteArray("/api/groups/Camera/state")
                                            << QByteArray() << 405 << "takes POST only";
        QTest::newRow("POST the show") << QByteArray("POST") << QByteArray("/api/show") << QByteArray("{}") << 405
                                       << "takes GET only";
        QTest::newRow("unknown endpoint") << QByteArray("GET") << QByteArray("/api/save") << QByteArray() << 404
                                          << "no such endpoint: /api/save";
        QTest::newRow("unknown page") << QByteArray("GET") << QByteArray("/etc/passwd") << QByteArray() << 404
                                      << "no such page";
        QTest::newRow("events without upgrade") << QByteArray("GET") << QByteArray("/api/events") << QByteArray()
                                                << 400 << "is a WebSocket";
        // The body is 18 + 5000 + 2 = 5020 bytes, over the limit of 4096. It is valid JSON and
        // names a valid state, so its length is the one reason to refuse it.
        QTest::newRow("body too long") << QByteArray("POST") << QByteArray("/api/groups/Camera/state")
                                       << QByteArray("{\"state\":\"2\",\"x\":\"") + QByteArray(5000, 'x') + "\"}"
                                       << 413 << "the body is longer than 4096 bytes";
    }

    // A bad request gets its status and a message, and nothing changes.
    void errors()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        const HttpReply reply = httpRequest(m_rig.port(), method, target, body);
        QCOMPARE(reply.status, status);
        QVERIFY2(reply.json().value(QStringLiteral("error")).toString().contains(message),
                 reply.body.constData());
        // The expected states are those that init() has just restored. The check of the transition
        // follows because a refused request must not start one either.
        QCOMPARE(m_rig.stateOf(QStringLiteral("Camera")), QStringLiteral("1"));
        QCOMPARE(m_rig.stateOf(QStringLiteral("Door")), QStringLiteral("Open"));
        QVERIFY(!m_rig.setView()->property("transitionRunning").toBool());
    }

    // As a button: a group in its transition refuses another change.
    void takeDuringTransition()
    {
        QCOMPARE(httpRequest(m_rig.port(), "POST", "/api/groups/Camera/state", "{\"state\":\"2\"}").status, 200);
        // The precondition of this test: without a running transition the next request would be an
        // ordinary take and get 200. There is no settle between the requests for the same reason,
        // so the transition has to outlast one exchange.
        QVERIFY(m_rig.group(QStringLiteral("Camera"))->property("hasRunningTransition").toBool());
        const HttpReply reply = httpRequest(m_rig.port(), "GET", "/api/take?state=3");
        QCOMPARE(reply.status, 409);
        QVERIFY(reply.json().value(QStringLiteral("error")).toString().contains(QLatin1String("in a transition")));
        // The refused take must leave the group in "2": it neither moves on to "3" nor falls back
        // to "1".
        QCOMPARE(m_rig.stateOf(QStringLiteral("Camera")), QStringLiteral("2"));
        // The door is another group: it may change meanwhile.
        QCOMPARE(httpRequest(m_rig.port(), "GET", "/api/take?state=Shut").status, 200);
        QCOMPARE(m_rig.stateOf(QStringLiteral("Door")), QStringLiteral("Shut"));
    }

    void malformed_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        // The header line alone is over 9000 bytes. The status 431 is the one for header fields
        // that are too large, where 413 is used for a long body.
        QTest::newRow("headers too long") << "GET /api/show HTTP/1.1\r\nX-Long: " + QByteArray(9000, 'a') + "\r\n\r\n"
                                          << QByteArray("HTTP/1.1 431");
        QTest::newRow("not HTTP") << QByteArray("HELLO\r\n\r\n") << QByteArray("HTTP/1.1 400");
        // The request ends after its headers and sends no chunk, so the answer has to come from
        // the headers alone. A server that waited for the body would run into its time limit
        // instead.
        QTest::newRow("chunked body") << QByteArray("POST /api/groups/Camera/state HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n")
                                      << QByteArray("HTTP/1.1 411");
        QTest::newRow("bad length") << QByteArray("POST /api/groups/Camera/state HTTP/1.1\r\nContent-Length: -5\r\n\r\n")
                                    << QByteArray("HTTP/1.1 400");
    }

    // Requests that are not HTTP as the server takes it are answered and
    // the connection closed.
    void malformed()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        // Sent as raw bytes, because httpRequest builds a request from its parts and these rows
        // need ones that are broken. The call returns as soon as the server closes the connection.
        const QByteArray answer = rawExchange(m_rig.port(), request);
        QVERIFY2(answer.startsWith(status), answer.left(200).constData());
        QVERIFY(answer.contains("Connection: close"));
        QCOMPARE(m_rig.stateOf(QStringLiteral("Camera")), QStringLiteral("1"));
    }

    // Two requests on one kept-alive connection, the first a take: both
    // answered, in order.
    void keepAlive()
    {
        const QByteArray body = "{\"state\":\"2\"}";
        // Both requests go out in one piece, so the server has to use the Content-Length of 13 to
        // find where the body ends and the GET begins. The second request asks for the connection
        // to be closed, which ends rawExchange before its time is up.
        const QByteArray answer = rawExchange(m_rig.port(),
            "POST /api/groups/Camera/state HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body
            + "GET /api/show HTTP/1.1\r\nConnection: close\r\n\r\n");
        const int first = answer.indexOf("HTTP/1.1 200");
        // The search starts one past the first match to find the second status line. If there is
        // no second reply it gives -1, and the check for a value above 0 fails with the whole
        // answer printed.
        const int second = answer.indexOf("HTTP/1.1 200", first + 1);
        QVERIFY2(first == 0 && second > 0, answer.constData());
        QVERIFY(answer.indexOf("\"transition\":true") < second);
        QCOMPARE(m_rig.stateOf(QStringLiteral("Camera")), QStringLiteral("2"));
    }

    void token_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("status");
        QTest::newRow("no token") << QByteArray("/api/show") << QByteArray() << QByteArray() << 401;
        QTest::newRow("wrong bearer") << QByteArray("/api/show") << QByteArray("Authorization")
                                      << QByteArray("Bearer test-token-1235") << 401;
        // A correct beginning of the token is not enough. Together with the row above, which has
        // the right length but a wrong last character, this requires a comparison of the whole
        // value.
        QTest::newRow("shorter token") << QByteArray("/api/show?token=test-token") << QByteArray() << QByteArray() << 401;
        QTest::newRow("wrong cookie") << QByteArray("/api/show") << QByteArray("Cookie")
                                      << QByteArray("kinoset_token=test-token-9999") << 401;
        QTest::newRow("bearer") << QByteArray("/api/show") << QByteArray("Authorization") << "Bearer " + Token << 200;
        QTest::newRow("query") << "/api/show?token=" + Token << QByteArray() << QByteArray() << 200;
        // The token's cookie comes second in the header, so the server has to split the list and
        // not just look at its start.
        QTest::newRow("cookie") << QByteArray("/api/show") << QByteArray("Cookie") << "a=b; kinoset_token=" + Token << 200;
        QTest::newRow("take without token") << QByteArray("/api/take?state=2") << QByteArray() << QByteArray() << 401;
        QTest::newRow("panel without token") << QByteArray("/") << QByteArray() << QByteArray() << 401;
        QTest::newRow("panel") << "/?token=" + Token << QByteArray() << QByteArray() << 200;
        // The token is right, and still the request is refused: an Origin header that names
        // another site gives 403. The next row shows that the server's own origin is let through
        // with the same token.
        QTest::newRow("page of another site") << "/api/take?state=2&token=" + Token << QByteArray("Origin")
                                              << QByteArray("http://example.test") << 403;
        // The port is known once m_tokenRig runs. That holds here because Qt Test calls
        // initTestCase() before the data functions.
        QTest::newRow("page of this server") << "/api/show?token=" + Token << QByteArray("Origin")
                                             << "http://127.0.0.1:" + QByteArray::number(m_tokenRig.port()) << 200;
    }

    void token()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        QFETCH(int, status);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!header.isEmpty())
            headers << qMakePair(header, value);
        const QString before = m_tokenRig.stateOf(QStringLiteral("Camera"));
        const HttpReply reply = httpRequest(m_tokenRig.port(), "GET", target, QByteArray(), headers);
        QCOMPARE(reply.status, status);
        if (status == 401)
            QVERIFY(reply.headers.value("www-authenticate").startsWith("Bearer"));
        // One of the refused rows is a take for state 2 with no token and one is such a take from
        // another site. Comparing with the state read beforehand shows that neither got through.
        if (status != 200)
            QCOMPARE(m_tokenRig.stateOf(QStringLiteral("Camera")), before);
        // The panel keeps the token for its own requests.
        if (target.startsWith("/?"))
            QVERIFY(reply.headers.value("set-cookie").startsWith("kinoset_token=" + Token + ";"));
        // Nothing answered carries the token back in the clear.
        if (!target.startsWith("/?"))
            QVERIFY(!reply.body.contains(Token));
    }

    void tokenWebSocket()
    {
        QWebSocket refused;
        refused.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(m_tokenRig.port())));
        // open() does its work in the event loop, so a spy set up right after it still sees the
        // disconnection. The count of messages then shows that the refused client was not sent the
        // show first.
        QSignalSpy closed(&refused, &QWebSocket::disconnected);
        QSignalSpy messages(&refused, &QWebSocket::textMessageReceived);
        QVERIFY(closed.wait(5000));
        QCOMPARE(messages.count(), 0);
        QWebSocket client;
        QSignalSpy received(&client, &QWebSocket::textMessageReceived);
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events?token=%2").arg(m_tokenRig.port())
                             .arg(QString::fromLatin1(Token))));
        QVERIFY(received.wait(5000));
        // Compares the raw text, so it relies on compact JSON with "event" as the first key.
        // reloaded() depends on the same form.
        QVERIFY(received.first().first().toString().startsWith(QStringLiteral("{\"event\":\"show\"")));
    }

    // The console shows where the panel is and its token.
    void badge()
    {
        m_tokenRig.remote()->showBadge(qobject_cast<QQuickItem *>(m_tokenRig.setView()));
        QQuickItem *badge = m_tokenRig.setView()->findChild<QQuickItem *>(QStringLiteral("remoteBadge"));
        QVERIFY(badge);
        QQuickItem *address = badge->findChild<QQuickItem *>(QStringLiteral("remoteAddress"));
        QQuickItem *token = badge->findChild<QQuickItem *>(QStringLiteral("remoteToken"));
        QCOMPARE(address->property("text").toString(),
                 QStringLiteral("Remote: http://127.0.0.1:%1/").arg(m_tokenRig.port()));
        QCOMPARE(token->property("text").toString(), QStringLiteral("Token: ") + QString::fromLatin1(Token));
        QVERIFY(token->isVisible());
        // In the set view's top right corner, drawn.
        QTRY_VERIFY(badge->width() > 100);
        // The badge's right edge lies 6 pixels inside the view's right edge. In a view 1280 wide,
        // a badge of 200 would have its x at 1074. The wait for its width comes first, because x
        // follows from the width once the layout is done.
        QCOMPARE(badge->x() + badge->width() + 6, m_tokenRig.setView()->property("width").toReal());
        // Saves a picture of the window for looking at by eye when the variable is set to a file
        // name. A normal run leaves it unset and skips this.
        if (!qEnvironmentVariableIsEmpty("KINOSET_REMOTE_BADGE_PICTURE"))
            m_tokenRig.window()->grabWindow().save(qEnvironmentVariable("KINOSET_REMOTE_BADGE_PICTURE"));
    }

    void icon()
    {
        const QJsonObject show = httpRequest(m_rig.port(), "GET", "/api/show").json();
        // Index 1 is the camera's state 2. The address is taken from the show, as a client would
        // do, and not put together here.
        const QString url = groupIn(show, QStringLiteral("Camera")).value(QStringLiteral("states")).toArray().at(1)
                                .toObject().value(QStringLiteral("icon")).toString();
        const HttpReply reply = httpRequest(m_rig.port(), "GET", url.toUtf8());
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.headers.value("content-type"), QByteArray("image/png"));
        const QImage image = QImage::fromData(reply.body, "PNG");
        QCOMPARE(image.height(), 200);
        const QByteArray etag = reply.headers.value("etag");
        QVERIFY(!etag.isEmpty());
        QCOMPARE(httpRequest(m_rig.port(), "GET", url.toUtf8(), QByteArray(), {{"If-None-Match", etag}}).status, 304);
        const HttpReply other = httpRequest(m_rig.port(), "GET", "/api/states/3/icon.png");
        QCOMPARE(other.status, 200);
        QVERIFY(other.headers.value("etag") != etag);
        QCOMPARE(httpRequest(m_rig.port(), "GET", "/api/states/9/icon.png").status, 404);
        // %2F is an encoded slash. Even when decoded it must stay part of the state's id, which
        // then matches no state and gives 404, as "9" does.
        QCOMPARE(httpRequest(m_rig.port(), "GET", "/api/states/..%2F..%2Fetc%2Fpasswd/icon.png").status, 404);
    }

    // A take seen by a WebSocket client: the take, its progress rising, at
    // most 20 a second, and its end, in that order.
    void events()
    {
        QWebSocket client;
        QStringList messages;
        connect(&client, &QWebSocket::textMessageReceived, this, [&](const QString &text) { messages << text; });
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(m_rig.port())));
        // The take must wait for this first message. It shows that the client is connected, and it
        // puts the show at index 0, so the loop below can start at 1.
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(messages.first().toUtf8()).object().value(QStringLiteral("event")).toString(),
                 QStringLiteral("show"));
        // Started before the take, so that the measured time covers all the progress events and
        // the limit worked out from it is not too tight.
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(httpRequest(m_rig.port(), "POST", "/api/groups/Camera/state", "{\"state\":\"2\"}").status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(messages.last().contains(QLatin1String("\"finished\"")), 10000);
        const qint64 elapsed = clock.elapsed();
        QStringList kinds;
        double last = -1;
        int progress = 0;
        for (int i = 1; i < messages.size(); ++i) {
            const QJsonObject event = QJsonDocument::fromJson(messages.at(i).toUtf8()).object();
            const QString kind = event.value(QStringLiteral("event")).toString();
            // These report on the input and tracking routes and may come at any moment, with no
            // tie to the take, so they are left out of the order.
            if (kind == QLatin1String("inputs") || kind == QLatin1String("tracking"))
                continue;
            // Repeats of the same kind are folded into one, so take, five times progress and
            // finished become three entries. A progress event after the end would add a fourth and
            // fail the comparison.
            if (kinds.isEmpty() || kinds.last() != kind)
                kinds << kind;
            QCOMPARE(event.value(QStringLiteral("group")).toString(), QStringLiteral("Camera"));
            QCOMPARE(event.value(QStringLiteral("state")).toString(), QStringLiteral("2"));
            if (kind == QLatin1String("take")) {
                QCOMPARE(event.value(QStringLiteral("previous")).toString(), QStringLiteral("1"));
                QCOMPARE(event.value(QStringLiteral("name")).toString(), QStringLiteral("State 2"));
                QVERIFY(event.value(QStringLiteral("transition")).toBool());
            }
            if (kind == QLatin1String("progress")) {
                const double value = event.value(QStringLiteral("progress")).toDouble();
                // Equal values are accepted, a falling one is not. Starting from -1 lets a first
                // value of 0 pass.
                QVERIFY2(value >= last, qPrintable(messages.at(i)));
                last = value;
                ++progress;
            }
        }
        QCOMPARE(kinds, (QStringList{"take", "progress", "finished"}));
        QVERIFY(progress >= 2);
        // At 20 events a second, 1500 ms allow 1500 * 20 / 1000 + 1 = 31. The extra one is for an
        // event at the very start of the interval. Multiplying before dividing keeps the
        // whole-number division from losing the fraction of a second.
        QVERIFY2(progress <= elapsed * StudioBridge::ProgressPerSecond / 1000 + 1,
                 qPrintable(QStringLiteral("%1 progress events in %2 ms").arg(progress).arg(elapsed)));
    }

    // Two changes within one turn of the event loop: both are told, in
    // order, with their feedback.
    void takesInOneTurn()
    {
        QWebSocket client;
        QStringList takes;
        connect(&client, &QWebSocket::textMessageReceived, this, [&](const QString &text) {
            const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
            if (event.value(QStringLiteral("event")).toString() == QLatin1String("take"))
                takes << event.value(QStringLiteral("previous")).toString() + QLatin1String("->")
                             + event.value(QStringLiteral("state")).toString();
        });
        QSignalSpy shown(&client, &QWebSocket::textMessageReceived);
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(m_rig.port())));
        // The client has to be connected before the changes, or it would get their outcome in the
        // show and no take events at all.
        QVERIFY(shown.wait(5000));
        // The studio lives in this thread, so both calls run at once, one after the other, and the
        // event loop gets no turn between them. Taken together they change nothing, 1 to 2 and
        // back to 1, so a bridge that compared states once per turn would report no take.
        QMetaObject::invokeMethod(m_rig.studio(), "setCurrentState", Q_ARG(QVariant, QStringLiteral("2")));
        QMetaObject::invokeMethod(m_rig.studio(), "setCurrentState", Q_ARG(QVariant, QStringLiteral("1")));
        QTRY_COMPARE(takes, (QStringList{"1->2", "2->1"}));
    }

    // The set's states change (an edit in the console): the clients are
    // told with the new show.
    void reloaded()
    {
        QWebSocket client;
        QStringList messages;
        connect(&client, &QWebSocket::textMessageReceived, this, [&](const QString &text) { messages << text; });
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(m_rig.port())));
        QTRY_COMPARE(messages.size(), 1);
        // setStateName takes no id and names the current state, so state 2 has to be made current
        // first.
        QMetaObject::invokeMethod(m_rig.studio(), "setCurrentState", Q_ARG(QVariant, QStringLiteral("2")));
        QMetaObject::invokeMethod(m_rig.studio(), "setStateName", Q_ARG(QVariant, QStringLiteral("Wide")));
        // Looks through all the messages, because take and progress events arrive among the
        // reloads. The texts searched for rely on QJsonObject writing its keys in alphabetical
        // order, which puts id, key and name side by side.
        auto reloadedWith = [&messages](const QString &text) {
            for (const QString &message : messages) {
                if (message.startsWith(QLatin1String("{\"event\":\"reloaded\"")) && message.contains(text))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(reloadedWith(QStringLiteral("\"id\":\"2\",\"key\":\"2\",\"name\":\"Wide\"")));
        // Gives the name back. reset() does not restore names, and other tests expect "State 2",
        // both in events and as the name of a take.
        QMetaObject::invokeMethod(m_rig.studio(), "setStateName", Q_ARG(QVariant, QStringLiteral("State 2")));
        QTRY_VERIFY(reloadedWith(QStringLiteral("\"id\":\"2\",\"key\":\"2\",\"name\":\"State 2\"")));
    }

    void osc_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("state");
        QTest::newRow("take by id") << Osc::encode(QStringLiteral("/kinoset/take"), {QStringLiteral("3")})
                                    << "Camera" << "3";
        QTest::newRow("take by name") << Osc::encode(QStringLiteral("/kinoset/take"), {QStringLiteral("State 2")})
                                      << "Camera" << "2";
        QTest::newRow("group") << Osc::encode(QStringLiteral("/kinoset/group/Door"), {QStringLiteral("Shut")})
                               << "Door" << "Shut";
        // Here the state is in the address and the argument says whether the button is down: 1.0
        // takes, and 0.0 does nothing, as oscRelease() checks.
        QTest::newRow("button press") << Osc::encode(QStringLiteral("/kinoset/take/2"), {1.0}) << "Camera" << "2";
        QTest::newRow("next") << Osc::encode(QStringLiteral("/kinoset/next")) << "Camera" << "2";
        // osc() starts from state 1, the first, so going back has to come round to the last, 3.
        QTest::newRow("previous, wrapping") << Osc::encode(QStringLiteral("/kinoset/previous")) << "Camera" << "3";
    }

    // An OSC take, and the feedback to its sender that lights its button.
    void osc()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QString, group);
        QFETCH(QString, state);
        // Camera is the current group for next and previous.
        QMetaObject::invokeMethod(m_rig.studio(), "setCurrentState", Q_ARG(QVariant, QStringLiteral("1")));
        QUdpSocket sender;
        // Bound before sending, so that the socket has a fixed port from the start. The feedback
        // comes back to the address the packet was sent from.
        QVERIFY(sender.bind(QHostAddress(QHostAddress::LocalHost), 0));
        sender.writeDatagram(packet, QHostAddress(QHostAddress::LocalHost), m_osc);
        // Waits for one of the three messages checked below. The other two are found because
        // receiveOsc goes on collecting for a short time after the match and also keeps what came
        // before it.
        const QVector<Osc::Message> replies = receiveOsc(sender, QStringLiteral("/kinoset/onair"), state);
        QCOMPARE(m_rig.stateOf(group), state);
        QVERIFY(hasMessage(replies, QStringLiteral("/kinoset/onair"), state));
        QVERIFY(hasMessage(replies, QStringLiteral("/kinoset/group/%1/onair").arg(group), state));
        QVERIFY(hasMessage(replies, QStringLiteral("/kinoset/tally/%1").arg(state), 1.0));
    }

    // A surface's button sends 0 when it is let go: that takes nothing.
    void oscRelease()
    {
        // That nothing happens cannot be waited for directly. The unknown command sent last serves
        // as a marker: one socket sends all three datagrams, and once its error is back the two
        // before it have been dealt with.
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress(QHostAddress::LocalHost), 0));
        sender.writeDatagram(Osc::encode(QStringLiteral("/kinoset/take/2"), {0.0}), QHostAddress(QHostAddress::LocalHost), m_osc);
        sender.writeDatagram(Osc::encode(QStringLiteral("/kinoset/next"), {0.0}), QHostAddress(QHostAddress::LocalHost), m_osc);
        sender.writeDatagram(Osc::encode(QStringLiteral("/kinoset/bogus")), QHostAddress(QHostAddress::LocalHost), m_osc);
        // The error of the last one comes after the first two were taken up.
        QVERIFY(!receiveOsc(sender, QStringLiteral("/kinoset/error")).isEmpty());
        QCOMPARE(m_rig.stateOf(QStringLiteral("Camera")), QStringLiteral("1"));
    }

    void oscErrors_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QString>("message");
        QTest::newRow("take without a state") << Osc::encode(QStringLiteral("/kinoset/take")) << "needs the state";
        QTest::newRow("unknown state") << Osc::encode(QStringLiteral("/kinoset/take"), {QStringLiteral("9")})
                                       << "no state \"9\"";
        QTest::newRow("unknown group") << Osc::encode(QStringLiteral("/kinoset/group/Crane"), {QStringLiteral("2")})
                                       << "no group \"Crane\"";
        QTest::newRow("unknown command") << Osc::encode(QStringLiteral("/kinoset/save")) << "unknown command /kinoset/save";
        // The length is given because the text contains a zero byte, at which it would otherwise
        // end. Eight bytes is a multiple of four, as OSC requires, so it is the missing slash at
        // the start that makes the packet bad.
        QTest::newRow("not OSC") << QByteArray("take 2\n\0\0", 8) << "bad OSC packet";
        // The whole packet has 24 bytes: 16 for the padded address, 4 for the type tags and 4 for
        // the text. Cut at 20, it still announces a text argument but does not carry it.
        QTest::newRow("cut short") << Osc::encode(QStringLiteral("/kinoset/take"), {QStringLiteral("2")}).left(20)
                                   << "bad OSC packet";
    }

    void oscErrors()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QString, message);
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress(QHostAddress::LocalHost), 0));
        sender.writeDatagram(packet, QHostAddress(QHostAddress::LocalHost), m_osc);
        QVector<Osc::Message> replies = receiveOsc(sender, QStringLiteral("/kinoset/error"));
        // Goes from the end, so that removing an entry does not shift the ones still to be
        // checked. What is left has to be exactly one error, so a bad packet answered twice fails
        // too.
        for (int i = replies.size() - 1; i >= 0; --i) {
            if (replies.at(i).address != QLatin1String("/kinoset/error"))
                replies.remove(i);
        }
        QCOMPARE(replies.size(), 1);
        QVERIFY2(replies.first().arguments.value(0).toString().contains(message),
                 qPrintable(replies.first().arguments.value(0).toString()));
        QCOMPARE(m_rig.stateOf(QStringLiteral("Camera")), QStringLiteral("1"));
        QCOMPARE(m_rig.stateOf(QStringLiteral("Door")), QStringLiteral("Open"));
    }

    // A surface that went away (its port closed) refuses the feedback; the
    // others are still heard and answered.
    void oscDeadPeer()
    {
        {
            // The block ends the socket's life and so closes its port, while the server still has
            // it as a listener from the hello. The error for the unknown command shows that the
            // hello was handled before the socket goes.
            QUdpSocket gone;
            QVERIFY(gone.bind(QHostAddress(QHostAddress::LocalHost), 0));
            gone.writeDatagram(Osc::encode(QStringLiteral("/kinoset/hello")), QHostAddress(QHostAddress::LocalHost), m_osc);
            gone.writeDatagram(Osc::encode(QStringLiteral("/kinoset/nothing")), QHostAddress(QHostAddress::LocalHost), m_osc);
            QVERIFY(!receiveOsc(gone, QStringLiteral("/kinoset/error")).isEmpty());
        }
        // Feedback of these takes goes to the closed port too.
        QMetaObject::invokeMethod(m_rig.group(QStringLiteral("Door")), "setState", Q_ARG(QVariant, QStringLiteral("Shut")),
                                  Q_ARG(QVariant, true));
        QCOMPARE(m_rig.stateOf(QStringLiteral("Door")), QStringLiteral("Shut"));
        QVERIFY(m_rig.settle());
        QTest::keyClick(m_rig.window(), Qt::Key_2);
        QCOMPARE(m_rig.stateOf(QStringLiteral("Camera")), QStringLiteral("2"));
        QVERIFY(m_rig.settle());
        QUdpSocket surface;
        QVERIFY(surface.bind(QHostAddress(QHostAddress::LocalHost), 0));
        // Sent from a new socket after feedback has gone to the closed port. On some systems such
        // a refusal comes back as an error on the sending socket, and the server has to read on
        // after it for this take to be heard.
        surface.writeDatagram(Osc::encode(QStringLiteral("/kinoset/take"), {QStringLiteral("3")}),
                              QHostAddress(QHostAddress::LocalHost), m_osc);
        QVERIFY(hasMessage(receiveOsc(surface, QStringLiteral("/kinoset/onair"), QStringLiteral("3")),
                           QStringLiteral("/kinoset/onair"), QStringLiteral("3")));
        QCOMPARE(m_rig.stateOf(QStringLiteral("Camera")), QStringLiteral("3"));
    }

    // Cut and mutated packets, and random bytes, over the parser and over
    // the wire: nothing falls over, nothing is taken, and the server still
    // answers a good packet and an HTTP request.
    void garbage()
    {
        // A fixed seed gives the same packets on each run, so a failure can be repeated.
        QRandomGenerator random(31);
        // One argument each of text, whole number, floating point and boolean, so that the
        // mutations reach the parsing of all four. The unharmed packet and the bundle are checked
        // first: damage to a packet that was never valid would prove little.
        const QByteArray good = Osc::encode(QStringLiteral("/kinoset/group/Door"), {QStringLiteral("Shut"), 1, 2.5, true});
        QVector<Osc::Message> messages;
        QVERIFY(Osc::parse(good, &messages, nullptr));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().arguments, (QVariantList{QStringLiteral("Shut"), 1, 2.5, true}));
        // Sixteen bytes: the name "#bundle" with its closing zero makes 8, and an 8-byte time tag
        // follows whose value of 1 means "at once" in OSC.
        QByteArray bundle("#bundle\0\0\0\0\0\0\0\0\1", 16);
        bundle += QByteArray(4, '\0') + good;
        // The four bytes at 16 to 19 hold the element's size with the highest byte first, so a
        // size below 256 fits in the last one alone. The packet is far shorter than that.
        bundle[19] = char(good.size());
        QVERIFY(Osc::parse(bundle, &messages, nullptr));
        QCOMPARE(messages.size(), 1);
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress(QHostAddress::LocalHost), 0));
        for (int i = 0; i < 20000; ++i) {
            QByteArray packet = random.bounded(2) ? good : bundle;
            switch (random.bounded(3)) {
            case 0:
                // The new length runs from 0 to one less than the old, so at least one byte is
                // lost and the packet may end up empty.
                packet.truncate(random.bounded(packet.size()));
                break;
            case 1:
                // Four positions are drawn, perhaps the same one twice, and a byte may be replaced
                // by its own value. Such a packet can still be valid, which is why the check below
                // allows both outcomes.
                for (int j = 0; j < 4; ++j)
                    packet[random.bounded(packet.size())] = char(random.bounded(256));
                break;
            default:
                packet = QByteArray(random.bounded(64), '\0');
                for (char &byte : packet)
                    byte = char(random.bounded(256));
            }
            QString error;
            const bool parsed = Osc::parse(packet, &messages, &error);
            // messages still holds the result of the round before, so on failure the parser has to
            // empty it as well as set an error. On success the error must stay empty.
            QVERIFY(parsed ? error.isEmpty() : !error.isEmpty() && messages.isEmpty());
            // One round in 40, so at most 500 packets, goes over the wire, since each of those
            // waits for an answer from the server.
            if (i % 40 == 0) {
                // Not a take: kept off the commands that would take.
                if (!packet.startsWith("/kinoset/group/") && !packet.startsWith("#bundle")) {
                    sender.writeDatagram(packet, QHostAddress(QHostAddress::LocalHost), m_osc);
                    // A sender that asks once and goes: the server must go
                    // on hearing the others (it once stopped reading).
                    QUdpSocket once;
                    QVERIFY(once.bind(QHostAddress(QHostAddress::LocalHost), 0));
                    once.writeDatagram(Osc::encode(QStringLiteral("/kinoset/ask")), QHostAddress(QHostAddress::LocalHost), m_osc);
                    // No time is spent on draining, as one answer is enough. On failure the packet
                    // sent just before is printed in hex, ready to be fed to the parser again.
                    QVERIFY2(!receiveOsc(once, QStringLiteral("/kinoset/error"), QVariant(), 2000, 0).isEmpty(),
                             qPrintable(QStringLiteral("no answer after %1").arg(QString::fromLatin1(packet.toHex()))));
                }
            }
        }
        // The same for HTTP: 20 connections with 1 to 1999 random bytes each, given 300 ms apiece.
        // The replies are not looked at; what counts is that the requests after the loop are still
        // answered.
        for (int i = 0; i < 20; ++i) {
            QByteArray bytes(random.bounded(1, 2000), '\0');
            for (char &byte : bytes)
                byte = char(random.bounded(256));
            rawExchange(m_rig.port(), bytes, 300);
        }
        QUdpSocket surface;
        QVERIFY(surface.bind(QHostAddress(QHostAddress::LocalHost), 0));
        surface.writeDatagram(Osc::encode(QStringLiteral("/kinoset/take"), {QStringLiteral("3")}),
                              QHostAddress(QHostAddress::LocalHost), m_osc);
        const QVector<Osc::Message> replies = receiveOsc(surface, QStringLiteral("/kinoset/onair"), QStringLiteral("3"));
        QVERIFY(hasMessage(replies, QStringLiteral("/kinoset/onair"), QStringLiteral("3")));
        QTRY_COMPARE(m_rig.stateOf(QStringLiteral("Camera")), QStringLiteral("3"));
        QCOMPARE(httpRequest(m_rig.port(), "GET", "/api/show").status, 200);
    }

    // A surface that has said hello hears of a take made in the console.
    void oscFeedbackOfConsole()
    {
        QUdpSocket surface;
        QVERIFY(surface.bind(QHostAddress(QHostAddress::LocalHost), 0));
        surface.writeDatagram(Osc::encode(QStringLiteral("/kinoset/hello")), QHostAddress(QHostAddress::LocalHost), m_osc);
        // The hello is taken before the key: one more datagram makes sure.
        surface.writeDatagram(Osc::encode(QStringLiteral("/kinoset/nothing")), QHostAddress(QHostAddress::LocalHost), m_osc);
        // Besides showing that the hello was handled, this call empties the socket, so that
        // messages from before the key press are not taken for its feedback.
        QVERIFY(!receiveOsc(surface, QStringLiteral("/kinoset/error")).isEmpty());
        QTest::keyClick(m_rig.window(), Qt::Key_3);
        QCOMPARE(m_rig.stateOf(QStringLiteral("Camera")), QStringLiteral("3"));
        // Waits for the tally of the state that goes off, then checks it for 0.0. A surface has to
        // be told this, or the button of state 1 would stay lit beside that of state 3.
        const QVector<Osc::Message> feedback = receiveOsc(surface, QStringLiteral("/kinoset/tally/1"));
        QVERIFY(hasMessage(feedback, QStringLiteral("/kinoset/onair"), QStringLiteral("3")));
        QVERIFY(hasMessage(feedback, QStringLiteral("/kinoset/tally/1"), 0.0));
    }

    // A client that sends half a request and stops holds neither the other
    // clients nor the studio, and is let go.
    void stalledClient()
    {
        QTcpSocket stalled;
        stalled.connectToHost(QStringLiteral("127.0.0.1"), m_rig.port());
        QVERIFY(stalled.waitForConnected(5000));
        // Announces 40 bytes of body and sends 5. The headers are complete, so the server knows
        // the request and is left waiting for the other 35.
        stalled.write("POST /api/groups/Camera/state HTTP/1.1\r\nContent-Length: 40\r\n\r\n{\"sta");
        // write() just fills a buffer. Without this wait the half request might not have left
        // before the next client asks, and the test would prove less.
        QVERIFY(stalled.waitForBytesWritten(5000));
        QCOMPARE(httpRequest(m_rig.port(), "GET", "/api/take?state=2").status, 200);
        QCOMPARE(m_rig.stateOf(QStringLiteral("Camera")), QStringLiteral("2"));
        QSignalSpy closed(&stalled, &QTcpSocket::disconnected);
        QVERIFY(closed.wait(10000));
        // One that never sends a byte is let go as soon.
        QTcpSocket silent;
        silent.connectToHost(QStringLiteral("127.0.0.1"), m_rig.port());
        QVERIFY(silent.waitForConnected(5000));
        QSignalSpy silentClosed(&silent, &QTcpSocket::disconnected);
        // The server's limit is 1500 ms, so this leaves one second to spare. The time has to count
        // from the connection, since no byte arrives that could start it.
        QVERIFY(silentClosed.wait(2500));
    }

    // Every connection taken by kept-alive clients between requests: a new
    // client still gets in, in the place of the longest idle.
    void connectionLimit()
    {
        // A QTcpSocket can be neither copied nor moved, so the vector holds pointers. Owning them,
        // it closes all the connections when the test ends, also after a failed check.
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        // Each asks and is answered before the next comes, so that all are
        // idle between requests when the last place is taken (a connection
        // that has not yet been answered is not idle and keeps its place,
        // and a previous test's connection may still hold one until the
        // server's thread has seen it close).
        for (int i = 0; i < RemoteServer::MaxConnections; ++i) {
            clients.emplace_back(new QTcpSocket);
            clients.back()->connectToHost(QStringLiteral("127.0.0.1"), m_rig.port());
            QVERIFY(clients.back()->waitForConnected(5000));
            // An HTTP/1.1 request without "Connection: close" leaves the connection open after the
            // answer, which is what makes the client idle and yet connected.
            clients.back()->write("GET /api/show HTTP/1.1\r\n\r\n");
            // This wait does not run the thread's event loop, where the studio lives, so the
            // server's own thread has to answer the request by itself.
            QVERIFY2(clients.back()->waitForReadyRead(10000), qPrintable(QStringLiteral("client %1 not answered").arg(i)));
        }
        // Makes sure that no client was dropped while the places filled up. Otherwise the one
        // counted as gone below could have been lost before the extra client came.
        QVERIFY(std::all_of(clients.begin(), clients.end(), [](const std::unique_ptr<QTcpSocket> &client) {
            return client->bytesAvailable() > 0 && client->state() == QAbstractSocket::ConnectedState;
        }));
        QCOMPARE(httpRequest(m_rig.port(), "GET", "/api/show").status, 200);
        // One of the idle ones was let go for it.
        QTRY_COMPARE(std::count_if(clients.begin(), clients.end(), [](const std::unique_ptr<QTcpSocket> &client) {
                         client->readAll();
                         // Exactly one may be gone: none would mean that the limit was not
                         // reached, more that the server let go of too many. The macro counts
                         // again on each try, as the socket learns of the closing through the
                         // event loop. The cast matches the type that count_if returns.
                         return client->state() != QAbstractSocket::ConnectedState;
                     }), std::ptrdiff_t(1));
    }
};

// Creates the application object that the window and the key presses need, then runs the tests.
// The .moc file has to be included below because a class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_MAIN(RemoteApi)
#include "tst_remoteapi.moc"
