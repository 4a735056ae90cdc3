/*
 * Lets the user switch the AI twin on or off and edit its timeout and prompt. The constructor
 * builds the widgets once; the edited values live in members, render() pushes the switch, timeout
 * and save state into the widgets, and retranslate() sets texts and colours and ends in render().
 * The first loaded profile fills the form, later ones do not overwrite it. Edits set dirty_,
 * save() hands the fields to the profile bloc, and the bloc's next loaded or error state ends the
 * save. The billing toggle is read once after filling and written beside each save.
 */
#include "app/features/profile/presentation/ai_twin_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glass_card.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/toggle_switch.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/ordered_json.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

namespace zorva {

// Receives the failures of the billing toggle calls, at debug level only, since they do not stop
// the screen from working.
Q_LOGGING_CATEGORY(lcAiTwin, "zorva.profile.aitwin")

namespace {

constexpr char32_t kRobot = 0xF06C;   // smart toy
constexpr char32_t kTimer = 0xE425;   // timer
constexpr char32_t kBubble = 0xE0CB;  // chat bubble outline
constexpr char32_t kWave = 0xE1B8;    // graphic eq
constexpr int kContentMaxWidth = 640;

// Returns a block without text or parent: retranslate() supplies the words, and the layout it is
// added to gives it an owner. The colour is named by a pointer to a field of the palette, so
// callers choose a role and not a fixed colour.
TextBlock* text(qreal size, int weight, QColor AppColorsExtension::*role, Qt::Alignment align = Qt::AlignLeft)
{
    auto* block = new TextBlock({}, TextStyle{size, weight, 1.35, {}}, align);
    block->setColor(role);
    return block;
}

// A card row: an icon on a tinted tile, then a column of the given widgets.
QWidget* iconRow(char32_t glyph, QWidget* body)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto* icon = new GlyphIcon(glyph, 24, &AppColorsExtension::primary);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(body, 1);
    return row;
}

}  // namespace

