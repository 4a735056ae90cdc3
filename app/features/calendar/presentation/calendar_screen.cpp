/*
 * Shows a month grid, the chosen day's events, open invitations and a voice assistant on one page,
 * and turns taps into repository and server calls. The constructor builds the widgets first and
 * then subscribes to the repository; showEvents stores each new list in events_ and dayIndex_,
 * from which the grid and the day list are rebuilt. Slow work runs in coroutines that hold a
 * QPointer and check it after a wait, because the page may be gone by then. The editor is stacked
 * over the calendar page and removed on a later turn of the event loop. Voice mode is held in
 * voiceConnecting_ and voiceActive_, and rebuildVoice draws the state they give.
 */
#include "app/features/calendar/presentation/calendar_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/router/navigator.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/reading_direction.h"
#include "app/core/theme/swipe_to_dismiss.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/reader_numbers.h"
#include "app/core/utils/url_escape.h"
#include "app/core/voice/realtime_voice_session.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/calendar/data/calendar_remote_data_source.h"
#include "app/features/calendar/data/calendar_server_calls.h"
#include "app/features/calendar/data/calendar_voice.h"
#include "app/features/calendar/domain/i_calendar_repository.h"
#include "app/features/calendar/presentation/calendar_day_model.h"
#include "app/features/calendar/presentation/calendar_event_delegate.h"
#include "app/features/calendar/presentation/calendar_format.h"
#include "app/features/calendar/presentation/calendar_metrics.h"
#include "app/features/calendar/presentation/event_edit_screen.h"
#include "app/features/calendar/presentation/month_grid_view.h"
#include "app/features/notes/notes_module.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QListView>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace zorva {

// Warnings and debug lines of this screen go through this category, so they can be switched on or
// off by its name without touching other logs.
Q_LOGGING_CATEGORY(lcCalendarScreen, "zorva.calendar.screen")

namespace m = calendar_metrics;
namespace f = calendar_format;

namespace {

// The invitation's line "<organiser> · <date and time>" reads in the page's direction, not in the
// one of its first letter: in Arabic a Latin name still starts the line at the right and the date
// comes after it, where a plain label read the line left to right and put the date first.
class InviteSubtitle : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Replaces QLabel's own painting completely, so the label's alignment and word wrap settings
    // have no effect on what is drawn. The text is one vertically centred line, laid out in
    // layoutDirection().
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        drawRowText(painter, contentsRect(), text(), layoutDirection(), Qt::AlignVCenter | Qt::TextSingleLine);
    }
};

// Page numbers of body_. They must match the order in which build() adds the pages: spinner, then
// list, then the empty label. Swapping either side alone would show the wrong page.
enum Body { SpinnerBody, ListBody, EmptyBody };

// Gives the text put into error messages. An ApiException speaks through its own toString(); other
// exceptions give what(), read as UTF-8. The cast is done on a pointer, so a mismatch yields null
// and falls through instead of throwing.
QString screenFailureText(const std::exception& error)
{
    if (const auto* api = dynamic_cast<const ApiException*>(&error))
        return api->toString();
    return QString::fromUtf8(error.what());
}

// The round voice control: a microphone on a cyan-to-purple gradient, or a stop symbol on red.
class VoiceButton : public QAbstractButton {
public:
    // The size is fixed, which keeps the drawn ellipse a circle whatever space the app bar's
    // layout has to give.
    explicit VoiceButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(m::kVoiceButton, m::kVoiceButton);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("calendarVoiceButton"));
    }
    // Changes the look only. Starting and stopping is decided by the screen from voiceActive_, and
    // rebuildVoice() passes that flag on to here.
    void setActive(bool active)
    {
        active_ = active;
        update();
    }
    bool isActiveMode() const { return active_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(rect().topLeft(), rect().bottomRight());
        fill.setColorAt(0, active_ ? m::kStopFrom : m::kMicFrom);
        fill.setColorAt(1, active_ ? m::kStopTo : m::kMicTo);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        // Drawn one pixel inside the widget, so the smoothed edge is not cut off by the widget's
        // border: a 36 pixel button gets a 34 pixel circle.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        // The icon takes 55 percent of the width, 19.8 pixels for a 36 pixel button, which leaves
        // a ring of gradient around it.
        paintIcon(p, rect(), active_ ? m::kStopGlyph : m::kMicGlyph, width() * 0.55, Qt::white);
    }

private:
    bool active_ = false;
};

// A flat row of the task sheet: an icon and a text; a tap closes the sheet with `answer`.
QPushButton* sheetAction(QWidget* parent, char32_t glyph, const QColor& colour, const QColor& textColour,
                         const QString& text, const QString& answer)
{
    auto* button = new QPushButton(materialIcon(glyph, colour, 22), text, parent);
    // The answer is part of the object name, so the two rows of the sheet can be told apart, for
    // example calendarTaskSheet_done and calendarTaskSheet_delete.
    button->setObjectName(QStringLiteral("calendarTaskSheet_") + answer);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(44);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px 8px; border: none; color: %1; }")
                              .arg(textColour.name()));
    // The sheet is looked up at the click, not here, because the button is built before its
    // content is put into a sheet. The answer is captured by value and comes back as the sheet's
    // result; without a sheet around the button a click does nothing.
    QObject::connect(button, &QAbstractButton::clicked, button, [button, answer] {
        if (BottomSheet* sheet = BottomSheet::of(button))
            sheet->close(QVariant(answer));
    });
    return button;
}

}  // namespace

// One slot for the whole process, created on first use. It is returned by reference so that the
// constructor can fill it, the destructor can empty it and other code can call it. A caller must
// check that it is not empty, since calling an empty std::function throws.
std::function<void()>& CalendarScreen::notificationRefreshSlot()
{
    static std::function<void()> slot;
    return slot;
}

// links_ reads the address from services_, not from the parameter, which has already been moved
// from. Members are initialised in the order of their declaration, so services_ must stay declared
// before links_.
CalendarScreen::CalendarScreen(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)),
      links_(CalendarRoomLinks::buildHosts(), services_.publicWebBaseUrl)
{
    setObjectName(QStringLiteral("CalendarScreen"));
    // Today comes from the injected clock and is turned into local time before the date is taken.
    // Near midnight the UTC date can be another day: 23:30 UTC on the 4th is already the 5th at
    // UTC+1.
    const QDate today = services_.clock->now().toDateTime().toLocalTime().date();
    selectedDay_ = today;
    // The month in view is held as a date, starting at its first day. It is separate from
    // selectedDay_, so paging through months does not change the day whose events are listed.
    focusedMonth_ = QDate(today.year(), today.month(), 1);
    // Both audio factories are optional. When one is missing its pointer stays null, and
    // startVoice() reports that instead of connecting.
    if (services_.makeMicrophone)
        microphone_ = services_.makeMicrophone();
    if (services_.makePlayer)
        player_ = services_.makePlayer();
    // build() has to come before the subscriptions below: their callbacks write to the model, the
    // grid and the banner, which do not exist until then. retranslate() follows at once because
    // build() leaves most labels without text.
    build();
    retranslate();

    ICalendarRepository* repository = services_.repository;
    stream_ = repository->watchAll();
    // The returned handles keep the two watches, and the callbacks capture the bare this. The
    // destructor therefore resets them before anything else.
    listWatch_ = stream_->listen([this](const QList<CalendarEventEntity>& events) { showEvents(events); });
    countWatch_ = repository->watchConflictCount([this](int count) { showConflictCount(count); });
    refreshRepository();
    startDetached(loadInvites(), QStringLiteral("[Calendar] invites"));
    QPointer<CalendarScreen> self(this);
    // The slot outlives this page, so it holds a QPointer and does nothing once the page is gone.
    notificationRefreshSlot() = [self] {
        if (self)
            self->onNotificationRefresh();
    };
    // The route's event opens once the events are known, after the page's first frame.
    const std::optional<QString> eventId = services_.eventId;
    // The timer has this as its context, so it is dropped if the page is destroyed before it
    // fires.
    QTimer::singleShot(0, this, [this, eventId] {
        if (!eventId || eventId->isEmpty())
            return;
        pendingEventId_ = eventId;
        // If the events came before this timer, no further list may follow, so the present one is
        // run through showEvents() again to look up the id. While loading_ is still true the first
        // list will do it.
        if (!loading_)
            showEvents(events_);
    });
}

