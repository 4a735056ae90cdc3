/*
 * Lets the user edit one section's visibility, tags and description, by hand or by voice, and
 * saves without a save button. Tag and visibility changes are sent at once, while description
 * edits wait for a pause; each save carries the whole section. A save goes to the shared bloc
 * under a fresh ticket, and the bloc's answer to that ticket drives the indicator. dirty_ marks
 * edits not yet handed over, so leaving or destroying the screen can send them. left_ ends the
 * screen's reaction to later answers and edits.
 */
#include "app/features/profile_sections/presentation/edit_section_screen.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glass_card.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/profile_sections/presentation/section_identity.h"
#include "app/features/profile_sections/presentation/section_widgets.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zorva {

namespace {

constexpr char32_t kDelete = 0xE872;
constexpr char32_t kAdd = 0xE145;
constexpr int kEditorMaxWidth = 720;

// The text stays empty until retranslate() fills it. The colour is named by member pointer, not
// given as a fixed value.
TextBlock* heading()
{
    auto* label = new TextBlock({}, TextStyle{15, 600, 1.3, {}});
    label->setColor(&AppColorsExtension::textPrimary);
    return label;
}

// A plain-text field in the app's look, whatever the system style draws.
void styleInput(QWidget* input, const AppColorsExtension& c)
{
    // Translucent colours are written with HexArgb because plain name() gives only #RRGGBB and
    // would drop the alpha. An opacity of 0.05 is about 13 of 255, so such a colour starts with
    // "#0d".
    input->setStyleSheet(QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 10px; "
                                        "padding: 6px 10px; selection-background-color: %4;")
                             .arg(withOpacity(c.contrast, 0.05).name(QColor::HexArgb), c.textPrimary.name(),
                                  withOpacity(c.contrast, 0.12).name(QColor::HexArgb),
                                  withOpacity(c.primary, 0.4).name(QColor::HexArgb)));
}

}  // namespace

