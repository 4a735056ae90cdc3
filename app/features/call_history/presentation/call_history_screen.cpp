/*
 * Shows the call history page: a personal room card, a card that creates a meeting, entries to
 * summaries and recordings, and one list of server and mesh calls. Rows from the offline copy, the
 * server pages and the mesh watch land in serverRows_ and meshEntries_; recomputeMerged joins
 * them, hands the result to the model and redraws the state above the list. A model reset then
 * resizes the list, which moves the scroll range and may ask for the next older page. Coroutines
 * that load data hold a QPointer to the screen and test it after awaiting, since the screen can be
 * closed meanwhile. Taps lead to pages pushed inside this screen, to a bottom sheet, or to a route
 * of the surrounding Navigator.
 */
#include "app/features/call_history/presentation/call_history_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/router/navigator.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/pull_to_refresh.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/url_escape.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/call_history/data/call_history_cache_service.h"
#include "app/features/call_history/presentation/call_card_delegate.h"
#include "app/features/call_history/presentation/call_detail_screen.h"
#include "app/features/call_history/presentation/call_history_labels.h"
#include "app/features/call_history/presentation/call_history_widgets.h"
#include "app/features/call_history/presentation/meeting_recordings_screen.h"
#include "app/features/call_history/presentation/meeting_summaries_screen.h"
#include "app/features/call_history/presentation/transcript_sheet.h"
#include "app/features/calls/domain/call_route.h"
#include "app/features/mesh/domain/mesh_call_history_repository.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorva {

namespace {

constexpr int kPagePadding = 16;
constexpr int kMaxWidth = 760;
const QString kHistoryTag = QStringLiteral("[call-history]");
// The wait between closing the temporary room's sheet and calling shareText, used only for the
// buttons inside that sheet.
constexpr std::chrono::milliseconds kShareDelay{250};

// The server does not know the history's user (an account that is gone, or a peer never on it).
bool unknownUser(const std::exception_ptr& failure)
{
    // An exception_ptr cannot be inspected directly, so it is rethrown to recover its type. The
    // pointer must not be null. An ApiException with status 404 gives true; another status or
    // another exception type gives false.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.statusCode() == 404;
    } catch (...) {
        return false;
    }
}

// A card that runs an action when clicked anywhere.
class TapCard : public QWidget {
public:
    TapCard(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }
    // Read at the moment of release. createTemporaryRoom clears it while its request runs, so the
    // card stays in place but ignores clicks.
    bool enabledTaps = true;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A press that is dragged off the card and released outside its rectangle does not count
        // as a tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && enabledTaps && onTap_)
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The link in a lightly framed box, on one line.
QLabel* linkRow(const QString& link, QWidget* parent)
{
    auto* l = call_ui::label(QString(), 13, 400, &AppColorsExtension::textSecondary, parent);
    l->setObjectName(QStringLiteral("roomLink"));
    l->setText(link);
    l->setMinimumWidth(40);
    // The ignored width keeps a long link from widening the column through its size hint. The
    // label takes the width the layout gives it, and the tooltip carries the whole link.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    l->setStyleSheet(QStringLiteral("QLabel { border: 1px solid rgba(128,128,128,0.35); border-radius: 8px;"
                                    " padding: 8px 10px; }"));
    l->setToolTip(link);
    return l;
}

}  // namespace

