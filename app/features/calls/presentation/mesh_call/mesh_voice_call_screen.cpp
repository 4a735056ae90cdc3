/*
 * Shows a mesh call in two views, the call screen and the incoming-call sheet, and leaves the call
 * itself to the callbacks in their params. On the call screen each streamed state passes through
 * onState, which stores it, starts or stops the timers and has retranslate rewrite the labels;
 * between states a one-second tick refreshes the status line alone. The sheet follows no stream:
 * whichever comes first of a tap on a button and the timeout sets handled_ and decides the
 * outcome. The call screen keeps a reference to its Clock, so the clock must outlive it.
 */
#include "app/features/calls/presentation/mesh_call/mesh_voice_call_screen.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/pulsing_avatar.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/features/calls/presentation/mesh_call/mesh_call_texts.h"
#include "app/features/calls/presentation/voice_call/call_glyphs.h"
#include "app/features/calls/presentation/voice_call/call_views.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorva {

namespace {

// Falls back to English when the widget has no localizations in scope, so callers need no null
// check. The fallback is static because it is returned by reference and must outlive the call.
const AppLocalizations& textsOf(const QWidget* widget)
{
    static const AppLocalizationsEn english;
    const AppLocalizations* scoped = AppLocalizations::of(widget);
    return scoped ? *scoped : english;
}

// The opacity becomes an alpha of 0 to 255 with the fraction cut off: the status line's 0.7 gives
// 178.
QLabel* whiteLabel(QWidget* parent, int size, int weight, double opacity)
{
    auto* label = new QLabel(parent);
    // Peer names end up in these labels; as plain text, a name containing tags is shown literally
    // instead of being rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(AppFonts::inter(size, weight));
    label->setStyleSheet(
        QStringLiteral("color: rgba(255,255,255,%1); background: transparent;").arg(int(255 * opacity)));
    return label;
}

// Glyph and corner sizes follow from the button size: 64 gives a 28 px glyph and a radius of 32,
// 72 gives 32 px and 36. Half the size as radius is what makes the button a circle.
QToolButton* roundButton(QWidget* parent, const QString& name, char32_t glyph, const QColor& background, int size)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setFixedSize(size, size);
    button->setCursor(Qt::PointingHandCursor);
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(size / 2 - 4);
    button->setFont(font);
    button->setText(QString::fromUcs4(&glyph, 1));
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; color: white; border: none; border-radius: %2px; }")
            .arg(background.name(QColor::HexArgb))
            .arg(size / 2));
    return button;
}

CallAvatarSpec avatarSpec(const QString& url, const QString& name, int radius, int glyph)
{
    CallAvatarSpec spec;
    spec.url = url;
    spec.name = name;
    spec.radius = radius;
    spec.glyph = glyph;
    spec.showMicBadge = false;
    spec.background = QColor(255, 255, 255, 38);
    return spec;
}

}  // namespace

// ---- the call screen ------------------------------------------------------------------------------

