/*
 * Builds the two cards that ask something before a call is joined: the public room's invitation
 * and the guest's name. Each show creates its dialog, opens it and sets the focus; the answer
 * leaves through close, with a value for Enter and without one for Cancel or Escape. The
 * constructors create and arrange the widgets and end with retranslate, which fills in texts,
 * colours and style sheets and runs again when the language or the palette changes. Both dialogs
 * share the free functions at the top for layout, styling, placement and the Escape key.
 */
#include "app/features/calls/presentation/voice_call/join_room_dialog.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/calls/presentation/voice_call/call_sheets.h"
#include "app/features/calls/presentation/voice_call/voice_call_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorva {

namespace m = voice_call_metrics;

namespace {

// Falls back to English when no localizations are found for the widget. The fallback is static
// because a reference to it is returned.
const AppLocalizations& texts(const QWidget* widget)
{
    static const AppLocalizationsEn english;
    const AppLocalizations* scoped = AppLocalizations::of(widget);
    return scoped ? *scoped : english;
}

// The text format is fixed to plain because names and titles come from outside: with Qt's
// automatic detection, a room titled "<b>x</b>" would be shown as markup.
QLabel* plainLabel(QWidget* parent, const char* name, int size, int weight = 400)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(AppFonts::inter(size, weight));
    return label;
}

// The card in the panel, and its column.
QVBoxLayout* cardColumn(QWidget* panel, QWidget* card)
{
    // Lets a bare QWidget paint the background its style sheet gives it.
    card->setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(m::kDialogPadding, m::kDialogPadding, m::kDialogPadding, m::kDialogPadding - 8);
    layout->setSpacing(m::kDialogSpacing);
    return layout;
}

// Cancel as text, Enter as the one filled button, at the trailing end.
QHBoxLayout* actionRow(QPushButton* cancel, QPushButton* enter)
{
    // Made without a parent; addLayout in the constructors takes ownership.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (QPushButton* button : {cancel, enter}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(AppFonts::inter(14, 600));
        // In a surrounding QDialog, auto-default buttons would react to Return as well, besides
        // the field's own returnPressed.
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    return row;
}

void styleCard(QWidget* card, QPushButton* cancel, QPushButton* enter)
{
    const auto& c = AppColors::of(card);
    // The style is built with the card's object name, so the constructors must set that name
    // before their first retranslate.
    card->setStyleSheet(call_sheet_style::card(card, card->objectName()));
    cancel->setStyleSheet(call_sheet_style::textButton(c.textSecondary));
    enter->setStyleSheet(call_sheet_style::filledButton(c.primary));
}

// Centres the panel, up to 16 pixels lower while it is still opening. In an overlay 600 high, a
// panel of 200 sits at y 216 for progress 0, at 208 for 0.5 and at 200 for 1.
void placePanel(QWidget* overlay, QWidget* panel, qreal progress)
{
    const int width = std::min(m::kDialogWidth, overlay->width() - 32);
    panel->setFixedWidth(width);
    // The wrapping labels make the height depend on the width. heightForWidth gives no positive
    // value when there is no such dependence, and the size hint is used then. Subtracting 32 keeps
    // at least 16 pixels free on either side of the centred panel.
    const int height =
        std::min(panel->heightForWidth(width) > 0 ? panel->heightForWidth(width) : panel->sizeHint().height(),
                 overlay->height() - 32);
    const int y = (overlay->height() - height) / 2 + int((1 - progress) * 16);
    panel->setGeometry((overlay->width() - width) / 2, y, width, height);
}

// Escape answers as Cancel does, and goes no further (the call screen behind would take it).
bool cancelsOnEscape(ModalOverlay* dialog, QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape)
        return false;
    dialog->close();
    event->accept();
    return true;
}

}  // namespace

// The focus goes to the password field if the room has one, otherwise to the Enter button, so the
// keyboard can answer at once.
JoinRoomDialog* JoinRoomDialog::show(QWidget* anchor, std::optional<PublicRoomInfo> info)
{
    auto* dialog = new JoinRoomDialog(anchor, std::move(info));
    dialog->open();
    if (dialog->password_)
        dialog->password_->setFocus(Qt::OtherFocusReason);
    else
        dialog->enter_->setFocus(Qt::OtherFocusReason);
    return dialog;
}

