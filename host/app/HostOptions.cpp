#include "HostOptions.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>

HostOptions HostOptions::parse(const QStringList &arguments, const QString &defaultScene)
{
    HostOptions options;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Kinoset reference host: shows a virtual set (the bundled example studio unless --scene "
        "names another) in a window, or with --screenshot renders it off screen into a picture "
        "file and exits."));
    parser.addHelpOption();
    const QCommandLineOption scene(QStringLiteral("scene"),
        QStringLiteral("The scene file to open (glTF .gltf/.glb, or any format assimp reads)."),
        QStringLiteral("FILE"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
        QStringLiteral("Render off screen, write the picture to FILE (format by extension: .png, .bmp, .jpg) and exit."),
        QStringLiteral("FILE"));
    const QCommandLineOption size(QStringLiteral("size"),
        QStringLiteral("Size of the window or picture, default 1280x720 (window) and 1920x1080 (picture)."),
        QStringLiteral("WxH"));
    const QCommandLineOption project(QStringLiteral("project"),
        QStringLiteral("The project file (JSON) to open, created on the first save when missing. It names the "
                       "scene and keeps the studio's settings: current state, skin, timings. A window saves it "
                       "on Ctrl+S and when it closes."),
        QStringLiteral("FILE"));
    const QCommandLineOption state(QStringLiteral("state"),
        QStringLiteral("Once the scene has loaded, select the state with this id (or, failing that, this name), "
                       "with its transition."),
        QStringLiteral("ID"));
    const QCommandLineOption save(QStringLiteral("save"),
        QStringLiteral("With --screenshot: save the project after writing the picture."));
    parser.addOptions({ scene, project, state, screenshot, size, save });
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
        return options;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        options.help = parser.helpText();
        return options;
    }
    if (!parser.positionalArguments().isEmpty()) {
        options.error = QStringLiteral("unexpected argument \"%1\" (see --help)")
                            .arg(parser.positionalArguments().first());
        return options;
    }

    options.sceneGiven = parser.isSet(scene);
    options.scenePath = QFileInfo(options.sceneGiven ? parser.value(scene) : defaultScene).absoluteFilePath();
    options.screenshotPath = parser.value(screenshot);
    if (parser.isSet(project)) {
        if (parser.value(project).isEmpty()) {
            options.error = QStringLiteral("--project needs a file name");
            return options;
        }
        options.projectPath = QFileInfo(parser.value(project)).absoluteFilePath();
    }
    if (parser.isSet(state)) {
        options.state = parser.value(state);
        if (options.state.isEmpty()) {
            options.error = QStringLiteral("--state needs the id or name of a state");
            return options;
        }
    }
    options.save = parser.isSet(save);
    if (options.save && options.projectPath.isEmpty()) {
        options.error = QStringLiteral("--save needs a project file (--project FILE)");
        return options;
    }
    options.size = options.screenshotPath.isEmpty() ? QSize(1280, 720) : QSize(1920, 1080);
    if (parser.isSet(size)) {
        const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})[xX](\\d{1,5})$"));
        const QRegularExpressionMatch match = pattern.match(parser.value(size));
        const QSize value = match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
        if (value.isEmpty() || value.width() > 16384 || value.height() > 16384) {
            options.error = QStringLiteral("bad --size \"%1\": give width x height in pixels, for example 1920x1080")
                                .arg(parser.value(size));
            return options;
        }
        options.size = value;
    }
    return options;
}
