// The Qt Quick Test runner of the project. Besides the standard options
// (-input, -import, -functions, ...) it gives every test document what the
// host program gives its documents (`p`, `mixer`, `hostLog`), the build's
// QML import folder, and the folders of the source and build trees as
// `sourceDir` and `buildDir` (plain paths, taken from KINOSET_SOURCE_DIR and
// KINOSET_BUILD_DIR when set), and `sanitizerBuild`, true when the runner is
// built with AddressSanitizer (a build several times slower, where tests
// that measure the timing of live pictures cannot hold).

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
        engine->rootContext()->setContextProperty(QStringLiteral("sanitizerBuild"), sanitizerBuild());
    }

private:
    static bool sanitizerBuild()
    {
#if defined(__SANITIZE_ADDRESS__)
        return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        return true;
#else
        return false;
#endif
#else
        return false;
#endif
    }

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
