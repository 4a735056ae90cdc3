#pragma once

#include <QByteArray>
#include <QString>

namespace zorva {

// Files the app keeps for a moment (a reply to play, a capture to upload) in a directory of its
// own that only the signed-in OS user can enter, never under a fixed name in the shared system
// temporary folder, where another user could plant a link or read what was left.
//
// Guarantees:
// - The directory is created with owner-only permissions; an existing one that is a symbolic link
//   or belongs to another user is refused, and one with wider permissions is narrowed first.
// - `write` puts the bytes into a new file beside the target and renames it over the target, so a
//   reader (a player) sees the old file or the new one whole, never a half-written one.
// - A file name is one plain name: no separators, not "." or "..".
// UI thread or any thread; the object holds no state besides the directory's path.
class PrivateTempFiles {
public:
    // `root` is the directory to use; empty: "tmp" under the user's own cache location.
    explicit PrivateTempFiles(QString root = {});

    const QString& root() const { return root_; }

    // Makes sure the directory exists and is private; false with `error` otherwise.
    bool ensureDirectory(QString* error = nullptr) const;
    // Replaces the file `name` with `bytes`; answers its absolute path, or an empty text with
    // `error` when the name is not a plain name or the directory or file cannot be written.
    QString write(const QString& name, const QByteArray& bytes, QString* error = nullptr) const;
    // The path `write` would use for `name`; empty when the name is not a plain name.
    QString pathOf(const QString& name) const;

private:
    QString root_;
};

}  // namespace zorva
