/*
 * Shows one active group call, its host, status and invited users, and lets the user enter its
 * room. reload() sets the loading flag and starts load(), which asks the repository for the user's
 * active calls, keeps the one whose id matches and calls render(). render() picks one of four
 * pages from loading_, failed_ and call_, tested in that order, and rebuilds the rows and the
 * status icon when there is a call. Texts are set in retranslate(), which also runs on a change of
 * language or parent. Entering the call only pushes a route with the room name; nothing here
 * listens for later changes to the call.
 */
#include "app/features/call_history/presentation/group_call_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/call_history/domain/group_call_repository.h"
#include "app/features/call_history/presentation/group_call_metrics.h"
#include "app/features/calls/domain/call_route.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zorva {

using namespace group_call_metrics;

namespace {

TextStyle textStyle(qreal size, int weight)
{
    TextStyle s;
    s.size = size;
    s.weight = weight;
    return s;
}

// The switch has no default, so a compiler can warn when a status is added; the return after it
// covers values outside the enum.
char32_t glyphOf(GroupCallInviteStatus status)
{
    switch (status) {
    case GroupCallInviteStatus::Calling: return kCallingGlyph;
    case GroupCallInviteStatus::Joined: return kJoinedGlyph;
    case GroupCallInviteStatus::Declined: return kDeclinedGlyph;
    case GroupCallInviteStatus::Timeout: return kTimeoutGlyph;
    case GroupCallInviteStatus::Left: return kLeftGlyph;
    }
    return kCallingGlyph;
}

// Returns which palette field to use and not a colour, so no theme is needed at this point.
// Timeout and Left share the secondary text colour through the default, as would a new status.
QColor AppColorsExtension::*colorOf(GroupCallInviteStatus status)
{
    switch (status) {
    case GroupCallInviteStatus::Joined: return &AppColorsExtension::success;
    case GroupCallInviteStatus::Calling: return &AppColorsExtension::primary;
    case GroupCallInviteStatus::Declined: return &AppColorsExtension::error;
    default: return &AppColorsExtension::textSecondary;
    }
}

// The call's own status borrows the invitation glyphs: Ended looks like a declined invitation,
// Lobby like a timed-out one, and the rest like a ringing one.
char32_t glyphOf(GroupCallStatus status)
{
    return status == GroupCallStatus::Ended ? kDeclinedGlyph
        : status == GroupCallStatus::Lobby  ? kTimeoutGlyph
                                            : kCallingGlyph;
}

QColor AppColorsExtension::*colorOf(GroupCallStatus status)
{
    return status == GroupCallStatus::Active ? &AppColorsExtension::success : &AppColorsExtension::textSecondary;
}

// A round avatar with the first letter of the name, in the name's accent colour.
class InitialAvatar : public QWidget {
public:
    InitialAvatar(QString name, QWidget* parent) : QWidget(parent), name_(std::move(name))
    {
        setFixedSize(kAvatarSize, kAvatarSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = rainbowColorFor(name_);
        p.setBrush(accent);
        p.setPen(Qt::NoPen);
        p.drawEllipse(rect());
        // The pen was switched off so that the disc has no outline; text is drawn with the pen, so
        // it has to be set again. The letter's colour is chosen to go with the accent.
        p.setPen(rainbowTextColorFor(name_, accent));
        // The letter scales with the avatar: 36 * 0.42 gives a size of about 15.
        p.setFont(AppFonts::inter(kAvatarSize * 0.42, 600));
        // An empty name yields an empty string, which leaves just the coloured disc.
        p.drawText(rect(), Qt::AlignCenter, name_.left(1).toUpper());
    }

private:
    QString name_;
};

// One invited user: avatar, name and the invitation's status as an icon.
QWidget* inviteRow(const GroupCallInvite& invite)
{
    // Created without a parent; the row gets one when render() inserts it into the list's layout,
    // and render() deletes it again on the next rebuild.
    auto* row = new QWidget;
    row->setMinimumHeight(kInviteRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new InitialAvatar(invite.displayName, row));
    auto* name = new TextBlock(invite.displayName, textStyle(15, 500), Qt::AlignLeft, row);
    name->setColor(&AppColorsExtension::textPrimary);
    // The name takes the spare width, which pushes the status icon to the right edge.
    layout->addWidget(name, 1);
    layout->addWidget(new GlyphIcon(glyphOf(invite.status), kStatusIconSize, colorOf(invite.status), row));
    return row;
}

}  // namespace

// The repository is kept by reference and used again on each reload, so it must outlive the
// screen.
GroupCallScreen::GroupCallScreen(QString groupCallId, GroupCallRepository& repository, QWidget* parent)
    : QWidget(parent), groupCallId_(std::move(groupCallId)), repository_(repository)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    outer->setSpacing(kPageSpacing);

