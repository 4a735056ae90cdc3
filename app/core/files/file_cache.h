#pragma once

#include "app/core/files/plain_downloader.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace zorva {

// Files of messages on disk, keyed by their address: each address has a directory of its own
// (named by a hash of the address) under `root`, with the file inside under its sanitised name.
// Two messages whose names sanitise alike therefore never share a file, and a name cannot leave
// its directory ("." and ".." are refused, every character but ASCII letters, digits, "_", "."
// and "-" becomes "_"). Files are written whole or not at all. `root` should be a private
// directory (PrivateTempFiles). UI thread only.
class FileCache {
public:
    FileCache(QString root, PlainDownloader& downloader);

    // "Five Cyrillic letters, a space and 2024.pdf" gives "______2024.pdf"; an empty, "." or ".."
    // name gives none.
    static std::optional<QString> sanitizedName(const QString& fileName);
    // Where the file of `url` named `fileName` lives (whether or not it is there yet); empty when
    // the name is refused.
    QString pathFor(const QString& url, const QString& fileName) const;
    // The file's path when it is on disk already.
    std::optional<QString> existing(const QString& url, const QString& fileName) const;

    // The local file of `url`: the one on disk, else downloaded first. The name defaults to the address's last
    // path segment. Throws DownloadError.
    QCoro::Task<QString> getSingleFile(QString url, QString fileName = {}, PlainDownloader::Progress onProgress = {});

    const QString& root() const { return root_; }

private:
    QString root_;
    PlainDownloader& downloader_;
};

}  // namespace zorva
