/*
 * Records voice and video notes for a chat room and hands the finished files to the attachment
 * sender. A voice note runs from startVoice to stopVoice, but its file goes out only when the
 * recorder's finished signal names the expected path. A video note lives in an overlay over the
 * screen, whose callbacks either send the clip or just close it. The flags recording_,
 * awaitingFile_ and videoUploading_ carry the state between these steps, and the upload row
 * follows the sender's progress for video notes alone.
 */
#include "app/features/chat_room/presentation/chat_room_parts/chat_notes.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/private_temp_files.h"
#include "app/core/voice/call_aware_recording.h"
#include "app/features/chat_room/presentation/chat_attach/attachment_sender.h"
#include "app/features/chat_room/presentation/chat_composer/input_bar.h"
#include "app/features/chat_room/presentation/chat_media/media_format.h"
#include "app/features/chat_room/presentation/chat_media/video_note_overlay.h"
#include "app/features/chat_room/presentation/screens/chat_room_screen.h"
#include "app/l10n/app_localizations.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"
#include "engine/plugins/media/video_media.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPainter>
#include <QTimer>

Q_LOGGING_CATEGORY(lcNotes, "zorva.messenger.notes")

namespace zorva {

namespace {

// "Uploading… 42%" beside a camera icon in a ring at the upload's fraction.
class NoteUploadRow : public QWidget {
public:
    // The fraction is asked for at each paint, so the owner only has to call update() when it
    // changes.
    explicit NoteUploadRow(std::function<double()> fraction) : fraction_(std::move(fraction)) { setFixedHeight(56); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppColorsExtension& c = AppColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double f = std::clamp(fraction_(), 0.0, 1.0);
        const QRectF square(12, 6, 44, 44);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(c.primary.red(), c.primary.green(), c.primary.blue(), 30));
        p.drawRoundedRect(square, 10, 10);
        paintIcon(p, square, 0xE04B, 20, c.primary);  // videocam
        p.setPen(QPen(c.primary, 3, Qt::SolidLine, Qt::RoundCap));
        // Starts at the top and runs clockwise, in sixteenths of a degree: a fraction of 0.5 gives
        // -2880, half a circle.
        p.drawArc(square.adjusted(4, 4, -4, -4), 90 * 16, -int(360 * 16 * f));
        const AppLocalizations* t = AppLocalizations::of(this);
        // Cut off, not rounded: 0.999 shows 99, so 100 appears only when the fraction reaches 1.
        const qint64 percent = qint64(f * 100);
        p.setPen(c.textPrimary);
        p.setFont(AppFonts::inter(14, 500));
        p.drawText(QRectF(square.right() + 12, 0, width() - square.right() - 24, height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   t ? t->chatUploading(percent) : QStringLiteral("Uploading… %1%").arg(percent));
    }

private:
    std::function<double()> fraction_;
};

}  // namespace

namespace {

const QString kVoiceSuffix = QStringLiteral("m4a");

// Shared by readyVoice and startVoice, so that what is prepared and what is recorded have the same
// format. At 128000 bits a second a minute takes about 960 kB.
engine::RecordingFormat voiceFormat()
{
    engine::RecordingFormat format;
    format.sampleRate = 44100;
    format.channelCount = 2;
    format.bitRate = 128000;
    return format;
}

}  // namespace

ChatNotes::ChatNotes(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup))
{
    // voice_ exists exactly when there is a recorder; startVoice relies on this and checks only
    // the recorder.
    if (setup_.recorder)
        voice_ = std::make_unique<CallAwareRecording>(*setup_.recorder, setup_.callMicrophone);
    // A note records from the press: the microphone's pipeline is built before it, once the room has
    // shown its first frame. The sound framework's start (its plug-ins found and loaded the first
    // time, the sound server reached) takes a tenth of a second and more, and built before that
    // frame it held the room's first paint back by as much.
    if (setup_.recorder) {
        // A screen not yet visible is watched for its first paint; with a visible one, or none,
        // preparing waits just for the next turn of the event loop.
        if (setup_.screen && !setup_.screen->isVisible())
            setup_.screen->installEventFilter(this);
        else
            QTimer::singleShot(0, this, &ChatNotes::readyVoice);
    }
    if (setup_.recorder)
        connect(setup_.recorder, &engine::AudioRecorderPlugin::finished, this, [this](const QString& path) {
            // Takes only the file stopVoice is waiting for. The flag is cleared before sending, so
            // a repeated signal for the same path sends nothing more.
            if (!awaitingFile_ || path != voicePath_)
                return;
            awaitingFile_ = false;
            if (!setup_.sender)
                return;
            const AppLocalizations* t = texts();
            setup_.sender->sendNote({path, QStringLiteral("voice.m4a"),
                                     t ? t->chatVoiceMessage() : QStringLiteral("🎤 Voice message"),
                                     QStringLiteral("audio")});
        });
    if (setup_.sender) {
        // The row has no parent here and starts hidden; without an upload in progress its fraction
        // reads as 0.
        row_ = new NoteUploadRow([this] { return setup_.sender->noteProgress().value_or(0); });
        row_->hide();
        connect(setup_.sender, &AttachmentSender::noteProgressChanged, this, &ChatNotes::refreshRow);
        connect(
            setup_.sender, &AttachmentSender::noteFailed, this, [this](const QString& fileType, const QString& text) {
                const AppLocalizations* t = texts();
                // A failed video note shows a fixed message and drops the sender's text; other
                // note types show that text.
                if (fileType == QLatin1String("video_note")) {
                    videoUploading_ = false;
                    refreshRow();
                    if (setup_.showError)
                        setup_.showError(t ? t->messengerVideoRecordError() : QStringLiteral("Video recording error"));
                } else if (setup_.showError) {
                    setup_.showError(t ? t->errorWithMessage(text) : QStringLiteral("Error: ") + text);
                }
            });
    }
}

