/*
 * Runs one session of the host: opens the project, creates the QML documents, follows the loading
 * of the scene, then either keeps a window open or writes pictures and a report. start() comes
 * first, the event loop runs next, and finish() takes the loop's exit code, saves, starts the
 * program again if asked and gives the final exit status. Signals of the root document, the set
 * view and the scene reach the slots here while the loop runs. m_done marks a run whose outcome is
 * settled, and m_exitCode keeps the first failure for finish().
 */
#include "HostApplication.h"

#include "ContactSheet.h"
#include "FileSizeLimit.h"
#include "HostServices.h"
#include "MessageLog.h"
#include "ProjectFile.h"
#include "ReplacingFile.h"
#ifdef KINOSET_REMOTE
#include "RemoteControl.h"
#endif

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QQuickWindow>
#include <QUrl>

#include <cstdio>
#include <memory>

// Scene.status values of the scene module.
enum SceneStatus { StatusNull, StatusLoading, StatusReady, StatusError };

// Exit status of a run whose project file could not be used or saved.
static const int ProjectFailure = 6;

// Exit status of a program whose build lacks a QML module its documents
// import.
static const int ModuleMissing = 7;

// A scene that takes longer than this to load (and to reach the state asked
// for) fails a screenshot run.
static const int LoadTimeoutMs = 120000;

// A line for the operator: on the terminal, and in the window's log.
static void printLine(const QString &text, const QString &level = QStringLiteral("info"))
{
    std::fprintf(stderr, "kinoset-host: %s\n", qPrintable(text));
    std::fflush(stderr);
    // The same text goes to the window's log, so nothing secret may be passed to this function.
    MessageLog::post(level, text);
}

HostApplication::HostApplication(const HostOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    // The timer is only set up here. start() arms it for picture runs and for
    // --quit-after-first-frame, and onLoadFinished() stops it, so a plain window may load for as
    // long as it likes. The message divides the limit by 1000: 120000 ms reads as 120 s.
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(LoadTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        fail(4, QStringLiteral("the scene %1 did not finish loading within %2 s")
                    .arg(m_options.scenePath).arg(LoadTimeoutMs / 1000));
    });
}

// The root has this object as its parent, but QObject deletes children only after the members are
// destroyed, and the engine is a member. The explicit delete makes the documents go while their
// engine still exists, and it also takes the root off the list of children.
HostApplication::~HostApplication()
{
    // The remote control reads the studio: it stops first.
    m_remote.reset();
    // The documents go before the engine that runs them.
    delete m_root;
}

// The first failure wins: m_done turns later calls into no-ops, so one cause gives one message and
// one code. QCoreApplication::exit() does nothing before the event loop runs, so a failure inside
// start() is told by its false result and by m_exitCode, which finish() reads.
void HostApplication::fail(int code, const QString &message)
{
    if (m_done)
        return;
    m_done = true;
    m_exitCode = code;
    printLine(message, QStringLiteral("error"));
    QCoreApplication::exit(code);
}