// The card is declared ahead of the labels and buttons in the class, so it is initialized first;
// they take it as their parent. Keep that order when adding members.
JoinRoomDialog::JoinRoomDialog(QWidget* anchor, std::optional<PublicRoomInfo> info)
    : ModalOverlay(anchor, false), info_(std::move(info)), card_(new QWidget(panel())),
      avatar_(plainLabel(card_, "creatorAvatar", 28, 600)), creator_(plainLabel(card_, "creatorName", 16, 600)),
      invites_(plainLabel(card_, "invitesToRoom", 13)), title_(plainLabel(card_, "roomTitle", 18, 600)),
      cancel_(new QPushButton(card_)), enter_(new QPushButton(card_))
{
    setObjectName(QStringLiteral("JoinRoomDialog"));
    card_->setObjectName(QStringLiteral("joinRoomCard"));
    QVBoxLayout* layout = cardColumn(panel(), card_);
    // Twice the radius on both sides, so the border radius set in retranslate turns the square
    // label into a circle.
    const int size = 2 * m::kCreatorAvatarRadius;
    avatar_->setFixedSize(size, size);
    layout->addWidget(avatar_, 0, Qt::AlignHCenter);
    layout->addWidget(creator_);
    layout->addWidget(invites_);
    layout->addWidget(title_);
    // Without a name, missing or empty, both the name and the line saying who invites are hidden;
    // the avatar stays.
    const bool named = info_ && info_->creatorName && !info_->creatorName->isEmpty();
    creator_->setVisible(named);
    invites_->setVisible(named);
    // The hint and the field are made together or not at all, also when there is no info. That is
    // why retranslate may test protected_ alone and then use password_.
    if (info_ && info_->requiresPassword) {
        protected_ = plainLabel(card_, "passwordProtected", 13);
        password_ = new QLineEdit(card_);
        password_->setObjectName(QStringLiteral("passwordField"));
        password_->setEchoMode(QLineEdit::Password);
        layout->addWidget(protected_);
        layout->addWidget(password_);
        connect(password_, &QLineEdit::returnPressed, this, &JoinRoomDialog::enter);
    }
    layout->addSpacing(6);
    layout->addLayout(actionRow(cancel_, enter_));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    enter_->setObjectName(QStringLiteral("enterButton"));
    connect(cancel_, &QPushButton::clicked, this, [this] { close(); });
    connect(enter_, &QPushButton::clicked, this, &JoinRoomDialog::enter);
    retranslate();
}

// The password goes out as typed, untrimmed. Without a field the result is an empty string, still
// a value and so distinct from the bare close() of Cancel.
void JoinRoomDialog::enter() { close(QVariant(password())); }

QString JoinRoomDialog::avatarLetter(const std::optional<QString>& creatorName)
{
    return nameInitial(creatorName.value_or(QString()));
}

QString JoinRoomDialog::password() const { return password_ ? password_->text() : QString(); }

void JoinRoomDialog::retranslate()
{
    const AppLocalizations& t = texts(this);
    const auto& c = AppColors::of(this);
    const std::optional<QString> creator = info_ ? info_->creatorName : std::nullopt;
    avatar_->setText(avatarLetter(creator));
    // The "?" replaces a missing name only; a present but empty one is passed on as it is.
    avatar_->setStyleSheet(QStringLiteral("background:%1;color:white;border-radius:%2px;")
                               .arg(rainbowColorFor(creator.value_or(QStringLiteral("?"))).name())
                               .arg(m::kCreatorAvatarRadius));
    creator_->setText(isolatedName(creator.value_or(QString())));
    invites_->setText(t.voiceInvitesToRoom());
    const std::optional<QString> title = info_ ? info_->title : std::nullopt;
    // An empty title counts as a missing one.
    title_->setText(title && !title->isEmpty() ? *title : t.voiceRoom());
    if (protected_) {
        protected_->setText(QStringLiteral("\U0001F512 ") + t.voicePasswordProtected());
        password_->setPlaceholderText(t.voicePasswordHint());
        password_->setStyleSheet(call_sheet_style::field(this));
    }
    cancel_->setText(t.cancel());
    enter_->setText(t.voiceEnter());
    for (QLabel* label : {creator_, title_}) {
        // Setting a label's palette notifies the label, not the dialog, so this doesn't lead back
        // into retranslate through changeEvent.
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, c.textPrimary);
        label->setPalette(p);
    }
    for (QLabel* label : {invites_, protected_}) {
        // The hint is null for a room without a password.
        if (!label)
            continue;
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, c.textSecondary);
        label->setPalette(p);
    }
    styleCard(card_, cancel_, enter_);
}

