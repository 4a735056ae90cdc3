/*
 * Looks up one symbol in a library opened through GModule, pins that library in memory on success
 * and hands back the loader's text on failure.
 */
#include "app/core/media_room/resident_module.h"

#include <QDir>
#include <QFile>

#include <gmodule.h>

namespace zorva {

void* resolveInResidentModule(const QString& directory, const QString& name, const char* symbol, QString* error)
{
    const QByteArray folder = QFile::encodeName(QDir(directory).absolutePath());
    const QByteArray base = QFile::encodeName(name);
    gchar* path = g_module_build_path(folder.constData(), base.constData());
    GModule* module = g_module_open(path, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
    g_free(path);
    gpointer found = nullptr;
    if (!module || !g_module_symbol(module, symbol, &found) || !found) {
        if (error)
            *error = QString::fromUtf8(g_module_error());
        // Closed only after the error text was read, because closing a module clears the message
        // GLib keeps.
        if (module)
            g_module_close(module);
        return nullptr;
    }
    g_module_make_resident(module);
    return found;
}

}  // namespace zorva
