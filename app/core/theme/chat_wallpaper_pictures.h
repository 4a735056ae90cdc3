#pragma once

#include "app/core/theme/chat_wallpaper_choice.h"
#include "app/core/utils/async.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QColor;
class QPainter;

namespace zorva {

// Draws the chat wallpaper an id names: the painted pattern, or the shipped picture scaled to
// cover the view (centred, cropped). Each is drawn from a cached frame of the view's size, so a
// scrolling view only copies pixels.
//
// A picture is decoded once, on a worker thread, and kept for the run: a paint never decodes.
// A paint that meets a picture not decoded yet fills the fallback colour and starts the decode;
// `pictureReady` then tells views to paint again. UI thread only; the composition root owns one
// for the process and hands it to whoever paints or preloads a wallpaper.
class ChatWallpaperPictures : public QObject {
    Q_OBJECT
public:
    // Decodes the image at a resource path; null when it cannot. Runs on a worker thread, so it
    // must touch nothing of the UI thread.
    using Decoder = std::function<QImage(const QString& resourcePath)>;

    explicit ChatWallpaperPictures(QObject* parent = nullptr);
    // Tests give their own decoder, to see where and how often pictures are decoded.
    explicit ChatWallpaperPictures(Decoder decoder, QObject* parent = nullptr);

    // Whether the shipped picture `id` is decoded, so that drawing it costs no decode.
    bool isReady(const QString& id) const { return pictures_.contains(id); }
    // The decoded picture; null while it is not decoded or for any id but a shipped picture.
    QImage picture(const QString& id) const { return pictures_.value(id); }

    // Decodes the shipped picture `id` unless it is decoded already; a decode under way is shared
    // by every caller. True once the picture is ready; false for an id that is not a shipped
    // picture or a picture that cannot be decoded (not tried again).
    QCoro::Task<bool> load(QString id);

    // The shipped picture's thumbnail, decoded off the UI thread; null for any other id.
    static QCoro::Task<QImage> thumbnail(QString id);

    // Paints the wallpaper `id` over `rect`. `fallback` (the theme's background) fills the rect
    // when the id shows no wallpaper, the picture cannot be decoded, or it is not decoded yet.
    void paint(QPainter& painter, const QRect& rect, const std::optional<QString>& id, bool dark,
               const QColor& fallback);

signals:
    // The picture `id` was decoded; views that show it paint again.
    void pictureReady(const QString& id);

private:
    void request(const QString& id);

    Decoder decoder_;
    QHash<QString, QImage> pictures_;
    QHash<QString, Completer<bool>> decoding_;
    QSet<QString> failed_;
};

}  // namespace zorva