    auto* header = new QHBoxLayout;
    close_ = new HoverIconButton(kCloseGlyph, &AppColorsExtension::textPrimary, 40, this);
    connect(close_, &QAbstractButton::clicked, this, [this] {
        // Looked up when clicked, not at construction, when the screen may not yet sit under a
        // navigator. Without one the click does nothing.
        if (Navigator* navigator = Navigator::of(this))
            navigator->go(QString::fromLatin1(routes::kCallHistory));
    });
    title_ = new TextBlock(QString(), textStyle(20, 700), Qt::AlignLeft, this);
    title_->setColor(&AppColorsExtension::textPrimary);
    header->addWidget(close_);
    header->addWidget(title_, 1);
    outer->addLayout(header);

    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_, 1);

    // The pages have no parent here; adding them to the stack gives them one, and with it an
    // owner.
    loadingPage_ = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loadingPage_);
    loadingLayout->addStretch();
    loadingLayout->addWidget(new ProgressSpinner(32, loadingPage_), 0, Qt::AlignCenter);
    loadingLayout->addStretch();
    pages_->addWidget(loadingPage_);

    callPage_ = new QWidget;
    auto* callLayout = new QVBoxLayout(callPage_);
    callLayout->setContentsMargins(0, 0, 0, 0);
    callLayout->setSpacing(kPageSpacing);
    auto* hostRow = new QHBoxLayout;
    hostRow->setSpacing(12);
    host_ = new TextBlock(QString(), textStyle(17, 600), Qt::AlignLeft, callPage_);
    host_->setColor(&AppColorsExtension::textPrimary);
    hostRow->addWidget(host_, 1);
    // A fixed holder for the status icon: render() replaces the icon inside it, so its place in
    // the host row does not change.
    statusIcon_ = new QWidget(callPage_);
    statusIcon_->setLayout(new QHBoxLayout);
    statusIcon_->layout()->setContentsMargins(0, 0, 0, 0);
    hostRow->addWidget(statusIcon_);
    callLayout->addLayout(hostRow);
    participantsTitle_ = new TextBlock(QString(), textStyle(13, 600), Qt::AlignLeft, callPage_);
    participantsTitle_->setColor(&AppColorsExtension::textSecondary);
    callLayout->addWidget(participantsTitle_);
    auto* scroll = new QScrollArea(callPage_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    invites_ = new QVBoxLayout(list);
    invites_->setContentsMargins(0, 0, 0, 0);
    invites_->setSpacing(4);
    // Keeps the rows at the top when there are few. It must remain the last item, as render()
    // clears the list down to this one and inserts new rows before it.
    invites_->addStretch();
    scroll->setWidget(list);
    callLayout->addWidget(scroll, 1);
    join_ = new LoadingButton(QString(), callPage_);
    join_->setPressHandler([this] { join(); });
    callLayout->addWidget(join_);
    pages_->addWidget(callPage_);

    ended_ = new EmptyStateView(kDeclinedGlyph, QString());
    pages_->addWidget(ended_);

    failurePage_ = new QWidget;
    auto* failureLayout = new QVBoxLayout(failurePage_);
    failureLayout->addStretch();
    failureText_ = new TextBlock(QString(), textStyle(15, 500), Qt::AlignCenter, failurePage_);
    failureText_->setColor(&AppColorsExtension::textSecondary);
    failureLayout->addWidget(failureText_);
    retry_ = new LoadingButton(QString(), failurePage_);
    retry_->setPressHandler([this] { reload(); });
    failureLayout->addWidget(retry_, 0, Qt::AlignCenter);
    failureLayout->addStretch();
    pages_->addWidget(failurePage_);

    // Has to follow the building of the pages, because retranslate() and render() use those
    // widgets without checking them.
    retranslate();
    render();
    reload();
}