// Returns false when the run has already failed, in which case the event loop should not be
// entered. The cheap checks of files and picture formats come before the engine loads anything, so
// a wrong path is reported at once.
bool HostApplication::start()
{
    // Comes before the scene is checked, since the project may replace the scene path in the
    // options. The source text then tells the operator that the bad path was read from the project
    // and not typed.
    openProject();
    const QFileInfo scene(m_options.scenePath);
    const QString source = m_sceneFromProject ? QStringLiteral(" (named by the project %1)").arg(m_project->path())
                                              : QString();
    if (!scene.exists()) {
        fail(2, QStringLiteral("cannot open scene file %1: no such file%2").arg(m_options.scenePath, source));
        return false;
    }
    if (!scene.isFile() || !scene.isReadable()) {
        fail(2, QStringLiteral("cannot open scene file %1: not a readable file%2").arg(m_options.scenePath, source));
        return false;
    }
    for (const QString &picture : { m_options.screenshotPath, m_options.contactSheetPath }) {
        if (picture.isEmpty())
            continue;
        // The extension alone decides the format, in lower case as Qt lists its formats:
        // "sheet.PNG" gives "png". A name without an extension gives an empty format and is
        // refused here, before a long load whose picture could not be written.
        const QByteArray format = QFileInfo(picture).suffix().toLower().toLatin1();
        if (!QImageWriter::supportedImageFormats().contains(format)) {
            fail(1, QStringLiteral("cannot write %1: unknown picture format \"%2\" (use .png, .bmp or .jpg)")
                        .arg(picture, QString::fromLatin1(format)));
            return false;
        }
    }

    m_engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
    HostServices::install(&m_engine);
    // Queued, so that the script which asks to quit returns before the application acts on it.
    connect(&m_engine, &QQmlEngine::quit, QCoreApplication::instance(), &QCoreApplication::quit,
            Qt::QueuedConnection);
    // The address is handed over before the root document is created. The line printed shows the
    // address as read back from the manager, and it is left out for an unusable project because
    // openProject() has already reported that one.
    if (m_project) {
        const QString url = setProjectUrl(m_project->url());
        if (!m_projectUnusable)
            printLine((m_project->exists() ? QStringLiteral("opened project %1")
                                           : QStringLiteral("new project %1, written when saved")).arg(url));
    }

    const bool screenshot = m_options.headless();
    if (!createRoot(screenshot ? QStringLiteral("qrc:/app/qml/Screenshot.qml")
                               : QStringLiteral("qrc:/app/qml/main.qml")))
        return false;
    // The documents write the control file in the background: its outcome
    // counts as a save's.
    const int serialization = qmlTypeId("Serialization", 1, 0, "Serialization");
    // The type id is negative when no such singleton is registered. The lookup follows
    // createRoot() because the documents' imports are what bring the module in; without it
    // m_serialization stays unset and finishFileWrites() does nothing.
    if (serialization >= 0)
        m_serialization = m_engine.singletonInstance<QObject *>(serialization);
    if (m_serialization)
        connect(m_serialization, SIGNAL(writeFinished(QString, bool, QString)),
                this, SLOT(onFileWritten(QString, bool, QString)));
    m_setView = m_root->property("setView").value<QObject *>();
    m_scene = m_setView ? m_setView->property("scene").value<QObject *>() : nullptr;
    // The connections below and sceneStatusChanged() need both objects, so documents without them
    // end the run here. An absent set view leaves the scene null too, and one test covers both.
    if (!m_scene) {
        fail(1, QStringLiteral("the host's documents give no scene"));
        return false;
    }
    connect(m_scene, SIGNAL(statusChanged()), this, SLOT(onSceneStatusChanged()));
    connect(m_setView, SIGNAL(loadFinished()), this, SLOT(onLoadFinished()));
    connect(m_setView, SIGNAL(failed(QString)), this, SLOT(onFailed(QString)));
    connect(m_setView, SIGNAL(note(QString)), this, SLOT(onNote(QString)));
    // The two root documents need not declare the same signals. Connecting by name to a signal
    // that is not there only gives a runtime warning, so the optional ones are looked up first.
    // The signature must match exactly, argument types included.
    if (m_root->metaObject()->indexOfSignal("saveRequested()") >= 0)
        connect(m_root, SIGNAL(saveRequested()), this, SLOT(onSaveRequested()));
    if (m_root->metaObject()->indexOfSignal("openProjectRequested(QUrl)") >= 0) {
        // Only the open signal is looked up; a root that declares it must declare
        // saveProjectAsRequested(QUrl) as well.
        connect(m_root, SIGNAL(openProjectRequested(QUrl)), this, SLOT(onOpenProjectRequested(QUrl)));
        connect(m_root, SIGNAL(saveProjectAsRequested(QUrl)), this, SLOT(onSaveProjectAsRequested(QUrl)));
    }
    if (m_root->metaObject()->indexOfSignal("openSceneRequested(QUrl)") >= 0)
        connect(m_root, SIGNAL(openSceneRequested(QUrl)), this, SLOT(onOpenSceneRequested(QUrl)));
    // The window asks the operator before it quits; the answer ends the run
    // as a closed window did, saving the project.
    if (m_root->metaObject()->indexOfSignal("quitRequested()") >= 0)
        connect(m_root, SIGNAL(quitRequested()), QCoreApplication::instance(), SLOT(quit()), Qt::QueuedConnection);
    if (!startRemote())
        return false;
    // Armed only where nobody is watching: a picture run or a start check must end by itself,
    // while an operator can close a window that loads slowly.
    if (screenshot || m_options.quitAfterFirstFrame)
        m_timeout.start();
    auto *window = screenshot ? nullptr : qobject_cast<QQuickWindow *>(m_root);
    if (window) {
        window->show();
        // The keys reach the set view once the window has the focus.
        window->requestActivate();
    }
    // The scene may have failed while createRoot() ran, before its signal was connected, and that
    // change is not announced again. Asking once by hand catches it, and the return value then
    // reports the failure through m_done.
    sceneStatusChanged();
    return !m_done;
}

