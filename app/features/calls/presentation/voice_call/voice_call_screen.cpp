#include "app/features/calls/presentation/voice_call/voice_call_screen.h"

#include "app/core/desktop/approval_widgets.h"
#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/presentation/voice_call/join_room_dialog.h"
#include "app/features/calls/presentation/voice_call/line_switcher.h"
#include "app/features/calls/presentation/voice_call/voice_call_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QCoroSignal>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace zorva {

namespace m = voice_call_metrics;

namespace {

constexpr char32_t kCallEndGlyph = 0xE0B1;

// Runs `dialog` window-modally and waits for its answer; none when it or the screen went first.
QCoro::Task<int> runDialog(QPointer<QDialog> dialog)
{
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    co_return result;
}

}  // namespace

VoiceCallScreen::VoiceCallScreen(CallRouteParams params, VoiceCallController::Services services, QWidget* parent)
    : QWidget(parent), calls_(services.calls), switcher_(new LineSwitcher(this)), title_(new QLabel(this)),
      status_(new QLabel(this)), people_(new QLabel(this)),
      hangUp_(new ActionButton(ActionButton::Look::Filled, kCallEndGlyph, &AppColorsExtension::error, this))
{
    setObjectName(QStringLiteral("VoiceCallScreen"));
    controller_ = std::make_unique<VoiceCallController>(std::move(params), std::move(services), *this);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // A full-window page: the window has no system title bar, so it brings the bar that moves,
    // minimises and closes the window.
    page->addWidget(new DesktopWindowChrome(nullptr, this));
    page->addWidget(switcher_);
    auto* layout = new QVBoxLayout;
    layout->setSpacing(m::kSpacing);
    page->addLayout(layout, 1);
    layout->addStretch(1);
    for (QLabel* label : {title_, status_, people_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    title_->setObjectName(QStringLiteral("callTitle"));
    status_->setObjectName(QStringLiteral("callStatus"));
    people_->setObjectName(QStringLiteral("callParticipants"));
    title_->setFont(AppFonts::inter(22, 600));
    status_->setFont(AppFonts::inter(14));
    people_->setFont(AppFonts::inter(13));
    layout->addSpacing(2 * m::kSpacing);
    hangUp_->setObjectName(QStringLiteral("hangUpButton"));
    hangUp_->setMaximumWidth(m::kColumnWidth);
    layout->addWidget(hangUp_, 0, Qt::AlignHCenter);
    layout->addStretch(2);

    connect(hangUp_, &QAbstractButton::clicked, this,
            [this] { startDetached(controller_->hangUp(true), QStringLiteral("[VoiceCall]")); });
    connect(switcher_, &LineSwitcher::lineChosen, this, [this](const QString& roomName) {
        startDetached(controller_->switchLine(roomName), QStringLiteral("[VoiceCall]"));
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &VoiceCallScreen::leaveKeepingCall);
    connect(controller_.get(), &VoiceCallController::changed, this, &VoiceCallScreen::render);
    connect(&calls_, &CallStateService::linesChanged, this, &VoiceCallScreen::render);
    render();
}

VoiceCallScreen::~VoiceCallScreen() { controller_->close(); }

void VoiceCallScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    controller_->open();
}

void VoiceCallScreen::leaveKeepingCall()
{
    if (canPop())
        pop();
    else
        go(QString::fromLatin1(routes::kMessenger));
}

QCoro::Task<std::optional<QString>> VoiceCallScreen::showJoinRoomDialog(std::optional<PublicRoomInfo> info)
{
    QPointer<VoiceCallScreen> self(this);
    QPointer<QDialog> dialog = new JoinRoomDialog(std::move(info), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const int result = co_await runDialog(dialog);
    if (!self || !dialog || result != QDialog::Accepted)
        co_return std::nullopt;
    co_return static_cast<JoinRoomDialog*>(dialog.data())->password();
}

QCoro::Task<std::optional<QString>> VoiceCallScreen::askGuestName(std::optional<QString> creatorName)
{
    QPointer<VoiceCallScreen> self(this);
    QPointer<QDialog> dialog = new GuestNameDialog(std::move(creatorName), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const int result = co_await runDialog(dialog);
    if (!self || !dialog || result != QDialog::Accepted)
        co_return std::nullopt;
    co_return static_cast<GuestNameDialog*>(dialog.data())->name();
}

bool VoiceCallScreen::canPop() const
{
    const Navigator* navigator = Navigator::of(this);
    return navigator && navigator->canPop();
}

void VoiceCallScreen::pop()
{
    if (Navigator* navigator = Navigator::of(this))
        navigator->pop();
}

void VoiceCallScreen::go(const QString& location)
{
    if (Navigator* navigator = Navigator::of(this))
        navigator->go(location);
}

void VoiceCallScreen::replaceAfterFrame(const QString& location)
{
    QObject* object = Navigator::objectOf(this);
    Navigator* navigator = Navigator::of(this);
    if (!object || !navigator)
        return;
    QTimer::singleShot(0, object, [navigator, location] { navigator->pushReplacement(location); });
}

void VoiceCallScreen::render()
{
    static const AppLocalizationsEn english;
    const AppLocalizations* scoped = AppLocalizations::of(this);
    const AppLocalizations& t = scoped ? *scoped : english;
    const VoiceCallState& s = controller_->state();

    const QString who = s.calleeName.value_or(s.creatorName.value_or(QString()));
    title_->setText(who.isEmpty() ? t.voiceRoom() : who);
    QString phase;
    if (s.error)
        phase = *s.error;
    else if (s.isReconnecting)
        phase = t.voiceReconnecting();
    else if (s.ringing)
        phase = t.voiceCalling();
    else if (s.connecting)
        phase = t.voiceConnecting();
    status_->setText(phase);
    QStringList names;
    for (const RemoteParticipant& p : s.participants)
        names << (p.name.isEmpty() ? t.voiceParticipant() : p.name);
    people_->setText(names.join(QLatin1Char('\n')));
    people_->setVisible(!names.isEmpty());
    hangUp_->setText(t.voiceEndCall());
    hangUp_->setToolTip(t.voiceEndCall());

    const std::vector<CallLine> lines = calls_.allLines();
    switcher_->setVisible(lines.size() > 1);
    if (lines.size() > 1)
        switcher_->setLines(lines, s.roomName);

    const auto& c = AppColors::of(this);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c.textPrimary);
    title_->setPalette(p);
    p.setColor(QPalette::WindowText, s.error ? c.error : c.textSecondary);
    status_->setPalette(p);
    p.setColor(QPalette::WindowText, c.textSecondary);
    people_->setPalette(p);
    update();
}

void VoiceCallScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        render();
    QWidget::changeEvent(event);
}

void VoiceCallScreen::paintEvent(QPaintEvent*)
{
    // A soft accent halo of the room behind the text.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), AppColors::of(this).background);
    const VoiceCallState& s = controller_->state();
    const QColor accent = rainbowColorFor(s.roomName.value_or(s.calleeName.value_or(QStringLiteral("caller"))));
    QRadialGradient glow(QPointF(width() / 2.0, height() * 0.36), 160);
    glow.setColorAt(0, withOpacity(accent, 0.35));
    glow.setColorAt(1, withOpacity(accent, 0));
    p.fillRect(rect(), glow);
}

}  // namespace zorva