bool ChatNotes::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == setup_.screen && event->type() == QEvent::Paint) {
        // Removed at the first paint, so preparing is scheduled once; the event itself goes on to
        // the screen.
        setup_.screen->removeEventFilter(this);
        // On the next turn: the frame is on the screen by then.
        QTimer::singleShot(0, this, &ChatNotes::readyVoice);
    }
    return QObject::eventFilter(watched, event);
}

void ChatNotes::readyVoice() { setup_.recorder->prepare(kVoiceSuffix, voiceFormat()); }

ChatNotes::~ChatNotes()
{
    // A recording in progress is dropped with the room.
    if (recording_ && voice_)
        voice_->cancel();
    if (overlay_)
        overlay_->deleteLater();
}

const AppLocalizations* ChatNotes::texts() const
{
    // Null without a screen, so callers carry an English fallback for their texts.
    return setup_.screen ? AppLocalizations::of(setup_.screen) : nullptr;
}

void ChatNotes::startVoice()
{
    // The order matters: the recorder is tested before it is used, and the directory is asked for
    // last, once everything else allows a recording.
    engine::AudioRecorderPlugin* recorder = setup_.recorder;
    // No microphone counts as no access: nothing happens and nothing is shown.
    if (recording_ || !recorder || !recorder->hasInputDevice() || !setup_.temp || !setup_.temp->ensureDirectory())
        return;
    const QString path =
        setup_.temp->pathOf(QStringLiteral("voice_%1.%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(kVoiceSuffix));
    QString error;
    if (!voice_->start(path, voiceFormat(), &error)) {
        qCInfo(lcNotes).noquote() << "[VoiceNote] cannot record:" << error;
        return;
    }
    // State changes only after a successful start, so a failed one leaves nothing for stopVoice to
    // undo.
    voicePath_ = path;
    recording_ = true;
    if (setup_.inputBar)
        setup_.inputBar->setRecording(true);
}

void ChatNotes::stopVoice()
{
    if (!recording_)
        return;
    recording_ = false;
    if (setup_.inputBar)
        setup_.inputBar->setRecording(false);
    engine::AudioRecorderPlugin* recorder = setup_.recorder;
    if (!recorder->isRecording()) {
        // Released before the recorder began: nothing is recorded and nothing goes out.
        voice_->cancel();
        return;
    }
    // Set before stop(), so a finished signal raised during that call is already accepted.
    awaitingFile_ = true;
    voice_->stop();
}

void ChatNotes::startVideo()
{
    // One overlay at a time: a second start while one is open does nothing.
    if (overlay_ || !setup_.screen)
        return;
    VideoNoteOverlay::Setup s;
    s.camera = setup_.video ? setup_.video->createCamera(nullptr) : nullptr;
    s.temp = setup_.temp;
    s.clock = setup_.clock;
    s.callMicrophone = setup_.callMicrophone;
    s.video = setup_.video;
    s.onRecorded = [this](QString path) {
        // This callback was moved into the overlay, which closeOverlay deletes only later, so it
        // can finish running; the path is its own copy.
        closeOverlay();
        if (!setup_.sender)
            return;
        const AppLocalizations* t = texts();
        // Set before sendNote, so a progress change signalled during the call can already show the
        // row.
        videoUploading_ = true;
        setup_.sender->sendNote({path, QStringLiteral("video_note.") + mediaformat::clipExtension(path),
                                 t ? t->messengerVideoMessage() : QStringLiteral("Video message"),
                                 QStringLiteral("video_note")});
        refreshRow();
    };
    s.onCancel = [this] { closeOverlay(); };
    // Stored before start(), so a callback that comes during start() finds the overlay to close.
    overlay_ = new VideoNoteOverlay(std::move(s));
    setup_.screen->setOverlay(overlay_);
    overlay_->show();
    overlay_->start();
}

void ChatNotes::stopVideo()
{
    if (overlay_)
        overlay_->stopAndSend();
}

void ChatNotes::closeOverlay()
{
    if (!overlay_)
        return;
    overlay_->hide();
    overlay_->deleteLater();
    // Cleared at once, though the object lives until the event loop deletes it, so a new video
    // note can start straight away.
    overlay_ = nullptr;
}

void ChatNotes::refreshRow()
{
    if (!row_)
        return;
    const bool show = videoUploading_ && setup_.sender && setup_.sender->noteProgress().has_value();
    // Once the sender reports no progress the video upload is over; dropping the flag keeps the
    // row hidden during a later voice upload. A progress of 0 still counts as running.
    if (!show && setup_.sender && !setup_.sender->noteProgress())
        videoUploading_ = false;
    row_->setVisible(show);
    row_->update();
}

}  // namespace zorva