// Starts the remote control when an option or the project asks for it. True means the run may go
// on, also when nothing was asked for or the run only makes pictures; false means fail() has been
// called.
bool HostApplication::startRemote()
{
    const QJsonObject stored = m_project ? m_project->member(QStringLiteral("remote")).toObject() : QJsonObject();
    auto endpoint = [&stored](const QString &given, const QString &addressKey, const QString &portKey) {
        if (!given.isEmpty() || !stored.value(portKey).isDouble())
            return given;
        const QString address = stored.value(addressKey).toString();
        const QString port = QString::number(stored.value(portKey).toInt());
        return address.isEmpty() ? port : address.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(address, port)
                                                                             : address + QLatin1Char(':') + port;
    };
    const QString remote = endpoint(m_options.remote, QStringLiteral("address"), QStringLiteral("port"));
    const QString osc = endpoint(m_options.osc, QStringLiteral("oscAddress"), QStringLiteral("oscPort"));
    if (remote.isEmpty() && osc.isEmpty())
        return true;
#ifdef KINOSET_REMOTE
    if (m_options.headless()) {
        printLine(QStringLiteral("remote control not started: it serves the window, and this run makes pictures"));
        return true;
    }
    RemoteServer::Config config;
    QString error;
    if (!RemoteControl::parseEndpoint(remote.isEmpty() ? QStringLiteral("0") : remote, &config.address, &config.port, &error)) {
        fail(1, QStringLiteral("bad --remote %1").arg(error));
        return false;
    }
    if (!osc.isEmpty()) {
        config.osc = true;
        if (!RemoteControl::parseEndpoint(osc, &config.oscAddress, &config.oscPort, &error)) {
            fail(1, QStringLiteral("bad --osc %1").arg(error));
            return false;
        }
    }
    // Beyond loopback nothing is served without a token.
    config.token = RemoteControl::tokenFor(config.address, !m_options.remoteToken.isEmpty()
                                                               ? m_options.remoteToken
                                                               : stored.value(QStringLiteral("token")).toString());
    m_remote.reset(new RemoteControl(config));
    QObject *studio = m_setView->property("studio").value<QObject *>();
    QObject *inputs = m_setView->property("inputs").value<QObject *>();
    // The server is dropped before the failure is reported, so m_remote is set only while a
    // started control exists.
    if (!m_remote->start(studio, inputs, &error)) {
        m_remote.reset();
        fail(1, QStringLiteral("remote control: %1").arg(error));
        return false;
    }
    // The project keeps the settings, so the next run serves the same
    // panels and the tablets' token stays valid.
    if (m_project && !m_projectUnusable) {
        // Starts from the stored record and replaces only what this run used. A run with OSC alone
        // thus keeps the web panel's stored address and port, and an empty token leaves a stored
        // one in place.
        QJsonObject record = stored;
        if (!remote.isEmpty()) {
            record.insert(QStringLiteral("address"), config.address == QHostAddress(QHostAddress::Any)
                                                         ? QStringLiteral("*") : config.address.toString());
            // Takes the port the started control reports and not the one in the config, as the two
            // can differ when the port was left open.
            record.insert(QStringLiteral("port"), m_remote->port());
        }
        if (config.osc) {
            record.insert(QStringLiteral("oscAddress"), config.oscAddress == QHostAddress(QHostAddress::Any)
                                                            ? QStringLiteral("*") : config.oscAddress.toString());
            record.insert(QStringLiteral("oscPort"), m_remote->oscPort());
        }
        if (!config.token.isEmpty())
            record.insert(QStringLiteral("token"), config.token);
        m_project->setMember(QStringLiteral("remote"), record);
    }
    // The token is shown in the window, never written to the terminal or
    // the log.
    if (!remote.isEmpty())
        printLine(QStringLiteral("remote control and web panel on %1%2").arg(m_remote->panelUrl(),
                  config.token.isEmpty() ? QString() : QStringLiteral(" (with the token the window shows)")));
    if (config.osc)
        printLine(QStringLiteral("OSC remote control on %1%2").arg(m_remote->oscEndpoint(),
                  RemoteControl::isLoopback(config.oscAddress) ? QString()
                  : QStringLiteral(" (OSC carries no token: any sender that reaches the port can take states)")));
    m_remote->showBadge(qobject_cast<QQuickItem *>(m_setView.data()));
    return true;
#else
    fail(1, QStringLiteral("this kinoset-host is built without the remote control (Qt WebSockets was missing)"));
    return false;
#endif
}

