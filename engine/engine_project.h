#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace zorva::engine {

// What the engine needs to start the app: where its files are and what to hand it.
// The paths are relative to the program's own directory, so a start through a link (which
// comes with another working directory) finds the same files.
struct EngineProject {
    QString assetsPath;
    QString icuDataPath;
    QString appLibraryPath;
    QByteArray entrypoint;  // empty: the library's default entry point
    QList<QByteArray> entrypointArguments;

    static EngineProject forDataDirectory(const QString& dataDirectory = QStringLiteral("data"));

    // `relativePath` resolved against `programDirectory`; absolute paths stay as they are.
    static QString resolve(const QString& relativePath, const QString& programDirectory);

    bool operator==(const EngineProject&) const = default;
};

// The directory of the engine library itself: what it loads on demand (the media library, the
// image-format plugins under "qtplugins") is built and shipped beside it.
QString engineLibraryDirectory();

}  // namespace zorva::engine
