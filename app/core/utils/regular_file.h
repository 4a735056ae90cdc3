#pragma once

#include <QFile>
#include <QString>

#include <memory>

namespace zorva {

// Why a path was not opened as a regular file.
enum class RegularFileProblem {
    None,
    Missing,     // nothing there, or a link that leads nowhere (or, not following links, a link)
    NotRegular,  // a folder, FIFO, socket or device
    Unreadable,  // a regular file this user may not read
    TooLarge,    // larger than the caller allows
};

struct OpenedRegularFile {
    std::unique_ptr<QFile> file;  // open for reading; null unless `problem` is None
    qint64 size = 0;
    RegularFileProblem problem = RegularFileProblem::Missing;
};

struct RegularFileOptions {
    // Larger files are refused (TooLarge, not opened); below zero: any size.
    qint64 maxBytes = -1;
    // Whether a symbolic link is followed to what it names; when not, a link counts as Missing.
    bool followLinks = true;
};

// Opens `path` for reading only when it is a regular file. A FIFO, socket, device or folder is
// refused from its metadata before anything is opened, so opening never waits for a FIFO's writer
// and never touches a device; what is opened is checked again, so a file swapped for something else
// in between is refused too. Safe on any thread; on a slow or hung file system the metadata itself
// can take long, so the UI thread asks through incoming_files (app/core/files) instead.
OpenedRegularFile openRegularFile(const QString& path, RegularFileOptions options = {});

}  // namespace zorva
