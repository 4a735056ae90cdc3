#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

namespace zorva {

// Opens a local file with the system's default application, through the URL launcher with a file
// URL (never a shell command). A file whose type would run code (isExecutableFileName) is opened
// only after `confirmRunnable` said yes for it. UI thread only.
class FileOpener {
public:
    using Launch = std::function<bool(const QUrl& url)>;
    // Asked with the file's name; true lets the file open.
    using Confirm = std::function<QCoro::Task<bool>(QString fileName)>;

    FileOpener(Launch launch, Confirm confirmRunnable);

    // True when the file was handed to an application.
    QCoro::Task<bool> open(QString path) const;

private:
    Launch launch_;
    Confirm confirm_;
};

}  // namespace zorva