// The watches go first, so that no list or count arrives while the page is being taken apart. Then
// the process-wide slot is emptied and the voice session, if there is one, is shut down.
CalendarScreen::~CalendarScreen()
{
    listWatch_.reset();
    countWatch_.reset();
    notificationRefreshSlot() = nullptr;
    voiceCleanup();
}

// Creates each widget once and connects it; later changes go through the rebuild methods and
// retranslate(). The parts are added from top to bottom: app bar, voice strip, conflict banner,
// invitations, month header, grid and day area. The strip, banner and invitations start hidden and
// take no room in the layout until they are shown.
void CalendarScreen::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);
    calendarPage_ = new QWidget(pages_);
    pages_->addWidget(calendarPage_);
    auto* page = new QVBoxLayout(calendarPage_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // App bar: the title in the middle, the voice control and the new-event button at the end.
    auto* bar = new QWidget(calendarPage_);
    bar->setFixedHeight(m::kAppBarHeight);
    auto* barRow = new QHBoxLayout(bar);
    // The left margin is 16 + 36 + 44 = 96 pixels. It balances the two controls at the other end,
    // so the centred title sits near the middle of the bar and not of the space the buttons leave.
    barRow->setContentsMargins(m::kPagePadding + m::kVoiceButton + 44, 0, m::kPagePadding, 0);
    title_ = new QLabel(bar);
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(AppFonts::inter(m::kTitleFontSize, 700));
    barRow->addWidget(title_, 1);
    voiceSpinner_ = new ProgressSpinner(20, bar);
    voiceSpinner_->setObjectName(QStringLiteral("calendarVoiceSpinner"));
    voiceSpinner_->hide();
    barRow->addWidget(voiceSpinner_);
    auto* voice = new VoiceButton(bar);
    voiceButton_ = voice;
    // One button does both jobs, and the flag is read at the moment of the click. While
    // connecting, the button is hidden behind the spinner, so neither branch can be reached by a
    // tap.
    connect(voiceButton_, &QAbstractButton::clicked, this, [this] {
        if (voiceActive_)
            startDetached(stopVoice(), QStringLiteral("[Calendar] voice stop"));
        else
            startDetached(startVoice(), QStringLiteral("[Calendar] voice start"));
    });
    barRow->addWidget(voiceButton_);
    auto* add = new GlyphToolButton(m::kAddGlyph, &AppColorsExtension::primary, 26, bar);
    add->setObjectName(QStringLiteral("calendarNewEvent"));
    newEvent_ = add;
    connect(newEvent_, &QAbstractButton::clicked, this, [this] { openEditor(); });
    barRow->addWidget(newEvent_);
    page->addWidget(bar);

    voiceStrip_ = new QWidget(calendarPage_);
    voiceStrip_->setObjectName(QStringLiteral("calendarVoiceStrip"));
    voiceStrip_->setAutoFillBackground(true);
    auto* stripRow = new QHBoxLayout(voiceStrip_);
    stripRow->setContentsMargins(m::kPagePadding, 8, m::kPagePadding, 8);
    voiceStripIcon_ = new QLabel(voiceStrip_);
    voiceStripText_ = new QLabel(voiceStrip_);
    voiceStripText_->setTextFormat(Qt::PlainText);
    voiceStripText_->setFont(AppFonts::inter(13, 600));
    stripRow->addWidget(voiceStripIcon_);
    stripRow->addWidget(voiceStripText_, 1);
    voiceStrip_->hide();
    page->addWidget(voiceStrip_);

    banner_ = new QWidget(calendarPage_);
    banner_->setObjectName(QStringLiteral("calendarConflictBanner"));
    // A plain child widget does not paint its palette's window colour by itself; without this the
    // fill set below would not show.
    banner_->setAutoFillBackground(true);
    QPalette bannerPalette = banner_->palette();
    bannerPalette.setColor(QPalette::Window, m::kBannerFill);
    banner_->setPalette(bannerPalette);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(m::kPagePadding, 10, m::kPagePadding, 10);
    auto* bannerIcon = new QLabel(banner_);
    bannerIcon->setPixmap(materialIcon(m::kWarningGlyph, m::kConflict, 20).pixmap(20, 20));
    bannerText_ = new QLabel(banner_);
    bannerText_->setTextFormat(Qt::PlainText);
    bannerText_->setFont(AppFonts::inter(14, 600));
    QPalette textPalette = bannerText_->palette();
    textPalette.setColor(QPalette::WindowText, m::kConflict.darker(120));
    bannerText_->setPalette(textPalette);
    bannerRow->addWidget(bannerIcon);
    bannerRow->addWidget(bannerText_, 1);
    banner_->hide();
    page->addWidget(banner_);

    invitesBlock_ = new QWidget(calendarPage_);
    invitesBlock_->setObjectName(QStringLiteral("calendarInvites"));
    auto* invites = new QVBoxLayout(invitesBlock_);
    invites->setContentsMargins(0, 0, 0, 0);
    invites->setSpacing(0);
    invitesHeading_ = new QLabel(invitesBlock_);
    invitesHeading_->setTextFormat(Qt::PlainText);
    invitesHeading_->setFont(AppFonts::inter(14, 700));
    invitesHeading_->setContentsMargins(m::kPagePadding, 8, m::kPagePadding, 8);
    invitesHeading_->setAutoFillBackground(true);
    invites->addWidget(invitesHeading_);
    // Kept apart from the heading and the divider, so rebuildInvites() can empty this layout
    // without removing them.
    inviteRows_ = new QVBoxLayout;
    inviteRows_->setContentsMargins(0, 0, 0, 0);
    invites->addLayout(inviteRows_);
    invitesDivider_ = new QFrame(invitesBlock_);
    invitesDivider_->setFrameShape(QFrame::HLine);
    invites->addWidget(invitesDivider_);
    invitesBlock_->hide();
    page->addWidget(invitesBlock_);

    // Month header: chevrons around the title, which folds the grid.
    auto* header = new QWidget(calendarPage_);
    header->setFixedHeight(m::kMonthHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(m::kPagePadding, 0, m::kPagePadding, 0);
    auto* previous = new GlyphToolButton(m::kChevronLeftGlyph, &AppColorsExtension::textPrimary, 24, header);
    previous->setObjectName(QStringLiteral("calendarPreviousMonth"));
    previous_ = previous;
    connect(previous_, &QAbstractButton::clicked, this, &CalendarScreen::showPreviousMonth);
    auto* toggle = new QPushButton(header);
    toggle->setObjectName(QStringLiteral("calendarMonthToggle"));
    toggle->setFlat(true);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto* toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    toggleRow->addStretch(1);
    monthTitle_ = new QLabel(toggle);
    monthTitle_->setObjectName(QStringLiteral("calendarMonthTitle"));
    monthTitle_->setTextFormat(Qt::PlainText);
    monthTitle_->setFont(AppFonts::inter(17, 700));
    // The title and the arrow lie on top of the button. Letting mouse events pass through them
    // makes a click on the text reach the button, so the whole area folds the grid.
    monthTitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    monthArrow_ = new QLabel(toggle);
    monthArrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    toggleRow->addWidget(monthTitle_);
    toggleRow->addWidget(monthArrow_);
    toggleRow->addStretch(1);
    titleToggle_ = toggle;
    connect(titleToggle_, &QAbstractButton::clicked, this, &CalendarScreen::toggleGrid);
    auto* next = new GlyphToolButton(m::kChevronRightGlyph, &AppColorsExtension::textPrimary, 24, header);
    next->setObjectName(QStringLiteral("calendarNextMonth"));
    next_ = next;
    connect(next_, &QAbstractButton::clicked, this, &CalendarScreen::showNextMonth);
    headerRow->addWidget(previous_);
    headerRow->addWidget(titleToggle_, 1);
    headerRow->addWidget(next_);
    page->addWidget(header);

    grid_ = new MonthGridView(calendarPage_);
    connect(grid_, &MonthGridView::daySelected, this, &CalendarScreen::selectDay);
    page->addWidget(grid_);

    body_ = new QStackedWidget(calendarPage_);
    auto* spinnerPage = new QWidget(body_);
    auto* spinnerRow = new QVBoxLayout(spinnerPage);
    spinner_ = new ProgressSpinner(28, spinnerPage);
    spinnerRow->addWidget(spinner_, 0, Qt::AlignCenter);
    // First of the three pages, index SpinnerBody. The list and the empty label must follow in the
    // order of the Body enum.
    body_->addWidget(spinnerPage);
    dayList_ = new QListView(body_);
    dayList_->setObjectName(QStringLiteral("calendarDayList"));
    dayList_->setFrameShape(QFrame::NoFrame);
    dayList_->setMouseTracking(true);
    dayList_->setSelectionMode(QAbstractItemView::NoSelection);
    dayList_->setFocusPolicy(Qt::NoFocus);
    dayList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    dayList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    dayList_->setResizeMode(QListView::Adjust);
    dayList_->viewport()->setAutoFillBackground(false);
    dayList_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    dayModel_ = new CalendarDayModel(this);
    dayList_->setModel(dayModel_);
    delegate_ = new CalendarEventDelegate(dayList_, links_);
    swipe_ = new SwipeToDismiss(dayList_);
    // The delegate and the swipe helper work on the same list: the delegate is given the helper
    // here, and the helper's dismissed signal, connected below, leads to swipeDelete().
    delegate_->setSwipe(swipe_);
    dayList_->setItemDelegate(delegate_);
    // Wheel events are delivered to the viewport, not to the list view, so the filter has to sit
    // on the viewport.
    dayList_->viewport()->installEventFilter(this);
    body_->addWidget(dayList_);
    empty_ = new QLabel(body_);
    empty_->setObjectName(QStringLiteral("calendarNoEvents"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setTextFormat(Qt::PlainText);
    body_->addWidget(empty_);
    page->addWidget(body_, 1);

    // Tasks and calendar events share one list but are stored in different places. A task opens a
    // small sheet with its actions, an event opens the editor; the delete button below splits them
    // in the same way.
    connect(delegate_, &CalendarEventDelegate::openRequested, this, [this](const CalendarEventEntity& event) {
        if (f::isTaskItem(event))
            startDetached(openTaskSheet(event), QStringLiteral("[Calendar] task"));
        else
            openEditor(event);
    });
    connect(delegate_, &CalendarEventDelegate::deleteRequested, this, [this](const CalendarEventEntity& event) {
        if (f::isTaskItem(event))
            startDetached(deleteTask(event), QStringLiteral("[Calendar] task"));
        else
            startDetached(deleteEvent(event), QStringLiteral("[Calendar] delete"));
    });
    connect(delegate_, &CalendarEventDelegate::doneRequested, this, [this](const CalendarEventEntity& event) {
        startDetached(completeTask(event), QStringLiteral("[Calendar] task"));
    });
    connect(delegate_, &CalendarEventDelegate::conflictRequested, this, [this](const CalendarEventEntity& event) {
        startDetached(showConflictDialog(event), QStringLiteral("[Calendar] conflict"));
    });
    connect(delegate_, &CalendarEventDelegate::roomRequested, this, &CalendarScreen::openRoom);
    connect(swipe_, &SwipeToDismiss::dismissed, this, [this](const QPersistentModelIndex& index) {
        // The row can vanish between the gesture and this signal. A persistent index then turns
        // invalid and gives an invalid value, so nothing is deleted.
        const QVariant value = index.data(CalendarDayModel::EventRole);
        if (value.isValid())
            startDetached(swipeDelete(value.value<CalendarEventEntity>()), QStringLiteral("[Calendar] swipe"));
    });
}

// Applies language and theme together, since both arrive through changeEvent(). It also serves as
// the first fill after build(). It reads the stored state and asks for no data, so it can run any
// number of times. Only child widgets get a palette here; setting the page's own would send it
// another PaletteChange and lead back into this method.
void CalendarScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    const AppColorsExtension& c = AppColors::of(this);
    title_->setText(t->calendarTitle());
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, c.textPrimary);
    title_->setPalette(palette);
    // The title sits on a flat button, whose text role its labels would otherwise take.
    palette.setColor(QPalette::ButtonText, c.textPrimary);
    monthTitle_->setPalette(palette);
    // The label must name its text role itself; otherwise it takes the role of the button it lies
    // on.
    monthTitle_->setForegroundRole(QPalette::WindowText);
    invitesDivider_->setStyleSheet(QStringLiteral("color: %1;").arg(c.border.name()));
    newEvent_->setToolTip(t->calendarNewEvent());
    empty_->setText(t->calendarNoEvents());
    QPalette secondary = empty_->palette();
    secondary.setColor(QPalette::WindowText, c.textSecondary);
    empty_->setPalette(secondary);
    // The names are passed with Monday first, matching rebuildGrid(), which also counts weeks from
    // Monday.
    grid_->setWeekdayNames({t->calendarDayMon(), t->calendarDayTue(), t->calendarDayWed(), t->calendarDayThu(),
                            t->calendarDayFri(), t->calendarDaySat(), t->calendarDaySun()});
    delegate_->setTexts(t->calendarEnterRoom(), t->localeName());
    dayList_->viewport()->update();
    QPalette heading = invitesHeading_->palette();
    heading.setColor(QPalette::Window, withOpacity(c.primary, 0.1));
    heading.setColor(QPalette::WindowText, c.primary);
    invitesHeading_->setPalette(heading);
    rebuildGrid();
    rebuildInvites();
    rebuildVoice();
    // The banner's text contains the count, so it is built again from the stored number rather
    // than waiting for the next one from the repository.
    showConflictCount(conflictCount_);
    // Makes the view ask the delegate for the row sizes again; a repaint alone would keep the old
    // ones.
    dayList_->doItemsLayout();
    dayList_->viewport()->update();
}

void CalendarScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

// A two-finger sideways scroll on a touchpad deletes a card as the drag of the swipe row does: once
// it has travelled the row's dismiss fraction towards the start side.
bool CalendarScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != dayList_->viewport() || event->type() != QEvent::Wheel)
        return QWidget::eventFilter(watched, event);
    // Handles a sideways scroll and leaves the rest to the list. Travel adds up over several wheel
    // events in wheelTravel_, tied to the row in wheelRow_, because a touchpad sends one movement
    // as many small steps.
    auto* wheel = static_cast<QWheelEvent*>(event);
    // A device without pixel deltas reports angles, where one usual wheel notch is 120; divided by
    // 4 it counts as 30 pixels.
    const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 4 : wheel->pixelDelta();
    // Mainly vertical movement goes on to the list as normal scrolling. A tie counts as vertical
    // too: (10, 10) scrolls, (11, 10) swipes.
    if (std::abs(delta.x()) <= std::abs(delta.y()))
        return QWidget::eventFilter(watched, event);
    const QModelIndex index = dayList_->indexAt(wheel->position().toPoint());
    if (!index.isValid())
        return true;
    // Moving on to another row starts from zero, so travel gathered over one card cannot delete
    // its neighbour. The index is persistent and so follows its row when rows are added or removed
    // above it.
    if (QPersistentModelIndex(index) != wheelRow_) {
        wheelRow_ = index;
        wheelTravel_ = 0;
    }
    // Content follows the fingers: a scroll whose delta points to the end side moves the card
    // towards the start side.
    const int startwards = layoutDirection() == Qt::RightToLeft ? -1 : 1;
    // Left to right, a delta of -30 adds 30 to the travel and +30 takes 30 away; right to left the
    // signs swap. The floor at 0 means that scrolling the wrong way first does not have to be made
    // up for later.
    wheelTravel_ = std::max<qreal>(0, wheelTravel_ - startwards * delta.x());
    const qreal width = dayList_->visualRect(index).width();
    if (width > 0 && wheelTravel_ >= width * SwipeToDismiss::kDismissFraction) {
        // Row and travel are cleared before the dismissal, so that the remaining events of the
        // same movement start from zero instead of removing a further card at once.
        wheelRow_ = QPersistentModelIndex();
        wheelTravel_ = 0;
        swipe_->dismiss(index);
    }
    // Sideways movement is swallowed even below the threshold, so the list does not also react to
    // it.
    return true;
}

void CalendarScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppColors::of(this).background);
}

// The single entry for event lists: it replaces the stored list and its day index, ends the
// loading state and redraws both views. The index must be built before the two rebuild calls,
// which read it.
void CalendarScreen::showEvents(const QList<CalendarEventEntity>& events)
{
    events_ = events;
    dayIndex_ = f::EventDayIndex(events_);
    loading_ = false;
    // An empty list keeps the id waiting, as the events may still come. The first list with
    // entries uses the id up whether or not it contains the event, so a later refresh cannot open
    // the editor unexpectedly.
    if (pendingEventId_ && !events_.isEmpty()) {
        const QString id = *std::exchange(pendingEventId_, std::nullopt);
        const auto found = std::find_if(events_.cbegin(), events_.cend(),
                                        [&id](const CalendarEventEntity& event) { return event.id == id; });
        if (found != events_.cend()) {
            const CalendarEventEntity event = *found;
            // The event is copied for the timer, because events_ may be replaced before it fires.
            // The delay lets this update finish before the editor covers the page.
            QTimer::singleShot(0, this, [this, event] { openEditor(event); });
        }
    }
    rebuildGrid();
    rebuildDay();
}

// The count is stored first, so that retranslate() can show it again in another language. Zero
// hides the banner, though its text is still updated.
void CalendarScreen::showConflictCount(int count)
{
    conflictCount_ = count;
    banner_->setVisible(count > 0);
    if (const AppLocalizations* t = AppLocalizations::of(this))
        bannerText_->setText(t->calendarConflictBanner(count));
}

