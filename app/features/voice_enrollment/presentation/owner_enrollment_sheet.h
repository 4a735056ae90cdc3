#pragma once

#include "app/core/utils/private_temp_files.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QLabel;
class QStackedWidget;

namespace zorva {

class AppLocalizations;

// The owner-voice row and its sheet speak the language the settings page names (English for one
// the table lacks).
std::unique_ptr<AppLocalizations> ownerVoiceTexts(const QString& languageCode);

class Clock;
class ClockTimer;
class VoiceEnrollmentBloc;

namespace engine {
class AudioRecorderPlugin;
}

// Records a voice sample of about 20 seconds and submits it through the given state holder (which
// it never closes). The content of a BottomSheet: it closes the sheet with true once the holder is
// Enrolled, with false on Cancel.
//
// The sample is a voice credential: it is written to a fresh, unguessable name in the app's private
// temporary directory, handed to the holder once complete (the upload deletes it), and deleted
// when the sheet goes with a recording that was never handed over. Only one recording starts per
// sheet at a time. UI thread.
class OwnerEnrollmentSheet : public QWidget {
    Q_OBJECT
public:
    struct Services {
        engine::AudioRecorderPlugin* recorder = nullptr;
        Clock* clock = nullptr;
        PrivateTempFiles tempFiles;
    };

    // In the language of the window the sheet is shown in.
    OwnerEnrollmentSheet(VoiceEnrollmentBloc& bloc, Services services, QWidget* parent = nullptr);
    // In `languageCode`, the language of the row that opens the sheet.
    OwnerEnrollmentSheet(VoiceEnrollmentBloc& bloc, Services services, const QString& languageCode,
                         QWidget* parent = nullptr);
    ~OwnerEnrollmentSheet() override;

    // The microphone button's action: asks for the microphone and starts a recording.
    void startRecording();

    // For tests and screenshots. The path is empty once the sample is handed to the upload.
    QString recordingPath() const { return path_; }
    int elapsedSeconds() const { return elapsed_; }
    QAbstractButton* micButton() const { return micButton_; }
    QAbstractButton* cancelButton() const { return cancelButton_; }
    QString blockText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void render();
    void recolor();
    void tick();
    void stopAndSubmit();
    void onRecorderFinished(const QString& path);
    void closeSheet(bool result);
    void discardRecording();

    QPointer<VoiceEnrollmentBloc> bloc_;
    Services services_;
    // Empty: the window's language, read once the sheet is placed.
    QString languageCode_;
    std::unique_ptr<AppLocalizations> texts_;
    QString path_;
    int elapsed_ = 0;
    std::unique_ptr<ClockTimer> timer_;
    bool stopping_ = false;

    QLabel* title_;
    QLabel* text_;
    QStackedWidget* block_;
    QAbstractButton* micButton_;
    QWidget* recordingIcon_;
    QLabel* elapsedLabel_;
    QLabel* submittingLabel_;
    QLabel* failedLabel_;
    QAbstractButton* cancelButton_;
};

}  // namespace zorva
