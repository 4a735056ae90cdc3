#include "app/features/calls/presentation/voice_call/join_room_dialog.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/calls/presentation/voice_call/voice_call_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorva {

namespace m = voice_call_metrics;

namespace {

const AppLocalizations& texts(const QWidget* widget)
{
    static const AppLocalizationsEn english;
    const AppLocalizations* scoped = AppLocalizations::of(widget);
    return scoped ? *scoped : english;
}

QLabel* plainLabel(QWidget* parent, const char* name, int size, int weight = 400)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(AppFonts::inter(size, weight));
    // Extra height goes below the content, not between the lines.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return label;
}

QVBoxLayout* dialogLayout(QDialog* dialog)
{
    dialog->setModal(true);
    dialog->setFixedWidth(m::kDialogWidth);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(m::kDialogPadding, m::kDialogPadding, m::kDialogPadding, m::kDialogPadding);
    layout->setSpacing(m::kDialogSpacing);
    return layout;
}

QHBoxLayout* actionRow(QVBoxLayout* layout, QPushButton* cancel, QPushButton* enter)
{
    layout->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(enter);
    enter->setDefault(true);
    return row;
}

}  // namespace

JoinRoomDialog::JoinRoomDialog(std::optional<PublicRoomInfo> info, QWidget* parent)
    : QDialog(parent), info_(std::move(info)), avatar_(plainLabel(this, "creatorAvatar", 28, 600)),
      creator_(plainLabel(this, "creatorName", 16, 600)), invites_(plainLabel(this, "invitesToRoom", 13)),
      title_(plainLabel(this, "roomTitle", 18, 600)), cancel_(new QPushButton(this)), enter_(new QPushButton(this))
{
    setObjectName(QStringLiteral("JoinRoomDialog"));
    auto* layout = dialogLayout(this);
    const int size = 2 * m::kCreatorAvatarRadius;
    avatar_->setFixedSize(size, size);
    layout->addWidget(avatar_, 0, Qt::AlignHCenter);
    layout->addWidget(creator_);
    layout->addWidget(invites_);
    layout->addWidget(title_);
    const bool named = info_ && info_->creatorName && !info_->creatorName->isEmpty();
    creator_->setVisible(named);
    invites_->setVisible(named);
    if (info_ && info_->requiresPassword) {
        protected_ = plainLabel(this, "passwordProtected", 13);
        password_ = new QLineEdit(this);
        password_->setObjectName(QStringLiteral("passwordField"));
        password_->setEchoMode(QLineEdit::Password);
        layout->addWidget(protected_);
        layout->addWidget(password_);
        connect(password_, &QLineEdit::returnPressed, this, &QDialog::accept);
        password_->setFocus();
    }
    layout->addLayout(actionRow(layout, cancel_, enter_));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    enter_->setObjectName(QStringLiteral("enterButton"));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(enter_, &QPushButton::clicked, this, &QDialog::accept);
    retranslate();
}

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
    avatar_->setStyleSheet(QStringLiteral("background:%1;color:white;border-radius:%2px;")
                               .arg(rainbowColorFor(creator.value_or(QStringLiteral("?"))).name())
                               .arg(m::kCreatorAvatarRadius));
    creator_->setText(isolatedName(creator.value_or(QString())));
    invites_->setText(t.voiceInvitesToRoom());
    const std::optional<QString> title = info_ ? info_->title : std::nullopt;
    title_->setText(title && !title->isEmpty() ? *title : t.voiceRoom());
    if (protected_) {
        protected_->setText(QStringLiteral("\U0001F512 ") + t.voicePasswordProtected());
        password_->setPlaceholderText(t.voicePasswordHint());
    }
    cancel_->setText(t.cancel());
    enter_->setText(t.voiceEnter());
    QPalette p = palette();
    p.setColor(QPalette::Window, c.card);
    p.setColor(QPalette::WindowText, c.textPrimary);
    setPalette(p);
    invites_->setStyleSheet(QStringLiteral("color:%1;").arg(c.textSecondary.name()));
}

void JoinRoomDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QDialog::changeEvent(event);
}

GuestNameDialog::GuestNameDialog(std::optional<QString> creatorName, QWidget* parent)
    : QDialog(parent), title_(plainLabel(this, "guestTitle", 18, 600)), creator_(plainLabel(this, "creatorName", 14)),
      name_(new QLineEdit(this)), cancel_(new QPushButton(this)), enter_(new QPushButton(this))
{
    setObjectName(QStringLiteral("GuestNameDialog"));
    auto* layout = dialogLayout(this);
    layout->addWidget(title_);
    layout->addWidget(creator_);
    creator_->setText(isolatedName(creatorName.value_or(QString())));
    creator_->setVisible(creatorName && !creatorName->isEmpty());
    name_->setObjectName(QStringLiteral("nameField"));
    layout->addWidget(name_);
    layout->addLayout(actionRow(layout, cancel_, enter_));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    enter_->setObjectName(QStringLiteral("enterButton"));
    connect(name_, &QLineEdit::returnPressed, this, &GuestNameDialog::tryAccept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(enter_, &QPushButton::clicked, this, &GuestNameDialog::tryAccept);
    name_->setFocus();
    retranslate();
}

QString GuestNameDialog::name() const { return name_->text().trimmed(); }

void GuestNameDialog::tryAccept()
{
    if (!name().isEmpty())
        accept();
}

void GuestNameDialog::retranslate()
{
    const AppLocalizations& t = texts(this);
    const auto& c = AppColors::of(this);
    title_->setText(t.voiceJoinRoom());
    name_->setPlaceholderText(t.voiceYourName());
    cancel_->setText(t.cancel());
    enter_->setText(t.voiceEnter());
    QPalette p = palette();
    p.setColor(QPalette::Window, c.card);
    p.setColor(QPalette::WindowText, c.textPrimary);
    setPalette(p);
    creator_->setStyleSheet(QStringLiteral("color:%1;").arg(c.textSecondary.name()));
}

void GuestNameDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QDialog::changeEvent(event);
}

}  // namespace zorva