MeshVoiceCallScreen::MeshVoiceCallScreen(Params params, Clock& clock, ImageCache* images, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), clock_(clock)
{
    setObjectName(QStringLiteral("meshVoiceCallScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 72, 24, 48);
    column->setSpacing(14);

    circle_ = new CallAvatarCircle(images, this);
    circle_->setSpec(avatarSpec(params_.peerAvatarUrl, displayName(), 64, 36));
    // The colour is derived from the peer's key and not from the name, so two peers with the same
    // name are still told apart by their keys.
    avatar_ = new PulsingAvatar(circle_, rainbowColorFor(params_.peer.toHex()), false, this);
    column->addWidget(avatar_, 0, Qt::AlignHCenter);
    name_ = whiteLabel(this, 22, 600, 1.0);
    column->addWidget(name_);
    status_ = whiteLabel(this, 16, 400, 0.7);
    status_->setObjectName(QStringLiteral("meshCallStatus"));
    column->addWidget(status_);
    badge_ = new QLabel(this);
    badge_->setObjectName(QStringLiteral("meshTransportBadge"));
    badge_->setTextFormat(Qt::PlainText);
    badge_->setFont(AppFonts::inter(12, 600));
    badge_->setStyleSheet(QStringLiteral("#meshTransportBadge { color: white; background: rgba(255,255,255,38); "
                                         "border-radius: 10px; padding: 4px 10px; }"));
    column->addWidget(badge_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    auto* row = new QHBoxLayout;
    row->setSpacing(48);
    row->addStretch(1);
    mute_ = roundButton(this, QStringLiteral("mesh-call-mute"), call_glyphs::mic, QColor(255, 255, 255, 46), 64);
    hangUp_ = roundButton(this, QStringLiteral("mesh-call-hangup"), call_glyphs::callEnd, QColor(0xE5, 0x39, 0x35), 72);
    row->addWidget(mute_);
    row->addWidget(hangUp_);
    row->addStretch(1);
    column->addLayout(row);

    // The icon follows the toggle and does not anticipate it: muted_ flips after the callback's
    // task has finished, and stays as it was if that task throws. Without a callback the flip
    // happens at once.
    connect(mute_, &QToolButton::clicked, this, [this] {
        QPointer<MeshVoiceCallScreen> self(this);
        // The coroutine captures nothing and takes all it needs as parameters, which are copied
        // into its frame. Captures would live in the lambda object, which is gone once the click
        // handler returns, while the coroutine may still be suspended.
        auto run = [](QPointer<MeshVoiceCallScreen> screen, std::function<QCoro::Task<>()> toggle) -> QCoro::Task<> {
            if (toggle)
                co_await toggle();
            // The screen can be destroyed during the await; the QPointer is then null and no
            // member may be touched.
            if (!screen)
                co_return;
            screen->muted_ = !screen->muted_;
            const char32_t glyph = screen->muted_ ? call_glyphs::micOff : call_glyphs::mic;
            screen->mute_->setText(QString::fromUcs4(&glyph, 1));
        };
        startDetached(run(self, params_.onToggleMute), QStringLiteral("[MeshCall]"));
    });
    // Hanging up changes nothing on the screen by itself. The view moves on when an ended state
    // arrives through onState.
    connect(hangUp_, &QToolButton::clicked, this, [this] {
        if (params_.onHangUp)
            params_.onHangUp();
    });
    // Without a stream the screen simply stays on its initial state.
    if (params_.states)
        connect(params_.states, &MeshCallStates::changed, this, [this](const CallState& s) { onState(s); });
    // The initial state takes the same path as streamed ones, so a screen opened on an active call
    // starts its clock too. This has to come after the widgets are built, because onState writes
    // to the labels.
    onState(params_.initialState);
    retranslate();
}

MeshVoiceCallScreen::~MeshVoiceCallScreen() = default;

const AppLocalizations& MeshVoiceCallScreen::texts() const { return textsOf(this); }

QString MeshVoiceCallScreen::displayName() const
{
    return mesh_call_texts::displayName(params_.peerName, params_.peer, texts());
}

QString MeshVoiceCallScreen::statusText() const { return mesh_call_texts::statusText(current_, elapsed_, texts()); }

// Stores the new state and adjusts the timers before the labels are rewritten, since statusText
// reads current_ and elapsed_. Once closed_ is set, later states are ignored.
void MeshVoiceCallScreen::onState(const CallState& state)
{
    if (closed_)
        return;
    if (std::holds_alternative<IdleState>(state) && std::holds_alternative<EndedState>(current_))
        return;
    current_ = state;
    if (const auto* active = std::get_if<ActiveState>(&state)) {
        // The first active state fixes the start time and later ones do not move it, so a repeated
        // active state cannot set the shown duration back.
        if (!activeSince_)
            activeSince_ = active->startedAt;
        if (!tick_)
            tick_ = clock_.startTimer(std::chrono::seconds(1), true, [this] { onTick(); });
        // Computes the elapsed time right away; otherwise a call that began earlier would show
        // 0:00 until the first tick.
        onTick();
    }
    if (std::holds_alternative<EndedState>(state)) {
        tick_.reset();
        // A second ended state leaves the running timer alone, so it cannot postpone the closing.
        if (!closeTimer_)
            closeTimer_ = clock_.startTimer(params_.endedCloseDelay, false, [this] {
                if (closed_)
                    return;
                // Set before the signal goes out, so a slot that reads isClosed() already sees
                // true and a state arriving meanwhile is dropped.
                closed_ = true;
                emit closeRequested();
            });
    }
    retranslate();
}

// Recomputes the duration from the start time instead of counting ticks, so late or missed ticks
// add no drift. With 65,400 ms passed, elapsed_ becomes 65 s and the line reads 1:05. A start time
// ahead of the clock counts as zero.
void MeshVoiceCallScreen::onTick()
{
    if (!activeSince_)
        return;
    const qint64 ms = activeSince_->microsecondsTo(clock_.now()) / 1000;
    elapsed_ = std::chrono::seconds(std::max<qint64>(0, ms / 1000));
    status_->setText(statusText());
}

void MeshVoiceCallScreen::retranslate()
{
    const AppLocalizations& t = texts();
    name_->setText(displayName());
    status_->setText(statusText());
    badge_->setText(t.meshTransportBadge());
    circle_->setSpec(avatarSpec(params_.peerAvatarUrl, displayName(), 64, 36));
}

void MeshVoiceCallScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Alpha 222 of 255 is about 87% black, so what lies behind the screen stays faintly visible.
    p.fillRect(rect(), QColor(0, 0, 0, 222));
}

void MeshVoiceCallScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// ---- the incoming sheet ---------------------------------------------------------------------------

MeshIncomingCallSheet::MeshIncomingCallSheet(Params params, Clock& clock, ImageCache* images, QWidget* parent)
    : QWidget(parent), params_(std::move(params))
{
    setObjectName(QStringLiteral("meshIncomingCallSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 24);
    column->setSpacing(12);
    circle_ = new CallAvatarCircle(images, this);
    column->addWidget(circle_, 0, Qt::AlignHCenter);
    name_ = new QLabel(this);
    name_->setTextFormat(Qt::PlainText);
    name_->setAlignment(Qt::AlignHCenter);
    name_->setFont(AppFonts::inter(20, 600));
    column->addWidget(name_);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignHCenter);
    label_->setFont(AppFonts::inter(14));
    column->addWidget(label_);
    column->addSpacing(12);
    auto* row = new QHBoxLayout;
    decline_ = new QToolButton(this);
    decline_->setObjectName(QStringLiteral("mesh-incoming-decline"));
    accept_ = new QToolButton(this);
    accept_->setObjectName(QStringLiteral("mesh-incoming-accept"));
    for (auto [button, color] :
         {std::pair{decline_, QColor(0xE5, 0x39, 0x35)}, std::pair{accept_, QColor(0x43, 0xA0, 0x47)}}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setMinimumSize(140, 48);
        button->setFont(AppFonts::inter(15, 600));
        button->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: white; border: none; "
                                             "border-radius: 24px; padding: 0 18px; }")
                                  .arg(color.name()));
    }
    row->addStretch(1);
    row->addWidget(decline_);
    row->addStretch(1);
    row->addWidget(accept_);
    row->addStretch(1);
    column->addLayout(row);
    connect(decline_, &QToolButton::clicked, this, [this] { handleDecline(); });
    connect(accept_, &QToolButton::clicked, this, [this] { handleAccept(); });
    // The timeout takes the decline path but leaves timer_ in place, because this code is running
    // from that timer's callback. handled_ alone blocks taps that come later.
    timer_ = clock.startTimer(params_.timeout, false, [this] {
        if (handled_)
            return;
        handled_ = true;
        if (params_.onDecline)
            params_.onDecline();
    });
    retranslate();
}

MeshIncomingCallSheet::~MeshIncomingCallSheet() = default;

const AppLocalizations& MeshIncomingCallSheet::texts() const { return textsOf(this); }

QString MeshIncomingCallSheet::displayName() const
{
    return mesh_call_texts::displayName(params_.peerName, params_.peer, texts());
}

void MeshIncomingCallSheet::handleAccept()
{
    if (handled_)
        return;
    // Set before the callback runs, so a tap or timeout arriving during it finds the offer already
    // taken. The timer is dropped for the same reason.
    handled_ = true;
    timer_.reset();
    if (params_.onAccept)
        params_.onAccept();
}

void MeshIncomingCallSheet::handleDecline()
{
    if (handled_)
        return;
    handled_ = true;
    timer_.reset();
    if (params_.onDecline)
        params_.onDecline();
}

// Sets colours as well as texts, because the sheet follows the theme while the call screen uses
// fixed white on black.
void MeshIncomingCallSheet::retranslate()
{
    const AppLocalizations& t = texts();
    const auto& c = AppColors::of(this);
    name_->setText(displayName());
    label_->setText(t.meshIncomingCallLabel());
    name_->setStyleSheet(QStringLiteral("color: %1;").arg(c.textPrimary.name()));
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(c.textSecondary.name()));
    decline_->setText(t.incomingCallDecline());
    accept_->setText(t.incomingCallAccept());
    CallAvatarSpec spec = avatarSpec(params_.peerAvatarUrl, displayName(), 48, 28);
    // Replaces the white tint from avatarSpec, which is meant for the dark call screen, with the
    // theme's primary colour at 20%.
    spec.background = withOpacity(c.primary, 0.2);
    circle_->setSpec(spec);
}

void MeshIncomingCallSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::of(this).surface);
    p.drawRoundedRect(rect(), 24, 24);
}

void MeshIncomingCallSheet::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A palette change needs the full pass too: the label colours are baked into style sheets and
    // the avatar's spec.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
}

}  // namespace zorva
