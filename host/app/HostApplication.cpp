#include "HostApplication.h"

#include "HostServices.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QUrl>

#include <cstdio>

// Scene.status values of the scene module.
enum SceneStatus { StatusNull, StatusLoading, StatusReady, StatusError };

// A scene that takes longer than this to load fails a screenshot run.
static const int LoadTimeoutMs = 120000;

static void printLine(const QString &text)
{
    std::fprintf(stderr, "kinoset-host: %s\n", qPrintable(text));
    std::fflush(stderr);
}

HostApplication::HostApplication(const HostOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(LoadTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        fail(4, QStringLiteral("the scene %1 did not finish loading within %2 s")
                    .arg(m_options.scenePath).arg(LoadTimeoutMs / 1000));
    });
}

void HostApplication::fail(int code, const QString &message)
{
    if (m_done)
        return;
    m_done = true;
    m_exitCode = code;
    printLine(message);
    QCoreApplication::exit(code);
}

bool HostApplication::start()
{
    const QFileInfo scene(m_options.scenePath);
    if (!scene.exists()) {
        fail(2, QStringLiteral("cannot open scene file %1: no such file").arg(m_options.scenePath));
        return false;
    }
    if (!scene.isFile() || !scene.isReadable()) {
        fail(2, QStringLiteral("cannot open scene file %1: not a readable file").arg(m_options.scenePath));
        return false;
    }
    if (!m_options.screenshotPath.isEmpty()) {
        const QByteArray format = QFileInfo(m_options.screenshotPath).suffix().toLower().toLatin1();
        if (!QImageWriter::supportedImageFormats().contains(format)) {
            fail(1, QStringLiteral("cannot write %1: unknown picture format \"%2\" (use .png, .bmp or .jpg)")
                        .arg(m_options.screenshotPath, QString::fromLatin1(format)));
            return false;
        }
    }

    m_engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
    HostServices::install(&m_engine);

    const bool screenshot = !m_options.screenshotPath.isEmpty();
    if (!createRoot(screenshot ? QStringLiteral("qrc:/app/qml/Screenshot.qml")
                               : QStringLiteral("qrc:/app/qml/main.qml")))
        return false;
    m_scene = m_root->property("scene").value<QObject *>();
    if (!m_scene) {
        fail(1, QStringLiteral("the host's documents give no scene"));
        return false;
    }
    connect(m_scene, SIGNAL(statusChanged()), this, SLOT(onSceneStatusChanged()));
    if (screenshot)
        m_timeout.start();
    else if (auto *window = qobject_cast<QQuickWindow *>(m_root))
        window->show();
    sceneStatusChanged();
    return !m_done;
}

bool HostApplication::createRoot(const QString &url)
{
    QQmlComponent component(&m_engine, QUrl(url));
    m_root = component.beginCreate(m_engine.rootContext());
    if (!m_root) {
        QStringList errors;
        for (const QQmlError &error : component.errors())
            errors << error.toString();
        fail(1, QStringLiteral("cannot create the host's documents:\n") + errors.join(QLatin1Char('\n')));
        return false;
    }
    m_root->setParent(this);
    m_root->setProperty("width", m_options.size.width());
    m_root->setProperty("height", m_options.size.height());
    m_root->setProperty("sceneSource", QUrl::fromLocalFile(m_options.scenePath));
    component.completeCreate();
    return true;
}

void HostApplication::onSceneStatusChanged()
{
    sceneStatusChanged();
}

void HostApplication::sceneStatusChanged()
{
    if (!m_scene || m_done)
        return;
    const int status = m_scene->property("status").toInt();
    if (status == StatusError) {
        const QString message = m_scene->property("message").toString();
        fail(3, QStringLiteral("cannot load scene file %1: %2")
                    .arg(m_options.scenePath, message.isEmpty() ? QStringLiteral("unknown error") : message));
    } else if (status == StatusReady) {
        m_timeout.stop();
        if (m_options.screenshotPath.isEmpty())
            printLine(QStringLiteral("showing %1").arg(m_options.scenePath));
        else
            QTimer::singleShot(0, this, &HostApplication::writeScreenshot);
    }
}

void HostApplication::writeScreenshot()
{
    if (m_done)
        return;
    if (QObject *view = m_root->findChild<QObject *>(QStringLiteral("sceneView")))
        QMetaObject::invokeMethod(view, "requestRendering");
    QVariant grabbed;
    QMetaObject::invokeMethod(m_root, "grabToImage", Q_RETURN_ARG(QVariant, grabbed));
    const QImage image = grabbed.value<QImage>();
    if (image.isNull()) {
        fail(5, QStringLiteral("nothing was rendered (no OpenGL context?); %1 not written").arg(m_options.screenshotPath));
        return;
    }
    QSaveFile file(m_options.screenshotPath);
    QImageWriter writer(&file, QFileInfo(m_options.screenshotPath).suffix().toLower().toLatin1());
    if (!file.open(QIODevice::WriteOnly) || !writer.write(image) || !file.commit()) {
        const QString reason = writer.error() != QImageWriter::UnknownError ? writer.errorString() : file.errorString();
        fail(5, QStringLiteral("cannot write %1: %2").arg(m_options.screenshotPath, reason));
        return;
    }
    m_done = true;
    printLine(QStringLiteral("wrote %1 (%2x%3) from %4").arg(m_options.screenshotPath)
                  .arg(image.width()).arg(image.height()).arg(m_options.scenePath));
    QCoreApplication::exit(0);
}