CallHistoryScreen::CallHistoryScreen(CallHistoryServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), model_(new CallHistoryListModel(this))
{
    setObjectName(QStringLiteral("CallHistoryScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    pages_ = new CallHistoryPages(this);
    page->addWidget(pages_);
    // Has to run before hydrateFromCache, which reaches renderHistory through recomputeMerged and
    // needs the state layout, the list and its delegate to exist.
    buildHistoryPage();
    // Rows of the offline copy are there before the first frame.
    hydrateFromCache();
    // Fills the texts left empty while building and draws the first state of the history and the
    // room, including the spinners when the offline copy gave nothing.
    retranslate();
    startDetached(refreshHistory(), kHistoryTag);
    startDetached(refreshPersonalRoom(), kHistoryTag);
    if (services_.mesh) {
        // The subscription comes before the first getAll, so a change between the two is not
        // missed. Each delivery replaces the earlier mesh entries as a whole.
        watch_ = services_.mesh->watch();
        connect(watch_.get(), &MeshCallHistoryWatch::listed, this,
                [this](const QList<MeshCallHistoryEntry>& entries) { setMeshEntries(entries); });
        setMeshEntries(services_.mesh->getAll());
    }
    // A call that ends while the screen is open shows up without a pull.
    if (services_.watchCallEnds)
        services_.watchCallEnds(this, [this] { startDetached(refreshAfterCallEnd(), kHistoryTag); });
}

CallHistoryScreen::~CallHistoryScreen() = default;

// Builds the fixed widgets once, with their main labels left blank for retranslate. The header
// stays outside the scroll area; everything else, the call list included, sits in one column that
// scrolls as a whole.
void CallHistoryScreen::buildHistoryPage()
{
    historyPage_ = new QWidget(pages_);
    auto* col = new QVBoxLayout(historyPage_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // The app bar: the title centred, the balance and the contacts on the right.
    auto* header = new QWidget(historyPage_);
    header->setFixedHeight(56);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kPagePadding, 0, kPagePadding - 4, 0);
    auto* actions = new QWidget(header);
    auto* actionsRow = new QHBoxLayout(actions);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    actionsRow->setSpacing(6);
    if (services_.makeBalanceChip)
        if (QWidget* chip = services_.makeBalanceChip()) {
            chip->setParent(actions);
            actionsRow->addWidget(chip);
        }
    contacts_ = call_ui::iconButton(CallGlyphs::contacts, &AppColorsExtension::textPrimary, QString(), actions);
    contacts_->setObjectName(QStringLiteral("openContacts"));
    actionsRow->addWidget(contacts_);
    connect(contacts_, &QToolButton::clicked, this, [this] { push(QStringLiteral("/dashboard/contacts")); });
    auto* balance = new QWidget(header);  // keeps the title centred against the actions
    // Measured only after the optional chip and the contacts button are in the row, because the
    // size hint counts them. An equally wide blank on the left is what puts the title in the
    // middle.
    balance->setFixedWidth(actions->sizeHint().width());
    title_ = call_ui::label(QString(), 20, 700, &AppColorsExtension::textPrimary, header);
    title_->setAlignment(Qt::AlignCenter);
    headerRow->addWidget(balance);
    headerRow->addWidget(title_, 1);
    headerRow->addWidget(actions);
    col->addWidget(header);

    scroll_ = new QScrollArea(historyPage_);
    scroll_->setObjectName(QStringLiteral("callHistoryScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll_);
    content->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(kPagePadding, 4, kPagePadding, 24);
    auto* column = new QWidget(content);
    // Caps the column on wide windows. With a viewport 1000 wide, the side margins leave 968, the
    // column takes 760, and the two stretches share the other 208.
    column->setMaximumWidth(kMaxWidth);
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);
    auto* body = new QVBoxLayout(column);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);

    if (services_.makeGroupCallBanner)
        if (QWidget* banner = services_.makeGroupCallBanner()) {
            banner->setParent(column);
            body->addWidget(banner);
        }

    // The personal room.
    roomHolder_ = new QWidget(column);
    roomLayout_ = new QVBoxLayout(roomHolder_);
    roomLayout_->setContentsMargins(0, 0, 0, 0);
    body->addWidget(call_ui::card(roomHolder_, column));

    // Create meeting.
    auto* meeting = new TapCard([this] { startDetached(createTemporaryRoom(), kHistoryTag); }, column);
    meeting->setObjectName(QStringLiteral("createMeeting"));
    auto* meetingRow = new QHBoxLayout(meeting);
    meetingRow->setContentsMargins(0, 0, 0, 0);
    createMeetingIcon_ = new QStackedWidget(meeting);
    createMeetingIcon_->setFixedSize(36, 36);
    // The order of adding matters: createTemporaryRoom selects the pages by number, 0 for the plus
    // tile and 1 for the spinner.
    createMeetingIcon_->addWidget(call_ui::iconTile(CallGlyphs::plus, QColor(0xF5, 0x9E, 0x0B), createMeetingIcon_));
    auto* busyTile = new QWidget(createMeetingIcon_);
    auto* busyRow = new QVBoxLayout(busyTile);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->addWidget(new ProgressSpinner(20, busyTile), 0, Qt::AlignCenter);
    busyTile->setStyleSheet(QStringLiteral("background: #F59E0B; border-radius: 10px;"));
    createMeetingIcon_->addWidget(busyTile);
    meetingRow->addWidget(createMeetingIcon_);
    createMeetingLabel_ = call_ui::label(QString(), 15, 600, &AppColorsExtension::textPrimary, meeting);
    meetingRow->addWidget(createMeetingLabel_, 1);
    // Painted, not a label's text: the chevron turns to the reading end in a right-to-left language.
    meetingRow->addWidget(new GlyphIcon(CallGlyphs::chevron, 20, &AppColorsExtension::textSecondary, meeting));
    // Kept through a base pointer, since TapCard is local to this source. createTemporaryRoom
    // casts it back with static_cast, so nothing but a TapCard may be stored here.
    createMeeting_ = meeting;
    body->addWidget(call_ui::card(meeting, column));

    // The entries to the summaries and the recordings.
    auto entry = [&](const char* name, char32_t glyph, const QColor& color, QLabel*& label, std::function<void()> tap) {
        auto* e = new TapCard(std::move(tap), column);
        e->setObjectName(QString::fromLatin1(name));
        auto* row = new QHBoxLayout(e);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(call_ui::iconTile(glyph, color, e));
        // The label is passed by reference to a pointer member, so this assignment is what lets
        // retranslate reach the entry's text later.
        label = call_ui::label(QString(), 15, 600, &AppColorsExtension::textPrimary, e);
        row->addWidget(label, 1);
        row->addWidget(new GlyphIcon(CallGlyphs::chevron, 20, &AppColorsExtension::textSecondary, e));
        body->addWidget(call_ui::card(e, column));
    };
    entry("meetingSummariesEntry", CallGlyphs::robot, QColor(0x8B, 0x5C, 0xF6), summariesLabel_,
          [this] { openMeetingSummaries(); });
    entry("meetingRecordingsEntry", CallGlyphs::record, QColor(0xEF, 0x44, 0x44), recordingsLabel_,
          [this] { openMeetingRecordings(); });

    // The section header with its accent bar.
    auto* section = new QWidget(column);
    auto* sectionRow = new QHBoxLayout(section);
    sectionRow->setContentsMargins(2, 10, 0, 2);
    auto* accent = new QWidget(section);
    accent->setFixedSize(4, 18);
    accent->setObjectName(QStringLiteral("sectionAccent"));
    sectionRow->addWidget(accent);
    sectionLabel_ = call_ui::label(QString(), 16, 700, &AppColorsExtension::textPrimary, section);
    sectionRow->addWidget(sectionLabel_, 1);
    body->addWidget(section);

    // The list's state (progress, error, "No calls") above the rows.
    stateHolder_ = new QWidget(column);
    stateLayout_ = new QVBoxLayout(stateHolder_);
    stateLayout_->setContentsMargins(0, 0, 0, 0);
    body->addWidget(stateHolder_);

    list_ = new QListView(column);
    list_->setObjectName(QStringLiteral("callHistoryList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    // The list never scrolls by itself: the page's scroll area does, and fitList gives the list
    // the height of its rows.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setMouseTracking(true);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->setModel(model_);
    CallCardDelegate::Services cards;
    Clock* clock = services_.clock;
    // Captures the clock pointer rather than the screen, and falls back to the system time when no
    // clock was supplied.
    cards.now = [clock] { return clock ? clock->now() : Instant::fromDateTime(QDateTime::currentDateTime()); };
    cards.avatar = services_.avatar;
    delegate_ = new CallCardDelegate(std::move(cards), list_);
    // Avatars are drawn through the delegate, so a change needs only a repaint of the viewport;
    // row heights are not measured again.
    if (services_.watchAvatars)
        services_.watchAvatars(list_->viewport(), [this] { list_->viewport()->update(); });
    list_->setItemDelegate(delegate_);
    body->addWidget(list_);
    body->addStretch(1);
    connect(delegate_, &CallCardDelegate::tapped, this, [this](const CallEntry& row) { tap(row); });
    connect(delegate_, &CallCardDelegate::callAgain, this,
            [this](const CallEntry& row) { startDetached(callBack(row), kHistoryTag); });
    // Apart from resizeEvent this is the only trigger of fitList, so a row change that does not
    // reset the model would leave the list at its old height.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { fitList(); });
    // Measured once the rows are laid out (the range follows the list's height), and at each scroll.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { loadOlderWhenNearTheEnd(); });
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { loadOlderWhenNearTheEnd(); });

    scroll_->setWidget(content);
    pull_ = new PullToRefresh(scroll_, this, historyPage_);
    connect(pull_, &PullToRefresh::refreshRequested, this, [this] { startDetached(pullToRefresh(), kHistoryTag); });
    col->addWidget(pull_);
    col->addWidget(scroll_, 1);
    pages_->addWidget(historyPage_);
}

// Puts the offline copy into the same fields the refreshes fill and marks them as known. The page
// then opens with rows, or with "No calls" for a stored empty list, instead of a spinner. It also
// means that a later failed refresh leaves these rows on show, since listState looks at
// loadFailed_ only while serverKnown_ is false.
void CallHistoryScreen::hydrateFromCache()
{
    if (!services_.cache)
        return;
    if (const std::optional<QList<QJsonObject>> cached = services_.cache->getHistory()) {
        QList<CallEntry> rows;
        bool readable = true;
        const Clock* clock = services_.clock;
        for (const QJsonObject& item : *cached) {
            try {
                rows.append(CallEntry::fromJson(item, *clock));
            } catch (const JsonDecodeError&) {
                // A copy that cannot be read is no copy at all.
                readable = false;
                break;
            }
        }
        if (readable) {
            serverRows_ = std::move(rows);
            serverKnown_ = true;
            recomputeMerged();
        }
    }
    if (const std::optional<QJsonObject> cachedRoom = services_.cache->getPersonalRoom())
        if (const std::optional<MeetingRoom> room = CallHistoryRemoteDataSource::readRoom(*cachedRoom)) {
            // Nothing is drawn here; the constructor calls retranslate right afterwards, and that
            // renders the room.
            room_ = room;
            roomLoaded_ = true;
        }
}

// Fetches the first page and replaces all server rows with it, older pages included, so paging
// starts over. A failed request or one unreadable item leaves the rows, the paging fields and the
// offline copy as they were.
QCoro::Task<> CallHistoryScreen::refreshHistory()
{
    QPointer<CallHistoryScreen> self(this);
    // The service pointers are copied to locals because the screen, and services_ with it, may be
    // gone once the await returns.
    CallHistoryRemoteDataSource* remote = services_.remote;
    CallHistoryCacheService* cache = services_.cache;
    const Clock* clock = services_.clock;
    QList<CallEntry> rows;
    // The raw objects are kept beside the decoded rows because the cache stores the JSON, which
    // hydrateFromCache decodes again.
    QList<QJsonObject> items;
    bool ok = true;
    try {
        QList<QJsonObject> page = co_await remote->historyPage();
        items = std::move(page);
        // Every item is read before the answer replaces the offline copy: one bad item must not
        // trade a good copy for one that shows nothing.
        rows.reserve(items.size());
        for (const QJsonObject& item : items)
            rows.append(CallEntry::fromJson(item, *clock));
    } catch (...) {
        ok = false;
    }
    // Done before the screen is tested, so an answer that arrives after the screen was closed
    // still updates the offline copy.
    if (ok && cache)
        cache->saveHistory(items);
    if (!self)
        co_return;
    if (!ok) {
        // Visible only if no server rows were ever known; otherwise listState ignores the flag and
        // the shown rows stay.
        loadFailed_ = true;
        renderHistory();
        co_return;
    }
    // A full page suggests that more may follow, while a shorter one is taken as the end of the
    // history.
    morePages_ = items.size() >= CallHistoryRemoteDataSource::kHistoryPageSize;
    nextPage_ = 1;
    // Makes a loadOlderHistory still waiting for its answer drop that page: it compares this
    // number with the one it noted at its start. Without the step, an old page could be appended
    // to the new first page.
    ++pagingRun_;
    serverRows_ = std::move(rows);
    serverKnown_ = true;
    loadFailed_ = false;
    recomputeMerged();
}

// Folds bursts of ended calls into few requests. If three calls end and the second and third do so
// during the first refresh, both only set endRefreshAgain_, and one more refresh covers them: two
// requests, not three.
QCoro::Task<> CallHistoryScreen::refreshAfterCallEnd()
{
    if (endRefreshRunning_) {
        endRefreshAgain_ = true;
        co_return;
    }
    QPointer<CallHistoryScreen> self(this);
    endRefreshRunning_ = true;
    do {
        // Cleared before the refresh starts, not after it, so a call that ends while the request
        // is under way still causes another round.
        endRefreshAgain_ = false;
        QCoro::Task<> refresh = refreshHistory();
        co_await std::move(refresh);
        if (!self)
            co_return;
    } while (endRefreshAgain_);
    endRefreshRunning_ = false;
}

// Appends the next older page to the server rows. At most one such load runs at a time, and
// nothing is asked once a short page has marked the end.
QCoro::Task<> CallHistoryScreen::loadOlderHistory()
{
    if (!morePages_ || loadingOlder_ || !services_.remote)
        co_return;
    QPointer<CallHistoryScreen> self(this);
    loadingOlder_ = true;
    // Both numbers are noted before the await, because a refresh of the first page can change the
    // members while this request is under way.
    const int page = nextPage_;
    const int run = pagingRun_;
    CallHistoryRemoteDataSource* remote = services_.remote;
    const Clock* clock = services_.clock;
    QList<CallEntry> rows;
    bool ok = true;
    try {
        const QList<QJsonObject> items = co_await remote->historyPage(page);
        rows.reserve(items.size());
        for (const QJsonObject& item : items)
            rows.append(CallEntry::fromJson(item, *clock));
    } catch (...) {
        ok = false;
    }
    if (!self)
        co_return;
    // Reset before the checks below, so that a dropped or failed page does not block later loads.
    loadingOlder_ = false;
    // A refresh of the first page meanwhile started the paging again: this page belongs to the old one.
    if (run != pagingRun_)
        co_return;
    // nextPage_ and morePages_ are left unchanged here, so the next attempt asks for the same
    // page.
    if (!ok) {
        // Tried again at the next scroll; the rows shown stay.
        co_return;
    }
    // Counts the rows as received, before known ones are skipped. A full page made up partly of
    // repeats therefore still lets paging go on.
    morePages_ = rows.size() >= CallHistoryRemoteDataSource::kHistoryPageSize;
    nextPage_ = page + 1;
    // Calls made since the first page shift the pages: a row already shown is not added twice.
    QSet<QString> shown;
    // With rows A, B, C shown and one new call made since, the next page can begin with C again. C
    // is found in this set by its id and skipped, and the rows after it are appended.
    shown.reserve(serverRows_.size());
    for (const CallEntry& row : serverRows_)
        shown.insert(row.id);
    for (CallEntry& row : rows)
        if (!shown.contains(row.id))
            serverRows_.append(std::move(row));
    recomputeMerged();
}

// Runs at each scroll and each change of the scroll range. If an added page is too short to fill
// the space ahead, the taller list changes the range, and the check runs again without the user
// scrolling.
void CallHistoryScreen::loadOlderWhenNearTheEnd()
{
    if (!morePages_ || loadingOlder_ || !scroll_)
        return;
    // With a viewport 800 high and a maximum of 3000, value 1300 leaves 1700, more than 1600, and
    // nothing loads; at 1400 the remaining 1600 meets the limit and the next page is requested.
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // About two screens ahead, so the rows are there before the user reaches the end.
    if (bar->maximum() - bar->value() <= 2 * scroll_->viewport()->height())
        startDetached(loadOlderHistory(), kHistoryTag);
}

// Loads the personal room and redraws its card. An answer that readRoom cannot turn into a room is
// handled like a failed request.
QCoro::Task<> CallHistoryScreen::refreshPersonalRoom()
{
    QPointer<CallHistoryScreen> self(this);
    CallHistoryRemoteDataSource* remote = services_.remote;
    CallHistoryCacheService* cache = services_.cache;
    std::optional<MeetingRoom> room;
    try {
        const QJsonObject answer = co_await remote->personalRoom();
        room = CallHistoryRemoteDataSource::readRoom(answer);
        // Only an answer whose code and link read replaces the offline copy.
        if (room && cache)
            cache->savePersonalRoom(answer);
    } catch (...) {
        room.reset();
    }
    if (!self)
        co_return;
    // Three outcomes: a new room replaces the old one; a failure with a room on show keeps that
    // room; a failure without one still sets roomLoaded_, which turns the spinner into the message
    // with the retry button.
    if (room) {
        room_ = room;
        roomLoaded_ = true;
    } else if (!room_) {
        roomLoaded_ = true;
    }
    renderRoom();
}

// Refreshes the history and the room together and keeps the pull indicator on until both have
// ended. Both coroutines handle failed loads themselves, so such a failure does not leave the
// indicator running.
QCoro::Task<> CallHistoryScreen::pullToRefresh()
{
    QPointer<CallHistoryScreen> self(this);
    pull_->setRefreshing(true);
    // A QCoro task starts when it is called, so creating both before the first await lets the two
    // requests overlap instead of running one after the other.
    QCoro::Task<> history = refreshHistory();
    QCoro::Task<> room = refreshPersonalRoom();
    co_await std::move(history);
    co_await std::move(room);
    if (self)
        pull_->setRefreshing(false);
}

void CallHistoryScreen::setMeshEntries(const QList<MeshCallHistoryEntry>& entries)
{
    meshEntries_ = entries;
    recomputeMerged();
}

// The one path by which rows reach the model. Call it after each change of serverRows_ or
// meshEntries_; merged_ has to be set before renderHistory, since listState reads it.
void CallHistoryScreen::recomputeMerged()
{
    merged_ = mergeEntries(serverRows_, meshEntries_, services_.peers);
    model_->setRows(*merged_);
    renderHistory();
}

// The state follows the server's answer first. Until server rows are known it is Loading or Failed
// even when mesh calls exist, and those calls then appear below the spinner or the error. After
// that, only the merged list decides between Filled and Empty.
CallHistoryScreen::ListState CallHistoryScreen::listState() const
{
    if (!serverKnown_)
        return loadFailed_ ? ListState::Failed : ListState::Loading;
    return merged_ && !merged_->isEmpty() ? ListState::Filled : ListState::Empty;
}

void CallHistoryScreen::renderHistory()
{
    const ListState state = listState();
    // Leaves the widgets alone while the state is unchanged, so a spinner does not restart at each
    // update. retranslate resets shownState_ to force a rebuild in the new language.
    if (shownState_ == state)
        return;
    shownState_ = state;
    call_ui::clearLayout(stateLayout_);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    switch (state) {
    case ListState::Loading: {
        auto* spinner = new ProgressSpinner(32, stateHolder_);
        spinner->setObjectName(QStringLiteral("historySpinner"));
        auto* box = call_ui::centred(spinner, stateHolder_);
        box->setMinimumHeight(96);
        stateLayout_->addWidget(box);
        break;
    }
    case ListState::Failed: {
        auto* w = new QWidget(stateHolder_);
        w->setObjectName(QStringLiteral("historyError"));
        auto* col = new QVBoxLayout(w);
        auto* icon = call_ui::label(QString::fromUcs4(&CallGlyphs::error, 1), 36, 400, &AppColorsExtension::error, w);
        // The text is a single code point meant for the icon font, so the label's normal font has
        // to be replaced.
        icon->setFont(AppFonts::icons(36));
        col->addWidget(icon, 0, Qt::AlignCenter);
        col->addWidget(call_ui::label(l10n ? l10n->loadError() : QStringLiteral("Loading error"), 15, 500,
                                      &AppColorsExtension::textPrimary, w),
                       0, Qt::AlignCenter);
        auto* retry = new QPushButton(l10n ? l10n->retry() : QStringLiteral("Retry"), w);
        retry->setObjectName(QStringLiteral("historyRetry"));
        retry->setProperty("buttonVariant", QStringLiteral("text"));
        retry->setCursor(Qt::PointingHandCursor);
        connect(retry, &QPushButton::clicked, this, [this] { startDetached(refreshHistory(), kHistoryTag); });
        col->addWidget(retry, 0, Qt::AlignCenter);
        stateLayout_->addWidget(w);
        break;
    }
    case ListState::Empty: {
        auto* text = call_ui::label(l10n ? l10n->callHistoryNoCalls() : QStringLiteral("No calls"), 15, 500,
                                    &AppColorsExtension::textSecondary, stateHolder_);
        text->setObjectName(QStringLiteral("historyEmpty"));
        text->setAlignment(Qt::AlignCenter);
        text->setMinimumHeight(96);
        stateLayout_->addWidget(text);
        break;
    }
    case ListState::Filled: break;
    }
    // Hidden rather than left empty, so that the column keeps no gap for it above the rows.
    stateHolder_->setVisible(state != ListState::Filled);
}

void CallHistoryScreen::fitList()
{
    // The cards are laid out in the page's one scrolling column: the list is as tall as its rows.
    const int width = list_->viewport()->width();
    int height = 0;
    for (const CallEntry& row : model_->rows())
        height += delegate_->heightFor(row, width);
    list_->setFixedHeight(height + 2);
    // With no rows the list disappears altogether and leaves the space to the state widget.
    list_->setVisible(height > 0);
    list_->doItemsLayout();
}

void CallHistoryScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Postponed to the next turn of the event loop, when the nested layouts have passed the new
    // width down to the list. With the screen as context object, the call is dropped if the screen
    // is destroyed first.
    QTimer::singleShot(0, this, [this] { fitList(); });
}

// Rebuilds the room card from scratch on each call, in one of three forms: a spinner before the
// first result, a message with retry when there is no room, or the link with its buttons.
void CallHistoryScreen::renderRoom()
{
    call_ui::clearLayout(roomLayout_);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!room_ && !roomLoaded_) {
        auto* box = call_ui::centred(new ProgressSpinner(24), roomHolder_);
        box->setFixedHeight(60);
        box->setObjectName(QStringLiteral("roomSpinner"));
        roomLayout_->addWidget(box);
        return;
    }
    if (!room_) {
        auto* w = new QWidget(roomHolder_);
        w->setObjectName(QStringLiteral("roomFailed"));
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(0, 0, 0, 0);
        auto* icon =
            call_ui::label(QString::fromUcs4(&CallGlyphs::linkOff, 1), 22, 400, &AppColorsExtension::textSecondary, w);
        icon->setFont(AppFonts::icons(22));
        row->addWidget(icon);
        row->addWidget(call_ui::label(l10n ? l10n->callHistoryFailedLoadRoom() : QString(), 14, 500,
                                      &AppColorsExtension::textSecondary, w),
                       1);
        auto* retry = new QPushButton(l10n ? l10n->retry() : QStringLiteral("Retry"), w);
        retry->setObjectName(QStringLiteral("roomRetry"));
        retry->setProperty("buttonVariant", QStringLiteral("text"));
        retry->setCursor(Qt::PointingHandCursor);
        connect(retry, &QPushButton::clicked, this, [this] { startDetached(refreshPersonalRoom(), kHistoryTag); });
        row->addWidget(retry);
        roomLayout_->addWidget(w);
        return;
    }
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(call_ui::iconTile(CallGlyphs::video, AppColors::of(this).primary, roomHolder_));
    titleRow->addWidget(call_ui::label(l10n ? l10n->callHistoryYourRoom() : QString(), 15, 600,
                                       &AppColorsExtension::textPrimary, roomHolder_),
                        1);
    roomLayout_->addLayout(titleRow);
    roomLayout_->addWidget(linkRow(room_->link, roomHolder_));
    roomLayout_->addWidget(actionButtons(room_->link, room_->code, roomHolder_, false));
}

// Makes the copy, share and enter buttons for a room. On the page they act at once; in a sheet,
// share and enter close the sheet first. Link and code are captured by value, so the buttons do
// not depend on the room object passed by the caller.
QWidget* CallHistoryScreen::actionButtons(const QString& link, const QString& code, QWidget* parent, bool inSheet)
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const AppColorsExtension& c = AppColors::of(this);
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);
    auto* copy = call_ui::roomButton(CallGlyphs::copy, l10n ? l10n->callHistoryCopy() : QString(),
                                     QColor(0x06, 0xB6, 0xD4), false, w);
    copy->setObjectName(QStringLiteral("roomCopy"));
    auto* share = call_ui::roomButton(CallGlyphs::share, l10n ? l10n->callHistoryShare() : QString(),
                                      QColor(0x8B, 0x5C, 0xF6), false, w);
    share->setObjectName(QStringLiteral("roomShare"));
    auto* enter =
        call_ui::roomButton(CallGlyphs::video, l10n ? l10n->callHistoryEnter() : QString(), c.primary, true, w);
    enter->setObjectName(QStringLiteral("roomEnter"));
    for (QPushButton* b : {copy, share, enter})
        row->addWidget(b, 1);
    connect(copy, &QPushButton::clicked, this, [this, link] { copyLink(link); });
    // The code goes in as the room's own text would: callRouteLocation escapes it as a query value.
    const QString enterTo = [&] {
        CallRouteParams params;
        params.publicCode = code;
        return callRouteLocation(params);
    }();
    QPointer<CallHistoryScreen> self(this);
    if (!inSheet) {
        // The button itself is handed over as the widget to share from, which works here because
        // it stays on the page. The sheet variant passes the screen instead, since its button
        // leaves with the sheet.
        connect(share, &QPushButton::clicked, this, [this, share, link] {
            if (services_.shareText)
                services_.shareText(share, link, std::nullopt);
        });
        connect(enter, &QPushButton::clicked, this, [this, enterTo] { push(enterTo); });
    } else {
        connect(share, &QPushButton::clicked, this, [self, share, link] {
            if (!self)
                return;
            if (BottomSheet* sheet = BottomSheet::of(share))
                sheet->close();
            // The sheet leaves first; the system's sheet follows a moment later.
            auto fire = [self, link] {
                if (self && self->services_.shareText)
                    self->services_.shareText(self, link, std::nullopt);
            };
            // Without a clock there is no timer to wait on, and the share goes out at once.
            if (Clock* clock = self->services_.clock)
                self->shareTimer_ = clock->startTimer(kShareDelay, false, fire);
            else
                fire();
        });
        connect(enter, &QPushButton::clicked, this, [self, enter, enterTo] {
            // The sheet closes before the route is pushed, so it does not stay open over the call.
            if (BottomSheet* sheet = BottomSheet::of(enter))
                sheet->close();
            if (self)
                self->push(enterTo);
        });
    }
    return w;
}

