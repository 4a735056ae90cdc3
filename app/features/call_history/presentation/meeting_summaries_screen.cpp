/*
 * Shows recorded meetings in two pages, a list of cards and a detail page opened by tapping a
 * card. Each page starts a coroutine load in its constructor, keeps the outcome in view_ plus its
 * data, and lets render() rebuild the body from that state alone, so a language or palette change
 * redraws without a new request. The list also guards against overlapping loads with a generation
 * number and polls again while an item is processing. services_.remote is used without a check and
 * must be set, while the clock and the share callback may be absent.
 */
#include "app/features/call_history/presentation/meeting_summaries_screen.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/pull_to_refresh.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/reader_numbers.h"
#include "app/features/call_history/data/call_history_remote_data_source.h"
#include "app/features/call_history/presentation/call_history_labels.h"
#include "app/features/call_history/presentation/call_history_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorva {

using namespace call_labels;

namespace {

const QString kSummariesTag = QStringLiteral("[meeting-summaries]");

// Qt delivers the release to the widget where the press began, even if the pointer has since left
// it. The rect() test therefore lets the user cancel a tap by dragging off the card.
class TapFrame : public QWidget {
public:
    TapFrame(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The match is exact: any status other than "processing" counts as finished, which makes the card
// tappable and ends its share in the polling.
bool isProcessing(const QJsonObject& item)
{
    return textOf(item, QStringLiteral("status")) == QStringLiteral("processing");
}

// Takes ownership of content through setWidget(). Call it once content has its layout, because
// QScrollArea does not show a layout that is added to the widget afterwards; both render() methods
// call it last for that reason.
QScrollArea* scrollOf(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

// A readable centred column inside a scrolling page.
QVBoxLayout* pageColumn(QWidget* content)
{
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(16, 4, 16, 24);
    auto* column = new QWidget(content);
    // The column takes the full width up to 760 px, and the side stretches share what is left. On
    // a page 1000 px wide the margins leave 968, so the column gets 760 and about 104 px stay free
    // on either side.
    column->setMaximumWidth(760);
    outer->addStretch(0);
    outer->addWidget(column, 1);
    outer->addStretch(0);
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);
    // The caller gets the inner layout; its parentWidget() is the column, which the detail page
    // uses as parent for its labels.
    return list;
}

}  // namespace

MeetingSummariesScreen::MeetingSummariesScreen(const CallHistoryServices& services, QWidget* parent)
    : QWidget(parent), services_(services)
{
    setObjectName(QStringLiteral("MeetingSummariesScreen"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    bar_ = new PageTitleBar(this);
    col->addWidget(bar_);
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    col->addWidget(body_, 1);
    // bar_, body_ and bodyLayout_ must exist by now, since render() uses them. load() also renders
    // at once, because a QCoro task runs up to its first suspension when it is called.
    render();
    startDetached(load(), kSummariesTag);
}

// Defined here because the header only forward-declares ClockTimer, and the unique_ptr needs the
// complete type to delete it. Destroying the page thus drops a pending poll as well.
MeetingSummariesScreen::~MeetingSummariesScreen() = default;

bool MeetingSummariesScreen::repollPending() const { return timer_ && timer_->isActive(); }

// Fetches the list and redraws, first as Loading and then with the outcome. It may be started
// again by a pull or by the timer while an earlier call still waits, so the order in which answers
// arrive is not the order of the requests.
QCoro::Task<> MeetingSummariesScreen::load()
{
    // The page can be deleted while the coroutine is suspended. This pointer lives in the
    // coroutine frame, so it can be tested after the await before a member is touched.
    QPointer<MeetingSummariesScreen> self(this);
    // Marks this call as the newest. If call 1 is waiting when a pull starts call 2, the answer to
    // call 1 finds 1 != 2 below and leaves items_ and view_ to call 2.
    const int generation = ++loadGeneration_;
    view_ = View::Loading;
    render();
    CallHistoryRemoteDataSource* remote = services_.remote;
    std::optional<QList<QJsonObject>> items;
    try {
        QList<QJsonObject> answer = co_await remote->meetings();
        items = std::move(answer);
    } catch (...) {
        items.reset();
    }
    if (!self)
        co_return;
    // This comes before the generation check on purpose of the rule below: an overtaken answer
    // also replaces the timer. A failed load skips the block, so it neither drops a pending timer
    // nor starts one.
    if (items) {
        // Every answer that arrives decides the next poll: at most one is pending afterwards.
        timer_.reset();
        const bool anyProcessing = std::any_of(items->begin(), items->end(), isProcessing);
        if (anyProcessing && services_.clock) {
            // The period counts from the arrival of the answer, not from the request: if an answer
            // takes 4 s, the next request leaves 19 s after the previous one. Without a clock
            // there is no polling.
            timer_ = services_.clock->startTimer(kRepollPeriod, false, [self] {
                if (!self)
                    return;
                startDetached(self->load(), kSummariesTag);
            });
        }
    }
    if (generation != loadGeneration_)
        co_return;
    if (items) {
        items_ = *items;
        view_ = items_.isEmpty() ? View::Empty : View::Filled;
    } else {
        // items_ is not cleared here, so items() still returns the last good answer while the page
        // shows the error.
        view_ = View::Failed;
    }
    render();
}

// Rebuilds everything below the title bar from view_ and items_. Loading and Failed return early,
// so pull-to-refresh exists just for the Empty and Filled pages. Without localizations the texts
// are left blank instead of failing.
void MeetingSummariesScreen::render()
{
    // The old pull-to-refresh widget sits in the layout that is cleared next, so the pointer is
    // dropped first and stays null on the early returns.
    pull_ = nullptr;
    call_ui::clearLayout(bodyLayout_);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    bar_->setTitle(l10n ? l10n->callHistoryMeetingSummaries() : QString());
    if (view_ == View::Loading) {
        call_ui::showLoading(bodyLayout_, body_, QStringLiteral("summariesSpinner"));
        return;
    }
    if (view_ == View::Failed) {
        call_ui::showLoadError(bodyLayout_, body_, QStringLiteral("summariesError"));
        return;
    }
    // Has no parent until scrollOf() hands it to the scroll area, so a return added between the
    // two would leak it.
    auto* content = new QWidget;
    QVBoxLayout* list = pageColumn(content);
    if (view_ == View::Empty) {
        list->addSpacing(48);
        auto* empty =
            new EmptyStateView(CallGlyphs::robot, l10n ? l10n->callHistoryNoSummaries() : QString(),
                               l10n ? std::optional<QString>(l10n->callHistoryRecordDuringCall()) : std::nullopt,
                               nullptr, {QColor(0x8B, 0x5C, 0xF6), QColor(0x6D, 0x28, 0xD9)});
        empty->setObjectName(QStringLiteral("summariesEmpty"));
        list->addWidget(empty);
    } else {
        for (const QJsonObject& item : items_)
            list->addWidget(card(item, content));
    }
    list->addStretch(1);
    auto* scroll = scrollOf(content, body_);
    pull_ = new PullToRefresh(scroll, this, body_);
    // load() runs synchronously up to its await and calls render(), so the body holding pull_ is
    // cleared while this signal is still being emitted.
    connect(pull_, &PullToRefresh::refreshRequested, this, [this] { startDetached(load(), kSummariesTag); });
    bodyLayout_->addWidget(pull_);
    bodyLayout_->addWidget(scroll, 1);
}

// Builds one card. A processing item gets a spinner and a note, and its task count and summary are
// held back even if the record already has them.
QWidget* MeetingSummariesScreen::card(const QJsonObject& item, QWidget* parent)
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const bool processing = isProcessing(item);
    QPointer<MeetingSummariesScreen> self(this);
    // The item is captured by value, so the card stays valid when a later load replaces items_.
    // Processing cards get the handler too; open() is what turns their taps away.
    auto* frame = new TapFrame(
        [self, item] {
            if (self)
                self->open(item);
        },
        parent);
    frame->setObjectName(QStringLiteral("summaryItem"));
    if (!processing)
        frame->setCursor(Qt::PointingHandCursor);
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    // Uses the same injected clock as the polling, and the system time when there is none.
    const Instant now = services_.clock ? services_.clock->now() : Instant::fromDateTime(QDateTime::currentDateTime());
    auto* head = new QHBoxLayout;
    head->addWidget(call_ui::iconTile(CallGlyphs::robot, QColor(0x8B, 0x5C, 0xF6), frame, 26));
    auto* when =
        call_ui::label(l10n ? l10n->callHistoryMeetingTime(readerDigits(
                           summaryCardDate(timeOf(item, QStringLiteral("createdAt"), now)), l10n->localeName()))
                            : summaryCardDate(timeOf(item, QStringLiteral("createdAt"), now)),
                       14, 600, &AppColorsExtension::textPrimary, frame);
    when->setObjectName(QStringLiteral("summaryWhen"));
    head->addWidget(when, 1);
    if (processing) {
        head->addWidget(new ProgressSpinner(14, frame));
        head->addWidget(call_ui::label(l10n ? l10n->callHistoryProcessing() : QString(), 12, 500,
                                       &AppColorsExtension::textSecondary, frame));
    }
    col->addLayout(head);
    if (const QString people = participantsText(item); !people.isEmpty())
        col->addWidget(call_ui::label(people, 13, 400, &AppColorsExtension::textSecondary, frame));
    auto* facts = new QHBoxLayout;
    // Tests for presence, not size, so a missing duration leaves the label out while a returned 0
    // still gets one.
    if (const std::optional<std::int64_t> duration = intOf(item, QStringLiteral("durationSec"))) {
        auto* minutes =
            call_ui::label(minutesLabel(*duration, l10n), 12, 500, &AppColorsExtension::textSecondary, frame);
        minutes->setObjectName(QStringLiteral("summaryMinutes"));
        facts->addWidget(minutes);
    }
    // A missing count is treated as 0, and 0 shows no label.
    const std::int64_t tasks = intOf(item, QStringLiteral("actionItemsCount")).value_or(0);
    if (!processing && tasks > 0) {
        auto* count = call_ui::label(tasksLabel(tasks, l10n), 12, 600, &AppColorsExtension::primary, frame);
        count->setObjectName(QStringLiteral("summaryTasks"));
        facts->addWidget(count);
    }
    if (processing) {
        auto* note = call_ui::label(l10n ? l10n->callHistoryTranscribing() : QString(), 12, 500,
                                    &AppColorsExtension::textSecondary, frame);
        note->setObjectName(QStringLiteral("summaryTranscribing"));
        facts->addWidget(note);
    }
    facts->addStretch(1);
    col->addLayout(facts);
    const QString summary = textOf(item, QStringLiteral("summary"));
    if (!processing && !summary.isEmpty()) {
        auto* preview =
            call_ui::label(cutToCodeUnits(summary, kPreviewLength), 13, 400, &AppColorsExtension::textPrimary, frame);
        preview->setObjectName(QStringLiteral("summaryPreview"));
        preview->setWordWrap(true);
        // Limits the preview to about two lines, because 120 characters can wrap to more on a
        // narrow page. With a line spacing of 17 px the cap is 17 * 2 + 2 = 36 px.
        preview->setMaximumHeight(QFontMetrics(preview->font()).lineSpacing() * 2 + 2);
        col->addWidget(preview);
    }
    return call_ui::card(frame, parent);
}

void MeetingSummariesScreen::open(const QJsonObject& item)
{
    if (isProcessing(item))
        return;
    // The detail page loads its record by this id, so an item without one has nothing to open.
    const QString id = textOf(item, QStringLiteral("id"));
    if (id.isEmpty())
        return;
    if (CallHistoryPages* pages = CallHistoryPages::of(this))
        pages->push(new MeetingSummaryDetailScreen(services_, id, pages));
}

void MeetingSummariesScreen::changeEvent(QEvent* event)
{
    // Texts are fixed when the widgets are built, so a change of language needs a rebuild.
    // render() works from stored state and sends no request.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        render();
    QWidget::changeEvent(event);
}

MeetingSummaryDetailScreen::MeetingSummaryDetailScreen(const CallHistoryServices& services, QString id, QWidget* parent)
    : QWidget(parent), services_(services), id_(std::move(id))
{
    setObjectName(QStringLiteral("MeetingSummaryDetailScreen"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    bar_ = new PageTitleBar(this);
    auto* share = call_ui::iconButton(CallGlyphs::share, &AppColorsExtension::textPrimary, QString(), bar_);
    share->setObjectName(QStringLiteral("shareSummary"));
    // The explicit this-> is needed because the local variable share hides the method of the same
    // name.
    connect(share, &QToolButton::clicked, this, [this] { this->share(); });
    bar_->addAction(share);
    // Kept so that render() can set the tooltip in the current language; it must be assigned
    // before the first render() below.
    shareButton_ = share;
    col->addWidget(bar_);
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    col->addWidget(body_, 1);
    render();
    startDetached(load(), kSummariesTag);
}

// Fetches the record for id_ and redraws once. Unlike the list it does not return to Loading, so a
// repeated call leaves the present content up until the answer comes. A failure switches the view
// to the error but keeps an earlier record_, which shareText() goes on using.
QCoro::Task<> MeetingSummaryDetailScreen::load()
{
    QPointer<MeetingSummaryDetailScreen> self(this);
    CallHistoryRemoteDataSource* remote = services_.remote;
    std::optional<QJsonObject> record;
    try {
        QJsonObject answer = co_await remote->meeting(id_);
        record = std::move(answer);
    } catch (...) {
        record.reset();
    }
    if (!self)
        co_return;
    if (record) {
        record_ = record;
        view_ = View::Loaded;
    } else {
        view_ = View::Failed;
    }
    render();
}

// Works in any view state, because the link needs just the id; until a record with a summary has
// arrived, the link is the whole text.
QString MeetingSummaryDetailScreen::shareText() const
{
    QString base = services_.publicWebBase;
    // Strips all trailing slashes so that the join has exactly one: base "host//" with id "42"
    // gives "host/meeting/42".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString link = base + QStringLiteral("/meeting/") + id_;
    const QString summary = record_ ? textOf(*record_, QStringLiteral("summary")) : QString();
    if (summary.isEmpty())
        return link;
    const AppLocalizations* l10n = AppLocalizations::of(this);
    // The result is the title with a colon, the summary cut to 200 on the next line, an empty
    // line, then the link. The title falls back to English here, whereas the page's own title
    // falls back to blank.
    return (l10n ? l10n->meetingSummaryTitle() : QStringLiteral("Meeting summary")) + QStringLiteral(":\n")
        + cutToCodeUnits(summary, kShareSummaryLength) + QStringLiteral("\n\n") + link;
}

void MeetingSummaryDetailScreen::share()
{
    // The callback in services_ shares its name with the method that builds the text. It is
    // optional, and without it the button does nothing.
    if (services_.shareText)
        services_.shareText(this, shareText(), std::nullopt);
}

// Rebuilds the page from record_, leaving out each section whose data is empty. A rebuild also
// folds the transcript again, since the toggle is created anew and unchecked.
void MeetingSummaryDetailScreen::render()
{
    call_ui::clearLayout(bodyLayout_);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    bar_->setTitle(l10n ? l10n->meetingSummaryTitle() : QString());
    shareButton_->setToolTip(l10n ? l10n->callHistoryShare() : QString());
    if (view_ == View::Loading) {
        bodyLayout_->addWidget(call_ui::centred(new ProgressSpinner(32), body_));
        return;
    }
    // The second test protects the dereference of record_ below, independently of view_.
    if (view_ == View::Failed || !record_) {
        call_ui::showLoadError(bodyLayout_, body_, QStringLiteral("summaryError"));
        return;
    }
    const QJsonObject& r = *record_;
    auto* content = new QWidget;
    QVBoxLayout* list = pageColumn(content);
    QWidget* column = list->parentWidget();
    // Makes a wrapping label whose text can be selected with the mouse. It captures locals by
    // reference, so it must not outlive this call; the transcript's signal handler below captures
    // its own pointers instead.
    auto text = [&](const QString& value, const ThemedColor& color, const char* name = nullptr) {
        auto* l = call_ui::label(value, 14, 400, color, column);
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (name)
            l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    if (const QString people = participantsText(r); !people.isEmpty()) {
        list->addWidget(call_ui::label(l10n ? l10n->meetingParticipants() : QString(), 12, 500,
                                       &AppColorsExtension::textSecondary, column));
        list->addWidget(text(people, &AppColorsExtension::textPrimary, "detailParticipants"));
    }
    if (const QString summary = textOf(r, QStringLiteral("summary")); !summary.isEmpty()) {
        list->addWidget(
            call_ui::sectionTitle(CallGlyphs::summary, l10n ? l10n->callHistorySummary() : QString(), column));
        list->addWidget(text(summary, &AppColorsExtension::textPrimary, "detailSummary"));
    }
    if (const QStringList points = textsOf(r, QStringLiteral("keyPoints")); !points.isEmpty()) {
        list->addWidget(
            call_ui::sectionTitle(CallGlyphs::lightbulb, l10n ? l10n->callHistoryKeyPoints() : QString(), column));
        for (const QString& point : points) {
            auto* row = new QHBoxLayout;
            auto* bullet = call_ui::label(QStringLiteral("  •  "), 14, 700, &AppColorsExtension::primary, column);
            // Top alignment keeps the bullet beside the first line when the point wraps.
            row->addWidget(bullet, 0, Qt::AlignTop);
            row->addWidget(text(point, &AppColorsExtension::textPrimary, "keyPoint"), 1);
            list->addLayout(row);
        }
    }
    const QJsonValue actions = r.value(QStringLiteral("actionItems"));
    if (actions.isArray() && !actions.toArray().isEmpty()) {
        list->addWidget(call_ui::sectionTitle(CallGlyphs::task, l10n ? l10n->callHistoryTasks() : QString(), column));
        for (const QJsonValue& action : actions.toArray()) {
            auto* taskCard = new QWidget(column);
            auto* taskCol = new QVBoxLayout(taskCard);
            taskCol->setContentsMargins(0, 0, 0, 0);
            // An entry may be an object with a task and an optional assignee, or a plain value
            // that is shown as the task itself. Both forms can occur in the same array.
            if (action.isObject()) {
                const QJsonObject o = action.toObject();
                taskCol->addWidget(
                    text(textOf(o, QStringLiteral("task")), &AppColorsExtension::textPrimary, "taskText"));
                if (const QString assignee = textOf(o, QStringLiteral("assignee")); !assignee.isEmpty())
                    taskCol->addWidget(text(l10n ? l10n->callHistoryAssignedTo(assignee) : assignee,
                                            &AppColorsExtension::primary, "taskAssignee"));
            } else {
                taskCol->addWidget(text(itemText(action), &AppColorsExtension::textPrimary, "taskText"));
            }
            list->addWidget(call_ui::card(taskCard, column));
        }
    }
    if (const QStringList decisions = textsOf(r, QStringLiteral("decisions")); !decisions.isEmpty()) {
        list->addWidget(
            call_ui::sectionTitle(CallGlyphs::checkCircle, l10n ? l10n->callHistoryDecisions() : QString(), column));
        for (const QString& decision : decisions) {
            auto* row = new QHBoxLayout;
            auto* mark =
                call_ui::label(QString::fromUcs4(&CallGlyphs::check, 1), 16, 400, QColor(0x22, 0xC5, 0x5E), column);
            mark->setFont(AppFonts::icons(16));
            row->addWidget(mark, 0, Qt::AlignTop);
            row->addWidget(text(decision, &AppColorsExtension::textPrimary, "decision"), 1);
            list->addLayout(row);
        }
    }
    if (const QString transcript = textOf(r, QStringLiteral("transcript")); !transcript.isEmpty()) {
        list->addWidget(
            call_ui::sectionTitle(CallGlyphs::document, l10n ? l10n->callHistoryTranscript() : QString(), column));
        auto* toggle = new QToolButton(column);
        toggle->setObjectName(QStringLiteral("transcriptToggle"));
        toggle->setText(l10n ? l10n->callHistoryShowTranscript() : QString());
        toggle->setCheckable(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setAutoRaise(true);
        toggle->setCursor(Qt::PointingHandCursor);
        auto* full = text(transcript, &AppColorsExtension::textPrimary, "transcriptText");
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(13);
        full->setFont(mono);
        // Starts hidden to match the unchecked toggle and its right arrow; the handler below keeps
        // the text and the arrow in step.
        full->hide();
        connect(toggle, &QToolButton::toggled, full, [toggle, full](bool open) {
            full->setVisible(open);
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        });
        list->addWidget(toggle);
        list->addWidget(full);
    }
    list->addStretch(1);
    bodyLayout_->addWidget(scrollOf(content, body_));
}

void MeetingSummaryDetailScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        render();
    QWidget::changeEvent(event);
}

}  // namespace zorva
