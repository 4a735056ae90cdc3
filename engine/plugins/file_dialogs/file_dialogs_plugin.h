#pragma once

#include "engine/plugin_registry.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace zorva::engine {

struct FileTypeFilter {
    QString label;           // "Images"
    QStringList extensions;  // {"png", "jpg"}; empty: any file
};

struct FileDialogOptions {
    QString title;
    QString initialDirectory;
    QString suggestedName;  // save dialogs only
    QList<FileTypeFilter> filters;
    bool multiple = false;  // open dialogs only
};

// The system's file dialogs, window-modal over the main window. Each call answers once through
// `done`: the chosen paths, or an empty list when the user cancelled.
class FileDialogsPlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "file_dialogs";

    virtual void openFiles(const FileDialogOptions& options, std::function<void(QStringList)> done) = 0;
    virtual void saveFile(const FileDialogOptions& options, std::function<void(QStringList)> done) = 0;
    virtual void chooseDirectory(const FileDialogOptions& options, std::function<void(QStringList)> done) = 0;
};

void registerFileDialogsPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