// Fills the list from the day index and picks the page to show. During loading the spinner wins
// even though the model is empty; otherwise a day would be reported as having no events before any
// were read.
void CalendarScreen::rebuildDay()
{
    dayModel_->setEvents(dayIndex_.eventsOf(selectedDay_));
    if (loading_)
        body_->setCurrentIndex(SpinnerBody);
    else
        body_->setCurrentIndex(dayModel_->rowCount() > 0 ? ListBody : EmptyBody);
}

// Passes the whole state to the grid again: month, fold, selection, today and the marked days.
// Today is read from the clock each time, so after midnight the mark moves at the next rebuild.
// Without a localization scope the language falls back to English.
void CalendarScreen::rebuildGrid()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    const LocalizationScope* scope = LocalizationScope::of(this);
    const QString language = scope ? scope->languageCode() : QStringLiteral("en");
    monthTitle_->setText(f::monthTitle(focusedMonth_, language));
    grid_->setLanguage(language);
    monthArrow_->setPixmap(
        materialIcon(gridExpanded_ ? m::kArrowUpGlyph : m::kArrowDownGlyph, AppColors::of(this).textPrimary, 22)
            .pixmap(22, 22));
    Q_UNUSED(t)
    grid_->setMonth(focusedMonth_);
    // Folded, the grid keeps one week: the selected day's while it is in the month shown, else the
    // month's first.
    std::optional<QDate> week;
    if (!gridExpanded_) {
        const bool selectedShown =
            selectedDay_.year() == focusedMonth_.year() && selectedDay_.month() == focusedMonth_.month();
        week = selectedShown ? selectedDay_ : focusedMonth_;
    }
    grid_->setWeekOnly(week);
    grid_->setSelected(selectedDay_);
    grid_->setToday(services_.clock->now().toDateTime().toLocalTime().date());
    QSet<QDate> eventDays = dayIndex_.daysWithEvents(focusedMonth_);
    if (week) {
        // A week at the edge of a month includes days of its neighbour, whose events are not in
        // the focused month's set. For April 2025 the 1st is a Tuesday, so 1 - 2 = -1 gives Monday
        // 31 March; the Sunday is 6 April. The March end differs from the focused month, so
        // March's days are added too.
        const QDate monday = week->addDays(1 - week->dayOfWeek());
        for (const QDate& edge : {monday, monday.addDays(6)})
            if (edge.month() != focusedMonth_.month())
                eventDays.unite(dayIndex_.daysWithEvents(edge));
    }
    grid_->setEventDays(std::move(eventDays));
}

// Only the selection and the list change, so the grid is not rebuilt: the month and the fold stay
// as they are, even if the day belongs to a neighbouring month.
void CalendarScreen::selectDay(const QDate& day)
{
    selectedDay_ = day;
    grid_->setSelected(day);
    rebuildDay();
}

// Redraws at once from the events already held and then asks for fresh ones, so the page turn does
// not wait for the network. The selected day stays, and with it the list below the grid.
// showNextMonth() works the same way.
void CalendarScreen::showPreviousMonth()
{
    focusedMonth_ = f::previousMonth(focusedMonth_);
    rebuildGrid();
    refreshRepository();
}

