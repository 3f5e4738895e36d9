// The web panel in a real browser: Debian's chromium, headless, driven over
// its DevTools protocol. The page shows one button per state with its
// thumbnail, a click takes the state in the host, a take made with the
// console's key lights the page's tally within 200 ms, and the page finds
// the program again when its remote control starts anew.
#include "RemoteRig.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

#include <unistd.h>

namespace {

// Where the browser is: KINOSET_CHROMIUM, else chromium on PATH.
QString findChromium()
{
    const QString given = qEnvironmentVariable("KINOSET_CHROMIUM");
    if (!given.isEmpty())
        return given;
    for (const char *name : {"chromium", "chromium-browser", "google-chrome"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

} // namespace

// A headless chromium with one page, driven over its DevTools WebSocket.
class Browser : public QObject
{
public:
    ~Browser() override
    {
        m_page.close();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(const QString &url, QString *error)
    {
        const QString program = findChromium();
        if (program.isEmpty()) {
            *error = QStringLiteral("chromium not found (tools/setup.sh installs it; KINOSET_CHROMIUM names another)");
            return false;
        }
        QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                              QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                              QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                              QStringLiteral("--user-data-dir=") + m_profile.path(),
                              QStringLiteral("--remote-debugging-port=0"), QStringLiteral("--window-size=1024,768")};
        // Chromium will not start as root with its sandbox; users are not root.
        if (::geteuid() == 0)
            arguments << QStringLiteral("--no-sandbox");
        arguments << url;
        // Its complaints about the missing desktop bus are not ours.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(10000)) {
            *error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
            return false;
        }
        // The browser writes the port of its DevTools server here.
        QFile portFile(m_profile.filePath(QStringLiteral("DevToolsActivePort")));
        quint16 port = 0;
        if (!QTest::qWaitFor([&] {
                if (!portFile.open(QIODevice::ReadOnly))
                    return false;
                port = quint16(portFile.readLine().trimmed().toUInt());
                portFile.close();
                return port != 0;
            }, 30000)) {
            *error = QStringLiteral("chromium gave no DevTools port");
            return false;
        }
        QString socketUrl;
        if (!QTest::qWaitFor([&] {
                const HttpReply list = httpRequest(port, "GET", "/json/list");
                for (const QJsonValue &target : QJsonDocument::fromJson(list.body).array()) {
                    if (target.toObject().value(QStringLiteral("type")).toString() == QLatin1String("page"))
                        socketUrl = target.toObject().value(QStringLiteral("webSocketDebuggerUrl")).toString();
                }
                return !socketUrl.isEmpty();
            }, 20000)) {
            *error = QStringLiteral("chromium has no page");
            return false;
        }
        connect(&m_page, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.contains(QStringLiteral("id")))
                m_replies.insert(message.value(QStringLiteral("id")).toInt(), message);
        });
        m_page.open(QUrl(socketUrl));
        if (!QTest::qWaitFor([this] { return m_page.state() == QAbstractSocket::ConnectedState; }, 10000)) {
            *error = QStringLiteral("cannot reach the page's DevTools socket");
            return false;
        }
        return true;
    }

    QJsonObject call(const QString &method, const QJsonObject &params = QJsonObject())
    {
        const int id = m_nextId++;
        m_page.sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), id},
                                                                           {QStringLiteral("method"), method},
                                                                           {QStringLiteral("params"), params}})
                                                     .toJson(QJsonDocument::Compact)));
        (void)QTest::qWaitFor([&] { return m_replies.contains(id); }, 10000);
        return m_replies.take(id);
    }

    // The value of a JavaScript expression in the page.
    QJsonValue evaluate(const QString &expression)
    {
        const QJsonObject reply = call(QStringLiteral("Runtime.evaluate"),
                                       {{QStringLiteral("expression"), expression},
                                        {QStringLiteral("returnByValue"), true}});
        return reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("result")).toObject()
            .value(QStringLiteral("value"));
    }

    // A real click of the mouse at the middle of the element.
    bool click(const QString &selector)
    {
        const QJsonObject box = QJsonDocument::fromJson(evaluate(
            QStringLiteral("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                           "return JSON.stringify({x:r.left+r.width/2,y:r.top+r.height/2});})()").arg(selector))
            .toString().toUtf8()).object();
        if (box.isEmpty())
            return false;
        for (const char *type : {"mousePressed", "mouseReleased"}) {
            call(QStringLiteral("Input.dispatchMouseEvent"),
                 {{QStringLiteral("type"), QString::fromLatin1(type)}, {QStringLiteral("x"), box.value(QStringLiteral("x"))},
                  {QStringLiteral("y"), box.value(QStringLiteral("y"))}, {QStringLiteral("button"), QStringLiteral("left")},
                  {QStringLiteral("clickCount"), 1}});
        }
        return true;
    }

