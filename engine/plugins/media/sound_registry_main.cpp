// Starts GStreamer once and ends: GStreamer writes its plug-in registry into the user's cache on
// the way (see SoundRegistry). Exits 0 once started, 1 when GStreamer cannot start.

#include <gst/gst.h>

#include <cstdio>

int main()
{
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        std::fprintf(stderr, "zorva_sound_registry: GStreamer cannot start: %s\n",
                     error ? error->message : "no reason given");
        g_clear_error(&error);
        return 1;
    }
    gst_deinit();
    return 0;
}