void CalendarScreen::showNextMonth()
{
    focusedMonth_ = f::nextMonth(focusedMonth_);
    rebuildGrid();
    refreshRepository();
}

void CalendarScreen::toggleGrid()
{
    gridExpanded_ = !gridExpanded_;
    rebuildGrid();
}

// Starts a refresh without waiting for it. Nothing is returned here; new events and counts reach
// the page through the two watches set up in the constructor.
void CalendarScreen::refreshRepository()
{
    startDetached(services_.repository->refresh(), QStringLiteral("[Calendar] refresh"));
}

// Runs when outside code calls the notification slot. Invitations need their own request, because
// they come from the server directly and not through the repository's watches.
void CalendarScreen::onNotificationRefresh()
{
    refreshRepository();
    startDetached(loadInvites(), QStringLiteral("[Calendar] invites"));
}

void CalendarScreen::showError(const QString& text)
{
    TransientBar::show(this, text, &AppColorsExtension::error, services_.clock);
}

// An event without a room code is ignored. The code is escaped before it goes into the query,
// since a character such as & would otherwise end the value early.
void CalendarScreen::openRoom(const QString& code)
{
    if (code.isEmpty())
        return;
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(QStringLiteral("/dashboard/voice?publicCode=") + escapeQueryValue(code));
}

// Opens the editor on an existing event, or on a new one when none is given. A second call while
// an editor is open is ignored, so a double click cannot stack two.
void CalendarScreen::openEditor(const std::optional<CalendarEventEntity>& event)
{
    if (editor_)
        return;
    const QDateTime now = services_.clock->now().toDateTime().toLocalTime();
    QDateTime initial(selectedDay_, QTime(0, 0), Qt::LocalTime);
    // A new event starts at midnight of the selected day unless that lies more than 86400 seconds
    // back. At 15:00 today, midnight today is 54000 seconds ago and is kept; midnight yesterday is
    // 140400 seconds ago, so the present time is used instead.
    if (!event && initial.secsTo(now) > 86400)
        initial = now;
    EventEditScreen::Services services;
    services.repository = services_.repository;
    services.server = services_.server;
    services.clock = services_.clock;
    services.currentUserId = services_.currentUserId;
    QPointer<CalendarScreen> self(this);
    services.onClosed = [self](bool changed) {
        if (self)
            QTimer::singleShot(0, self, [self, changed] {
                if (self)
                    self->closeEditor(changed);
            });
    };
    std::optional<QJsonObject> map;
    if (event)
        map = EventEditScreen::entityToMap(*event);
    editor_ = new EventEditScreen(map, initial, std::move(services), links_, pages_);
    pages_->addWidget(editor_);
    pages_->setCurrentWidget(editor_);
    editor_->titleField()->setFocus();
}

// Safe to call twice: the second call finds no editor and returns.
void CalendarScreen::closeEditor(bool changed)
{
    if (!editor_)
        return;
    pages_->setCurrentWidget(calendarPage_);
    // removeWidget() takes the editor out of the stack but does not delete it, so deleteLater()
    // has to follow. Clearing editor_ at once lets openEditor() work again before the deletion has
    // happened.
    pages_->removeWidget(editor_);
    editor_->deleteLater();
    editor_ = nullptr;
    if (changed)
        refreshRepository();
}

// Asks first, then deletes through the repository. The event is taken by value because the
// coroutine outlives the signal that passed it. The list is not touched here; it changes when
// showEvents() gets the next list.
QCoro::Task<> CalendarScreen::deleteEvent(CalendarEventEntity event)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        co_return;
    QPointer<CalendarScreen> self(this);
    ConfirmationDialog::Spec spec{t->delete_(), event.title, t->delete_(), t->cancel(), true};
    const bool confirmed = co_await ConfirmationDialog::ask(this, spec);
    if (!confirmed || !self)
        co_return;
    std::optional<QString> failure;
    try {
        QCoro::Task<> removal = services_.repository->deleteEvent(event.id);
        co_await std::move(removal);
    } catch (const std::exception& error) {
        failure = screenFailureText(error);
    }
    // An exception is turned into text inside the catch block and shown afterwards, once it is
    // known that the page still exists. If it does not, the failure is dropped.
    if (failure && self)
        showError(t->calendarDeleteError(*failure));
}

// Deletes without a question, unlike deleteEvent() and deleteTask(). The card leaves the model at
// once, while events_ and dayIndex_ still hold the event; that is what lets rebuildDay() bring it
// back if the deletion fails.
QCoro::Task<> CalendarScreen::swipeDelete(CalendarEventEntity event)
{
    QPointer<CalendarScreen> self(this);
    dayModel_->removeEvent(event.id);
    std::optional<QString> failure;
    if (f::isTaskItem(event)) {
        // A task's list id carries both the task and the date of the occurrence. If it cannot be
        // taken apart there is nothing to send, so the card is put back.
        const std::optional<f::TaskOccurrenceId> parsed = f::parseTaskId(event.id);
        if (!parsed) {
            rebuildDay();
            co_return;
        }
        try {
            TaskRemoteDataSource tasks(services_.server->client());
            QCoro::Task<> removal = tasks.remove(parsed->taskId);
            co_await std::move(removal);
            if (self)
                refreshRepository();
        } catch (const std::exception& error) {
            failure = screenFailureText(error);
        }
    } else {
        try {
            QCoro::Task<> removal = services_.repository->deleteEvent(event.id);
            co_await std::move(removal);
        } catch (const std::exception& error) {
            failure = screenFailureText(error);
        }
    }
    if (!self || !failure)
        co_return;
    // The card goes back to its place.
    rebuildDay();
    if (const AppLocalizations* t = AppLocalizations::of(this))
        showError(t->calendarDeleteError(*failure));
}

// Shows the local and the server's copy of an event side by side by dressing them up as a note,
// which lets the notes' conflict dialog do the work. Times have no field in a note, so each start
// is written into the preview text together with the description.
QCoro::Task<> CalendarScreen::showConflictDialog(CalendarEventEntity event)
{
    const QJsonObject server = event.conflictedWith.value_or(QJsonObject());
    // Two cases are kept apart: a server copy with no start at all is shown with the present time,
    // while a start that is there but unreadable ends the method with a warning.
    Instant serverStart = services_.clock->now();
    if (server.contains(QStringLiteral("startAt"))) {
        const std::optional<Instant> parsed = Instant::parse(server.value(QStringLiteral("startAt")).toString());
        if (!parsed) {
            qCWarning(lcCalendarScreen).noquote() << "[Calendar] the server's copy has no readable start";
            co_return;
        }
        serverStart = *parsed;
    }
    const QJsonValue serverDescription = server.value(QStringLiteral("description"));
    NoteEntity note;
    note.id = event.id;
    note.title = event.title;
    note.content = f::eventPreviewText(event.startAt, event.description);
    note.source = NoteSource::Manual;
    note.createdAt = event.createdAt;
    note.updatedAt = event.updatedAt;
    note.localPending = false;
    QJsonObject conflicted;
    conflicted.insert(QStringLiteral("title"), server.value(QStringLiteral("title")).toString());
    conflicted.insert(
        QStringLiteral("content"),
        f::eventPreviewText(serverStart,
                            serverDescription.isString() ? std::optional(serverDescription.toString()) : std::nullopt));
    note.conflictedWith = conflicted;
    ICalendarRepository* repository = services_.repository;
    const QString id = event.id;
    // Captures the repository and the id by value and not the page, so applying the choice does
    // not depend on the page.
    const ConflictResolutionDialog::OnResolve onResolve = [repository, id](ConflictResolution choice) -> QCoro::Task<> {
        co_await repository->resolveConflict(id, choice);
    };
    try {
        QCoro::Task<> dialog = ConflictResolutionDialog::run(this, note, onResolve);
        co_await std::move(dialog);
    } catch (const std::exception& error) {
        qCWarning(lcCalendarScreen).noquote() << "[Calendar] resolving the conflict failed:" << error.what();
    }
}

