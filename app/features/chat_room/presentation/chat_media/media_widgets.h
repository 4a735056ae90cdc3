#pragma once

#include "app/features/chat_room/presentation/chat_media/chat_media_services.h"
#include "app/features/chat_room/presentation/chat_media/media_format.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QSlider;

namespace zorva {

namespace engine {
class AudioPlayer;
class VideoPlayback;
}  // namespace engine

class Clock;

// What a video answered to its source.
struct VideoLoad {
    bool ok = false;
    QString error;
};

// Gives `video` its source and waits for the answer: loaded, failed, the video destroyed, or nothing
// within `limit` of `clock`'s time. Only the first answer counts: a player may report one failure
// twice, and nothing it sends reaches a wait that has ended.
QCoro::Task<VideoLoad> loadVideo(engine::VideoPlayback* video, QUrl source, Clock& clock,
                                 std::chrono::milliseconds limit);
// Waits for the next frame of `video`: false when it failed, was destroyed or showed none within `limit`.
QCoro::Task<bool> nextVideoFrame(engine::VideoPlayback* video, Clock& clock, std::chrono::milliseconds limit);
// The clock the media views wait with: the services' own, else the system's.
Clock& mediaClock(const ChatMediaServices& services);

// A document of a message: extension icon and colour, name, size, and a tap that opens the file
// (downloaded first, with a ring and a percentage). The file lives in the documents cache under
// its address, so another message's same-shaped name never opens this one's file.
class DocumentBubble : public QWidget {
    Q_OBJECT
public:
    DocumentBubble(QString url, QString fileName, std::optional<qint64> fileSize, bool isMine,
                   ChatMediaServices services, QWidget* parent = nullptr);

    bool isDownloading() const { return downloading_; }
    std::optional<double> progress() const { return progress_; }
    // Opens the file, downloading it when it is not on disk yet; ignored while downloading.
    void openFile();
    QSize sizeHint() const override { return {240, 52}; }

signals:
    // The file was handed to the opener (tests wait for it).
    void opened(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The press is the widget's: the list under it would take it for a long press.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCoro::Task<> run();

    QString url_;
    QString fileName_;
    std::optional<qint64> fileSize_;
    bool isMine_;
    ChatMediaServices services_;
    bool downloading_ = false;
    std::optional<double> progress_;
};

// A voice or audio message: play button, a 28-bar waveform seeded by the address, the time and a
// 1×/2× speed chip. The file comes from the media cache, else the address is streamed.
class AudioMessagePlayer : public QWidget {
    Q_OBJECT
public:
    AudioMessagePlayer(QString url, bool isMine, ChatMediaServices services, QWidget* parent = nullptr);

    bool isPlaying() const { return playing_; }
    double speed() const { return speed_; }
    QString timeLabel() const;
    QString speedLabel() const { return speed_ == 1.0 ? QStringLiteral("1×") : QStringLiteral("2×"); }
    const std::array<double, mediaformat::kWaveformBars>& bars() const { return bars_; }
    double progress() const;
    void toggle();
    void toggleSpeed();
    QSize sizeHint() const override { return {220, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The press is the widget's: the list under it would take it for a long press.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCoro::Task<> start();
    // Reads the note's length from its file, so that it shows before the first play.
    QCoro::Task<> probeDuration();
    engine::AudioPlayer* player();
    QRectF buttonRect() const;
    QRectF chipRect() const;

    QString url_;
    bool isMine_;
    ChatMediaServices services_;
    QPointer<engine::AudioPlayer> player_;
    bool playing_ = false;
    bool starting_ = false;
    bool probed_ = false;
    qint64 position_ = 0;
    qint64 duration_ = 0;
    double speed_ = 1.0;
    std::array<double, mediaformat::kWaveformBars> bars_{};
};

// Paints bars as the voice player does: slot width = width / n, bar 0.55 of it, rounded 2 px,
// bar i active when i / n <= progress.
void paintWaveform(QPainter& painter, const QRectF& area, const double* bars, int count, double progress,
                   const QColor& active, const QColor& inactive);

// A call recording linked from a bot answer: play, a seek slider, "1:05 / 12:34", and a button
// that fetches the file and hands it to the share sheet.
class RecordingPlayer : public QWidget {
    Q_OBJECT
public:
    RecordingPlayer(QString url, ChatMediaServices services, QWidget* parent = nullptr);

    QString timeText() const;
    bool isPlaying() const { return playing_; }
    void toggle();
    // Seeks to `fraction` of the length, rounded to whole milliseconds.
    void seek(double fraction);
    void download();
    QSlider* slider() const { return slider_; }
    // Where seeking went last (tests).
    qint64 lastSeekMs() const { return lastSeek_; }
    // What a share failure shows: the table's error line around at most 80 units of the failure.
    QString shareFailureText(const QString& failure) const;

signals:
    void shared(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> start();
    QCoro::Task<> fetchAndShare();
    void refresh();

    QString url_;
    ChatMediaServices services_;
    QPointer<engine::AudioPlayer> player_;
    QSlider* slider_ = nullptr;
    QWidget* playButton_ = nullptr;
    QWidget* downloadButton_ = nullptr;
    bool playing_ = false;
    bool loading_ = false;
    bool downloading_ = false;
    qint64 position_ = 0;
    qint64 duration_ = 0;
    qint64 lastSeek_ = -1;
    bool updatingSlider_ = false;
};

// A round video note in a 206 px square: the thumbnail with a play badge until it plays, then the
// video clipped to the circle, a ring for the played part. Plays from the media cache, else
// streams the address; a tap or an auto-play request during set-up is ignored. At the end it
// calls `onCompleted` once per playback (the room then plays the next note).
class VideoNoteCirclePlayer : public QWidget {
    Q_OBJECT
public:
    VideoNoteCirclePlayer(QString url, std::optional<QString> thumbnailUrl, QString messageId,
                          ChatMediaServices services, std::function<void()> onCompleted, QWidget* parent = nullptr);
    ~VideoNoteCirclePlayer() override;

    // The room's playing note changed: plays when it names this note.
    void autoPlay(const std::optional<QString>& playingId);
    void initAndPlay();
    bool isPlaying() const { return playing_; }
    bool isInitialized() const { return initialized_; }
    bool isSettingUp() const { return settingUp_; }
    int setUps() const { return setUps_; }
    QSize sizeHint() const override { return {206, 206}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The press is the widget's: the list under it would take it for a long press.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCoro::Task<> setUp();
    QCoro::Task<bool> load(QUrl source);
    void wire();

    QString url_;
    std::optional<QString> thumbnailUrl_;
    QString messageId_;
    ChatMediaServices services_;
    std::function<void()> onCompleted_;
    QPointer<engine::VideoPlayback> video_;
    bool playing_ = false;
    bool initialized_ = false;
    bool settingUp_ = false;
    bool completedSent_ = false;
    int setUps_ = 0;
};

}  // namespace zorva
