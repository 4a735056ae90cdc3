/*
 * Shows Qt file dialogs without blocking the caller and hands the choice to a callback. Opening,
 * saving and choosing a folder differ only in the modes they pass to one shared routine, which
 * builds a new dialog for each call. The answer comes from the dialog's finished signal, after
 * which the dialog deletes itself.
 */
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace zorva::engine {

namespace {

QStringList nameFilters(const QList<FileTypeFilter>& filters)
{
    QStringList result;
    for (const FileTypeFilter& filter : filters) {
        QStringList patterns;
        for (const QString& extension : filter.extensions)
            patterns << QStringLiteral("*.") + extension;
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        // Both values go in through one arg() call, so a "%2" inside a label is not replaced by
        // the patterns.
        result << QStringLiteral("%1 (%2)").arg(filter.label, patterns.join(QLatin1Char(' ')));
    }
    return result;
}

class DesktopFileDialogs final : public FileDialogsPlugin {
public:
    explicit DesktopFileDialogs(PluginRegistrar* registrar) : registrar_(registrar) {}

    void openFiles(const FileDialogOptions& options, std::function<void(QStringList)> done) override
    {
        run(options, options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile, QFileDialog::AcceptOpen,
            std::move(done));
    }

    void saveFile(const FileDialogOptions& options, std::function<void(QStringList)> done) override
    {
        // AnyFile accepts a name that does not exist yet, which a new file needs.
        run(options, QFileDialog::AnyFile, QFileDialog::AcceptSave, std::move(done));
    }

    void chooseDirectory(const FileDialogOptions& options, std::function<void(QStringList)> done) override
    {
        run(options, QFileDialog::Directory, QFileDialog::AcceptOpen, std::move(done));
    }

private:
    void run(const FileDialogOptions& options, QFileDialog::FileMode mode, QFileDialog::AcceptMode accept,
             std::function<void(QStringList)> done)
    {
        // The view is asked for on each call and may be null; the dialog then has no parent, and
        // WA_DeleteOnClose is what frees it.
        QWidget* view = registrar_->view();
        auto* dialog = new QFileDialog(view ? view->window() : nullptr, options.title, options.initialDirectory);
        dialog->setObjectName(QStringLiteral("zorvaFileDialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(mode);
        dialog->setAcceptMode(accept);
        if (mode == QFileDialog::Directory)
            dialog->setOption(QFileDialog::ShowDirsOnly);
        if (!options.filters.isEmpty())
            dialog->setNameFilters(nameFilters(options.filters));
        if (!options.suggestedName.isEmpty())
            dialog->selectFile(options.suggestedName);
        // One answer per call, whether the dialog is accepted, cancelled or closed.
        auto answer = std::make_shared<std::function<void(QStringList)>>(std::move(done));
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
            // Also covers a caller that passed an empty `done`.
            if (!*answer)
                return;
            // Emptied before the call, so a repeated signal finds nothing to run, even from inside
            // the callback.
            auto callback = std::exchange(*answer, nullptr);
            callback(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
        });
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
    }

    // Not owned; it must outlive this plugin, since run() uses it on each call.
    PluginRegistrar* registrar_;
};

}  // namespace

void registerFileDialogsPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<DesktopFileDialogs>(registrar));
}

}  // namespace zorva::engine
