#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace zorva {

namespace engine {
class VideoCamera;
class VideoMediaPlugin;
}  // namespace engine

class CallMicrophonePort;
class CallNoteSound;
class Clock;
class ClockTimer;
class PrivateTempFiles;

// The round video-note recorder laid over the chat room while the record button is held: the
// screen darkened, the camera's picture in a circle of 65 % of the width with a ring that fills in
// 60 s, the elapsed time in a pill, and the table's "release to send" line. It has no buttons.
//
// A release hands the clip over once (`onRecorded`); at 60 s the clip is cut and handed over the
// same way and the recording ends there, releasing the camera. A release that comes while the
// camera is still starting ends the recorder without sending anything, and so does any failure
// (`onCancel`). The clip is copied into the private temporary directory as
// "video_note_<ms>.<ext>". A note recorded while a call runs takes the call's processed microphone
// instead of the device's (see CallNoteSound): the camera records the picture alone and the sound
// is put into the file once both have ended; should that fail, the note goes out without sound.
// UI thread.
class VideoNoteOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Phase { Initializing, Recording, Busy, Closed };
    static constexpr int kMaxSeconds = 60;

    struct Setup {
        engine::VideoCamera* camera = nullptr;  // owned by the overlay
        const PrivateTempFiles* temp = nullptr;
        Clock* clock = nullptr;
        // The running call's microphone and what puts its sound into the note; either may be null.
        const CallMicrophonePort* callMicrophone = nullptr;
        engine::VideoMediaPlugin* video = nullptr;
        std::function<void(QString path)> onRecorded;
        std::function<void()> onCancel;
    };

    explicit VideoNoteOverlay(Setup setup, QWidget* parent = nullptr);
    ~VideoNoteOverlay() override;

    // Opens the camera and records as soon as it is ready.
    void start();
    // The release: hands the clip over, or ends the recorder when recording has not begun.
    void stopAndSend();

    Phase phase() const { return phase_; }
    int seconds() const { return seconds_; }
    QString timeText() const;
    // The ring's filled part, 0..1.
    double ringProgress() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void startRecording();
    void stop();
    void onRecordedFile(const QString& path);
    // Hands the recorded file over as a copy of its own name.
    void handOver(const QString& path);
    // The picture and the call's sound have both ended: puts them into one file.
    void joinCallSound();
    void cancel(const QString& logLine);
    void tick();

    Setup setup_;
    std::unique_ptr<engine::VideoCamera> camera_;
    std::unique_ptr<ClockTimer> tickTimer_;
    Phase phase_ = Phase::Initializing;
    bool releasedEarly_ = false;
    bool recording_ = false;
    int seconds_ = 0;
    std::int64_t startedAtMs_ = 0;
    QString rawPath_;
    std::unique_ptr<CallNoteSound> callSound_;
    bool callSoundReady_ = false;
    bool joining_ = false;
    QString picturePath_;
};

}  // namespace zorva
