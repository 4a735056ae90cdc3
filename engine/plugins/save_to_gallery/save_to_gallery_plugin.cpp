/*
 * Copies a picture or video into the user's Pictures or Movies folder and hands back the path of
 * the copy. The two public calls differ only in the standard location they pass to one static
 * helper, which checks the source, makes the folder, picks a free name and copies. A step that
 * fails reports through `error` and ends the save with an empty string.
 */
#include "engine/plugins/save_to_gallery/save_to_gallery_plugin.h"

#include "engine/plugins/plugin_failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

namespace zorva::engine {

namespace {

class DesktopSaveToGallery final : public SaveToGalleryPlugin {
public:
    QString saveImage(const QString& filePath, const QString& album, QString* error) override
    {
        return save(filePath, QStandardPaths::PicturesLocation, album, error);
    }
    QString saveVideo(const QString& filePath, const QString& album, QString* error) override
    {
        return save(filePath, QStandardPaths::MoviesLocation, album, error);
    }

private:
    static QString save(const QString& filePath, QStandardPaths::StandardLocation location, const QString& album,
                        QString* error)
    {
        const QFileInfo source(filePath);
        if (!source.isFile()) {
            fail(error, QStringLiteral("no such file: %1").arg(filePath));
            return {};
        }
        QString folder = QStandardPaths::writableLocation(location);
        // An album name is one folder name, never a path.
        const QString albumName = QFileInfo(album).fileName();
        // "Trips/Rome" has been cut to "Rome" and "Trips/" to nothing. An empty name saves
        // straight into the standard folder, and so do the dot names, which would point at that
        // folder or its parent.
        if (!albumName.isEmpty() && albumName != QLatin1String("..") && albumName != QLatin1String("."))
            folder += QLatin1Char('/') + albumName;
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            fail(error, QStringLiteral("cannot create %1").arg(folder));
            return {};
        }
        const QString base = source.completeBaseName();
        const QString suffix = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
        QString target = QDir(folder).filePath(base + suffix);
        // With photo.jpg and photo (1).jpg taken, this ends at photo (2).jpg. QFile::copy refuses
        // an existing target, so a file that appears after the check makes the save fail and is
        // not overwritten.
        for (int n = 1; QFileInfo::exists(target); ++n)
            target = QDir(folder).filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
        if (!QFile::copy(filePath, target)) {
            fail(error, QStringLiteral("cannot copy to %1").arg(target));
            return {};
        }
        return target;
    }
};

}  // namespace

void registerSaveToGalleryPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<DesktopSaveToGallery>());
}

}  // namespace zorva::engine