// The widgets start without texts because the language is looked up through the widget tree, which
// the screen may not have joined yet. Handlers of the switch, slider and prompt are connected
// while the form is built, so updating_ has to tell program changes from the user's.
AiTwinScreen::AiTwinScreen(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("AiTwinScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(64);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 16, 8);
    back_ = new HoverIconButton(MaterialIcons::arrowBack, &AppColorsExtension::textPrimary, 40, header);
    back_->setObjectName(QStringLiteral("backButton"));
    // Pops when there is a page beneath; otherwise, as when the screen is the only entry, it goes
    // to the profile page so that the button still leads somewhere.
    connect(back_, &QAbstractButton::clicked, this, [this] {
        Navigator* navigator = Navigator::of(this);
        if (!navigator)
            return;
        if (navigator->canPop())
            navigator->pop();
        else
            navigator->go(QString::fromLatin1(routes::kProfile));
    });
    headerRow->addWidget(back_);
    pageTitle_ = text(22, 700, &AppColorsExtension::textPrimary);
    headerRow->addWidget(pageTitle_, 1, Qt::AlignVCenter);
    outer->addWidget(header);

    auto* scroll = new PlainScrollArea(this);
    outer->addWidget(scroll, 1);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(20, 8, 20, 24);
    auto* columnWidget = new QWidget(content);
    columnWidget->setMaximumWidth(kContentMaxWidth);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    centring->addStretch();
    // The large stretch factor gives the column the width first, up to its maximum, and the two
    // spacers share the rest. With 1000 pixels, 960 remain inside the margins: the column takes
    // 640 and each side 160.
    centring->addWidget(columnWidget, 100);
    centring->addStretch();
    scroll->setWidget(content);

    // Header: the robot in a circle, the title and the subtitle.
    auto* hero = new QWidget;
    auto* heroColumn = new QVBoxLayout(hero);
    heroColumn->setContentsMargins(0, 8, 0, 8);
    heroColumn->setSpacing(8);
    auto* robot = new GlyphIcon(kRobot, 40, &AppColorsExtension::primary);
    // retranslate() finds the icon by this name to colour its circle, so the two strings must
    // match.
    robot->setObjectName(QStringLiteral("heroIcon"));
    robot->setFixedSize(72, 72);
    // Lets the style sheet's background be painted on this custom widget; the fixed 72 by 72 size
    // with a radius of 36 makes it a circle.
    robot->setAttribute(Qt::WA_StyledBackground);
    heroColumn->addWidget(robot, 0, Qt::AlignHCenter);
    heroTitle_ = text(22, 700, &AppColorsExtension::textPrimary, Qt::AlignHCenter);
    heroSubtitle_ = text(14, 400, &AppColorsExtension::textSecondary, Qt::AlignHCenter);
    heroColumn->addWidget(heroTitle_);
    heroColumn->addWidget(heroSubtitle_);
    column->addWidget(hero);

    // The switch.
    auto* switchBody = new QWidget;
    auto* switchRow = new QHBoxLayout(switchBody);
    switchRow->setContentsMargins(0, 0, 0, 0);
    auto* switchTexts = new QVBoxLayout;
    switchTitle_ = text(16, 600, &AppColorsExtension::textPrimary);
    switchSubtitle_ = text(13, 400, &AppColorsExtension::textSecondary);
    switchTexts->addWidget(switchTitle_);
    switchTexts->addWidget(switchSubtitle_);
    switchRow->addLayout(switchTexts, 1);
    switch_ = new ToggleSwitch;
    switch_->setObjectName(QStringLiteral("twinSwitch"));
    // toggled also fires when render() calls setChecked; without the updating_ test, showing a
    // loaded profile would count as an edit.
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        if (!updating_)
            setTwinEnabled(on);
    });
    switchRow->addWidget(switch_, 0, Qt::AlignVCenter);
    column->addWidget(new GlassCard(switchBody));

    // The timeout.
    auto* timeoutBody = new QWidget;
    auto* timeoutColumn = new QVBoxLayout(timeoutBody);
    timeoutColumn->setContentsMargins(0, 0, 0, 0);
    timeoutColumn->setSpacing(10);
    auto* timeoutHead = new QWidget;
    auto* timeoutHeadRow = new QHBoxLayout(timeoutHead);
    timeoutHeadRow->setContentsMargins(0, 0, 0, 0);
    timeoutTitle_ = text(16, 600, &AppColorsExtension::textPrimary);
    timeoutHeadRow->addWidget(timeoutTitle_, 1);
    timeoutBadge_ = new QLabel;
    timeoutBadge_->setObjectName(QStringLiteral("timeoutBadge"));
    timeoutBadge_->setTextFormat(Qt::PlainText);
    timeoutHeadRow->addWidget(timeoutBadge_);
    timeoutColumn->addWidget(iconRow(kTimer, timeoutHead));
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("timeoutSlider"));
    slider_->setRange(kMinTimeout, kMaxTimeout);
    // These steps cover the keys and the page step; dragging can still stop at any value in
    // between, which setTimeoutFromSlider() snaps.
    slider_->setSingleStep(kTimeoutStep);
    slider_->setPageStep(kTimeoutStep);
    slider_->setTickInterval(kTimeoutStep);
    slider_->setTickPosition(QSlider::TicksBelow);
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (!updating_)
            setTimeoutFromSlider(value);
    });
    timeoutColumn->addWidget(slider_);
    timeoutCard_ = new GlassCard(timeoutBody);
    timeoutCard_->setObjectName(QStringLiteral("timeoutCard"));
    column->addWidget(timeoutCard_);

    // The prompt.
    auto* promptBody = new QWidget;
    auto* promptColumn = new QVBoxLayout(promptBody);
    promptColumn->setContentsMargins(0, 0, 0, 0);
    promptColumn->setSpacing(10);
    auto* promptHead = new QWidget;
    auto* promptTexts = new QVBoxLayout(promptHead);
    promptTexts->setContentsMargins(0, 0, 0, 0);
    promptTitle_ = text(16, 600, &AppColorsExtension::textPrimary);
    promptSubtitle_ = text(13, 400, &AppColorsExtension::textSecondary);
    promptTexts->addWidget(promptTitle_);
    promptTexts->addWidget(promptSubtitle_);
    promptColumn->addWidget(iconRow(kBubble, promptHead));
    promptInput_ = new QPlainTextEdit;
    promptInput_->setObjectName(QStringLiteral("promptInput"));
    // Tab moves on to the next control instead of putting a tab character into the prompt.
    promptInput_->setTabChangesFocus(true);
    promptInput_->setFont(AppFonts::inter(14));
    // Between three and five lines of text plus 24 pixels for padding and frame: a line spacing of
    // 18 gives 78 to 114 pixels. Longer prompts scroll inside the field.
    const int line = QFontMetrics(AppFonts::inter(14)).lineSpacing();
    promptInput_->setMinimumHeight(line * 3 + 24);
    promptInput_->setMaximumHeight(line * 5 + 24);
    connect(promptInput_, &QPlainTextEdit::textChanged, this, &AiTwinScreen::onPromptChanged);
    promptColumn->addWidget(promptInput_);
    promptCounter_ = new QLabel;
    promptCounter_->setObjectName(QStringLiteral("promptCounter"));
    promptCounter_->setTextFormat(Qt::PlainText);
    promptColumn->addWidget(promptCounter_, 0, Qt::AlignRight);
    column->addWidget(new GlassCard(promptBody));

    // The voice.
    voiceText_ = text(14, 400, &AppColorsExtension::textSecondary);
    column->addWidget(new GlassCard(iconRow(kWave, voiceText_)));

    saveButton_ = new LoadingButton({});
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    column->addWidget(saveButton_);
    column->addStretch(1);

    // Connected first, then the current state is read: a profile loaded before this screen opened
    // causes no further signal, so the form would otherwise stay empty.
    connect(services_.bloc.get(), &BlocBase::stateChanged, this, &AiTwinScreen::onProfileState);
    if (const auto* loaded = std::get_if<ProfileLoaded>(&services_.bloc->state()))
        initFromUser(loaded->user);
    retranslate();
}