void CallHistoryScreen::copyLink(const QString& link)
{
    if (services_.copyText)
        services_.copyText(link);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    showBar(l10n ? l10n->callHistoryLinkCopied() : QStringLiteral("Link copied"), false, std::chrono::seconds(1));
}

QCoro::Task<> CallHistoryScreen::createTemporaryRoom()
{
    // Guards against a second room being created while one request is under way. The flag, the
    // spinner and the disabled card are set together here and undone together at the end, after
    // success and failure alike.
    if (tempRoomRunning_)
        co_return;
    QPointer<CallHistoryScreen> self(this);
    tempRoomRunning_ = true;
    createMeetingIcon_->setCurrentIndex(1);
    static_cast<TapCard*>(createMeeting_)->enabledTaps = false;
    CallHistoryRemoteDataSource* remote = services_.remote;
    std::optional<MeetingRoom> room;
    std::exception_ptr failure;
    try {
        MeetingRoom made = co_await remote->createTemporaryRoom();
        room = std::move(made);
    } catch (...) {
        // Only stored at this point: showing it touches the screen, which must first be known to
        // exist.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (room)
        showTemporaryRoomSheet(*room);
    else
        showError(failure);
    tempRoomRunning_ = false;
    createMeetingIcon_->setCurrentIndex(0);
    static_cast<TapCard*>(createMeeting_)->enabledTaps = true;
}

// Shows a newly created room in a sheet. The room is not stored in room_, so the personal room's
// card and its offline copy are unaffected, and closing the sheet loses the link unless it was
// copied or shared.
BottomSheet* CallHistoryScreen::showTemporaryRoomSheet(const MeetingRoom& room)
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("temporaryRoomSheet"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(20, 8, 20, 20);
    col->setSpacing(12);
    col->addWidget(call_ui::label(l10n ? l10n->callHistoryTempMeeting() : QString(), 18, 700,
                                  &AppColorsExtension::textPrimary, content));
    col->addWidget(linkRow(room.link, content));
    col->addWidget(actionButtons(room.link, room.code, content, true));
    return BottomSheet::show(this, content);
}

// Calls the other party of a row again: finds or creates the conversation, creates a call room,
// sends the invite and opens the call route. The row is taken by value because it is used after
// awaits, when the delegate's reference may no longer be valid.
QCoro::Task<> CallHistoryScreen::callBack(CallEntry row)
{
    // Mesh rows have no call back here, and a second request is ignored while one is running.
    if (callBackRunning_ || row.isMesh)
        co_return;
    const AppLocalizations* l10n = AppLocalizations::of(this);
    // Checked before anything is created on the server. If canAddLine is not supplied, the call is
    // allowed.
    if (services_.canAddLine && !services_.canAddLine()) {
        showBar(l10n ? l10n->callHistoryAlreadyInCall() : QStringLiteral("Already in a call"), true);
        co_return;
    }
    QPointer<CallHistoryScreen> self(this);
    QString conversationId = row.conversationId.value_or(QString());
    const bool withAi = row.withAi;
    // Only an ordinary call without a known conversation needs one created, and for that the
    // peer's user id is required. A call with AI goes on even with an empty conversation id.
    if (!withAi && conversationId.isEmpty()) {
        if (!row.userId || row.userId->isEmpty()) {
            showBar(l10n ? l10n->callHistoryCouldNotDeterminePeer() : QString(), true);
            co_return;
        }
        callBackRunning_ = true;
        model_->setCallBackRunning(true);
        // The callable is copied into the coroutine, so it stays alive for the whole await even if
        // the screen and its services are destroyed.
        const auto createConversation = services_.createConversation;
        std::exception_ptr failure;
        try {
            // Thrown inside the try block so that a missing service takes the same path as a
            // failed request and resets the running state.
            if (!createConversation)
                throw std::runtime_error("no conversations");
            QString id = co_await createConversation(*row.userId);
            conversationId = std::move(id);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (self) {
                callBackRunning_ = false;
                model_->setCallBackRunning(false);
                // A 404 gets its own message that the peer was not found; other failures show
                // their general text.
                if (unknownUser(failure))
                    showBar(l10n ? l10n->callHistoryPeerNotFound() : QString(), true);
                else
                    showError(failure);
            }
            co_return;
        }
    } else {
        callBackRunning_ = true;
        model_->setCallBackRunning(true);
    }
    CallHistoryRemoteDataSource* remote = services_.remote;
    const auto sendInvite = services_.sendCallInvite;
    std::exception_ptr failure;
    QString roomName;
    try {
        // The id can be empty here only for a call with AI. It is then passed as no conversation
        // at all, not as an empty string.
        const std::optional<QString> conversation =
            conversationId.isEmpty() ? std::nullopt : std::optional<QString>(conversationId);
        QString made = co_await remote->createCallRoom(withAi, conversation);
        roomName = std::move(made);
        // The invite carries the room's name and so can only follow its creation. It is skipped
        // when there is no conversation to send it to.
        if (!conversationId.isEmpty() && sendInvite)
            sendInvite(conversationId, roomName);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        showError(failure);
    } else {
        // Every value travels escaped as a query value: a room name or id cannot add parameters.
        CallRouteParams params;
        params.room = roomName;
        // Optional values are set only when they hold something, so empty ids and avatar addresses
        // are left out of the route.
        if (!conversationId.isEmpty())
            params.convId = conversationId;
        params.callee = call_labels::partyName(row, AppLocalizations::of(this));
        if (row.avatarUrl && !row.avatarUrl->isEmpty())
            params.calleeAvatar = row.avatarUrl;
        if (row.userId && !row.userId->isEmpty())
            params.calleeId = row.userId;
        push(callRouteLocation(params));
    }
    // The flag blocks further calls and the model shows the running state, so the two are always
    // changed as a pair.
    callBackRunning_ = false;
    model_->setCallBackRunning(false);
}

// Chooses the target by the kind of row: a mesh call opens the chat with the peer, a call with an
// AI twin summary opens the transcript sheet, and another call opens its detail page by id.
void CallHistoryScreen::tap(const CallEntry& row)
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const QString noChat = l10n ? l10n->meshHistoryNoChatAvailable() : QStringLiteral("Contact is not in your list");
    if (row.isMesh) {
        std::optional<QString> conversation;
        // A row without a user id, a missing lookup service and a peer without a conversation all
        // end in the same message.
        if (row.userId && services_.directConversationId)
            conversation = services_.directConversationId(*row.userId);
        if (!conversation) {
            showBar(noChat, true);
            return;
        }
        // Escaped as one path segment, so a slash inside the id cannot change which route is
        // opened.
        push(QStringLiteral("/dashboard/messenger/") + escapePathSegment(*conversation));
        return;
    }
    if (row.hasAiTwinSummary()) {
        showTranscriptSheet(row);
        return;
    }
    openCallDetail(row.id);
}

