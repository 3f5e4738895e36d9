/*
 * Turns the program's argument list into a HostOptions record, or into an error or help text that
 * is handed back in the record instead of being printed. The options are declared first,
 * QCommandLineParser splits the arguments by them, and the values are then checked and copied one
 * after another until the first problem ends the work. One option list feeds both the parser and
 * helpTextOf(), so the help shows what is accepted. Order matters further down: the output paths
 * must be in the record before headless() is asked and before the default size is chosen from
 * them.
 */
#include "HostOptions.h"

#include "InputRoutes.h"
#include "TrackRoutes.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>

// QCommandLineParser::helpText() needs the application object, which does not
// exist yet while the command line is read; the same text is made here.
static QString helpTextOf(const QString &description, const QList<QCommandLineOption> &options)
{
    QString text = QStringLiteral("Usage: kinoset-host [options]\n%1\n\nOptions:\n").arg(description);
    for (const QCommandLineOption &option : options) {
        QStringList names;
        // A one-letter name gets one dash and a longer one two, so the names h and help become
        // "-h, --help".
        for (const QString &name : option.names())
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        QString left = QStringLiteral("  ") + names.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            left += QStringLiteral(" <%1>").arg(option.valueName());
        // leftJustified() pads to 24 columns but does not cut, and the extra space keeps a longer
        // left side apart from its description. "  -h, --help" has 12 characters and gets 12
        // spaces of padding; "  --input <SURFACE=SOURCE>" has 26 and gets none.
        text += left.leftJustified(24) + QLatin1Char(' ') + option.description() + QLatin1Char('\n');
    }
    return text;
}

