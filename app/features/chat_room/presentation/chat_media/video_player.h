#pragma once

#include "app/features/chat_room/presentation/chat_media/chat_media_services.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace zorva {

namespace engine {
class VideoMediaPlugin;
class VideoPlayback;
}  // namespace engine

class Clock;
class ClockTimer;

// A still of a video: its first frame, at most 440 px wide, as JPEG of quality 75. The frame is
// taken by the video back end; scaling and encoding run off the UI thread. Empty when the video
// cannot be read, or when `owner`, which holds the player meanwhile, is destroyed first.
QCoro::Task<QByteArray> videoThumbnail(engine::VideoMediaPlugin* video, QUrl source, Clock& clock,
                                       QObject* owner = nullptr);
// Scales a frame to at most 440 px wide and encodes it as JPEG 75 (any thread).
QByteArray encodeThumbnail(const QImage& frame);

// A video message without a server-made still: the first frame once made (a spinner until then,
// a camera icon when it cannot be made) with a play badge; a click opens the video.
class VideoThumbnail : public QWidget {
    Q_OBJECT
public:
    VideoThumbnail(QString url, ChatMediaServices services, std::function<void(const QString& url)> onTap,
                   QWidget* parent = nullptr);
    bool isDone() const { return done_; }
    bool hasStill() const { return !still_.isNull(); }
    QSize sizeHint() const override { return {220, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCoro::Task<> load();

    QString url_;
    ChatMediaServices services_;
    std::function<void(const QString&)> onTap_;
    QImage still_;
    bool done_ = false;
};

// A video of a message over the whole chat room. The address is fetched by the plain downloader
// with the header "User-Agent: ZorvaID/1.0" (the player itself cannot send headers) into a private
// file and played from there; when that fails, the file cache's copy plays; when that fails too,
// "Could not play video" shows and the player closes. Controls (back, save, play/pause, position,
// seek bar, length) hide 3 s after the last touch; a click shows or hides them.
class FullScreenVideoPlayer : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kUserAgent = "ZorvaID/1.0";

    FullScreenVideoPlayer(QString url, ChatMediaServices services, QWidget* parent);
    ~FullScreenVideoPlayer() override;

    bool isInitialized() const { return initialized_; }
    bool controlsShown() const { return showControls_; }
    void toggleControls();
    void togglePlay();
    // Seeks to `fraction` of the length, truncated to whole milliseconds.
    void seekTo(double fraction);
    void saveVideo();
    void close();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> initVideo();
    QCoro::Task<bool> load(QUrl source);
    QCoro::Task<> save();
    void scheduleHide();
    QRectF backRect() const;
    QRectF saveRect() const;
    QRectF playRect() const;
    QRectF barRect() const;

    QString url_;
    ChatMediaServices services_;
    QPointer<engine::VideoPlayback> video_;
    std::unique_ptr<ClockTimer> hideTimer_;
    bool initialized_ = false;
    bool showControls_ = true;
    bool saving_ = false;
    QString streamedPath_;
};

}  // namespace zorva
