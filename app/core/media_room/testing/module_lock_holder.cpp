// A module that, opened through GLib's module loader, holds that loader's lock for a while and then
// asks for the system loader's, as a media thread loading one of its plug-ins does.
#include <gmodule.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> holding{false};

}  // namespace

// Whether the module's set-up, run under GLib's lock, has begun.
extern "C" G_MODULE_EXPORT bool zorva_module_lock_held() { return holding.load(); }

extern "C" G_MODULE_EXPORT const gchar* g_module_check_init(GModule*)
{
    holding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Any open takes the system loader's lock, also of a library that is already loaded.
    if (void* self = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD))
        dlclose(self);
    return nullptr;
}
