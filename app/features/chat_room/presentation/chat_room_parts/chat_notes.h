#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace zorva {

namespace engine {
class AudioRecorderPlugin;
class VideoMediaPlugin;
}  // namespace engine

class AppLocalizations;
class AttachmentSender;
class CallAwareRecording;
class CallMicrophonePort;
class ChatRoomScreen;
class Clock;
class InputBar;
class PrivateTempFiles;
class VideoNoteOverlay;

// The record button's voice and video notes in one chat room. A voice note records while the
// button is held ("voice_<ms>.m4a", AAC 128 kbit/s, 44.1 kHz stereo where the device allows) and
// goes out on release; a release before the recorder has begun cancels it and sends nothing.
// A video note is recorded by the overlay laid over the room. Both go through the conversation's
// sender (uploaded as "voice.m4a" / "video_note.<ext>", then sent as "audio" / "video_note"), so
// closing the room drops none. Without a microphone or camera the hold does nothing (the video
// overlay opens and closes at once). A voice note recorded while a call runs hears the call's
// microphone after its echo canceller (see CallAwareRecording), and so does a video note's sound.
class ChatNotes : public QObject {
    Q_OBJECT
public:
    struct Setup {
        ChatRoomScreen* screen = nullptr;
        InputBar* inputBar = nullptr;
        engine::AudioRecorderPlugin* recorder = nullptr;
        // The running call's microphone, for notes recorded during a call; may be null.
        const CallMicrophonePort* callMicrophone = nullptr;
        engine::VideoMediaPlugin* video = nullptr;
        const PrivateTempFiles* temp = nullptr;
        Clock* clock = nullptr;
        AttachmentSender* sender = nullptr;
        std::function<void(QString text)> showError;
    };

    explicit ChatNotes(Setup setup, QObject* parent = nullptr);
    ~ChatNotes() override;

    void startVoice();
    void stopVoice();
    void startVideo();
    void stopVideo();

    bool isRecording() const { return recording_; }
    VideoNoteOverlay* overlay() const { return overlay_; }
    // The upload row shown above the input bar while a video note goes up.
    QWidget* uploadRow() const { return row_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Builds the pipeline of the next voice note, so that its press starts it at once.
    void readyVoice();
    void closeOverlay();
    void refreshRow();
    const AppLocalizations* texts() const;

    Setup setup_;
    std::unique_ptr<CallAwareRecording> voice_;
    bool recording_ = false;
    bool awaitingFile_ = false;
    QString voicePath_;
    QPointer<VideoNoteOverlay> overlay_;
    bool videoUploading_ = false;
    QWidget* row_ = nullptr;
};

}  // namespace zorva
