#include "app/core/files/file_opener.h"

#include "app/core/files/executable_files.h"

#include <QFileInfo>

namespace zorva {

FileOpener::FileOpener(Launch launch, Confirm confirmRunnable)
    : launch_(std::move(launch)), confirm_(std::move(confirmRunnable))
{
}

bool FileOpener::open(const QString& path) const
{
    const QFileInfo info(path);
    if (!info.isFile() || !launch_)
        return false;
    if (isExecutableFileName(info.fileName()) && (!confirm_ || !confirm_(info.fileName())))
        return false;
    return launch_(QUrl::fromLocalFile(info.absoluteFilePath()));
}

}  // namespace zorva