void JoinRoomDialog::keyPressEvent(QKeyEvent* event)
{
    if (!cancelsOnEscape(this, event))
        ModalOverlay::keyPressEvent(event);
}

void JoinRoomDialog::layoutPanel() { placePanel(this, panel(), progress()); }

void JoinRoomDialog::changeEvent(QEvent* event)
{
    // The colours are written into style sheets and label palettes, so a palette change needs the
    // same refresh as a new language.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    ModalOverlay::changeEvent(event);
}

GuestNameDialog* GuestNameDialog::show(QWidget* anchor, std::optional<QString> creatorName)
{
    auto* dialog = new GuestNameDialog(anchor, std::move(creatorName));
    dialog->open();
    dialog->name_->setFocus(Qt::OtherFocusReason);
    return dialog;
}

GuestNameDialog::GuestNameDialog(QWidget* anchor, std::optional<QString> creatorName)
    : ModalOverlay(anchor, false), card_(new QWidget(panel())), title_(plainLabel(card_, "guestTitle", 18, 600)),
      creator_(plainLabel(card_, "creatorName", 14)), name_(new QLineEdit(card_)), cancel_(new QPushButton(card_)),
      enter_(new QPushButton(card_))
{
    setObjectName(QStringLiteral("GuestNameDialog"));
    card_->setObjectName(QStringLiteral("guestNameCard"));
    QVBoxLayout* layout = cardColumn(panel(), card_);
    layout->addWidget(title_);
    layout->addWidget(creator_);
    // Set once here, because the name isn't kept in a member and needs no translation.
    creator_->setText(isolatedName(creatorName.value_or(QString())));
    creator_->setVisible(creatorName && !creatorName->isEmpty());
    name_->setObjectName(QStringLiteral("nameField"));
    layout->addWidget(name_);
    layout->addSpacing(6);
    layout->addLayout(actionRow(cancel_, enter_));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    enter_->setObjectName(QStringLiteral("enterButton"));
    connect(name_, &QLineEdit::returnPressed, this, &GuestNameDialog::tryAccept);
    connect(cancel_, &QPushButton::clicked, this, [this] { close(); });
    connect(enter_, &QPushButton::clicked, this, &GuestNameDialog::tryAccept);
    retranslate();
}

// Trimmed on each read, while the field keeps what was typed: "  Ann " gives "Ann", and blanks
// alone give an empty name.
QString GuestNameDialog::name() const { return name_->text().trimmed(); }

// Shared by the button and Return in the field. With an empty name the dialog stays open and no
// message is shown.
void GuestNameDialog::tryAccept()
{
    if (!name().isEmpty())
        close(QVariant(name()));
}

void GuestNameDialog::retranslate()
{
    const AppLocalizations& t = texts(this);
    const auto& c = AppColors::of(this);
    title_->setText(t.voiceJoinRoom());
    name_->setPlaceholderText(t.voiceYourName());
    name_->setStyleSheet(call_sheet_style::field(this));
    cancel_->setText(t.cancel());
    enter_->setText(t.voiceEnter());
    // One palette serves both labels: the creator line gets the title's palette with just the text
    // colour replaced.
    QPalette p = title_->palette();
    p.setColor(QPalette::WindowText, c.textPrimary);
    title_->setPalette(p);
    p.setColor(QPalette::WindowText, c.textSecondary);
    creator_->setPalette(p);
    styleCard(card_, cancel_, enter_);
}

void GuestNameDialog::keyPressEvent(QKeyEvent* event)
{
    // Keys other than Escape go on to the base class.
    if (!cancelsOnEscape(this, event))
        ModalOverlay::keyPressEvent(event);
}

void GuestNameDialog::layoutPanel() { placePanel(this, panel(), progress()); }

void GuestNameDialog::changeEvent(QEvent* event)
{
    // Runs for the palette too, since the field and the buttons carry their colours in style
    // sheets.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    ModalOverlay::changeEvent(event);
}

}  // namespace zorva
