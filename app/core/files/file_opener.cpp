/*
 * Checks that the path is a file, asks first if its name looks executable, then passes a file URL
 * to the launcher.
 */
#include "app/core/files/file_opener.h"

#include "app/core/files/executable_files.h"

#include <QFileInfo>

namespace zorva {

FileOpener::FileOpener(Launch launch, Confirm confirmRunnable)
    : launch_(std::move(launch)), confirm_(std::move(confirmRunnable))
{
}

QCoro::Task<bool> FileOpener::open(QString path) const
{
    const QFileInfo info(path);
    if (!info.isFile() || !launch_)
        co_return false;
    if (isExecutableFileName(info.fileName())) {
        // Without a confirm callback nobody can agree, so the file stays closed.
        if (!confirm_)
            co_return false;
        const QString name = info.fileName();
        const bool yes = co_await confirm_(name);
        if (!yes)
            co_return false;
    }
    const QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
    co_return launch_(url);
}

}  // namespace zorva