// Creates the root in two steps, so that the properties set between beginCreate() and
// completeCreate() are in place before the documents' Component.onCompleted handlers run. Setting
// them afterwards would let the documents start with their defaults. On false, fail() has been
// called with the QML errors.
bool HostApplication::createRoot(const QString &url)
{
    QQmlComponent component(&m_engine, QUrl(url));
    if (component.isError()) {
        failToCreate(component.errors());
        return false;
    }
    m_root = component.beginCreate(m_engine.rootContext());
    if (!m_root) {
        failToCreate(component.errors());
        return false;
    }
    m_root->setParent(this);
    // The project's shared texture folders hold for every scene it loads,
    // so they are set before the scene's source.
    if (m_project && !m_project->sharedTextureFolders().isEmpty()) {
        if (QObject *resources = m_engine.singletonInstance<QObject *>(qmlTypeId("Scene3D", 1, 0, "Resources")))
            resources->setProperty("sharedTextureFolders", m_project->sharedTextureFolders());
    }
    // These properties are set without a test, so both root documents are expected to have them.
    // The ones further down that only some roots declare are looked up first, since setProperty()
    // on an unknown name would quietly add a dynamic property that no binding reads.
    m_root->setProperty("width", m_options.size.width());
    m_root->setProperty("height", m_options.size.height());
    m_root->setProperty("sceneSource", QUrl::fromLocalFile(m_options.scenePath));
    m_root->setProperty("settings", m_project ? m_project->settings() : QVariantMap());
    m_root->setProperty("stateId", m_options.state);
    m_root->setProperty("inputRoutes", m_options.inputs);
    if (m_root->metaObject()->indexOfProperty("trackRoutes") >= 0)
        m_root->setProperty("trackRoutes", m_options.tracks);
    if (m_root->property("setScenes").isValid()) {
        // The bundled sets: each folder beside the example set's that holds
        // a scene file.
        QDir sets = QFileInfo(QStringLiteral(KINOSET_EXAMPLE_SCENE)).dir();
        // One step up from the example's own folder: a scene at /sets/demo/demo.gltf has the
        // folder /sets/demo, and cdUp() leads to /sets, whose subfolders are then listed.
        sets.cdUp();
        QVariantMap scenes;
        for (const QFileInfo &folder : sets.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QFileInfoList files = QDir(folder.filePath()).entryInfoList({QStringLiteral("*.gltf"), QStringLiteral("*.glb")},
                                                                              QDir::Files, QDir::Name);
            // Files are sorted by name, so a folder holding a.glb and b.gltf is offered with
            // a.glb. A folder without a scene file is left out, and the folder's name is the key
            // in the map.
            if (!files.isEmpty())
                scenes.insert(folder.fileName(), QUrl::fromLocalFile(files.first().absoluteFilePath()));
        }
        // The slash at the end lets a folder name be appended directly and makes the address count
        // as a folder when a relative one is resolved against it.
        m_root->setProperty("setsDirectory", QUrl::fromLocalFile(sets.absolutePath()).toString() + QLatin1Char('/'));
        m_root->setProperty("setScenes", scenes);
    }
    // A scale of zero or less means none was asked for, and the documents keep their own.
    if (m_options.interfaceScale > 0 && m_root->property("interfaceScaleOption").isValid())
        m_root->setProperty("interfaceScaleOption", m_options.interfaceScale);
    if (m_root->property("showStepsFirst").isValid())
        m_root->setProperty("showStepsFirst", true);
    if (m_root->property("joystickIndex").isValid()) {
        m_root->setProperty("joystickIndex", m_options.joystick);
        m_root->setProperty("flyNode", m_options.flyNode);
    }
    component.completeCreate();
    // Completing the creation can bring errors that the checks above could not see, so they are
    // read once more. The root exists by then and is deleted by the destructor.
    if (!component.errors().isEmpty()) {
        failToCreate(component.errors());
        return false;
    }
    return true;
}

// A module that the documents import and the build did not make is the one
// failure of the documents that the operator can mend without a change to
// them: say which module, where it was looked for, and what builds it.
void HostApplication::failToCreate(const QList<QQmlError> &errors)
{
    // Picks the module's name out of the engine's message: module "Scene3D" is not installed gives
    // Scene3D. The match depends on Qt's wording; if that changes, the errors are still printed,
    // but as a general failure with code 1 and without the build advice.
    static const QRegularExpression notInstalled(QStringLiteral("module \"([^\"]+)\" is not installed"));
    QStringList lines;
    QStringList missing;
    for (const QQmlError &error : errors) {
        lines << error.toString();
        const QRegularExpressionMatch match = notInstalled.match(error.description());
        // Several documents may import the same module, so a name is listed once however many
        // errors mention it. One match is enough for the module message, and the other errors
        // still appear in the lines below it.
        if (match.hasMatch() && !missing.contains(match.captured(1)))
            missing << match.captured(1);
    }
    if (missing.isEmpty()) {
        fail(1, QStringLiteral("cannot create the host's documents:\n") + lines.join(QLatin1Char('\n')));
        return;
    }
    // Cleaned of dots and doubled slashes so that it can equal the engine's own entry and be taken
    // out of the list of other folders. The build folder is its parent: /build/qml gives /build.
    const QString importDir = QDir::cleanPath(QStringLiteral(KINOSET_QML_DIR));
    const QString buildDir = QFileInfo(importDir).path();
    QStringList elsewhere = m_engine.importPathList();
    elsewhere.removeAll(importDir);
    // The seven texts go into one arg() call, which fills the places in a single pass. With
    // chained calls, a "%1" inside a path or an error line would be taken for a place to fill.
    fail(ModuleMissing,
         QStringLiteral("the QML module%1 %2 %3 not installed: not in the build's import folder %4 (nor in %5). "
                        "Build the program with everything it loads: cmake --build %6 --target kinoset-host "
                        "(or bash tools/run-host.sh)\n%7")
             .arg(missing.size() > 1 ? QStringLiteral("s") : QString(), missing.join(QStringLiteral(", ")),
                  missing.size() > 1 ? QStringLiteral("are") : QStringLiteral("is"), importDir,
                  elsewhere.join(QStringLiteral(", ")), buildDir, lines.join(QLatin1Char('\n'))));
}

void HostApplication::onSceneStatusChanged()
{
    sceneStatusChanged();
}

// Runs both as the slot's work and once directly from start(). Only an error is acted on here;
// success is taken from the set view's loadFinished(), which reaches onLoadFinished().
void HostApplication::sceneStatusChanged()
{
    if (!m_scene || m_done)
        return;
    const int status = m_scene->property("status").toInt();
    if (status == StatusError) {
        const QString message = m_scene->property("message").toString();
        fail(3, QStringLiteral("cannot load scene file %1: %2")
                    .arg(m_options.scenePath, message.isEmpty() ? QStringLiteral("unknown error") : message));
    }
}

