// The native shell as Qt's plug-in loader and the QML engine see it: the
// two exports, the metadata block, the single instance, the meta-object
// answers, an empty registerTypes and the resource tree that lives exactly
// as long as the library is loaded.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QPointer>
#include <QQmlExtensionPlugin>
#include <QtTest>

#include <private/qqmlmetatype_p.h>

using MetaDataFunction = const char *(*)();
using InstanceFunction = QObject *(*)();

class tst_Plugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loaderReadsMetaDataWithoutLoading();
    void metaDataBlock();
    void singleInstance();
    void newInstanceAfterDelete();
    void metaCast();
    void metaObject();
    void registerTypesRegistersNothing_data();
    void registerTypesRegistersNothing();
    void resourceTreeHoldsTheFolder();
    void resourcesFollowTheLibrary();

private:
    static QJsonObject decode(const char *block);

    QString m_path;
    QLibrary m_library;
    MetaDataFunction m_metaData = nullptr;
    InstanceFunction m_instance = nullptr;
};

// A failed check here makes Qt Test skip the test functions, so none of them calls a null pointer.
void tst_Plugin::initTestCase()
{
    m_path = QStringLiteral(KINOSET_QML_DIR "/Kinoset/kinoset");
    m_library.setFileName(m_path);
    // The path has no file suffix; QLibrary tries the platform's own.
    QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
    m_metaData = reinterpret_cast<MetaDataFunction>(m_library.resolve("qt_plugin_query_metadata"));
    m_instance = reinterpret_cast<InstanceFunction>(m_library.resolve("qt_plugin_instance"));
    QVERIFY(m_metaData);
    QVERIFY(m_instance);
}

// Unpacks a 12-byte marker followed by Qt's binary JSON: a 4-byte tag, a version and a size. A
// mismatch gives an empty object, which then fails the caller's comparison.
QJsonObject tst_Plugin::decode(const char *block)
{
    if (qstrncmp(block, "QTMETADATA  ", 12) != 0)
        return {};
    const char *json = block + 12;
    if (qstrncmp(json, "qbjs", 4) != 0)
        return {};
    quint32 formatVersion;
    quint32 size;
    // Copied rather than cast, since a char pointer promises no alignment for a 32-bit read.
    memcpy(&formatVersion, json + 4, 4);
    memcpy(&size, json + 8, 4); // size of the top-level object, after the 8-byte header
    if (formatVersion != 1)
        return {};
// fromBinaryData() is deprecated in late Qt 5. The size leaves out the first 8 bytes, so a size of
// 100 means passing 108.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
    return QJsonDocument::fromBinaryData(QByteArray(json, int(8 + size))).object();
QT_WARNING_POP
}

void tst_Plugin::loaderReadsMetaDataWithoutLoading()
{
    // Qt finds the block in the library file itself, before loading it.
    QPluginLoader loader(m_library.fileName());
    const QJsonObject metaData = loader.metaData();
    QCOMPARE(metaData.value(QStringLiteral("IID")).toString(),
        QStringLiteral("org.qt-project.Qt.QQmlExtensionInterface"));
    QCOMPARE(metaData.value(QStringLiteral("className")).toString(), QStringLiteral("QmlPlugin"));
}

void tst_Plugin::metaDataBlock()
{
    const char *before = m_metaData();
    // The comparison is of whole objects, so an extra key fails as well as a missing one. The
    // version is the one this test was compiled with; the plug-in must match it.
    const QJsonObject expected {
        { QStringLiteral("IID"), QStringLiteral("org.qt-project.Qt.QQmlExtensionInterface") },
        { QStringLiteral("className"), QStringLiteral("QmlPlugin") },
        { QStringLiteral("version"), int(QT_VERSION) },
        { QStringLiteral("debug"), false },
        { QStringLiteral("MetaData"), QJsonObject() },
    };
    QCOMPARE(decode(before), expected);

    QPointer<QObject> instance = m_instance();
    QVERIFY(instance);
    // QCOMPARE treats two const char pointers as strings and stops at the first zero byte, which
    // comes within the version field; the decoded comparison below covers the rest.
    QCOMPARE(m_metaData(), before);
    QCOMPARE(decode(m_metaData()), expected);
}

void tst_Plugin::singleInstance()
{
    QObject *first = m_instance();
    QVERIFY(first);
    QCOMPARE(m_instance(), first);
    // Without a parent no other object deletes the instance, so the tests can do it by hand.
    QVERIFY(!first->parent());
}

void tst_Plugin::newInstanceAfterDelete()
{
    QPointer<QObject> old = m_instance();
    delete old.data();
    QVERIFY(old.isNull());

    // The new object may land at the old address, so it isn't compared with the old pointer.
    QObject *renewed = m_instance();
    QVERIFY(renewed);
    QCOMPARE(m_instance(), renewed);
    QCOMPARE(m_instance(), renewed);
}

