// Loads the module's library scripts (".pragma library" files) into a plain
// QJSEngine, without a QML engine, a scene or a document, as the QML engine
// loads them: each script is evaluated once, in a scope of its own; its
// top-level functions and variables are its members; each ".import "X.js" as
// X" line binds X to the members of the script it names, resolved beside the
// importing script. A script that imports a QML module (".import Scene3D 1.0
// as ...") cannot be loaded here: it is not pure.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJSEngine>
#include <QJSValue>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class LibraryScripts
{
public:
    explicit LibraryScripts(QJSEngine *engine) : m_engine(engine) {}

    // The members of the script at path, or an undefined value with error()
    // telling why.
    QJSValue load(const QString &path)
    {
        const QString key = QFileInfo(path).absoluteFilePath();
        if (m_loaded.contains(key))
            return m_loaded.value(key);
        if (m_loading.contains(key))
            return fail(key + ": imports itself through " + m_loading.join(" -> "));
        QFile file(key);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return fail("can't read " + key);
        QStringList lines = QString::fromUtf8(file.readAll()).split('\n');

        static const QRegularExpression scriptImport(
            QStringLiteral("^\\.import\\s+\"([^\"]+)\"\\s+as\\s+([A-Za-z_$][\\w$]*)\\s*$"));
        QStringList names;
        QJSValueList imports;
        bool library = false;
        m_loading.append(key);
        for (QString &line : lines) {
            const QString trimmed = line.trimmed();
            if (trimmed == QLatin1String(".pragma library")) {
                library = true;
                line.clear();
            } else if (trimmed.startsWith(QLatin1String(".import"))) {
                const QRegularExpressionMatch match = scriptImport.match(trimmed);
                if (!match.hasMatch()) {
                    m_loading.removeLast();
                    return fail(key + ": \"" + trimmed + "\" needs the QML engine");
                }
                const QJSValue imported = load(QFileInfo(key).dir().filePath(match.captured(1)));
                if (imported.isUndefined()) {
                    m_loading.removeLast();
                    return imported;
                }
                names.append(match.captured(2));
                imports.append(imported);
                line.clear();
            }
        }
        m_loading.removeLast();
        if (!library)
            return fail(key + ": not a library script (no \".pragma library\")");

        // Top-level declarations start a line; nested ones are indented.
        static const QRegularExpression member(
            QStringLiteral("^(?:function\\s+([A-Za-z_$][\\w$]*)|var\\s+([A-Za-z_$][\\w$]*))"),
            QRegularExpression::MultilineOption);
        const QString body = lines.join('\n');
        QStringList members;
        auto it = member.globalMatch(body);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            const QString name = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
            if (!members.contains(name))
                members.append(name);
        }
        QStringList exports;
        for (const QString &name : members)
            exports.append(name + ": " + name);
        // The wrapper's first line is the script's first line, so that errors
        // name the script's own line numbers.
        const QString code = "(function (" + names.join(", ") + ") {" + body + "\n;return { "
            + exports.join(", ") + " }\n})";
        QJSValue factory = m_engine->evaluate(code, key, 1);
        if (factory.isError())
            return fail(key + ": " + factory.toString());
        const QJSValue script = factory.call(imports);
        if (script.isError())
            return fail(key + ": " + script.toString());
        m_loaded.insert(key, script);
        return script;
    }

    QString error() const { return m_error; }

private:
    QJSValue fail(const QString &why)
    {
        m_error = why;
        return QJSValue();
    }

    QJSEngine *m_engine;
    QHash<QString, QJSValue> m_loaded;
    QStringList m_loading;
    QString m_error;
};