// Builds the sheet for a task, waits for its answer and then runs the chosen action. An id that
// cannot be parsed opens no sheet, because neither action could name its task to the server.
QCoro::Task<> CalendarScreen::openTaskSheet(CalendarEventEntity event)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t || !f::parseTaskId(event.id))
        co_return;
    QPointer<CalendarScreen> self(this);
    const AppColorsExtension& c = AppColors::of(this);
    const QString language = t->localeName();
    // Created without a parent, since it is handed to the bottom sheet further down.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("calendarTaskSheet"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(m::kPagePadding, 4, m::kPagePadding, m::kPagePadding);
    auto* titleRow = new QHBoxLayout;
    auto* icon = new QLabel(content);
    icon->setPixmap(materialIcon(m::kChecklistGlyph, m::kTaskFrom, 24).pixmap(24, 24));
    auto* title = new QLabel(event.title, content);
    title->setObjectName(QStringLiteral("calendarTaskSheetTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(AppFonts::inter(18, 700));
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);
    auto* whenRow = new QHBoxLayout;
    auto* clock = new QLabel(content);
    clock->setPixmap(materialIcon(m::kClockGlyph, c.textSecondary, 18).pixmap(18, 18));
    auto* when = new QLabel(
        leftToRightRun(readerDateTime(event.startAt.toDateTime().toLocalTime(), u"dd.MM.yyyy HH:mm", language)),
        content);
    when->setObjectName(QStringLiteral("calendarTaskSheetWhen"));
    whenRow->addWidget(clock);
    whenRow->addWidget(when);
    if (event.recurrence) {
        auto* repeat = new QLabel(content);
        repeat->setPixmap(materialIcon(m::kRepeatGlyph, c.textSecondary, 18).pixmap(18, 18));
        whenRow->addWidget(repeat);
        auto* label = new QLabel(t->calendarRepeatLabel(), content);
        label->setObjectName(QStringLiteral("calendarTaskSheetRepeat"));
        whenRow->addWidget(label);
    }
    whenRow->addStretch(1);
    layout->addLayout(whenRow);
    const QString description = event.description.value_or(QString()).trimmed();
    // A description of blanks only counts as missing, since it was trimmed above. A long one
    // scrolls inside 260 pixels, so the action rows below it stay within reach.
    if (!description.isEmpty()) {
        auto* scroll = new QScrollArea(content);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setMaximumHeight(260);
        auto* text = new QLabel(description);
        text->setObjectName(QStringLiteral("calendarTaskSheetDescription"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        scroll->setWidget(text);
        layout->addWidget(scroll);
    }
    auto* line = new QFrame(content);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(c.border.name()));
    layout->addWidget(line);
    layout->addWidget(sheetAction(content, m::kCheckCircleGlyph, m::kDone, c.textPrimary, t->calendarTaskMarkDone(),
                                  QStringLiteral("done")));
    layout->addWidget(
        sheetAction(content, m::kDeleteGlyph, c.error, c.textPrimary, t->calendarDelete(), QStringLiteral("delete")));
    BottomSheet::Options options;
    options.background = &AppColorsExtension::card;
    BottomSheet* sheet = BottomSheet::show(this, content, options);
    const QVariant answer = co_await sheet->result();
    if (!self)
        co_return;
    // Only the two known answers lead to an action. A sheet closed in another way gives a
    // different value and nothing happens. The awaited methods show their own errors and messages.
    if (answer == QVariant(QStringLiteral("done")))
        co_await completeTask(event);
    else if (answer == QVariant(QStringLiteral("delete")))
        co_await deleteTask(event);
}

// Marks the task as done on the server, then refreshes, because the repository was not part of
// that change.
QCoro::Task<> CalendarScreen::completeTask(CalendarEventEntity event)
{
    const std::optional<f::TaskOccurrenceId> parsed = f::parseTaskId(event.id);
    if (!parsed)
        co_return;
    QPointer<CalendarScreen> self(this);
    // For a repeating task the date of the tapped occurrence is sent along; for a single task no
    // date is sent, even though its id yields one.
    const std::optional<QString> occurrence = event.recurrence ? std::optional(parsed->occurrenceDate) : std::nullopt;
    std::optional<QString> failure;
    try {
        // The data source is a local of the coroutine, so it stays alive in the coroutine's frame
        // until the awaited call has finished.
        TaskRemoteDataSource tasks(services_.server->client());
        QCoro::Task<QJsonObject> done = tasks.setStatus(parsed->taskId, occurrence);
        co_await std::move(done);
    } catch (const std::exception& error) {
        failure = screenFailureText(error);
    }
    if (!self)
        co_return;
    const AppLocalizations* t = AppLocalizations::of(this);
    if (failure) {
        showError(t ? t->errorWithMessage(*failure) : *failure);
        co_return;
    }
    // The refresh does not depend on translations being available; only the message does.
    refreshRepository();
    if (t)
        TransientBar::show(this, t->calendarTaskDoneMsg(), &AppColorsExtension::primary, services_.clock);
}

// Asks, removes the task on the server and refreshes. Only the task id is sent and no occurrence
// date, unlike in completeTask(), so the request does not single out the tapped day of a repeating
// task.
QCoro::Task<> CalendarScreen::deleteTask(CalendarEventEntity event)
{
    const std::optional<f::TaskOccurrenceId> parsed = f::parseTaskId(event.id);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!parsed || !t)
        co_return;
    QPointer<CalendarScreen> self(this);
    ConfirmationDialog::Spec spec{t->calendarDelete(), event.title, t->delete_(), t->cancel(), true};
    const bool confirmed = co_await ConfirmationDialog::ask(this, spec);
    if (!confirmed || !self)
        co_return;
    std::optional<QString> failure;
    try {
        TaskRemoteDataSource tasks(services_.server->client());
        QCoro::Task<> removal = tasks.remove(parsed->taskId);
        co_await std::move(removal);
    } catch (const std::exception& error) {
        failure = screenFailureText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        showError(t->errorWithMessage(*failure));
        co_return;
    }
    refreshRepository();
    TransientBar::show(this, t->calendarTaskDeletedMsg(), &AppColorsExtension::primary, services_.clock);
}

// Fetches the invitations and rebuilds their block. Without a server there is nothing to ask. A
// failure is only logged and leaves invites_ as it was, so rows already on the page do not vanish
// when the network drops.
QCoro::Task<> CalendarScreen::loadInvites()
{
    if (!services_.server)
        co_return;
    QPointer<CalendarScreen> self(this);
    QList<QJsonObject> loaded;
    try {
        CalendarRemoteDataSource remote(services_.server->client());
        QCoro::Task<QList<QJsonObject>> invites = remote.getMyInvites();
        loaded = co_await std::move(invites);
    } catch (const std::exception& error) {
        qCDebug(lcCalendarScreen).noquote() << "[Calendar] invitations not loaded:" << error.what();
        co_return;
    }
    if (!self)
        co_return;
    invites_ = loaded;
    rebuildInvites();
}

