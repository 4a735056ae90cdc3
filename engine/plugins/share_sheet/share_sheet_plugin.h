#pragma once

#include "engine/plugin_registry.h"

#include <QRect>
#include <QString>
#include <QStringList>

namespace zorva::engine {

// The system's share sheet. The desktop has none: every call answers false with a reason, which
// callers log.
class ShareSheetPlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "share_sheet";

    // `origin`: the calling view's rectangle in screen coordinates, where the sheet is anchored.
    virtual bool shareText(const QString& text, const QString& subject, const QRect& origin,
                           QString* error = nullptr) = 0;
    virtual bool shareFiles(const QStringList& filePaths, const QString& text, const QRect& origin,
                            QString* error = nullptr) = 0;
};

void registerShareSheetPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
