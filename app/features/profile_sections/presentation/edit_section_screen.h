#pragma once

#include "app/features/profile_sections/domain/profile_section_entity.h"
#include "app/features/profile_sections/domain/profile_sections_bloc.h"
#include "app/features/profile_sections/presentation/section_voice_controller.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QScrollArea;

namespace zorva {

class Clock;
class ClockTimer;
class HoverIconButton;
class SaveIndicator;
class SectionsHeader;
class TagChips;
class TextBlock;
class VisibilityOption;
class VoiceButton;
class VoiceStrip;

// The editor of one section, shown above the sections list. It saves by itself: tags and the
// visibility at once, the description one second after its last change, and whatever is pending
// when it is left. It sends its writes to the list's state holder and follows their outcome: the
// tick shows once a write and the reload after it succeeded; a failure shows an error mark and
// keeps the editor dirty, so the next change sends everything again. The voice button runs a
// session in which a model interviews the user and fills the section.
class EditSectionScreen : public QWidget, public SectionVoiceEditor {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDescriptionDebounce{1000};
    static constexpr std::chrono::milliseconds kSavedShownFor{2000};

    EditSectionScreen(SectionType type, std::optional<ProfileSectionEntity> stored,
                      std::shared_ptr<ProfileSectionsBloc> bloc, Clock& clock, SectionVoiceServices voice,
                      QWidget* parent = nullptr);
    ~EditSectionScreen() override;

    // Leaves the editor: a running session stops, a pending change is saved; then `closed` with
    // whether the section was deleted.
    void leave(bool deleted = false);

    SectionType type() const { return type_; }
    const QStringList& tags() const { return items_; }
    QString description() const;
    SectionVisibility visibility() const { return visibility_; }
    bool isDirty() const { return dirty_; }

    // Parts for tests and the gallery.
    SectionsHeader* header() const { return header_; }
    SaveIndicator* saveIndicator() const { return indicator_; }
    HoverIconButton* deleteButton() const { return delete_; }
    QLineEdit* tagInput() const { return tagInput_; }
    QPlainTextEdit* descriptionInput() const { return descriptionInput_; }
    TagChips* chips() const { return chips_; }
    VisibilityOption* visibilityOption(SectionVisibility visibility) const;
    VoiceButton* voiceButton() const { return voiceButton_; }
    VoiceStrip* voiceStrip() const { return strip_; }
    SectionVoiceController& voice() const { return *voice_; }

    void addTag();
    void removeTag(int index);
    void chooseVisibility(SectionVisibility visibility);
    // Asks, and on yes deletes the section and leaves.
    void askDelete();

    // SectionVoiceEditor
    SectionType voiceSectionType() const override { return type_; }
    QString voiceSectionTitle() const override;
    QString voiceLanguageCode() const override;
    QStringList& voiceTags() override { return items_; }
    QString voiceDescription() const override { return description(); }
    void setVoiceDescription(const QString& text) override;
    SectionVisibility voiceVisibility() const override { return visibility_; }
    void voiceSectionWritten() override;

signals:
    void closed(bool deleted);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> confirmDelete();
    void onDescriptionEdited();
    void saveImmediately();
    void saveNow();
    void onSettled(std::uint64_t ticket, bool ok);
    void showIndicator();
    void renderVoice();
    void retranslate();
    void placeVoiceButton();

    SectionType type_;
    std::optional<ProfileSectionEntity> stored_;
    std::shared_ptr<ProfileSectionsBloc> bloc_;
    Clock& clock_;
    QStringList items_;
    SectionVisibility visibility_;
    bool dirty_ = false;
    bool failed_ = false;
    bool saved_ = false;
    bool left_ = false;
    bool settingDescription_ = false;
    QSet<std::uint64_t> pending_;
    std::unique_ptr<ClockTimer> debounce_;
    std::unique_ptr<ClockTimer> savedTimer_;

    SectionsHeader* header_;
    SaveIndicator* indicator_;
    HoverIconButton* delete_ = nullptr;
    VoiceStrip* strip_;
    QScrollArea* scroll_;
    TextBlock* visibilityHeading_;
    QList<VisibilityOption*> options_;
    TextBlock* tagsHeading_;
    TagChips* chips_;
    QLineEdit* tagInput_;
    HoverIconButton* addButton_;
    TextBlock* descriptionHeading_;
    QPlainTextEdit* descriptionInput_;
    VoiceButton* voiceButton_;
    SectionVoiceController* voice_;
};

}  // namespace zorva