AiTwinScreen::~AiTwinScreen() = default;

QString AiTwinScreen::prompt() const { return promptInput_->toPlainText(); }

// Needs a filled form, an unsaved edit and no save under way. render() uses it to arm the button
// and save() checks it again.
bool AiTwinScreen::canSave() const { return initialised_ && dirty_ && !saving_; }

// First name, then username, then the translated default, each trimmed first: a first name of
// blanks with the username "anna" gives "anna". While the bloc is loading or in error there is no
// user to read, so the default is returned.
QString AiTwinScreen::displayName() const
{
    const AppLocalizations* t = AppLocalizations::of(this);
    const QString fallback = t ? t->aiTwinDefaultName() : QString();
    const auto* loaded = std::get_if<ProfileLoaded>(&services_.bloc->state());
    if (!loaded)
        return fallback;
    const QString first = loaded->user.firstName.value_or(QString()).trimmed();
    if (!first.isEmpty())
        return first;
    const QString username = loaded->user.username.value_or(QString()).trimmed();
    if (!username.isEmpty())
        return username;
    return fallback;
}

QString AiTwinScreen::timeoutBadgeText() const { return timeoutBadge_->text(); }
QString AiTwinScreen::voiceCardText() const { return voiceText_->text(); }

// Runs on each state change of the bloc, including those this screen did not cause. saving_
// decides whether a state is also the outcome of a save; a loading state matches neither branch
// and leaves the save running.
void AiTwinScreen::onProfileState()
{
    const ProfileState& state = services_.bloc->state();
    if (saving_) {
        if (std::holds_alternative<ProfileLoaded>(state)) {
            saving_ = false;
            dirty_ = false;
            if (const AppLocalizations* t = AppLocalizations::of(this))
                TransientBar::show(this, t->profileUpdated(), &AppColorsExtension::primary, services_.clock);
        } else if (const auto* error = std::get_if<ProfileError>(&state)) {
            // dirty_ stays set, so the edits remain in the form and can be saved again.
            saving_ = false;
            TransientBar::show(this, localizedErrorMessage(this, error->message), &AppColorsExtension::error,
                               services_.clock);
        }
    }
    if (const auto* loaded = std::get_if<ProfileLoaded>(&state))
        initFromUser(loaded->user);
    // The hint and the voice card contain the user's name, which depends on the state; the
    // render() at its end also updates the save button after saving_ changed.
    retranslate();
}

