// The two exports that Qt's plug-in loader asks for: the metadata block and
// the single plug-in instance.

#include "QmlPlugin.h"
#include "kinoset_metadata.h" // generated: kinosetPluginMetaData[]

#include <QPointer>
#include <QtPlugin>

// Qt looks for the block in this section of an ELF library before it loads
// the library; on Windows it scans the file for the tag, and the macro is
// empty.
#ifndef QT_PLUGIN_METADATA_SECTION
#define QT_PLUGIN_METADATA_SECTION
#endif

QT_PLUGIN_METADATA_SECTION
static const unsigned char qt_pluginMetaData[] = KINOSET_PLUGIN_METADATA;

extern "C" Q_DECL_EXPORT const char *qt_plugin_query_metadata()
{
    return reinterpret_cast<const char *>(qt_pluginMetaData);
}

extern "C" Q_DECL_EXPORT QObject *qt_plugin_instance()
{
    // Initialised once, safely against concurrent first calls; its destructor
    // runs when the library is unloaded and releases the guard only. The
    // instance belongs to the plug-in loader, which deletes it.
    static QPointer<QObject> instance;
    if (!instance)
        instance = new QmlPlugin;
    return instance;
}

#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
// Since Qt 5.14 the engine locks an identified module ("module Kinoset" in
// its qmldir) once its plug-in has registered its types, and refuses the
// import when the plug-in registered none. The components are documents, not
// registered types, so the library declares the module's version when it is
// loaded, before the engine asks; registerTypes stays empty.
#include <qqml.h>

namespace {
struct ModuleDeclaration
{
    ModuleDeclaration() { qmlRegisterModule("Kinoset", 1, 0); }
} moduleDeclaration;
} // namespace
#endif