// Decides what a loaded scene leads to: a window goes on, or quits after one good frame, while a
// picture run writes its output. The zero timers put the writing off until this signal's other
// handlers have returned. A screenshot path comes first: with one given, the set report is not
// written.
void HostApplication::onLoadFinished()
{
    if (m_done)
        return;
    m_timeout.stop();
    if (!m_options.headless()) {
        printLine(QStringLiteral("showing %1").arg(m_options.scenePath));
        if (m_options.quitAfterFirstFrame)
            quitAfterNextFrame();
    }
    else if (!m_options.screenshotPath.isEmpty())
        QTimer::singleShot(0, this, &HostApplication::writeScreenshot);
    else
        QTimer::singleShot(0, this, &HostApplication::writeSetReport);
}

// The check that the program starts and shows its set: the first frame the
// window draws once the set has loaded must show a picture in the set's
// place (more than one colour there), and the program then quits as the
// window's close would.
void HostApplication::quitAfterNextFrame()
{
    auto *window = qobject_cast<QQuickWindow *>(m_root);
    if (!window) {
        fail(1, QStringLiteral("--quit-after-first-frame: the host's documents give no window"));
        return;
    }
    // The lambda must undo its own connection, but the handle exists only after connect() has
    // returned. Both share this object: the lambda copies the pointer, and the handle is filled in
    // afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    // The frames are announced from the render thread; only the first one
    // queued after the load counts.
    auto fired = std::make_shared<bool>(false);
    *connection = connect(window, &QQuickWindow::frameSwapped, this, [this, window, connection, fired] {
        // Disconnecting stops new frames, but calls already queued for this thread still arrive.
        // The flag turns those away.
        disconnect(*connection);
        if (*fired || m_done)
            return;
        *fired = true;
        const QImage frame = window->grabWindow();
        QRect area(QPoint(0, 0), frame.size());
        // The set's rectangle is brought into window coordinates and cut to the frame, so the
        // pixel reads stay inside the image. A view that lies outside the frame leaves an empty
        // area.
        if (auto *view = qobject_cast<QQuickItem *>(m_setView.data()))
            area = view->mapRectToScene(QRectF(0, 0, view->width(), view->height())).toAlignedRect()
                       .intersected(area);
        QSet<QRgb> colours;
        // Samples 16 by 9 points at the centres of equal cells instead of reading each pixel. In
        // an area of 1600x900 the columns lie at 50, 150 and so on to 1550, and the rows at 50 to
        // 850. An empty area is not sampled, so it gives no colours and fails the test below.
        for (int y = 0; y < 9 && !area.isEmpty(); ++y)
            for (int x = 0; x < 16; ++x)
                colours.insert(frame.pixel(area.left() + (2 * x + 1) * area.width() / 32,
                                           area.top() + (2 * y + 1) * area.height() / 18));
        if (colours.size() < 2) {
            fail(5, QStringLiteral("the first frame shows no set: the set's place in the window (%1x%2) is one colour")
                        .arg(area.width()).arg(area.height()));
            return;
        }
        printLine(QStringLiteral("first frame drawn with %1: %2 colours in the set's %3x%4 pixels")
                      .arg(QFileInfo(m_options.scenePath).fileName()).arg(colours.size())
                      .arg(area.width()).arg(area.height()));
        QCoreApplication::exit(0);
    }, Qt::QueuedConnection);
    // Asks for a frame, since a scene in which nothing moves might not draw another one and the
    // check would wait for nothing.
    window->update();
}

void HostApplication::onFailed(const QString &message)
{
    fail(1, message);
}

void HostApplication::onNote(const QString &message)
{
    if (!m_done)
        printLine(message);
}

// The test mode of a full disk: with KINOSET_HOST_FILE_SIZE_LIMIT=BYTES in
// the environment, the picture and the project saved at the end are written
// under a file-size limit of that many bytes. It is set only around those
// writes, since the QML engine's own memory files must not meet it.
static std::unique_ptr<FileSizeLimit> testFileSizeLimit()
{
    // An unset variable, one that is not a number and a negative number give null, which means no
    // limit. Zero is a valid limit. The caller holds the result for as long as the limit is to
    // apply.
    bool ok = false;
    const qint64 bytes = qEnvironmentVariable("KINOSET_HOST_FILE_SIZE_LIMIT").toLongLong(&ok);
    if (!ok || bytes < 0)
        return nullptr;
    return std::make_unique<FileSizeLimit>(static_cast<rlim_t>(bytes));
}