void GroupCallScreen::reload()
{
    // Set before load() starts, because load() clears it and may finish without ever suspending.
    // The task is not kept, so load() runs on by itself, even past the life of the screen.
    loading_ = true;
    render();
    (void)load();
}

QCoro::Task<> GroupCallScreen::load()
{
    // Turns null if the screen is destroyed while the request is pending, which the code after the
    // wait checks before touching a member.
    QPointer<GroupCallScreen> self(this);
    GroupCallRepository& repository = repository_;
    // Unset means that the request failed; set but empty means that it succeeded and there are no
    // active calls. The two lead to different pages.
    std::optional<QList<GroupCall>> calls;
    try {
        QList<GroupCall> answer = co_await repository.getActiveCallsForMe();
        calls = std::move(answer);
    } catch (...) {
        // Shown as a failure with a way to ask again.
    }
    // Nothing of this object may be used before this check once the wait is over.
    if (!self)
        co_return;
    loading_ = false;
    failed_ = !calls;
    // Forgets the call of an earlier load, so one that is missing from the new answer shows as
    // ended.
    call_.reset();
    if (calls)
        for (const GroupCall& call : std::as_const(*calls))
            if (call.id == groupCallId_)
                call_ = call;
    render();
    // Sent after failures too, and after render(), so a listener finds the final page in place.
    emit loaded();
}

void GroupCallScreen::render()
{
    // Loading comes first because failed_ and call_ still hold the previous answer during a
    // reload.
    if (loading_) {
        pages_->setCurrentWidget(loadingPage_);
        return;
    }
    if (failed_) {
        pages_->setCurrentWidget(failurePage_);
        return;
    }
    // The request worked but the call was not in the answer, which is shown as ended.
    if (!call_) {
        pages_->setCurrentWidget(ended_);
        return;
    }
    // Stops at one item to spare the stretch: with three rows the count is 4, and three are taken.
    // takeAt() hands over the item, and deleting an item does not delete its widget, so both are
    // deleted.
    while (invites_->count() > 1) {
        QLayoutItem* item = invites_->takeAt(0);
        delete item->widget();
        delete item;
    }
    // Inserting at the row's own index keeps the order of the invitations and leaves the stretch
    // at the end.
    for (qsizetype i = 0; i < call_->invites.size(); ++i)
        invites_->insertWidget(int(i), inviteRow(call_->invites.at(i)));
    // Null on the first render, when the layout is empty, and deleting null does nothing.
    delete statusIcon_->layout()->takeAt(0);
    // The old icon is still a child of the holder after its layout item is gone, so it is removed
    // separately; otherwise icons would pile up with each reload.
    qDeleteAll(statusIcon_->findChildren<GlyphIcon*>(Qt::FindDirectChildrenOnly));
    statusIcon_->layout()->addWidget(
        new GlyphIcon(glyphOf(call_->status), kStatusIconSize, colorOf(call_->status), statusIcon_));
    // The host line depends on call_, so the texts are set again now that there is a call.
    retranslate();
    pages_->setCurrentWidget(callPage_);
}

void GroupCallScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // There may be no localizations to find while the screen is being built; the texts then wait
    // for a change of parent or language.
    if (!t)
        return;
    title_->setText(t->groupCallActiveBanner());
    close_->setToolTip(t->voiceClose());
    close_->setAccessibleName(t->voiceClose());
    participantsTitle_->setText(t->meetingParticipants());
    join_->setText(t->callHistoryEnter());
    ended_->titleBlock()->setText(t->meshCallEndedUserHangup());
    failureText_->setText(t->error());
    retry_->setText(t->retry());
    // The other texts do not depend on the call, but this one needs the host's name and is left
    // alone until a call is found.
    if (call_)
        host_->setText(t->groupCallBannerSummaryAlone(call_->hostDisplayName));
}

void GroupCallScreen::join()
{
    // Without a loaded call there is no room to enter.
    if (!call_)
        return;
    CallRouteParams params;
    params.room = call_->livekitRoomName;
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(callRouteLocation(params));
}

void GroupCallScreen::changeEvent(QEvent* event)
{
    // The localizations are looked up starting from this widget, so a new parent can make them
    // available or change them.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    QWidget::changeEvent(event);
}

// The colour is read at each paint, so a repaint is enough to pick up another theme.
void GroupCallScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

}  // namespace zorva
