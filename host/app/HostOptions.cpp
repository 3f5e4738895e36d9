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
    parser.addOptions({ scene, screenshot, size });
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

    options.scenePath = QFileInfo(parser.isSet(scene) ? parser.value(scene) : defaultScene).absoluteFilePath();
    options.screenshotPath = parser.value(screenshot);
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
