#pragma once

// Looking for a secret on disk without leaving the test's own folders: a scan walks the folders it
// is given and nothing they link to, reads only regular files (never a FIFO, socket, device or a
// link to one, which could block or never end) and reads at most a bounded head of each.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace zorva::testing {

// What a scan reads of one file at most: more than any store or log a test writes.
inline constexpr qint64 kCanaryReadLimit = 4 * 1024 * 1024;

// The first `maxBytes` of `path` when it is a regular file (a symbolic link is not followed), or
// none for anything else or a file that cannot be read. Never blocks on a FIFO or a device.
std::optional<QByteArray> readRegularFileHead(const QString& path, qint64 maxBytes = kCanaryReadLimit);

// The regular files under `folder`, hidden ones too, as paths relative to it; links (to files or
// folders) are neither followed nor listed.
QStringList regularFilesUnder(const QString& folder);

// The regular files under `folder` (relative paths) whose first `maxBytes` hold `text`.
QStringList filesHolding(const QString& folder, const QByteArray& text, qint64 maxBytes = kCanaryReadLimit);

}  // namespace zorva::testing
