#pragma once

#include "engine/plugin_registry.h"

#include <QString>

namespace zorva::engine {

// Keeps a picture or a video in the user's own collection. On the desktop that is the user's
// Pictures (or Videos) folder, under `album` when one is given; an existing file is never replaced.
class SaveToGalleryPlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "save_to_gallery";

    // The saved copy's path, or an empty string with `error` set.
    virtual QString saveImage(const QString& filePath, const QString& album = {}, QString* error = nullptr) = 0;
    virtual QString saveVideo(const QString& filePath, const QString& album = {}, QString* error = nullptr) = 0;
};

void registerSaveToGalleryPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