// Fills the form from the first loaded profile only. Later profiles, such as the answer to a save
// or a refresh, return at once so that they cannot wipe out what the user is typing.
void AiTwinScreen::initFromUser(const UserEntity& user)
{
    if (initialised_)
        return;
    initialised_ = true;
    enabled_ = user.aiTwinEnabled;
    // Kept as the server sent it, even outside the slider's range: render() clamps only the
    // slider's position, so the badge and a save use this number until the slider is moved.
    timeout_ = int(user.aiTwinTimeoutSeconds);
    // setPlainText fires textChanged; the flag lets onPromptChanged() update the counter and cut
    // an overlong text without marking the form as edited.
    updating_ = true;
    promptInput_->setPlainText(user.aiTwinPrompt.value_or(QString()));
    updating_ = false;
    render();
    if (!toggleChecked_) {
        toggleChecked_ = true;
        startDetached(fetchToggleOverride(), QStringLiteral("[AiTwin] toggle"));
    }
}

// Asks the billing side for its toggle and lets it replace the profile's value. No reader, an
// exception or an empty answer keeps what is shown.
QCoro::Task<> AiTwinScreen::fetchToggleOverride()
{
    if (!services_.readToggle)
        co_return;
    // The screen can be closed while the answer is awaited. The pointer then becomes null, and the
    // check after the co_await returns before any member is touched.
    QPointer<AiTwinScreen> self(this);
    std::optional<bool> toggle;
    try {
        toggle = co_await services_.readToggle();
    } catch (const std::exception& error) {
        qCDebug(lcAiTwin).noquote() << "[AiTwin] getToggles fallback — keeping Profile value: " << error.what();
        co_return;
    }
    // The order matters: self is tested before enabled_ is read, and toggle before it is
    // dereferenced.
    if (!self || !toggle || *toggle == enabled_)
        co_return;
    // The billing side decides whether the twin runs: show what it says, without a pending edit.
    enabled_ = *toggle;
    render();
}

// Renders only on the first edit, when the save button has to be armed; callers that change a
// shown value therefore call render() themselves as well.
void AiTwinScreen::markDirty()
{
    if (dirty_)
        return;
    dirty_ = true;
    render();
}

void AiTwinScreen::setTwinEnabled(bool enabled)
{
    enabled_ = enabled;
    markDirty();
    render();
}

void AiTwinScreen::setTimeoutFromSlider(int value)
{
    // The slider moves in steps of five seconds.
    const int stepped = kMinTimeout + qRound(double(value - kMinTimeout) / kTimeoutStep) * kTimeoutStep;
    timeout_ = std::clamp(stepped, kMinTimeout, kMaxTimeout);
    markDirty();
    render();
}

// Enforces the length limit for typing, pasting and loaded prompts alike, since each of them ends
// in textChanged. Lengths are QString sizes, counted in UTF-16 units.
void AiTwinScreen::onPromptChanged()
{
    const QString text = promptInput_->toPlainText();
    if (text.size() > kMaxPromptLength) {
        // Without the blocker, setPlainText would call this method again from within itself. It
        // also puts the cursor at the start, hence the move to the end.
        QSignalBlocker block(promptInput_);
        promptInput_->setPlainText(text.left(kMaxPromptLength));
        promptInput_->moveCursor(QTextCursor::End);
    }
    // Reads the field again instead of using the local text, which may be longer than what was
    // kept.
    promptCounter_->setText(QStringLiteral("%1/%2").arg(promptInput_->toPlainText().size()).arg(kMaxPromptLength));
    if (!updating_)
        markDirty();
}

// Sends the edited fields as one update; the result comes back through onProfileState(), not from
// this call.
void AiTwinScreen::save()
{
    if (!canSave())
        return;
    // Set before the event is added, because the bloc can change state during add() and
    // onProfileState() must already know a save is running. The render() shows the busy button and
    // removes its handler against a second press.
    saving_ = true;
    render();
    // Only the sent text is trimmed, the field keeps what was typed. A prompt of blanks goes out
    // as a default-constructed OrderedJson and not as an empty string.
    const QString trimmed = prompt().trimmed();
    OrderedJson fields = OrderedJson::object();
    fields.set(QStringLiteral("aiTwinEnabled"), enabled_)
        .set(QStringLiteral("aiTwinTimeoutSeconds"), timeout_)
        .set(QStringLiteral("aiTwinPrompt"), trimmed.isEmpty() ? OrderedJson() : OrderedJson(trimmed));
    services_.bloc->add(ProfileUpdateSubmitted{std::move(fields)});
    // Runs beside the profile update and does not wait for it, so the toggle is written even if
    // the server refuses the profile fields.
    startDetached(writeToggle(enabled_), QStringLiteral("[AiTwin] setToggle"));
}

