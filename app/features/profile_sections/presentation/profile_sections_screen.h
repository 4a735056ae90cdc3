#pragma once

#include "app/features/profile_sections/domain/profile_sections_bloc.h"
#include "app/features/profile_sections/presentation/section_voice_controller.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class QScrollArea;
class QStackedLayout;

namespace zorva {

class Clock;
class EditSectionScreen;
class SectionCard;
class SectionsHeader;
class SmallSpinner;

// The user's eight profile sections with a preview of each. The screen owns its state holder and
// loads the list each time it opens; a card opens the editor of its section above the list.
// Failures show the eight cards unfilled, without a message.
class ProfileSectionsScreen : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<IProfileSectionsRepository> repository;
        Clock* clock = nullptr;
        SectionVoiceServices voice;
    };

    explicit ProfileSectionsScreen(Services services, QWidget* parent = nullptr);
    ~ProfileSectionsScreen() override;

    ProfileSectionsBloc& bloc() const { return *bloc_; }
    QList<SectionCard*> cards() const { return cards_; }
    SectionCard* card(SectionType type) const;
    bool isShowingProgress() const;
    // The editor on top, or null while the list shows.
    EditSectionScreen* editor() const;
    SectionsHeader* header() const { return header_; }

    void openEditor(SectionType type);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void render();
    void retranslate();
    void closeEditor(bool deleted);
    void goBack();

    std::shared_ptr<ProfileSectionsBloc> bloc_;
    Clock& clock_;
    SectionVoiceServices voice_;
    QStackedLayout* stack_;
    QWidget* listPage_;
    QStackedLayout* listBody_;
    QWidget* progressPage_;
    SmallSpinner* spinner_;
    QScrollArea* scroll_;
    SectionsHeader* header_;
    QList<SectionCard*> cards_;
    QPointer<EditSectionScreen> editor_;
};

}  // namespace zorva
