#pragma once

#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <optional>

namespace zorva {

// A file chosen for sending: waits in the pending strip until it is sent or removed.
struct PendingFile {
    QString path;
    // Shown in the strip and sent as the message's file name.
    QString name;
    // "image", "video" or none (a document).
    std::optional<QString> mediaKind;

    bool operator==(const PendingFile&) const = default;

    // A file picked by path: its name is the text after the last "/", its kind comes from the name.
    static PendingFile fromPath(const QString& path);
};

namespace attachments {

// A document tile's name: names longer than 10 UTF-16 units show their first 8 and "…"; the cut
// never splits a surrogate pair (it stops one unit earlier).
QString tileName(const QString& name);

// An uploaded file's address as messages carry it: unless it already begins with `publicBase`,
// the first "scheme://host" in it becomes the base's scheme and host; a port, path and query after
// the host stay as they were. An address without "://" is kept.
QString rewriteFileUrl(const QString& fileUrl, const QString& publicBase);

// A file message's content: the caption, else empty for images, videos and audio and the file
// name for anything else; `withReply` (the reply quote) goes in front, also of an empty content.
QString fileMessageContent(const QString& kind, const std::optional<QString>& caption, const QString& fileName,
                           const std::function<QString(const QString&)>& withReply = {});

// What the user is told about a failed upload: none for a cancellation, "Server error (status).
// Try again later." when the server answered, "Upload failed. Check your connection." otherwise.
std::optional<QString> uploadFailureText(const std::exception_ptr& failure);

// The path of a shared item: a QString or QUrl, or a map's "path"; "file://" addresses become
// local paths. Empty when the item names none.
QString sharedItemPath(const QVariant& item);

}  // namespace attachments

}  // namespace zorva