// Without a stored section the editor starts with no tags, no text, private visibility and no
// delete button. Visibility is read from stored_, because the parameter has been moved from by
// then.
EditSectionScreen::EditSectionScreen(SectionType type, std::optional<ProfileSectionEntity> stored,
                                     std::shared_ptr<ProfileSectionsBloc> bloc, Clock& clock,
                                     SectionVoiceServices voice, QWidget* parent)
    : QWidget(parent), type_(type), stored_(std::move(stored)), bloc_(std::move(bloc)), clock_(clock),
      visibility_(stored_ ? stored_->visibility : SectionVisibility::private_)
{
    setObjectName(QStringLiteral("EditSectionScreen"));
    if (stored_)
        items_ = stored_->content.items;
    const QColor accent = sectionColour(type_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    header_ = new SectionsHeader(this);
    header_->setTitleGradient(std::make_pair(accent, sectionColourLight(type_)));
    connect(header_, &SectionsHeader::backClicked, this, [this] { leave(false); });
    indicator_ = new SaveIndicator(header_);
    header_->addAction(indicator_);
    if (stored_) {
        delete_ = new HoverIconButton(kDelete, &AppColorsExtension::error, 40, header_);
        delete_->setObjectName(QStringLiteral("deleteButton"));
        connect(delete_, &QAbstractButton::clicked, this, &EditSectionScreen::askDelete);
        header_->addAction(delete_);
    }
    outer->addWidget(header_);

    strip_ = new VoiceStrip(accent, this);
    strip_->hide();
    outer->addWidget(strip_);

    scroll_ = new PlainScrollArea(this);
    outer->addWidget(scroll_, 1);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(20, 8, 20, 96);
    auto* column = new QWidget(content);
    column->setMaximumWidth(kEditorMaxWidth);
    auto* panels = new QVBoxLayout(column);
    panels->setContentsMargins(0, 0, 0, 0);
    panels->setSpacing(16);
    centring->addStretch();
    // The factor of 100 lets the column win over the spacers beside it: it takes the width up to
    // kEditorMaxWidth, and only what is left goes to the two sides, which centres it. In a window
    // 600 wide it fills the row inside the margins.
    centring->addWidget(column, 100);
    centring->addStretch();

    // Visibility.
    auto* visibilityBody = new QWidget;
    auto* visibilityColumn = new QVBoxLayout(visibilityBody);
    visibilityColumn->setContentsMargins(0, 0, 0, 0);
    visibilityColumn->setSpacing(12);
    visibilityHeading_ = heading();
    visibilityColumn->addWidget(visibilityHeading_);
    auto* optionsRow = new QHBoxLayout;
    optionsRow->setSpacing(8);
    for (SectionVisibility option : kSectionVisibilities) {
        auto* button = new VisibilityOption(option, accent);
        connect(button, &QAbstractButton::clicked, this, [this, option] { chooseVisibility(option); });
        options_.append(button);
        optionsRow->addWidget(button);
    }
    visibilityColumn->addLayout(optionsRow);
    panels->addWidget(new GlassCard(visibilityBody));

    // Tags.
    auto* tagsBody = new QWidget;
    auto* tagsColumn = new QVBoxLayout(tagsBody);
    tagsColumn->setContentsMargins(0, 0, 0, 0);
    tagsColumn->setSpacing(12);
    tagsHeading_ = heading();
    tagsColumn->addWidget(tagsHeading_);
    chips_ = new TagChips(accent);
    chips_->setObjectName(QStringLiteral("tagChips"));
    connect(chips_, &TagChips::removeRequested, this, &EditSectionScreen::removeTag);
    tagsColumn->addWidget(chips_);
    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    tagInput_ = new QLineEdit;
    tagInput_->setObjectName(QStringLiteral("tagInput"));
    tagInput_->setMinimumHeight(40);
    connect(tagInput_, &QLineEdit::returnPressed, this, &EditSectionScreen::addTag);
    inputRow->addWidget(tagInput_, 1);
    addButton_ = new HoverIconButton(kAdd, accent, 40);
    addButton_->setObjectName(QStringLiteral("addTagButton"));
    connect(addButton_, &QAbstractButton::clicked, this, &EditSectionScreen::addTag);
    inputRow->addWidget(addButton_);
    tagsColumn->addLayout(inputRow);
    panels->addWidget(new GlassCard(tagsBody));

    // Description.
    auto* descriptionBody = new QWidget;
    auto* descriptionColumn = new QVBoxLayout(descriptionBody);
    descriptionColumn->setContentsMargins(0, 0, 0, 0);
    descriptionColumn->setSpacing(12);
    descriptionHeading_ = heading();
    descriptionColumn->addWidget(descriptionHeading_);
    descriptionInput_ = new QPlainTextEdit;
    descriptionInput_->setObjectName(QStringLiteral("descriptionInput"));
    // Tab moves on to the next control instead of typing a tab character.
    descriptionInput_->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(AppFonts::inter(14)).lineSpacing();
    descriptionInput_->setFont(AppFonts::inter(14));
    // Room for five lines at the font's spacing: a spacing of 17 gives 17 * 5 + 24 = 109 pixels.
    // Longer text scrolls inside the field.
    descriptionInput_->setFixedHeight(lineHeight * 5 + 24);
    // Filled before the field's signals are connected below, so showing the stored text does not
    // count as an edit and starts no save.
    if (stored_ && stored_->content.freeText)
        descriptionInput_->setPlainText(*stored_->content.freeText);
    descriptionColumn->addWidget(descriptionInput_);
    panels->addWidget(new GlassCard(descriptionBody));
    panels->addStretch(1);
    scroll_->setWidget(content);

    // Every change of the field, a move of its cursor too, counts as an edit.
    connect(descriptionInput_, &QPlainTextEdit::textChanged, this, &EditSectionScreen::onDescriptionEdited);
    connect(descriptionInput_, &QPlainTextEdit::cursorPositionChanged, this, &EditSectionScreen::onDescriptionEdited);
    connect(descriptionInput_, &QPlainTextEdit::selectionChanged, this, &EditSectionScreen::onDescriptionEdited);

    voiceButton_ = new VoiceButton(accent, this);
    voice_ = new SectionVoiceController(std::move(voice), *this, clock_, this);
    connect(voiceButton_, &QAbstractButton::clicked, this, [this] {
        // A press in a phase that is neither idle nor active does nothing, so a session that is
        // still connecting is not started twice.
        if (voice_->phase() == SectionVoiceController::Phase::idle)
            voice_->start();
        else if (voice_->isActive())
            voice_->stop();
    });
    connect(voice_, &SectionVoiceController::phaseChanged, this, &EditSectionScreen::renderVoice);
    connect(voice_, &SectionVoiceController::startFailed, this, [this](const QString& error) {
        const AppLocalizations* t = AppLocalizations::of(this);
        if (t)
            TransientBar::show(this, t->aboutMeConnectionError(error), &AppColorsExtension::error, &clock_);
    });
    // Fetches the list again after a voice session, so that it shows what the session stored. Once
    // the screen has left, no reload is asked for.
    connect(voice_, &SectionVoiceController::stopped, this, [this] {
        if (!left_)
            bloc_->add(LoadMySections{});
    });
    connect(bloc_.get(), &ProfileSectionsBloc::upsertSettled, this, &EditSectionScreen::onSettled);

    chips_->setTags(items_);
    for (VisibilityOption* option : options_)
        option->setSelected(option->visibility() == visibility_);
    // phaseChanged reports only changes, so the first look has to be set here, as do the texts
    // below.
    renderVoice();
    retranslate();
}

// Last chance to hand over unsent edits when the screen goes without leave(). The timers go first
// so that they cannot call into a dying screen, and left_ makes saveNow() skip the indicator. The
// input fields are still alive here, as Qt deletes children after this body. After a normal
// leave() dirty_ is usually clear, so nothing is sent twice.
EditSectionScreen::~EditSectionScreen()
{
    debounce_.reset();
    savedTimer_.reset();
    left_ = true;
    if (dirty_)
        saveNow();
    voice_->release();
}

VisibilityOption* EditSectionScreen::visibilityOption(SectionVisibility visibility) const
{
    for (VisibilityOption* option : options_)
        if (option->visibility() == visibility)
            return option;
    return nullptr;
}

QString EditSectionScreen::description() const { return descriptionInput_->toPlainText(); }

QString EditSectionScreen::voiceSectionTitle() const
{
    // With no localisation in reach the wire text is used, such as "SKILLS".
    const AppLocalizations* t = AppLocalizations::of(this);
    return t ? titleForType(*t, type_) : sectionTypeWire(type_);
}

QString EditSectionScreen::voiceLanguageCode() const
{
    const LocalizationScope* scope = LocalizationScope::of(this);
    return scope ? scope->languageCode() : QStringLiteral("en");
}

// Replacing the text fires textChanged, so a description from the voice session passes through
// onDescriptionEdited() like a typed one: it marks the screen dirty and starts the pause.
void EditSectionScreen::setVoiceDescription(const QString& text) { descriptionInput_->setPlainText(text); }

// The section has just been written by the voice session, so clearing dirty_ keeps leave() and the
// destructor from sending it again. The chips are set anew from items_ as it now stands.
void EditSectionScreen::voiceSectionWritten()
{
    dirty_ = false;
    chips_->setTags(items_);
    update();
}

// Refreshes both the texts and the inputs' colours, since the style sheets hold fixed colour
// values that a theme change would leave behind.
void EditSectionScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // Without localisation the inputs are not styled either; a later change event brings another
    // attempt.
    if (!t)
        return;
    header_->setTitle(titleForType(*t, type_));
    // Looked up in Qt's own QFileDialog context, so the translation comes from Qt's catalogue when
    // one is installed.
    header_->backButton()->setToolTip(QCoreApplication::translate("QFileDialog", "Back"));
    if (delete_)
        delete_->setToolTip(t->aboutMeDeleteSection());
    visibilityHeading_->setText(t->aboutMeVisibility());
    for (VisibilityOption* option : options_)
        option->setText(visibilityLabel(*t, option->visibility()));
    tagsHeading_->setText(t->aboutMeTags());
    tagInput_->setPlaceholderText(t->aboutMeAddTag());
    descriptionHeading_->setText(t->profileSectionDescription());
    descriptionInput_->setPlaceholderText(t->aboutMeDescribeLong());
    const AppColorsExtension& c = AppColors::of(this);
    // The style sheets go on the inputs and not on this widget, so the StyleChange they cause does
    // not come back to changeEvent() here.
    styleInput(tagInput_, c);
    styleInput(descriptionInput_, c);
}

void EditSectionScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::StyleChange)
        retranslate();
    QWidget::changeEvent(event);
}

void EditSectionScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

void EditSectionScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeVoiceButton();
}

void EditSectionScreen::placeVoiceButton()
{
    // The button sits 24 pixels from the trailing edge: with a width of 400 and a button of 56, x
    // is 400 - 56 - 24 = 320. Right-to-left layouts put it at 24 on the left.
    const int x = layoutDirection() == Qt::RightToLeft ? 24 : width() - voiceButton_->width() - 24;
    voiceButton_->move(x, height() - voiceButton_->height() - 24);
    // The button floats over the scroll area instead of being in the layout, so it must stay on
    // top.
    voiceButton_->raise();
}

void EditSectionScreen::onDescriptionEdited()
{
    if (left_)
        return;
    dirty_ = true;
    // Each edit replaces the running timer, so the save comes only once the field has been quiet
    // for kDescriptionDebounce.
    debounce_ = clock_.startTimer(kDescriptionDebounce, false, [this] {
        debounce_.reset();
        saveNow();
    });
}

void EditSectionScreen::addTag()
{
    // Both Return and the add button come here. " Go " becomes "Go", and the comparison is exact,
    // so "go" would be a second tag. A duplicate is refused with the typed text left in the field.
    const QString tag = tagInput_->text().trimmed();
    if (tag.isEmpty() || items_.contains(tag))
        return;
    items_.append(tag);
    chips_->setTags(items_);
    tagInput_->clear();
    saveImmediately();
}