// Sends one answer and then brings the page up to date. Both arguments are taken by value, which
// matters here: rebuildInvites() below schedules the clicked button for deletion, and the
// connection that held the originals goes with it.
QCoro::Task<> CalendarScreen::replyToInvite(QJsonObject invite, QString answer)
{
    QPointer<CalendarScreen> self(this);
    const QJsonValue id = invite.value(QStringLiteral("id"));
    const QString key = id.isString() ? id.toString() : QString();
    // One reply at a time per invitation: its buttons wait for the answer.
    if (replying_.contains(key))
        co_return;
    // The id is noted before the rebuild, because rebuildInvites() reads replying_ to disable this
    // invitation's buttons. A second click that still gets through is stopped by the check above.
    replying_.insert(key);
    rebuildInvites();
    std::optional<QString> failure;
    try {
        if (!id.isString())
            throw std::runtime_error("the invitation has no id");
        CalendarRemoteDataSource remote(services_.server->client());
        // Any answer other than accept or maybe declines, so a new kind of reply needs its own
        // branch here as well as its button.
        QCoro::Task<> reply = answer == QLatin1String("accept") ? remote.acceptInvite(key)
            : answer == QLatin1String("maybe")                  ? remote.maybeInvite(key)
                                                                : remote.declineInvite(key);
        co_await std::move(reply);
    } catch (const std::exception& error) {
        failure = screenFailureText(error);
    }
    if (!self)
        co_return;
    // Removed before the rebuild and on success and failure alike; otherwise the buttons of this
    // invitation would stay disabled.
    replying_.remove(key);
    rebuildInvites();
    if (failure) {
        qCWarning(lcCalendarScreen).noquote() << "[Calendar] reply failed:" << *failure;
        if (const AppLocalizations* t = AppLocalizations::of(this))
            showError(t->errorWithMessage(*failure));
        co_return;
    }
    refreshRepository();
    // The list is fetched again instead of dropping the row here, so the block shows what the
    // server now holds.
    startDetached(loadInvites(), QStringLiteral("[Calendar] invites"));
    if (services_.refreshBadges)
        services_.refreshBadges();
}