// A caller must look at error and help before it uses the other fields: an early return leaves the
// fields not yet reached at their defaults. Relative file names are resolved here against the
// current directory, so a later change of directory does not move them.
HostOptions HostOptions::parse(const QStringList &arguments, const QString &defaultScene)
{
    HostOptions options;
    QCommandLineParser parser;
    const QString description(QStringLiteral(
        "Kinoset reference host: shows a virtual set (the bundled example studio unless --scene "
        "or the project names another) in a window, or with --screenshot renders it off screen into a "
        "picture file and exits.\n\nKeys in the window: 1 to 9 and 0 select the first to tenth state "
        "button (a two-state group has one button that toggles), Left and Right the previous and next "
        "state of the current group, Ctrl+S saves the project, Ctrl+Q or Escape asks, then quits and "
        "saves it."));
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") },
                                  QStringLiteral("Show this help and exit."));
    // The third argument, the value name, is what makes an option take a value. Those declared
    // without one, such as --save and --quit-after-first-frame, are plain flags and are read with
    // isSet() alone.
    const QCommandLineOption scene(QStringLiteral("scene"),
        QStringLiteral("The scene file to open (glTF .gltf/.glb, or any format assimp reads); the one the "
                       "project names, or the bundled example studio, when left out."),
        QStringLiteral("FILE"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
        QStringLiteral("Render off screen, write the picture to FILE (format by extension: .png, .bmp, .jpg) and exit; "
                       "with --state once that state's transition has ended."),
        QStringLiteral("FILE"));
    const QCommandLineOption contactSheet(QStringLiteral("contact-sheet"),
        QStringLiteral("Render every state of the set off screen (each set at once, the other groups as they were "
                       "once loaded) and write one picture with a labelled thumbnail per state to FILE, then exit. "
                       "--size gives the size of a thumbnail (default 320x180)."),
        QStringLiteral("FILE"));
    const QCommandLineOption statesJson(QStringLiteral("states-json"),
        QStringLiteral("Write what the scan of the set found to FILE (JSON): states, groups, transitions, media "
                       "surfaces, movable, looping and look-at nodes, and the names it could not use, with the "
                       "reason; then exit."),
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
    const QCommandLineOption input(QStringLiteral("input"),
        QStringLiteral("Show a live input on a media surface of the set (repeat for more surfaces): SOURCE is "
                       "\"pattern\" (a moving test pattern), \"head\" (a simulated camera head, for tracking and lens "
                       "calibration with --track), an image file, a video file, or \"none\". The project "
                       "keeps the routes and their transform settings."),
        QStringLiteral("SURFACE=SOURCE"));
    const QCommandLineOption track(QStringLiteral("track"),
        QStringLiteral("Let the set's camera follow a real camera that reports over FreeD on this UDP port, through "
                       "the media surface's input (the first surface when none is named; repeat for more). "
                       "Settings after commas: delay=MS, parallax=D, offset=X:Y (degrees), calibration=FILE. The "
                       "project keeps them."),
        QStringLiteral("[SURFACE=]PORT"));
    const QCommandLineOption remote(QStringLiteral("remote"),
        QStringLiteral("Remote control: serve the HTTP API, its WebSocket of events and the web panel on this port "
                       "(loopback unless an address is given, * for every interface). Beyond loopback every request "
                       "needs the token, which the window shows. The project keeps the setting."),
        QStringLiteral("[ADDRESS:]PORT"));
    const QCommandLineOption osc(QStringLiteral("osc"),
        QStringLiteral("Remote control over OSC (UDP) on this port (loopback unless an address is given): "
                       "/kinoset/take, /kinoset/next, /kinoset/previous, /kinoset/group/<group>, with /kinoset/onair "
                       "feedback to the sender."),
        QStringLiteral("[ADDRESS:]PORT"));
    const QCommandLineOption remoteToken(QStringLiteral("remote-token"),
        QStringLiteral("The token remote requests must carry (default: the project's, or a new one that the project "
                       "keeps)."),
        QStringLiteral("TOKEN"));
    const QCommandLineOption quitAfterFirstFrame(QStringLiteral("quit-after-first-frame"),
        QStringLiteral("Quit once the window has drawn its first frame with the set loaded (a check that the "
                       "program starts and shows the set); a picture run ends after its picture anyway."));
    const QCommandLineOption joystick(QStringLiteral("joystick"),
        QStringLiteral("Which connected game controller flies a node: 1 the first (default), 2 the second ..."),
        QStringLiteral("N"));
    const QCommandLineOption fly(QStringLiteral("fly"),
        QStringLiteral("The node the game controller flies (default: the camera). Button B brings it home."),
        QStringLiteral("NODE"));
    const QCommandLineOption uiScale(QStringLiteral("ui-scale"),
        QStringLiteral("The size of the console's text and controls beside the set: 1, 1.5 or 2, for this run "
                       "(default: the scale last chosen in the window)."),
        QStringLiteral("SCALE"));
    // An option must be in this list to be known to the parser; one declared above but left out
    // would be refused on the command line and missing from the help. The order here is the order
    // of the help text.
    const QList<QCommandLineOption> all { help, scene, project, state, input, track, screenshot, contactSheet,
                                          statesJson, size, save, quitAfterFirstFrame, remote, osc, remoteToken, joystick, fly,
                                          uiScale };
    parser.addOptions(all);
    // parse() reports a problem and returns, where process() would end the program itself and
    // needs the application object. It skips the first argument as the program's name, so the list
    // must include that.
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
        return options;
    }
    // Asked before the values are checked, so "--help --size abc" still gives the help. An unknown
    // option has already ended in an error above. The name "help" also finds -h, as both belong to
    // one option.
    if (parser.isSet(QStringLiteral("help"))) {
        options.help = helpTextOf(description, all);
        return options;
    }
    if (!parser.positionalArguments().isEmpty()) {
        options.error = QStringLiteral("unexpected argument \"%1\" (see --help)")
                            .arg(parser.positionalArguments().first());
        return options;
    }

    // Kept apart from the path, because scenePath is filled either way and could not tell a scene
    // the user chose from the default one.
    options.sceneGiven = parser.isSet(scene);
    options.scenePath = QFileInfo(options.sceneGiven ? parser.value(scene) : defaultScene).absoluteFilePath();
    options.screenshotPath = parser.value(screenshot);
    options.contactSheetPath = parser.value(contactSheet);
    options.statesJsonPath = parser.value(statesJson);
    // An empty path in the record means that the option was not given. Without this check
    // "--screenshot=" would leave headless() false and count as a window run.
    if ((parser.isSet(contactSheet) && options.contactSheetPath.isEmpty())
        || (parser.isSet(statesJson) && options.statesJsonPath.isEmpty())
        || (parser.isSet(screenshot) && options.screenshotPath.isEmpty())) {
        options.error = QStringLiteral("--screenshot, --contact-sheet and --states-json need a file name");
        return options;
    }
    // The contact sheet and the JSON report may be asked for together; the single picture goes
    // with neither.
    if (!options.screenshotPath.isEmpty() && (!options.contactSheetPath.isEmpty() || !options.statesJsonPath.isEmpty())) {
        options.error = QStringLiteral("--screenshot does not go with --contact-sheet or --states-json: run the program once for each");
        return options;
    }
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
    // values() gives each use of the option in command line order, where value() would give the
    // last one. An empty route stands for a refused text, with the reason already written to
    // options.error, so the loop stops there.
    for (const QString &text : parser.values(input)) {
        const QVariantMap route = InputRoutes::parse(text, &options.error);
        if (route.isEmpty())
            return options;
        options.inputs << route;
    }
    for (const QString &text : parser.values(track)) {
        const QVariantMap route = TrackRoutes::parse(text, &options.error);
        if (route.isEmpty())
            return options;
        options.tracks << route;
    }
    if (parser.isSet(joystick)) {
        bool ok = false;
        const int number = parser.value(joystick).toInt(&ok);
        if (!ok || number < 1 || number > 16) {
            options.error = QStringLiteral("bad --joystick \"%1\": give the controller's number, 1 to 16")
                                .arg(parser.value(joystick));
            return options;
        }
        // The user counts controllers from 1 and the record from 0, so "--joystick 2" is stored as
        // 1. Without the option the field keeps its 0, the first controller.
        options.joystick = number - 1;
    }
    options.remote = parser.value(remote);
    options.osc = parser.value(osc);
    options.remoteToken = parser.value(remoteToken);
    // An empty remote or osc leaves the choice to the project, so an option given with an empty
    // value is refused instead of being taken as absent. The address and port themselves are
    // passed on as text.
    if ((parser.isSet(remote) && options.remote.isEmpty()) || (parser.isSet(osc) && options.osc.isEmpty())) {
        options.error = QStringLiteral("--remote and --osc need a port: [ADDRESS:]PORT");
        return options;
    }
    // The length is checked just when the option is present, since an empty token in the record
    // means none was given. "--remote-token=" has length 0 and is refused here too.
    if (parser.isSet(remoteToken) && options.remoteToken.size() < 8) {
        options.error = QStringLiteral("--remote-token needs a token of 8 characters at least");
        return options;
    }
    if (parser.isSet(uiScale)) {
        const QString text = parser.value(uiScale).trimmed();
        const QString bare = text.endsWith(QLatin1Char('x')) ? text.chopped(1) : text;
        bool ok = false;
        const double value = bare.toDouble(&ok);
        // Comparing doubles exactly works here because 1, 1.5 and 2 have exact binary forms:
        // "2.00" passes and "1.25" does not.
        if (!ok || (value != 1.0 && value != 1.5 && value != 2.0)) {
            options.error = QStringLiteral("bad --ui-scale \"%1\": give 1, 1.5 or 2").arg(parser.value(uiScale));
            return options;
        }
        options.interfaceScale = value;
    }
    options.flyNode = parser.value(fly);
    options.save = parser.isSet(save);
    options.quitAfterFirstFrame = parser.isSet(quitAfterFirstFrame);
    // Refuses a run that makes a contact sheet or a JSON report but no picture. headless() reads
    // the three output paths, so this must come after they are set.
    if (options.save && options.screenshotPath.isEmpty() && options.headless()) {
        options.error = QStringLiteral("--save goes with --screenshot only");
        return options;
    }
    if (options.save && options.projectPath.isEmpty()) {
        options.error = QStringLiteral("--save needs a project file (--project FILE)");
        return options;
    }
    // The defaults are set first so that --size can replace them below. A contact sheet or JSON
    // run gets 320x180, a window 1280x720 and a picture 1920x1080.
    options.size = !options.contactSheetPath.isEmpty() || !options.statesJsonPath.isEmpty() ? QSize(320, 180)
                 : options.screenshotPath.isEmpty() ? QSize(1280, 720) : QSize(1920, 1080);
    if (parser.isSet(size)) {
        // At most five digits a side keeps toInt() far from overflow, and the anchors refuse
        // signs, spaces and trailing text.
        const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})[xX](\\d{1,5})$"));
        const QRegularExpressionMatch match = pattern.match(parser.value(size));
        const QSize value = match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
        // A text that does not match gives the default QSize, -1 by -1, which isEmpty() catches
        // together with a zero side such as "0x720". "20000x100" fits the pattern but fails the
        // limit of 16384.
        if (value.isEmpty() || value.width() > 16384 || value.height() > 16384) {
            options.error = QStringLiteral("bad --size \"%1\": give width x height in pixels, for example 1920x1080")
                                .arg(parser.value(size));
            return options;
        }
        options.size = value;
    }
    return options;
}