void EditSectionScreen::removeTag(int index)
{
    // The index comes from the chips and is checked against items_, as removeAt() needs a valid
    // position.
    if (index < 0 || index >= items_.size())
        return;
    items_.removeAt(index);
    chips_->setTags(items_);
    saveImmediately();
}

// Choosing the option already selected saves again too. While the section has neither tags nor
// text, saveNow() sends nothing, and the choice waits in visibility_ for the first real save.
void EditSectionScreen::chooseVisibility(SectionVisibility visibility)
{
    visibility_ = visibility;
    for (VisibilityOption* option : options_)
        option->setSelected(option->visibility() == visibility_);
    saveImmediately();
}

// The write includes the current description, so a description save still waiting for its pause is
// cancelled rather than sent a second time.
void EditSectionScreen::saveImmediately()
{
    dirty_ = true;
    debounce_.reset();
    saveNow();
}

void EditSectionScreen::saveNow()
{
    const QString trimmed = description().trimmed();
    // An empty section is never written: the delete action removes a stored one.
    if (items_.isEmpty() && trimmed.isEmpty())
        return;
    // The text is sent trimmed while the field keeps what the user typed; a blank one becomes no
    // text rather than an empty string.
    SectionContent content{items_, trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed)};
    const std::uint64_t ticket = bloc_->nextTicket();
    // Cleared when the write is handed over, not when it is confirmed; onSettled() sets it again
    // if the write fails. The early return above leaves it set.
    dirty_ = false;
    if (!left_) {
        // The ticket is recorded before the event is added, so its answer is recognised however
        // soon it comes. A new save also clears an earlier failure, as it carries the whole
        // section.
        pending_.insert(ticket);
        saved_ = false;
        failed_ = false;
        savedTimer_.reset();
        showIndicator();
    }
    bloc_->add(UpsertSection{type_, std::move(content), visibility_, ticket});
}