// Throws the old rows away and builds new ones from invites_ and replying_. It runs after loading,
// around a reply and on a change of language or theme.
void CalendarScreen::rebuildInvites()
{
    while (QLayoutItem* item = inviteRows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A row may be the sender of the click that brought us here: it goes once that is done.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the layout item over to the caller. Deleting it does not delete the
        // widget it stood for, which is why that was dealt with separately above.
        delete item;
    }
    const AppLocalizations* t = AppLocalizations::of(this);
    // Set before the early return, so the block is hidden when the last invitation has gone, even
    // if no translations are at hand.
    invitesBlock_->setVisible(!invites_.isEmpty());
    if (!t || invites_.isEmpty())
        return;
    const QString language = t->localeName();
    const AppColorsExtension& c = AppColors::of(this);
    invitesHeading_->setText(t->calendarInvitations(invites_.size()));
    for (const QJsonObject& invite : invites_) {
        auto* row = new QWidget(invitesBlock_);
        row->setObjectName(QStringLiteral("calendarInvite"));
        row->setMinimumHeight(m::kInviteRowHeight);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(m::kPagePadding, 4, m::kPagePadding - 4, 4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* title = new QLabel(f::inviteTitle(invite), row);
        title->setObjectName(QStringLiteral("calendarInviteTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setFont(AppFonts::inter(14, 600));
        auto* subtitle = new InviteSubtitle(f::inviteSubtitle(invite, language), row);
        subtitle->setObjectName(QStringLiteral("calendarInviteSubtitle"));
        subtitle->setTextFormat(Qt::PlainText);
        subtitle->setFont(AppFonts::inter(12));
        QPalette secondary = subtitle->palette();
        secondary.setColor(QPalette::WindowText, c.textSecondary);
        subtitle->setPalette(secondary);
        QPalette primary = title->palette();
        primary.setColor(QPalette::WindowText, c.textPrimary);
        title->setPalette(primary);
        // At the reading start whatever script the event and its organiser are written in.
        keepAtReadingStart(title);
        keepAtReadingStart(subtitle);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        layout->addLayout(texts, 1);
        const QJsonValue id = invite.value(QStringLiteral("id"));
        // Disables all three buttons of an invitation whose answer is under way, while the other
        // invitations can still be answered.
        const bool busy = id.isString() && replying_.contains(id.toString());
        struct Reply {
            char32_t glyph;
            ThemedColor colour;
            QString tip;
            // This word is both the argument given to replyToInvite() and the end of the button's
            // object name, so it must match the words compared there.
            const char* answer;
        };
        const Reply replies[] = {{m::kCloseGlyph, &AppColorsExtension::error, t->reject(), "decline"},
                                 {m::kHelpGlyph, &AppColorsExtension::primary, t->calendarRsvpMaybe(), "maybe"},
                                 {m::kCheckGlyph, ThemedColor(m::kDone), t->accept(), "accept"}};
        for (const Reply& reply : replies) {
            auto* button = new GlyphToolButton(reply.glyph, reply.colour, 22, row);
            button->setObjectName(QStringLiteral("calendarInvite_") + QString::fromLatin1(reply.answer));
            button->setToolTip(reply.tip);
            button->setEnabled(!busy);
            const QString answer = QString::fromLatin1(reply.answer);
            // The invitation is copied into the connection, because invites_ may be replaced while
            // the button is still on the page.
            connect(button, &QAbstractButton::clicked, this, [this, invite, answer] {
                startDetached(replyToInvite(invite, answer), QStringLiteral("[Calendar] reply"));
            });
            layout->addWidget(button);
        }
        inviteRows_->addWidget(row);
    }
}

// Draws the voice controls from the three flags and changes none of them; each method that sets a
// flag calls it afterwards. While connecting the spinner takes the button's place, and the strip
// shows only while voice is active.
void CalendarScreen::rebuildVoice()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    const AppColorsExtension& c = AppColors::of(this);
    voiceSpinner_->setVisible(voiceConnecting_);
    voiceButton_->setVisible(!voiceConnecting_);
    // The member has the base type, as VoiceButton is local to this source file. The cast is valid
    // because build() stores nothing else there.
    static_cast<VoiceButton*>(voiceButton_)->setActive(voiceActive_);
    voiceStrip_->setVisible(voiceActive_);
    // The strip is hidden in this case, so its colours and text can wait until the next call with
    // voice active.
    if (!voiceActive_ || !t)
        return;
    const QColor colour = aiSpeaking_ ? c.primary : c.textSecondary;
    QPalette palette = voiceStrip_->palette();
    palette.setColor(QPalette::Window, aiSpeaking_ ? withOpacity(c.primary, 0.1) : c.background);
    voiceStrip_->setPalette(palette);
    voiceStripIcon_->setPixmap(materialIcon(aiSpeaking_ ? m::kSpeakerGlyph : m::kEarGlyph, colour, 18).pixmap(18, 18));
    voiceStripText_->setText(aiSpeaking_ ? t->calendarAssistantSpeaking() : t->calendarListening());
    QPalette text = voiceStripText_->palette();
    text.setColor(QPalette::WindowText, colour);
    voiceStripText_->setPalette(text);
}

// Leads from idle to connecting. It reads the token, picks the language, creates the session and
// its tools and starts the connection; opened() or failed() then ends the connecting state.
QCoro::Task<> CalendarScreen::startVoice()
{
    if (voiceActive_ || voiceConnecting_)
        co_return;
    QPointer<CalendarScreen> self(this);
    // Set before the first wait, so another call made while the token is being read returns at the
    // check above.
    voiceConnecting_ = true;
    rebuildVoice();
    std::optional<QString> token;
    if (services_.accessToken) {
        try {
            QCoro::Task<std::optional<QString>> read = services_.accessToken();
            token = co_await std::move(read);
        } catch (const std::exception& error) {
            qCWarning(lcCalendarScreen).noquote() << "[Calendar] token read failed:" << error.what();
        }
    }
    if (!self)
        co_return;
    if (!microphone_ || !player_) {
        // failed() finds voiceConnecting_ set and so takes the branch that clears it, restores the
        // button and shows this text.
        failed(QStringLiteral("Microphone unavailable"));
        co_return;
    }
    // Drops what a former session left behind before a new one takes its place.
    voiceCleanup();
    const LocalizationScope* scope = LocalizationScope::of(this);
    // An explicitly set voice language wins, then the language of the app, then English.
    const QString language = !services_.voiceLanguage.isEmpty() ? services_.voiceLanguage
        : scope                                                 ? scope->languageCode()
                                                                : QStringLiteral("en");
    const QDateTime now = services_.clock->now().toDateTime().toLocalTime();
    VoiceSessionConfig config = calendar_voice::sessionConfig(
        services_.publicWebBaseUrl, calendar_voice::instructions(language, now), services_.setSpeaker);
    // The session reports back to this page: opened(), speakingChanged(), closed(), failed() and
    // runTool() are its way in. It holds references to the microphone and the player, which is why
    // both were checked for null above.
    session_ = std::make_unique<RealtimeVoiceSession>(std::move(config), *this, *microphone_, *player_,
                                                      *services_.clock, services_.tempFiles);
    // Created before the connection starts, because runTool() throws when there are no tools.
    tools_ = std::make_shared<CalendarVoiceTools>(
        services_.server->client(), *services_.repository, *services_.clock, links_,
        [self](QString name, QJsonObject arguments) -> QCoro::Task<bool> {
            // With the page gone nobody can be asked, so the action counts as refused.
            if (!self)
                co_return false;
            const bool allowed = co_await self->confirmVoiceTool(std::move(name), std::move(arguments));
            co_return allowed;
        });
    // A token that is absent or could not be read is passed as an empty string.
    session_->connectSession(token.value_or(QString()));
}

// Asks the user before a voice command goes through. If no dialog can be built for lack of
// translations, the answer is no. Any tool other than delete_event is worded as an invitation.
QCoro::Task<bool> CalendarScreen::confirmVoiceTool(QString name, QJsonObject arguments)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        co_return false;
    const bool removal = name == QLatin1String("delete_event");
    const QJsonValue title = arguments.value(QStringLiteral("title"));
    QString subject = title.isString() ? title.toString() : QString();
    // When the assistant gives no title, the event's own is looked up by its id among the loaded
    // events. If that fails too, the dialog appears with an empty subject.
    if (subject.isEmpty()) {
        const QString id = arguments.value(QStringLiteral("eventId")).toString();
        for (const CalendarEventEntity& event : events_)
            if (event.id == id)
                subject = event.title;
    }
    ConfirmationDialog::Spec spec{removal ? t->calendarVoiceConfirmDelete() : t->calendarVoiceConfirmInvite(), subject,
                                  removal ? t->delete_() : t->accept(), t->cancel(), removal};
    const bool allowed = co_await ConfirmationDialog::ask(this, spec);
    co_return allowed;
}

// Ends the session and drops the tools, but leaves the flags and the widgets to the caller. With
// no session it does nothing harmful, so startVoice() and the destructor can call it without
// asking first.
void CalendarScreen::voiceCleanup()
{
    if (session_) {
        session_->cleanup();
        // The session may be the caller (a failure or close it reports): it goes once it returned.
        session_.release()->deleteLater();
    }
    // Releases only this page's share. A tool that is still running holds its own in runTool() and
    // can finish.
    tools_.reset();
}

// Returns from any voice state to idle. It has no wait in it, so it runs to its end within the
// call; it is a coroutine only in form.
QCoro::Task<> CalendarScreen::stopVoice()
{
    voiceCleanup();
    if (services_.setSpeaker) {
        try {
            // The speaker is switched back off. A failure here is only logged, so that the flags
            // below are still reset and the controls do not stay stuck in voice mode.
            services_.setSpeaker(false);
        } catch (const std::exception& error) {
            qCDebug(lcCalendarScreen).noquote() << "[Calendar] speaker switch ignored:" << error.what();
        }
    }
    voiceActive_ = false;
    aiSpeaking_ = false;
    voiceConnecting_ = false;
    rebuildVoice();
    // The assistant may have changed events during the talk, so the page asks for them again.
    refreshRepository();
    co_return;
}

// Called by the session when the assistant wants a tool run. As this is a coroutine, the exception
// for a missing tool set reaches the caller when it awaits the result, not at the call.
QCoro::Task<QString> CalendarScreen::runTool(const QString& name, const QJsonObject& arguments)
{
    // The call keeps its tools while it runs; its answer is dropped if the voice mode ends first.
    const std::shared_ptr<CalendarVoiceTools> tools = tools_;
    if (!tools)
        throw std::runtime_error("the voice mode has ended");
    QCoro::Task<QString> run = tools->run(name, arguments);
    QString output = co_await std::move(run);
    co_return output;
}

// The session is up: connecting turns into active, which swaps the spinner for the stop button and
// shows the strip.
void CalendarScreen::opened()
{
    voiceConnecting_ = false;
    voiceActive_ = true;
    rebuildVoice();
}

// Switches the strip between the speaking and the listening look.
void CalendarScreen::speakingChanged(bool speaking)
{
    aiSpeaking_ = speaking;
    rebuildVoice();
}

// Reacts only while voice is active. A close that is reported after stopVoice() has cleared the
// flag therefore changes nothing.
void CalendarScreen::closed(int)
{
    if (voiceActive_)
        startDetached(stopVoice(), QStringLiteral("[Calendar] voice stop"));
}

// What happens depends on the state. A failure while connecting resets the controls and shows the
// reason; one during a running talk ends voice mode through stopVoice() without a message; in the
// idle state it is ignored.
void CalendarScreen::failed(const QString& error)
{
    if (voiceConnecting_) {
        // The session that reports the failure is only scheduled for deletion here, so its code
        // can still return normally and a text it owns can be shown below.
        voiceCleanup();
        voiceConnecting_ = false;
        rebuildVoice();
        const AppLocalizations* t = AppLocalizations::of(this);
        showError(t ? t->errorWithMessage(error) : error);
        return;
    }
    if (voiceActive_)
        startDetached(stopVoice(), QStringLiteral("[Calendar] voice stop"));
}

}  // namespace zorva
