/*
 * Shows the first of the user's group calls as a strip that opens the call's page when clicked.
 * Construction, a clock timer and application activation all start the same refresh, which waits
 * for the repository and hands a successful answer to setCalls. Visibility, size hint, accessible
 * name and painting all follow from the list stored there. A failed refresh ends before setCalls,
 * so the strip stays as it was.
 */
#include "app/features/call_history/presentation/active_group_call_banner.h"

#include "app/core/router/navigator.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/url_escape.h"
#include "app/features/call_history/domain/group_call_repository.h"
#include "app/features/call_history/presentation/group_call_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace zorva {

using namespace group_call_metrics;

namespace {

// Settles a refresh into its list, or none when it failed: the banner keeps what it shows then.
QCoro::Task<std::optional<QList<GroupCall>>> activeCalls(GroupCallRepository& repository)
{
    // co_await rethrows the request's failure here, so the catch covers server errors and
    // undecodable answers alike. An empty list is not a failure: it reaches the caller as a value
    // and hides the banner.
    try {
        QList<GroupCall> calls = co_await repository.getActiveCallsForMe();
        co_return calls;
    } catch (...) {
        co_return std::nullopt;
    }
}

}  // namespace

ActiveGroupCallBanner::ActiveGroupCallBanner(GroupCallRepository& repository, Clock& clock, QWidget* parent)
    : QWidget(parent), repository_(repository)
{
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint when the pointer enters or leaves, which the highlight in paintEvent relies
    // on.
    setAttribute(Qt::WA_Hover);
    // Hidden explicitly, so showing the parent does not reveal an empty strip before the first
    // answer.
    setVisible(false);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refresh();
    });
    refresh();
    // The callback holds a bare this, so the timer must not outlive the banner; timer_ owns it for
    // that reason.
    timer_ = clock.startTimer(kRefreshPeriod, true, [this] { refresh(); });
}

// Defined here because deleting the ClockTimer needs its complete type, which the header only
// forward-declares.
ActiveGroupCallBanner::~ActiveGroupCallBanner() = default;

// A QCoro task starts at once and runs on after its Task object is dropped, so the result can be
// discarded.
void ActiveGroupCallBanner::refresh() { (void)runRefresh(); }

QCoro::Task<> ActiveGroupCallBanner::runRefresh()
{
    // The widget may be deleted while the request is under way, and the coroutine still resumes.
    // The pointer is null then, so it must be tested before any member is touched.
    QPointer<ActiveGroupCallBanner> self(this);
    GroupCallRepository& repository = repository_;
    std::optional<QList<GroupCall>> calls = co_await activeCalls(repository);
    if (!self || !calls)
        co_return;
    setCalls(std::move(*calls));
}

void ActiveGroupCallBanner::setCalls(QList<GroupCall> calls)
{
    // The list is replaced first because the texts and the size hint below read it.
    calls_ = std::move(calls);
    setVisible(!calls_.isEmpty());
    setAccessibleName(calls_.isEmpty() ? QString() : titleText() + QStringLiteral(". ") + summaryText());
    updateGeometry();
    update();
    // Comes last, so listeners see the new state; an empty answer is announced too.
    emit refreshed();
}

QString ActiveGroupCallBanner::titleText() const
{
    const AppLocalizations* t = AppLocalizations::of(this);
    return t ? t->groupCallActiveBanner() : QString();
}

QString ActiveGroupCallBanner::summaryText() const
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t || calls_.isEmpty())
        return {};
    const GroupCall& call = calls_.constFirst();
    // Counts every invitation whatever its status, so declined and departed users are included.
    const int invited = int(call.invites.size());
    return invited == 0 ? t->groupCallBannerSummaryAlone(call.hostDisplayName)
                        : t->groupCallBannerSummary(call.hostDisplayName, invited);
}

QSize ActiveGroupCallBanner::sizeHint() const { return calls_.isEmpty() ? QSize(0, 0) : QSize(320, kBannerHeight); }

void ActiveGroupCallBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), AppColors::of(this).primary);
    if (underMouse())
        p.fillRect(rect(), QColor(255, 255, 255, 20));

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int iconTop = (height() - kBannerIconSize) / 2;
    const QRect lead(rtl ? width() - kBannerPaddingH - kBannerIconSize : kBannerPaddingH, iconTop, kBannerIconSize,
                     kBannerIconSize);
    const QRect trail(rtl ? kBannerPaddingH : width() - kBannerPaddingH - kBannerIconSize, iconTop, kBannerIconSize,
                      kBannerIconSize);
    paintIcon(p, lead, kGroupGlyph, kBannerIconSize, Qt::white);
    // The icon font mirrors the forward arrow itself in a right-to-left layout.
    paintIcon(p, trail, kArrowForwardGlyph, kBannerIconSize, Qt::white);

    const int textLeft = kBannerPaddingH + kBannerIconSize + kBannerGap;
    // The same margin is taken off both sides, so the text clears both icons in either direction:
    // a textLeft of 48 in a strip 400 wide leaves 304.
    const QRect text(textLeft, 0, width() - 2 * textLeft, height());
    const QFont titleFont = AppFonts::inter(kBannerTitleSize);
    const QFont summaryFont = AppFonts::inter(kBannerSummarySize, kBannerSummaryWeight);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics summaryMetrics(summaryFont);
    const int block = titleMetrics.height() + summaryMetrics.height();
    // Centres the two lines as one block: line heights of 15 and 17 in a strip 64 high give a top
    // of 16, with the summary starting at 31.
    const int top = (height() - block) / 2;
    const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;

    p.setFont(titleFont);
    p.setPen(withOpacity(Qt::white, kBannerTitleOpacity));
    p.drawText(QRect(text.left(), top, text.width(), titleMetrics.height()), align,
               titleMetrics.elidedText(titleText(), Qt::ElideRight, text.width()));
    p.setFont(summaryFont);
    p.setPen(Qt::white);
    p.drawText(QRect(text.left(), top + titleMetrics.height(), text.width(), summaryMetrics.height()), align,
               summaryMetrics.elidedText(summaryText(), Qt::ElideRight, text.width()));
}

void ActiveGroupCallBanner::mouseReleaseEvent(QMouseEvent* event)
{
    // A press dragged off the strip still sends its release here, so the position test lets the
    // user back out of a click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) || calls_.isEmpty())
        return QWidget::mouseReleaseEvent(event);
    if (Navigator* navigator = Navigator::of(this))
        navigator->go(QStringLiteral("/group-call/") + escapePathSegment(calls_.constFirst().id));
}

void ActiveGroupCallBanner::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange) {
        // The accessible name is stored text, unlike the painted lines, so it has to be rebuilt in
        // the new language.
        if (!calls_.isEmpty())
            setAccessibleName(titleText() + QStringLiteral(". ") + summaryText());
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace zorva