void EditSectionScreen::onSettled(std::uint64_t ticket, bool ok)
{
    // The bloc is shared, so answers to tickets this screen did not issue arrive here as well;
    // remove() returns false for them.
    if (!pending_.remove(ticket) || left_)
        return;
    if (!ok) {
        // The server does not have this edit: the next change sends the whole section again.
        failed_ = true;
        dirty_ = true;
    } else if (pending_.isEmpty() && !failed_) {
        // Shown only when the last open write succeeds and none failed since the latest save
        // began. With tickets 7 and 8 open, 7 succeeding keeps the saving mark and 8 then brings
        // the saved one; if 7 failed, the failed mark stays even when 8 succeeds.
        saved_ = true;
        savedTimer_ = clock_.startTimer(kSavedShownFor, false, [this] {
            savedTimer_.reset();
            saved_ = false;
            showIndicator();
        });
    }
    showIndicator();
}

// An open write outranks a failure, and a failure outranks the saved mark.
void EditSectionScreen::showIndicator()
{
    SaveIndicator::Mark mark = SaveIndicator::Mark::none;
    if (!pending_.isEmpty())
        mark = SaveIndicator::Mark::saving;
    else if (failed_)
        mark = SaveIndicator::Mark::failed;
    else if (saved_)
        mark = SaveIndicator::Mark::saved;
    indicator_->setMark(mark);
}

void EditSectionScreen::renderVoice()
{
    using Phase = SectionVoiceController::Phase;
    const Phase phase = voice_->phase();
    // Phases other than idle and connecting share the active look; whether the model is speaking
    // shows only in the strip.
    voiceButton_->setLook(phase == Phase::idle             ? VoiceButton::Look::idle
                              : phase == Phase::connecting ? VoiceButton::Look::connecting
                                                           : VoiceButton::Look::active);
    strip_->setVisible(voice_->isActive());
    strip_->setSpeaking(phase == Phase::speaking);
}

// A click handler cannot await, so the coroutine is started on its own.
void EditSectionScreen::askDelete() { startDetached(confirmDelete(), QStringLiteral("[EditSection] delete")); }

QCoro::Task<> EditSectionScreen::confirmDelete()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        co_return;
    // The screen may be destroyed while the dialog is open. The guarded pointer is tested after
    // the wait and before left_, because reading a member of a destroyed screen would be invalid.
    QPointer<EditSectionScreen> self(this);
    ConfirmationDialog::Spec spec{t->aboutMeDeleteSection(), t->aboutMeDeleteConfirm(), t->delete_(), t->cancel(),
                                  true};
    const bool yes = co_await ConfirmationDialog::ask(this, std::move(spec));
    if (!yes || !self || left_)
        co_return;
    // Unsent edits are dropped before the deletion is queued; otherwise leave() or the timer would
    // write the section back after it was removed.
    dirty_ = false;
    debounce_.reset();
    bloc_->add(DeleteSection{type_});
    leave(true);
}

// Ends editing once: a second call returns at once, so closed is emitted a single time. The
// remaining edits are sent here, without waiting for the server's answer.
void EditSectionScreen::leave(bool deleted)
{
    if (left_)
        return;
    // Done before left_ is set, so a stopped signal that arrives during this call still asks for
    // the reload.
    if (voice_->isActive() || voice_->phase() == SectionVoiceController::Phase::connecting)
        voice_->stop();
    if (dirty_) {
        debounce_.reset();
        saveNow();
    }
    // Set before closed is emitted, so a slot that calls back into the screen finds it already
    // left.
    left_ = true;
    savedTimer_.reset();
    emit closed(deleted);
}

}  // namespace zorva
