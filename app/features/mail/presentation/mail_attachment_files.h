#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>

namespace zorva {

// Where opened mail attachments go and how they are handed to the system: each under
// "mail/<uid>/" in the app's private temporary directory, never in the shared one, and never run.
class MailAttachmentFiles {
public:
    // `root`: the private temporary directory (see PrivateTempFiles). `launch` opens a URL with
    // the system's default application.
    MailAttachmentFiles(QString root, std::function<bool(const QUrl&)> launch)
        : root_(std::move(root)), launch_(std::move(launch))
    {
    }

    // The local name of an attachment: its last path component (after "/", then after "\"),
    // without control or format characters, "_" for "." and "..", "_attachment" for nothing, and
    // at most 200 bytes of UTF-8 with its extension kept.
    static QString localName(const QString& filename);

    // Writes the bytes as "<root>/mail/<uid>/<local name>", replacing an older copy; answers the
    // path, or an empty text when the directory or the file cannot be written.
    QString write(std::int64_t uid, const QString& filename, const QByteArray& bytes) const;
    // Opens the written file with its default application; a program or script is not opened,
    // its folder is shown instead. Answers the URL handed over.
    QUrl open(const QString& path) const;

    const QString& root() const { return root_; }

private:
    QString root_;
    std::function<bool(const QUrl&)> launch_;
};

}  // namespace zorva