private:
    QTemporaryDir m_profile;
    QProcess m_process;
    QWebSocket m_page;
    QHash<int, QJsonObject> m_replies;
    int m_nextId = 1;
};

class RemoteBrowser : public QObject
{
    Q_OBJECT

    RemoteRig m_rig;
    Browser m_browser;
    const QString m_token = QStringLiteral("browser-token-42");

    bool pageShows(const QString &expression, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return m_browser.evaluate(expression).toBool(); }, timeoutMs);
    }

private slots:
    void initTestCase()
    {
        RemoteServer::Config config;
        config.token = m_token;
        QString error;
        QVERIFY2(m_rig.start(config, &error), qPrintable(error));
        QVERIFY2(m_browser.start(m_rig.remote()->panelUrlWithToken(), &error), qPrintable(error));
    }

    void init()
    {
        QVERIFY(m_rig.settle());
    }

    // One button per state, each with its thumbnail and its name; the
    // states on air are lit.
    void buttons()
    {
        QVERIFY(pageShows(QStringLiteral("document.querySelectorAll('button.state').length === 5")));
        QVERIFY(pageShows(QStringLiteral("Array.prototype.every.call(document.querySelectorAll('button.state img'),"
                                         "function(i){return i.complete && i.naturalWidth > 300 && i.naturalHeight === 200;})"
                                         " && document.querySelectorAll('button.state img').length === 5")));
        QCOMPARE(m_browser.evaluate(QStringLiteral(
                     "Array.prototype.map.call(document.querySelectorAll('button.state'),"
                     "function(b){return b.dataset.id + '|' + b.querySelector('.label').textContent"
                     " + '|' + b.classList.contains('onair');}).join(',')")).toString(),
                 QStringLiteral("1|State 1|true,2|State 2|false,3|State 3|false,Open|Open|true,Shut|Shut|false"));
        // The token left the address bar.
        QVERIFY(!m_browser.evaluate(QStringLiteral("window.location.href")).toString().contains(m_token));
    }

    // A tap on a button takes its state in the host, with its transition.
    void click()
    {
        QVERIFY(pageShows(QStringLiteral("document.querySelectorAll('button.state').length === 5")));
        QVERIFY(m_browser.click(QStringLiteral("button.state[data-id=\"2\"]")));
        QTRY_COMPARE(m_rig.stateOf(QStringLiteral("Camera")), QStringLiteral("2"));
        QVERIFY(m_rig.group(QStringLiteral("Camera"))->property("stateChangedWithTransition").toBool());
        QVERIFY(pageShows(QStringLiteral("document.querySelector('button.state[data-id=\"2\"]').classList.contains('onair')"
                                         " && !document.querySelector('button.state[data-id=\"1\"]').classList.contains('onair')")));
    }

    // A take with the console's key lights the page's tally within 200 ms.
    void consoleTake()
    {
        QVERIFY(m_rig.settle());
        QCOMPARE(m_browser.evaluate(QStringLiteral(
            "(function(){window.__litAt = 0; var b = document.querySelector('button.state[data-id=\"3\"]');"
            "if (b.classList.contains('onair')) return false;"
            "new MutationObserver(function(){ if (!window.__litAt && b.classList.contains('onair')) window.__litAt = Date.now(); })"
            ".observe(b, {attributes: true}); return true;})()")).toBool(), true);
        const qint64 pressed = QDateTime::currentMSecsSinceEpoch();
        QTest::keyClick(m_rig.window(), Qt::Key_3);
        QCOMPARE(m_rig.stateOf(QStringLiteral("Camera")), QStringLiteral("3"));
        QVERIFY(pageShows(QStringLiteral("window.__litAt > 0")));
        const qint64 lit = qint64(m_browser.evaluate(QStringLiteral("window.__litAt")).toDouble());
        qInfo("the page's tally lit %lld ms after the console's key", lit - pressed);
        QVERIFY2(lit - pressed <= 200, qPrintable(QStringLiteral("the tally lit %1 ms after the key").arg(lit - pressed)));
    }

    // The remote control stops and starts again on the same port, as when
    // the program restarts: the page reconnects and follows again.
    void reconnect()
    {
        QVERIFY(pageShows(QStringLiteral("document.getElementById('connection').className === 'lamp ok'")));
        QString error;
        QVERIFY2(m_rig.restartRemote(&error), qPrintable(error));
        QVERIFY(pageShows(QStringLiteral("document.getElementById('connection').className === 'lamp ok'"), 15000));
        QVERIFY(m_rig.settle());
        QTest::keyClick(m_rig.window(), Qt::Key_1);
        QVERIFY(pageShows(QStringLiteral("document.querySelector('button.state[data-id=\"1\"]').classList.contains('onair')")));
    }
};

QTEST_MAIN(RemoteBrowser)
#include "tst_remotebrowser.moc"