// The exception is caught here, so a failed toggle write shows no message and leaves the outcome
// of the profile save alone.
QCoro::Task<> AiTwinScreen::writeToggle(bool enabled)
{
    if (!services_.writeToggle)
        co_return;
    try {
        co_await services_.writeToggle(enabled);
    } catch (const std::exception& error) {
        qCDebug(lcAiTwin).noquote() << "[AiTwin] setToggle failed (non-fatal): " << error.what();
    }
}

// Copies the members into the widgets and can be called at any time. The flag is cleared again
// before returning, so it must not be called inside another updating_ section whose later steps
// still rely on it.
void AiTwinScreen::render()
{
    updating_ = true;
    switch_->setChecked(enabled_);
    slider_->setValue(std::clamp(timeout_, kMinTimeout, kMaxTimeout));
    updating_ = false;
    // Hiding the card does not reset the timeout; save() still sends it when the twin is off.
    timeoutCard_->setVisible(enabled_);
    saveButton_->setBusy(saving_);
    // The handler is replaced on every render, and an empty one is set whenever saving is not
    // possible.
    if (canSave())
        saveButton_->setPressHandler([this] { save(); });
    else
        saveButton_->setPressHandler({});
    if (const AppLocalizations* t = AppLocalizations::of(this))
        timeoutBadge_->setText(t->aiTwinTimeoutValue(timeout_));
}

// Sets all texts and the style sheets. Without a language in the widget tree it does nothing, and
// the ParentChange event tries again. Style sheets hold colour values as text, so a theme change
// has to come through here too.
void AiTwinScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    const AppColorsExtension& c = AppColors::of(this);
    back_->setToolTip(QCoreApplication::translate("QFileDialog", "Back"));
    if (auto* robot = findChild<GlyphIcon*>(QStringLiteral("heroIcon")))
        robot->setStyleSheet(QStringLiteral("background: %1; border-radius: 36px;")
                                 .arg(withOpacity(c.primary, 0.14).name(QColor::HexArgb)));
    pageTitle_->setText(t->aiTwinSection());
    heroTitle_->setText(t->aiTwinHeroTitle());
    heroSubtitle_->setText(t->aiTwinHeroSubtitle());
    switchTitle_->setText(t->aiTwinEnabled());
    switchSubtitle_->setText(t->aiTwinEnabledDesc());
    timeoutTitle_->setText(t->aiTwinTimeout());
    timeoutBadge_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 3px 10px; "
                                                "font-weight: 600;")
                                     .arg(c.primary.name(), withOpacity(c.primary, 0.14).name(QColor::HexArgb)));
    promptTitle_->setText(t->aiTwinPrompt());
    promptSubtitle_->setText(t->aiTwinPromptSubtitle());
    const QString name = displayName();
    promptInput_->setPlaceholderText(t->aiTwinPromptHint(name));
    promptInput_->setStyleSheet(QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 10px; "
                                               "padding: 6px 10px;")
                                    .arg(withOpacity(c.contrast, 0.05).name(QColor::HexArgb), c.textPrimary.name(),
                                         withOpacity(c.contrast, 0.12).name(QColor::HexArgb)));
    promptCounter_->setStyleSheet(QStringLiteral("color: %1;").arg(c.textSecondary.name()));
    promptCounter_->setText(QStringLiteral("%1/%2").arg(prompt().size()).arg(kMaxPromptLength));
    voiceText_->setText(t->aiTwinComingSoon(name));
    saveButton_->setText(t->save());
    render();
}

bool AiTwinScreen::event(QEvent* event)
{
    // Built before it joined a tree with a language: its texts come now.
    if (event->type() == QEvent::ParentChange)
        retranslate();
    return QWidget::event(event);
}

// A palette change is handled like a language change, because the colours written into the style
// sheets do not follow the theme by themselves.
void AiTwinScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

void AiTwinScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

// Clicks on the inputs are handled by those widgets, so what arrives here landed on free space.
void AiTwinScreen::mousePressEvent(QMouseEvent* event)
{
    // A click outside the inputs takes the keyboard focus away.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    QWidget::mousePressEvent(event);
}

}  // namespace zorva
