// The media node's overlay check when tracking switches on: the message
// that names the node and its material when the material is not drawn as
// an overlay, and none when it is or when the node has no model. (A QML
// suite cannot catch console.error, which is a critical message.)
#include "HostServices.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>
#include <QUdpSocket>
#include <QtTest>

// Builds the OverlayRig.qml scene, switches its tracker on and off, and compares the critical
// messages sent meanwhile with the row's list. Qt's message handler is a plain function without a
// context argument, so collect() finds the test's list through this pointer. It is set only while
// the switching is recorded, which keeps messages from building the scene out of the comparison.
static QStringList *g_messages = nullptr;

static void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Other messages are dropped here and not passed on, so warnings sent during the recording are
    // not printed.
    if (type == QtCriticalMsg && g_messages)
        g_messages->append(message);
}


class OverlayMessage : public QObject
{
    Q_OBJECT

private slots:
    void message_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<bool>("overlay");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("material not an overlay") << "Screen" << false
            << QStringList { QStringLiteral("Error: can't set Overlay for node 'Screen' material 'Plain'") };
        QTest::newRow("overlay material") << "Screen" << true << QStringList();
        QTest::newRow("node without a model") << "Rig" << false << QStringList();
    }

    void message()
    {
        QFETCH(QString, node);
        QFETCH(bool, overlay);
        QFETCH(QStringList, expected);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
        HostServices::install(&engine);
        engine.rootContext()->setContextProperty(QStringLiteral("sourceDir"), QStringLiteral(KINOSET_SOURCE_DIR));
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(KINOSET_SOURCE_DIR
                                                                          "/tests/tracking-pipeline/fixtures/OverlayRig.qml")));
        QUdpSocket probe;
        // Port 0 lets the system choose a free port; closing the probe releases it, and the rig is
        // given its number.
        QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
        const int port = probe.localPort();
        probe.close();
        // beginCreate() stops before the Component.onCompleted handlers run, so port and nodeName
        // are already set when completeCreate() starts them.
        QScopedPointer<QObject> root(component.beginCreate(engine.rootContext()));
        QVERIFY2(root, qPrintable(component.errorString()));
        root->setProperty("port", port);
        root->setProperty("nodeName", node);
        component.completeCreate();
        QTRY_VERIFY_WITH_TIMEOUT(root->property("ready").toBool(), 20000);
        QObject *media = root->property("media").value<QObject *>();
        QVERIFY(media->property("node").value<QObject *>());
        if (overlay) {
            QObject *model = media->property("node").value<QObject *>()->property("model").value<QObject *>();
            QObject *material = model->property("material").value<QObject *>();
            // setProperty() returns false for a property the material does not declare, so a
            // renamed one fails here.
            QVERIFY(material->setProperty("overlay", true));
        }

        QStringList messages;
        // The list is in place before the handler that fills it. Afterwards the handler goes first
        // and the pointer second, as the list ends with this function.
        g_messages = &messages;
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        QObject *settings = root->property("userData").value<QObject *>()->property("trackerSettings").value<QObject *>();
        settings->setProperty("enabled", true);
        // Kept for a check after the handler is restored: a failing QVERIFY returns at once and
        // would leave collect() installed with a pointer to a dead list.
        const bool on = media->property("trackerEnabled").toBool();
        settings->setProperty("enabled", false);
        qInstallMessageHandler(previous);
        g_messages = nullptr;
        QVERIFY(on);
        // Once, on switching on; nothing on switching off.
        QCOMPARE(messages, expected);
    }
};

int main(int argc, char **argv)
{
    HostServices::prepareApplication();
    QGuiApplication app(argc, argv);
    OverlayMessage test;
    // qExec() returns the number of failed tests, so an exit code of 0 means that none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_overlaymessage.moc"
