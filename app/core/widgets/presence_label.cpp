/*
 * Keeps one line of presence text up to date while the widget is visible. Showing it starts a
 * fetch and a repeating timer, refresh() stores the answer in presence_, and render() turns that
 * into text and announces real changes. Hiding drops the timer, but a fetch under way still
 * finishes.
 */
#include "app/core/widgets/presence_label.h"

#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QPainter>

namespace zorva {

Q_LOGGING_CATEGORY(lcPresenceLabel, "zorva.presence")

PresenceLabel::PresenceLabel(QString userId, Fetch fetch, Clock& clock, QWidget* parent)
    : QWidget(parent), userId_(std::move(userId)), fetch_(std::move(fetch)), clock_(clock)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

PresenceLabel::~PresenceLabel() = default;

QSize PresenceLabel::sizeHint() const
{
    // Empty text takes no height, so the label leaves no gap before the first answer.
    return {fontMetrics().horizontalAdvance(text_), text_.isEmpty() ? 0 : fontMetrics().height()};
}

QSize PresenceLabel::minimumSizeHint() const { return {0, text_.isEmpty() ? 0 : fontMetrics().height()}; }

void PresenceLabel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A repeated show event must not start a second timer.
    if (!timer_) {
        startDetached(refresh(), QStringLiteral("[presence]"));
        timer_ =
            clock_.startTimer(kRefreshEvery, true, [this] { startDetached(refresh(), QStringLiteral("[presence]")); });
    }
}

void PresenceLabel::hideEvent(QHideEvent* event)
{
    timer_.reset();
    QWidget::hideEvent(event);
}

QCoro::Task<> PresenceLabel::refresh()
{
    // Skips a tick while a slow fetch is pending, so answers cannot overtake each other.
    if (fetching_ || !fetch_)
        co_return;
    fetching_ = true;
    QPointer<PresenceLabel> self(this);
    std::optional<LastSeenInput> answer;
    try {
        answer = co_await fetch_(userId_);
    } catch (...) {
        logHandled(lcPresenceLabel, QStringLiteral("[Presence] last seen not loaded"));
        // The last text stays.
    }
    // The label may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self)
        co_return;
    fetching_ = false;
    if (!answer)
        co_return;
    presence_ = *answer;
    render();
}

void PresenceLabel::render()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!presence_ || !t)
        return;
    // The text depends on the current time, so the same answer can read differently later.
    const QString next = formatLastSeen(*presence_, *t, clock_.now().toDateTime());
    if (next == text_)
        return;
    text_ = next;
    updateGeometry();
    update();
    emit textChanged();
}

void PresenceLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Reformats the stored answer without fetching again.
    if (event->type() == QEvent::LanguageChange)
        render();
}

void PresenceLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(text_, Qt::ElideRight, width()));
}

}  // namespace zorva