void HostApplication::writeScreenshot()
{
    if (m_done)
        return;
    // Rendering is asked for just before the grab, so that the picture shows the scene as it is
    // now and not an earlier frame.
    if (QObject *view = m_root->findChild<QObject *>(QStringLiteral("sceneView")))
        QMetaObject::invokeMethod(view, "requestRendering");
    QVariant grabbed;
    QMetaObject::invokeMethod(m_root, "grabToImage", Q_RETURN_ARG(QVariant, grabbed));
    const QImage image = grabbed.value<QImage>();
    if (image.isNull()) {
        fail(5, QStringLiteral("nothing was rendered (no OpenGL context?); %1 not written").arg(m_options.screenshotPath));
        return;
    }
    // The picture replaces an older one whole or not at all; a full disk
    // leaves the old picture and fails the run.
    const std::unique_ptr<FileSizeLimit> fullDisk = testFileSizeLimit();
    ReplacingFile file(m_options.screenshotPath, ReplacingFile::FollowLinks);
    if (!file.open()) {
        fail(5, QStringLiteral("cannot write %1: %2").arg(m_options.screenshotPath, file.errorString()));
        return;
    }
    // The writer gets a device and no file name, so it has to be told the format. start() has
    // checked that this extension is supported.
    QImageWriter writer(&file.device(), QFileInfo(m_options.screenshotPath).suffix().toLower().toLatin1());
    if (!writer.write(image)) {
        // The device's reason says more than the writer's general one, for instance that the disk
        // is full. It is read before cancel() gives the file up.
        const QString reason = !file.deviceErrorString().isEmpty() ? file.deviceErrorString() : writer.errorString();
        file.cancel();
        fail(5, QStringLiteral("cannot write %1: %2").arg(m_options.screenshotPath, reason));
        return;
    }
    // The older picture is replaced only here, so a failure at any earlier step leaves it as it
    // was.
    if (!file.commit()) {
        fail(5, QStringLiteral("cannot write %1: %2").arg(m_options.screenshotPath, file.errorString()));
        return;
    }
    m_done = true;
    printLine(QStringLiteral("wrote %1 (%2x%3) from %4").arg(m_options.screenshotPath)
                  .arg(image.width()).arg(image.height()).arg(m_options.scenePath));
    QCoreApplication::exit(0);
}

// Writes the JSON report, the contact sheet or both, in that order. A sheet that fails therefore
// leaves a finished JSON file behind, though the run ends with code 5.
void HostApplication::writeSetReport()
{
    if (m_done)
        return;
    QObject *report = m_root->property("scanReport").value<QObject *>();
    if (!report) {
        fail(1, QStringLiteral("the host's documents give no scan report"));
        return;
    }
    if (!m_options.statesJsonPath.isEmpty()) {
        QVariant value;
        QMetaObject::invokeMethod(report, "report", Q_RETURN_ARG(QVariant, value));
        // A script function may hand back its result wrapped as a QJSValue. Unwrapping it gives
        // plain maps and lists, which QJsonDocument can convert.
        QVariant plain = value.canConvert<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
        const QJsonDocument document = QJsonDocument::fromVariant(plain);
        ReplacingFile file(m_options.statesJsonPath, ReplacingFile::FollowLinks);
        // The steps stop at the first one that fails, and the message then carries that step's
        // reason.
        if (!file.open() || !file.write(document.toJson(QJsonDocument::Indented)) || !file.commit()) {
            file.cancel();
            fail(5, QStringLiteral("cannot write %1: %2").arg(m_options.statesJsonPath, file.errorString()));
            return;
        }
        // The counts come from the document just written. A key that is absent or not an array
        // counts as 0, so the line can be printed for any report.
        const QJsonObject object = document.object();
        printLine(QStringLiteral("wrote %1: %2 states, %3 groups, %4 transitions, %5 media surfaces, %6 names not used")
                      .arg(m_options.statesJsonPath)
                      .arg(object.value(QStringLiteral("states")).toArray().size())
                      .arg(object.value(QStringLiteral("groups")).toArray().size())
                      .arg(object.value(QStringLiteral("transitions")).toArray().size())
                      .arg(object.value(QStringLiteral("medias")).toArray().size())
                      .arg(object.value(QStringLiteral("unused")).toArray().size()));
    }
    if (!m_options.contactSheetPath.isEmpty()) {
        QVariant value;
        QMetaObject::invokeMethod(report, "stateList", Q_RETURN_ARG(QVariant, value));
        const QVariantList states = (value.canConvert<QJSValue>() ? value.value<QJSValue>().toVariant() : value).toList();
        QMetaObject::invokeMethod(report, "rememberInitialStates");
        QObject *view = m_root->findChild<QObject *>(QStringLiteral("sceneView"));
        QList<ContactSheet::Thumbnail> thumbnails;
        for (const QVariant &entry : states) {
            const QVariantMap state = entry.toMap();
            ContactSheet::Thumbnail thumbnail;
            thumbnail.id = state.value(QStringLiteral("id")).toString();
            thumbnail.name = state.value(QStringLiteral("name")).toString();
            thumbnail.group = state.value(QStringLiteral("group")).toString();
            QVariant shown;
            // Each state is shown, rendered and grabbed in turn, so the order matters: a grab
            // before the show would put the previous state's picture under this state's name.
            QMetaObject::invokeMethod(report, "show", Q_RETURN_ARG(QVariant, shown), Q_ARG(QVariant, thumbnail.id));
            if (view)
                QMetaObject::invokeMethod(view, "requestRendering");
            QVariant grabbed;
            QMetaObject::invokeMethod(m_root, "grabToImage", Q_RETURN_ARG(QVariant, grabbed));
            thumbnail.picture = grabbed.value<QImage>();
            // One state without a picture fails the whole sheet, so a sheet on the disk has a
            // picture for each state listed.
            if (thumbnail.picture.isNull()) {
                fail(5, QStringLiteral("nothing was rendered for state %1 (no OpenGL context?); %2 not written")
                            .arg(thumbnail.id, m_options.contactSheetPath));
                return;
            }
            thumbnails << thumbnail;
        }
        const QImage sheet = ContactSheet::compose(thumbnails,
            QStringLiteral("%1: %2 states").arg(QFileInfo(m_options.scenePath).fileName()).arg(thumbnails.size()));
        QString error;
        if (!ContactSheet::writeImage(m_options.contactSheetPath, sheet, &error)) {
            fail(5, QStringLiteral("cannot write %1: %2").arg(m_options.contactSheetPath, error));
            return;
        }
        printLine(QStringLiteral("wrote %1 (%2x%3): %4 states of %5").arg(m_options.contactSheetPath)
                      .arg(sheet.width()).arg(sheet.height()).arg(thumbnails.size()).arg(m_options.scenePath));
    }
    m_done = true;
    QCoreApplication::exit(0);
}

