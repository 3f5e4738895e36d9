// The Qt Quick Test runner of the project. Besides the standard options
// (-input, -import, -functions, ...) it gives every test document what the
// host program gives its documents (`p`, `mixer`, `hostLog`), the build's
// QML import folder, and the folders of the source and build trees as
// `sourceDir` and `buildDir` (plain paths, taken from KINOSET_SOURCE_DIR and
// KINOSET_BUILD_DIR when set).

#include "HostServices.h"

#include <QDir>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(KINOSET_QML_DIR));
        HostServices::install(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("sourceDir"),
            folder("KINOSET_SOURCE_DIR", QStringLiteral(KINOSET_SOURCE_DIR)));
        engine->rootContext()->setContextProperty(QStringLiteral("buildDir"),
            folder("KINOSET_BUILD_DIR", QStringLiteral(KINOSET_BUILD_DIR)));
    }

private:
    static QString folder(const char *variable, const QString &fallback)
    {
        const QString value = qEnvironmentVariable(variable);
        return QDir::cleanPath(value.isEmpty() ? fallback : value);
    }
};

int main(int argc, char **argv)
{
    HostServices::prepareApplication();
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "kinoset", nullptr, &setup);
}

#include "main.moc"