void tst_Plugin::metaCast()
{
    QObject *instance = m_instance();
    QCOMPARE(instance->qt_metacast(nullptr), nullptr);
    QCOMPARE(instance->qt_metacast("QmlPlugin"), static_cast<void *>(instance));
    // The base class answers its interface id: "org.qt-project.Qt.QQmlExtensionInterface"
    // up to Qt 5.13, with "/1.0" appended since.
    void *iface = instance->qt_metacast(QQmlExtensionInterface_iid);
    QVERIFY(iface);
    // The interface is a second base class with an address of its own inside the object, so the
    // expected pointer needs the upcast before it becomes void.
    QCOMPARE(iface, static_cast<void *>(static_cast<QQmlExtensionInterface *>(
                        static_cast<QQmlExtensionPlugin *>(instance))));
    QCOMPARE(instance->qt_metacast("NoSuchClass"), nullptr);
}

void tst_Plugin::metaObject()
{
    const QMetaObject *meta = m_instance()->metaObject();
    QCOMPARE(meta->className(), "QmlPlugin");
    QCOMPARE(meta->superClass(), &QQmlExtensionPlugin::staticMetaObject);
    // Nothing of its own: no methods, properties, enums or class info.
    QCOMPARE(meta->methodCount(), meta->methodOffset());
    // Counts include inherited entries and offsets count only those, so equal numbers mean that
    // nothing was added.
    QCOMPARE(meta->propertyCount(), meta->propertyOffset());
    QCOMPARE(meta->enumeratorCount(), meta->enumeratorOffset());
    QCOMPARE(meta->classInfoCount(), meta->classInfoOffset());
}

void tst_Plugin::registerTypesRegistersNothing_data()
{
    QTest::addColumn<QByteArray>("uri");
    QTest::newRow("module") << QByteArray("Kinoset");
    QTest::newRow("other") << QByteArray("Some.Other.Module");
    QTest::newRow("empty") << QByteArray("");
}

void tst_Plugin::registerTypesRegistersNothing()
{
    QFETCH(QByteArray, uri);
    auto *plugin = qobject_cast<QQmlExtensionPlugin *>(m_instance());
    QVERIFY(plugin);

    // A copy taken before the call, so that a type swapped for another shows up even when the size
    // is unchanged.
    const QList<QQmlType> before = QQmlMetaType::qmlAllTypes();
    plugin->registerTypes(uri.constData());
    QCOMPARE(QQmlMetaType::qmlAllTypes().size(), before.size());
    QCOMPARE(QQmlMetaType::qmlAllTypes(), before);
}

// Every file under Kinoset/qml/ is in the library's tree under its path,
// with the same bytes, and the tree holds nothing else.
void tst_Plugin::resourceTreeHoldsTheFolder()
{
    const QDir source(QStringLiteral(KINOSET_SOURCE_DIR "/Kinoset/qml"));
    QStringList onDisk;
    QDirIterator files(source.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        onDisk.append(source.relativeFilePath(files.next()));
    QStringList inTree;
    QDirIterator entries(QStringLiteral(":/Kinoset/qml"), QDir::Files, QDirIterator::Subdirectories);
    while (entries.hasNext())
        inTree.append(entries.next().mid(QStringLiteral(":/Kinoset/qml/").size()));
    onDisk.sort();
    inTree.sort();
    QVERIFY(onDisk.contains(QStringLiteral("scene/Kinoset.qml")));
    QCOMPARE(inTree, onDisk);
    for (const QString &path : onDisk) {
        QFile disk(source.filePath(path));
        QFile tree(QStringLiteral(":/Kinoset/qml/") + path);
        QVERIFY(disk.open(QIODevice::ReadOnly));
        QVERIFY(tree.open(QIODevice::ReadOnly));
        QVERIFY2(disk.readAll() == tree.readAll(), qPrintable(path));
    }
}

void tst_Plugin::resourcesFollowTheLibrary()
{
    const QString icon = QStringLiteral(":/Kinoset/qml/control/icons/disabled.png");
    QVERIFY(QFile::exists(icon));
    QFile file(icon);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // P is not a hex digit, so the escape ends after 89.
    QVERIFY(file.readAll().startsWith("\x89PNG"));
    file.close();

    // The loader owns the instance; here the test stands in for it.
    delete m_instance();
    // The instance has to be gone by now: its destructor is code inside the library. Unloading
    // fails while another handle still uses the library.
    QVERIFY(m_library.unload());
    QVERIFY(!m_library.isLoaded());
    QVERIFY(!QFile::exists(icon));
}

QTEST_GUILESS_MAIN(tst_Plugin)
#include "tst_plugin.moc"