// Sets up m_project when a project path was given; without one it stays null, which the rest of
// the class tests for. A file that cannot be read does not stop the run, but it shows in the exit
// status through m_projectUnusable.
void HostApplication::openProject()
{
    if (m_options.projectPath.isEmpty())
        return;
    m_project.reset(new ProjectFile(m_options.projectPath));
    connect(m_project.get(), &ProjectFile::saved, this, &HostApplication::onSaved);
    if (!m_project->read()) {
        // The run goes on with a new project; the file stays as it is until
        // a save, which keeps it as FILE.bak first.
        m_projectUnusable = true;
        // The same condition as in finish(), so that the message promises a backup only in a run
        // that would save.
        const bool saves = !m_options.headless() || m_options.save;
        printLine(QStringLiteral("%1").arg(m_project->error())
                  + (saves ? QStringLiteral("; going on with a new project, and the first save keeps the old file "
                                            "beside it as %1.bak")
                                 .arg(QFileInfo(m_options.projectPath).fileName())
                           : QStringLiteral("; showing the scene without it and leaving the file as it is")));
        return;
    }
    // A scene given by the operator wins over the project's. A new project or one without a scene
    // leaves the path in the options as it is. The flag only adds the project's name to the error
    // messages in start().
    if (m_project->exists() && !m_options.sceneGiven && !m_project->scenePath().isEmpty()) {
        m_options.scenePath = m_project->scenePath();
        m_sceneFromProject = true;
    }
}

// Writes the address to the manager and returns what the manager then holds, which may differ from
// what was passed in. The result is empty when there is no mixer or no manager.
QString HostApplication::setProjectUrl(const QString &url)
{
    QObject *mixer = m_engine.rootContext()->contextProperty(QStringLiteral("mixer")).value<QObject *>();
    QObject *manager = mixer ? mixer->property("saveOpenManager").value<QObject *>() : nullptr;
    if (!manager)
        return QString();
    manager->setProperty("projectUrl", url);
    return manager->property("projectUrl").toString();
}

// Fills the record only when it returns true; otherwise it has printed why, and the caller must
// not save. Saving before the settings are loaded would put an unfinished record over the stored
// one.
bool HostApplication::settingsForSave(QJsonObject *settings)
{
    // The record is the studio's once its settings are loaded; a transition
    // to the state asked for may still run.
    if (!m_setView || !m_setView->property("loaded").toBool()) {
        printLine(QStringLiteral("project not saved: the scene has not finished loading"), QStringLiteral("warning"));
        return false;
    }
    QVariant text;
    QMetaObject::invokeMethod(m_setView, "settingsText", Q_RETURN_ARG(QVariant, text));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toString().toUtf8(), &error);
    // Text that does not parse and JSON that is not an object, such as a list, both end here, so a
    // project's settings are not replaced by an empty record.
    if (!document.isObject()) {
        printLine(QStringLiteral("project not saved: the studio gave no settings record"), QStringLiteral("warning"));
        return false;
    }
    *settings = document.object();
    return true;
}

// Without a project the request has no effect. The outcome of the save comes back through
// onSaved().
void HostApplication::onSaveRequested()
{
    QJsonObject settings;
    if (m_project && settingsForSave(&settings))
        m_project->save(m_options.scenePath, settings);
}

// Another set: this run ends as on closing the window (saving the project),
// and the program starts again on that set.
void HostApplication::onOpenSceneRequested(const QUrl &scene)
{
    if (!scene.isLocalFile())
        return;
    // Only noted here. finish() starts the new program after the project has been saved, so the
    // next run reads the finished file. quit() ends the loop with code 0, which finish() requires
    // for both steps.
    m_relaunchScene = scene.toLocalFile();
    printLine(QStringLiteral("opening %1").arg(m_relaunchScene));
    QCoreApplication::quit();
}

