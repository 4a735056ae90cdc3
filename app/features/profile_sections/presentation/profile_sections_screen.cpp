/*
 * Shows one card per section type and puts an editor in front of them when a card is clicked. An
 * outer stack switches between the list page and the open editor; an inner stack on the list page
 * switches between the spinner and the scrolled cards. The bloc's state changes arrive in
 * render(), which picks the inner page and hands each card its stored section. The editor works on
 * the same bloc, so what it writes reaches the cards behind it by that path. The outer stack
 * changes in openEditor() and closeEditor().
 */
#include "app/features/profile_sections/presentation/profile_sections_screen.h"

#include "app/core/desktop/approval_widgets.h"
#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/profile_sections/presentation/edit_section_screen.h"
#include "app/features/profile_sections/presentation/section_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zorva {

namespace {
constexpr int kListMaxWidth = 720;
}  // namespace

// services.clock must be set: it defaults to null and is dereferenced here. It is kept as a
// reference, so the clock has to outlive the screen.
ProfileSectionsScreen::ProfileSectionsScreen(Services services, QWidget* parent)
    : QWidget(parent), bloc_(std::make_shared<ProfileSectionsBloc>(std::move(services.repository))),
      clock_(*services.clock), voice_(std::move(services.voice))
{
    setObjectName(QStringLiteral("ProfileSectionsScreen"));
    stack_ = new QStackedLayout(this);

    listPage_ = new QWidget(this);
    auto* listColumn = new QVBoxLayout(listPage_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    header_ = new SectionsHeader(listPage_);
    connect(header_, &SectionsHeader::backClicked, this, &ProfileSectionsScreen::goBack);
    listColumn->addWidget(header_);
    auto* body = new QWidget(listPage_);
    listBody_ = new QStackedLayout(body);
    listColumn->addWidget(body, 1);

    progressPage_ = new QWidget;
    auto* progress = new QVBoxLayout(progressPage_);
    spinner_ = new SmallSpinner(32);
    progress->addWidget(spinner_, 0, Qt::AlignCenter);
    // Added first, so the spinner page is current from the start and isShowingProgress() holds
    // before the first render().
    listBody_->addWidget(progressPage_);

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("sectionsScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(20, 8, 20, 24);
    auto* column = new QWidget(content);
    column->setMaximumWidth(kListMaxWidth);
    auto* cardsColumn = new QVBoxLayout(column);
    cardsColumn->setContentsMargins(0, 0, 0, 0);
    cardsColumn->setSpacing(12);
    // The order of kSectionTypes is the order of the cards. The click handler copies the type
    // because the loop variable is gone by the time of a click.
    for (SectionType type : kSectionTypes) {
        auto* card = new SectionCard(type, column);
        connect(card, &QAbstractButton::clicked, this, [this, type] { openEditor(type); });
        cards_.append(card);
        cardsColumn->addWidget(card);
    }
    cardsColumn->addStretch(1);
    centring->addStretch();
    // The column takes the width first; once it reaches its maximum the two spacers share the
    // rest. With 1000 px of content width, the margins leave 960, the column gets 720 and each
    // side 120.
    centring->addWidget(column, 100);
    centring->addStretch();
    scroll_->setWidget(content);
    listBody_->addWidget(scroll_);

    stack_->addWidget(listPage_);

    // Connected before the load is requested, so that its state changes reach render().
    connect(bloc_.get(), &BlocBase::stateChanged, this, &ProfileSectionsScreen::render);
    retranslate();
    // Each opening of the screen loads the list afresh.
    bloc_->add(LoadMySections{});
}

ProfileSectionsScreen::~ProfileSectionsScreen()
{
    // The editor saves what is pending through the state holder before both go.
    delete editor_.data();
    // Closed only after the editor is gone. Left to its parent, the editor would be deleted after
    // this body, when the bloc no longer took its last write.
    bloc_->close();
}

SectionCard* ProfileSectionsScreen::card(SectionType type) const
{
    for (SectionCard* card : cards_)
        if (card->type() == type)
            return card;
    return nullptr;
}

EditSectionScreen* ProfileSectionsScreen::editor() const { return editor_.data(); }

bool ProfileSectionsScreen::isShowingProgress() const { return listBody_->currentWidget() == progressPage_; }

void ProfileSectionsScreen::render()
{
    const ProfileSectionsState& state = bloc_->state();
    const bool loading = std::holds_alternative<ProfileSectionsLoading>(state);
    spinner_->setSpinning(loading);
    // The cast gives both branches of the conditional one type, QWidget*.
    listBody_->setCurrentWidget(loading ? progressPage_ : static_cast<QWidget*>(scroll_));
    if (loading)
        return;
    // Anything but a loaded list shows the cards unfilled.
    static const QList<ProfileSectionEntity> none;
    const auto* loaded = std::get_if<ProfileSectionsLoaded>(&state);
    const QList<ProfileSectionEntity>& sections = loaded ? loaded->sections : none;
    for (SectionCard* card : cards_) {
        std::optional<ProfileSectionEntity> match;
        for (const ProfileSectionEntity& section : sections) {
            if (section.type == card->type()) {
                match = section;
                break;
            }
        }
        // Without a match this passes an empty optional, which clears a card whose section was
        // deleted. If a type occurred twice, the first entry would win.
        card->setSection(match);
    }
}

// Does nothing while no localizations can be found, as may be the case in the constructor; event()
// and changeEvent() call it again later.
void ProfileSectionsScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    header_->setTitle(t->profileSectionsAboutMe());
    header_->backButton()->setToolTip(QCoreApplication::translate("QFileDialog", "Back"));
    for (SectionCard* card : cards_)
        card->retranslate();
}

bool ProfileSectionsScreen::event(QEvent* event)
{
    // Built before it joined a tree with a language: its texts come now.
    if (event->type() == QEvent::ParentChange)
        retranslate();
    return QWidget::event(event);
}

void ProfileSectionsScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void ProfileSectionsScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), AppColors::of(this).background);
}

void ProfileSectionsScreen::openEditor(SectionType type)
{
    // One editor at a time: a second request is ignored until closeEditor() has cleared the
    // pointer.
    if (editor_)
        return;
    SectionCard* source = card(type);
    auto* editor = new EditSectionScreen(type, source ? source->section() : std::nullopt, bloc_, clock_, voice_, this);
    editor_ = editor;
    connect(editor, &EditSectionScreen::closed, this, &ProfileSectionsScreen::closeEditor);
    stack_->addWidget(editor);
    stack_->setCurrentWidget(editor);
    editor->setFocus();
}

void ProfileSectionsScreen::closeEditor(bool deleted)
{
    EditSectionScreen* editor = editor_.data();
    // Cleared before the editor is destroyed, so editor() is null at once and another editor can
    // open.
    editor_ = nullptr;
    stack_->setCurrentWidget(listPage_);
    if (editor) {
        stack_->removeWidget(editor);
        editor->hide();
        // This runs inside the editor's own closed signal, so deleting it directly would destroy
        // the sender while its code is still on the stack.
        editor->deleteLater();
    }
    if (deleted)
        bloc_->add(LoadMySections{});
}

void ProfileSectionsScreen::goBack()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return;
    // With no page below to return to, the profile route is opened instead.
    if (navigator->canPop())
        navigator->pop();
    else
        navigator->go(QString::fromLatin1(routes::kProfile));
}

}  // namespace zorva