BottomSheet* CallHistoryScreen::showTranscriptSheet(const CallEntry& row)
{
    const Instant now = services_.clock ? services_.clock->now() : Instant::fromDateTime(QDateTime::currentDateTime());
    return showAiTwinTranscript(this, row, now, services_.launcher);
}

// Detail, summaries and recordings go onto this screen's own page stack, unlike push, which hands
// a location to the Navigator around the screen.
void CallHistoryScreen::openCallDetail(const QString& id) { pages_->push(new CallDetailScreen(services_, id, pages_)); }

void CallHistoryScreen::openMeetingSummaries() { pages_->push(new MeetingSummariesScreen(services_, pages_)); }

void CallHistoryScreen::openMeetingRecordings() { pages_->push(new MeetingRecordingsScreen(services_, pages_)); }

void CallHistoryScreen::push(const QString& location)
{
    // Without a Navigator above this widget the request is silently dropped.
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(location);
}

void CallHistoryScreen::showBar(const QString& text, bool error, std::chrono::milliseconds duration)
{
    call_ui::showBar(this, services_.clock, text, error, duration);
}

void CallHistoryScreen::showError(const std::exception_ptr& failure)
{
    showBar(call_ui::failureText(failure, this), true);
}

// Sets the texts in the current language and rebuilds what was drawn with old texts or colours. It
// runs once from the constructor and again at each language or palette change.
void CallHistoryScreen::retranslate()
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n)
        return;
    title_->setText(l10n->callHistoryTitle());
    model_->setLocalizations(l10n);
    contacts_->setToolTip(l10n->callHistoryContacts());
    createMeetingLabel_->setText(l10n->callHistoryCreateMeeting());
    summariesLabel_->setText(l10n->callHistoryMeetingSummaries());
    recordingsLabel_->setText(l10n->callHistoryMeetingRecordings());
    sectionLabel_->setText(l10n->callHistoryTab());
    if (QWidget* accent = historyPage_->findChild<QWidget*>(QStringLiteral("sectionAccent")))
        accent->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 2px;").arg(AppColors::of(this).primary.name()));
    // Without this reset renderHistory would find the state unchanged and keep the old texts.
    shownState_.reset();
    renderHistory();
    renderRoom();
    // The cards are painted, not built from labels, so the visible ones need a repaint to pick up
    // the new language and colours.
    list_->viewport()->update();
}

void CallHistoryScreen::changeEvent(QEvent* event)
{
    // A palette change takes the same path as a language change because the accent bar and the
    // room's icon tile are given their colour when they are built.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace zorva