// Another project: this run ends as on closing the window (saving the
// project), and the program starts again on that project and its scene.
void HostApplication::onOpenProjectRequested(const QUrl &project)
{
    if (!project.isLocalFile())
        return;
    // An absolute path names the same file whatever the working folder is. If a scene was noted as
    // well, finish() follows the project.
    m_relaunchProject = QFileInfo(project.toLocalFile()).absoluteFilePath();
    printLine(QStringLiteral("opening project %1").arg(m_relaunchProject));
    QCoreApplication::quit();
}

// The open project, or a new one, saved under another file name, which is
// the project from then on.
void HostApplication::onSaveProjectAsRequested(const QUrl &project)
{
    if (!project.isLocalFile())
        return;
    // The settings are fetched before anything is changed: if there are none to save, the open
    // project stays the current one.
    QJsonObject settings;
    if (!settingsForSave(&settings))
        return;
    // Saves still under way belong to the old object. They finish and report before reset()
    // deletes it.
    if (m_project)
        m_project->finishSaves();
    // The option changes too, because finish() passes it on when the program starts again with
    // another set.
    m_options.projectPath = QFileInfo(project.toLocalFile()).absoluteFilePath();
    m_project.reset(new ProjectFile(m_options.projectPath));
    connect(m_project.get(), &ProjectFile::saved, this, &HostApplication::onSaved);
    // A file that is there and not a project is kept beside it as FILE.bak
    // by the save; one that is a project is replaced.
    m_project->read();
    // Whatever was wrong with the project opened at the start no longer counts towards the exit
    // status, since this file takes its place.
    m_projectUnusable = false;
    setProjectUrl(m_project->url());
    m_project->save(m_options.scenePath, settings);
}

void HostApplication::onSaved(bool ok, const QString &message)
{
    printLine(message, ok ? QStringLiteral("info") : QStringLiteral("error"));
    // The latest save decides: a success after a failure clears the flag, because the file on the
    // disk is then up to date.
    m_saveFailed = !ok;
}

void HostApplication::onFileWritten(const QString &path, bool ok, const QString &error)
{
    if (ok) {
        // The set holds the files whose latest write failed. A later success takes the path out
        // again, so finish() reports only edits that never reached the disk.
        m_unwrittenFiles.remove(path);
        return;
    }
    m_unwrittenFiles.insert(path);
    printLine(QStringLiteral("cannot write %1: %2; the edits are kept and the next save writes them again")
                  .arg(path, error), QStringLiteral("error"));
}

void HostApplication::finishFileWrites()
{
    if (m_serialization)
        QMetaObject::invokeMethod(m_serialization, "finishWrites");
}

// Takes the event loop's exit code and returns the program's. Call it once the loop has ended and
// while the documents still exist, as the settings are read from them.
int HostApplication::finish(int code)
{
    // A run that failed, or a picture without --save, saves nothing.
    const bool saves = code == 0 && m_exitCode == 0 && (!m_options.headless() || m_options.save);
    if (m_project) {
        QJsonObject settings;
        if (saves && settingsForSave(&settings)) {
            const std::unique_ptr<FileSizeLimit> fullDisk = testFileSizeLimit();
            // Waits for its result, unlike save(), since no event loop is left to bring one later.
            // The file-size limit ends with this block and does not cover the control file's
            // writes below.
            m_project->saveNow(m_options.scenePath, settings, nullptr);
        }
        // Saves asked for earlier finish and report first.
        m_project->finishSaves();
    }
    // The control file written by the save above, or by one before it, is
    // on the disk or reported now: the event loop that would have told of
    // it has ended.
    finishFileWrites();
    if (!m_unwrittenFiles.isEmpty()) {
        // A set has no fixed order; sorting makes the message the same from run to run.
        QStringList files = m_unwrittenFiles.values();
        files.sort();
        printLine(QStringLiteral("not saved: %1 could not be written; the edits in it are lost")
                      .arg(files.join(QStringLiteral(", "))), QStringLiteral("error"));
    }
    // The new program starts only after the saves above, and not at all after a failed loop. A
    // start that fails is printed but does not change the exit status.
    if (!m_relaunchProject.isEmpty() && code == 0) {
        const QStringList arguments{QStringLiteral("--project"), m_relaunchProject};
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments))
            printLine(QStringLiteral("cannot start again on %1").arg(m_relaunchProject), QStringLiteral("error"));
    } else if (!m_relaunchScene.isEmpty() && code == 0) {
        QStringList arguments{QStringLiteral("--scene"), m_relaunchScene};
        // The project goes along so that the other set opens in the same project.
        if (!m_options.projectPath.isEmpty())
            arguments << QStringLiteral("--project") << m_options.projectPath;
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments))
            printLine(QStringLiteral("cannot start again on %1").arg(m_relaunchScene), QStringLiteral("error"));
    }
    // The loop's own code comes first, then a failure noted by fail(), for example one before the
    // loop ran, and last the state of the project. A run that showed its set but could not save
    // therefore ends with 6, while one whose scene failed to load keeps 3.
    if (code != 0)
        return code;
    if (m_exitCode != 0)
        return m_exitCode;
    return m_saveFailed || m_projectUnusable || !m_unwrittenFiles.isEmpty() ? ProjectFailure : 0;
}
