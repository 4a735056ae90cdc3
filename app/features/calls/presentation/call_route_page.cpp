/*
 * Shows a minimal call page built from the route parameters: a title, a status line and a hang-up
 * button over a painted glow. The button and the Escape key both lead to hangUp(), which reports
 * the end of the call and then navigates away. Texts and label colours are set together in
 * retranslate(), which runs at the end of construction and again on language or palette changes.
 */
#include "app/features/calls/presentation/call_route_page.h"

#include "app/core/desktop/approval_widgets.h"
#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace zorva {

namespace {

constexpr char32_t kCallEndGlyph = 0xE0B1;
constexpr int kColumnWidth = 320;
constexpr int kSpacing = 12;

}  // namespace

CallRoutePage::CallRoutePage(CallRouteParams params, EndCall endCall, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), endCall_(std::move(endCall)), title_(new QLabel(this)),
      status_(new QLabel(this)),
      hangUp_(new ActionButton(ActionButton::Look::Filled, kCallEndGlyph, &AppColorsExtension::error, this))
{
    setObjectName(QStringLiteral("CallRoutePage"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // A full-window page: the window has no system title bar, so it brings the bar that moves,
    // minimises and closes the window.
    page->addWidget(new DesktopWindowChrome(nullptr, this));
    auto* layout = new QVBoxLayout;
    layout->setSpacing(kSpacing);
    page->addLayout(layout, 1);
    // The stretch of 1 above and 2 below puts a third of the spare height over the column, so it
    // sits above the middle.
    layout->addStretch(1);
    for (QLabel* label : {title_, status_}) {
        // The title can hold a name taken from the route; plain text keeps any markup in it from
        // being rendered.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    title_->setObjectName(QStringLiteral("callTitle"));
    status_->setObjectName(QStringLiteral("callStatus"));
    title_->setFont(AppFonts::inter(22, 600));
    status_->setFont(AppFonts::inter(14));
    layout->addSpacing(2 * kSpacing);
    hangUp_->setObjectName(QStringLiteral("hangUpButton"));
    hangUp_->setMaximumWidth(kColumnWidth);
    layout->addWidget(hangUp_, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    connect(hangUp_, &QAbstractButton::clicked, this, &CallRoutePage::hangUp);
    // The shortcut belongs to the page and not to the button, so disabling the button does not
    // switch it off.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &CallRoutePage::hangUp);
    retranslate();
}

void CallRoutePage::hangUp()
{
    // Escape can still arrive after the first hang-up; without this check the call would be
    // reported twice and a second page could be popped.
    if (ended_)
        return;
    ended_ = true;
    hangUp_->setEnabled(false);
    // The ids are tested for presence before they are dereferenced, and an empty one counts as
    // missing. The report is started before navigating, since leaving may destroy the page.
    if (endCall_ && params_.convId && params_.room && !params_.convId->isEmpty() && !params_.room->isEmpty())
        startDetached(endCall_(*params_.convId, *params_.room), QStringLiteral("[VoiceCall]"));
    // With no navigator around the page there is nowhere to go: the page stays, with its button
    // disabled.
    if (Navigator* navigator = Navigator::of(this)) {
        if (navigator->canPop())
            navigator->pop();
        else
            navigator->go(QString::fromLatin1(routes::kMessenger));
    }
}

void CallRoutePage::retranslate()
{
    // Used when no localizations are found above this widget, so the page has texts in that case
    // too.
    static const AppLocalizationsEn english;
    const AppLocalizations* scoped = AppLocalizations::of(this);
    const AppLocalizations& t = scoped ? *scoped : english;
    const QString who = params_.callee.value_or(QString());
    // A missing name and an empty one are treated alike and show the generic user label.
    title_->setText(who.isEmpty() ? t.dashboardUser() : who);
    // The incoming flag alone decides, so a route with neither flag set reads as outgoing.
    status_->setText(params_.incoming ? t.callHistoryIncoming() : t.callHistoryOutgoing());
    hangUp_->setText(t.voiceEndCall());
    hangUp_->setToolTip(t.voiceEndCall());
    const auto& c = AppColors::of(this);
    // One palette copy serves both labels; the text colour is changed between the two calls.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c.textPrimary);
    title_->setPalette(p);
    p.setColor(QPalette::WindowText, c.textSecondary);
    status_->setPalette(p);
}

void CallRoutePage::changeEvent(QEvent* event)
{
    // The new palettes go to the child labels, not to the page, so handling a palette change here
    // does not trigger another one.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

void CallRoutePage::paintEvent(QPaintEvent*)
{
    // A soft accent halo of the room behind the text, as the call screen will have.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), AppColors::of(this).background);
    // The room picks the colour, then the callee, then a fixed word, so there is a colour even
    // when the route names neither.
    const QColor accent = rainbowColorFor(params_.room.value_or(params_.callee.value_or(QStringLiteral("caller"))));
    // The centre lies at 36% of the height: in a page 800 pixels high it is at y = 288, with a
    // radius of 160.
    QRadialGradient glow(QPointF(width() / 2.0, height() * 0.36), 160);
    glow.setColorAt(0, withOpacity(accent, 0.35));
    glow.setColorAt(1, withOpacity(accent, 0));
    // Beyond the radius the gradient continues with its last, fully transparent stop, so filling
    // the whole page leaves the background there as it was.
    p.fillRect(rect(), glow);
}

}  // namespace zorva
