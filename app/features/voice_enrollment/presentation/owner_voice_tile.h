#pragma once

#include "app/features/voice_enrollment/presentation/owner_enrollment_sheet.h"

#include <QAbstractButton>
#include <QString>

#include <functional>
#include <memory>

namespace zorva {

class AppLocalizations;

class BottomSheet;
class HoverIconButton;
class VoiceEnrollmentBloc;

// The owner-voice row of the settings hub's voice-assistant section: whether an owner voice is
// enrolled, the recording sheet when it is not, a confirmed deletion when it is. Its texts are fixed
// literals, Russian for the language code "ru" and English otherwise. It owns a state holder of its
// own, made when the row is built and closed when the row goes, and checks the enrolment at once
// and again whenever its sheet has closed.
class OwnerVoiceTile : public QAbstractButton {
    Q_OBJECT
public:
    struct Services {
        // A new state holder (the locator's factory).
        std::function<std::shared_ptr<VoiceEnrollmentBloc>()> makeBloc;
        OwnerEnrollmentSheet::Services sheet;
    };

    OwnerVoiceTile(QString languageCode, Services services, QWidget* parent = nullptr);
    ~OwnerVoiceTile() override;

    // The hub's language changed.
    void setLanguageCode(const QString& languageCode);
    void retranslate();

    QString title() const;
    QString subtitle() const;
    VoiceEnrollmentBloc& bloc() const { return *bloc_; }
    HoverIconButton* deleteButton() const { return delete_; }
    // The open sheet, or null.
    BottomSheet* sheet() const;

    // The row's action for its state: the sheet or the delete confirmation.
    void activate();
    void openSheet();
    void confirmDelete();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeDeleteButton();
    const AppLocalizations& texts() const { return *texts_; }
    void render();
    QRectF textBox(int width) const;

    QString languageCode_;
    std::unique_ptr<AppLocalizations> texts_;
    Services services_;
    std::shared_ptr<VoiceEnrollmentBloc> bloc_;
    HoverIconButton* delete_;
    QPointer<BottomSheet> sheet_;
};

}  // namespace zorva
