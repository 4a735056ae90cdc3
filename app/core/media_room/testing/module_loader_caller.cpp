// A library that calls GLib's module loader while it is set up, as libsoup does.
#include <gmodule.h>

__attribute__((constructor)) static void callTheLoader()
{
    if (GModule* program = g_module_open(nullptr, G_MODULE_BIND_LAZY))
        g_module_close(program);
}

extern "C" G_MODULE_EXPORT int zorva_module_loader_caller() { return 1; }
