/*
 * Shows what a conversation has shared in five tabs: media, files, links, call recordings and call
 * summaries. loadAll() fills the three models behind the first tabs and then starts
 * loadCallHistory(), whose entries fillCalls() turns into recording tiles and summary rows. Both
 * loaders clear their loading flag and call refresh(), which derives each tab's state, the common
 * height and the counted titles from the flags and lists. A click on a summary row pushes a
 * SummaryPage on the surrounding PageStack.
 */
#include "app/features/conversations/presentation/screens/peer/inline_shared_media.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log.h"
#include "app/features/conversations/presentation/screens/peer/peer_glyphs.h"
#include "app/features/conversations/presentation/screens/peer/peer_logging.h"
#include "app/features/conversations/presentation/screens/peer/peer_metrics.h"
#include "app/features/conversations/presentation/screens/peer/peer_widgets.h"
#include "app/features/conversations/presentation/screens/peer/shared_media_views.h"
#include "app/features/conversations/presentation/widgets/underline_tab_bar.h"
#include "app/features/messenger/data/peer_profile_api.h"
#include "app/features/messenger/presentation/chat_kit/sheet_row.h"
#include "app/l10n/app_localizations.h"
#include "engine/plugins/audio_player/audio_player_plugin.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace zorva {

namespace m = peer_metrics;
namespace g = peer_glyphs;

namespace {

const QString kInlineTag = QStringLiteral("[UserProfile]");
// QSlider holds whole numbers, so a fraction from 0 to 1 is stored in thousandths: 0.25 is 250.
constexpr int kSliderSteps = 1000;

QLabel* smallLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    return label;
}

}  // namespace

RecordingTile::RecordingTile(QString dateLabel, QString url, engine::AudioPlayer* player, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), player_(player)
{
    setObjectName(QStringLiteral("RecordingTile"));
    setFixedHeight(m::kRecordingRowHeight);
    // The tile takes ownership of the player, which fillCalls() creates without a parent, so the
    // player goes away with its tile.
    if (player_)
        player_->setParent(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    play_ = new GlyphToolButton(g::playArrow, &AppColorsExtension::primary, 28, this);
    play_->setObjectName(QStringLiteral("play"));
    play_->setCursor(Qt::PointingHandCursor);
    // Without a player the row still shows its date, but the button cannot be pressed.
    play_->setEnabled(player_ != nullptr);
    connect(play_, &QAbstractButton::clicked, this, &RecordingTile::togglePlay);
    row->addWidget(play_);
    auto* col = new QVBoxLayout;
    col->setSpacing(0);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, kSliderSteps);
    // Every change while dragging seeks.
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) { seekTo(double(value) / kSliderSteps); });
    col->addWidget(slider_);
    auto* times = new QHBoxLayout;
    positionLabel_ = smallLabel(this);
    dateLabel_ = smallLabel(this);
    dateLabel_->setText(dateLabel);
    durationLabel_ = smallLabel(this);
    times->addWidget(positionLabel_);
    times->addStretch(1);
    times->addWidget(dateLabel_);
    times->addStretch(1);
    times->addWidget(durationLabel_);
    col->addLayout(times);
    row->addLayout(col, 1);
    if (player_) {
        using engine::AudioPlayer;
        connect(player_, &AudioPlayer::stateChanged, this, [this](AudioPlayer::State state) {
            // Going back to position 0 matters for togglePlay(): the next press then starts the
            // recording anew and does not resume a finished one.
            if (state == AudioPlayer::State::Completed) {
                playing_ = false;
                position_ = 0;
            } else {
                playing_ = state == AudioPlayer::State::Playing;
            }
            refresh();
        });
        connect(player_, &AudioPlayer::positionChanged, this, [this](qint64 ms) {
            position_ = ms;
            refresh();
        });
        // The length comes from the player later than the tile is built; until then duration_ is
        // below 1 and the slider stays at 0.
        connect(player_, &AudioPlayer::durationChanged, this, [this](qint64 ms) {
            duration_ = ms;
            refresh();
        });
    }
    refresh();
}

// The played share from 0 to 1: 30000 ms of 120000 ms gives 0.25. The early return avoids a
// division by zero, and the bound holds the result at 1 if the reported position runs past the
// duration.
double RecordingTile::sliderValue() const
{
    if (duration_ < 1)
        return 0;
    return qBound(0.0, double(position_) / double(duration_), 1.0);
}

QString RecordingTile::positionText() const { return shared_media::playTime(position_); }
QString RecordingTile::durationText() const { return shared_media::playTime(duration_); }

// The player's signals, not this method, change playing_ and position_, so the button shows what
// the player reports.
void RecordingTile::togglePlay()
{
    if (!player_)
        return;
    if (playing_)
        player_->pause();
    else if (position_ == 0)
        player_->play(QUrl(url_));
    else
        player_->resume();
}

// The reverse of sliderValue(): slider value 250 arrives as 0.25, and with 120000 ms that seeks to
// 30000 ms.
void RecordingTile::seekTo(double fraction)
{
    if (player_)
        player_->seek(qint64(fraction * double(duration_)));
}

void RecordingTile::refresh()
{
    play_->setGlyph(playing_ ? g::pause : g::playArrow);
    // While the user holds the handle, position updates must not pull it away. sliderMoved comes
    // from dragging, so setting the value here does not cause a seek.
    if (!slider_->isSliderDown())
        slider_->setValue(int(sliderValue() * kSliderSteps));
    positionLabel_->setText(positionText());
    durationLabel_->setText(durationText());
}

// The tab index, the page index in view_ and the index into bodies_ are the same number, and the
// name arrays in retranslate() follow it too. A new tab has to be added at the same place in all
// of them.
InlineSharedMedia::InlineSharedMedia(QString conversationId, SharedMediaServices services, QWidget* parent)
    : QWidget(parent), conversationId_(std::move(conversationId)), services_(std::move(services))
{
    setObjectName(QStringLiteral("InlineSharedMedia"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    tabs_ = new UnderlineTabBar(this);
    tabs_->setExpanding(false);
    tabs_->setUsesScrollButtons(true);
    for (int i = 0; i < 5; ++i)
        tabs_->addTab(QString());
    col->addWidget(tabs_);
    view_ = new QStackedWidget(this);
    col->addWidget(view_);
    // Works without a mapping because the pages are added to view_ in tab order.
    connect(tabs_, &QTabBar::currentChanged, view_, &QStackedWidget::setCurrentIndex);

    // Only the first three tabs have a model; the last two are counted from recordings_ and
    // summaries_.
    for (int i = 0; i < 3; ++i)
        models_[size_t(i)] = new SharedMediaModel(this);
    auto* grid = new MediaGridView(services_.images, {.rounded = true, .videoMarks = false});
    grid->setModel(models_[MediaTab]);
    connect(grid, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        const SharedMediaItem& item = models_[MediaTab]->item(index.row());
        // Items without a file address ignore the click, and so does the whole grid when no
        // showImage callback was given.
        if (item.fileUrl && services_.showImage)
            services_.showImage(item.fullPicture().value_or(QString()), item.fileName.value_or(QString()), this);
    });
    bodies_[MediaTab] = new SharedTabBody(grid, 0, view_);
    auto* files = new SharedRowsView(SharedRowDelegate::Mode::Documents, true);
    files->setModel(models_[FilesTab]);
    bodies_[FilesTab] = new SharedTabBody(files, 0, view_);
    auto* links = new SharedRowsView(SharedRowDelegate::Mode::Links, true);
    links->setModel(models_[LinksTab]);
    bodies_[LinksTab] = new SharedTabBody(links, 0, view_);

    // Builds a scrolling column that ends in a stretch. The stretch keeps rows at the top, and
    // fillCalls() relies on it being the last item.
    auto makeColumn = [this](QVBoxLayout** box) {
        auto* scroll = new PlainScrollArea(view_);
        auto* inner = new QWidget;
        *box = new QVBoxLayout(inner);
        (*box)->setContentsMargins(0, 0, 0, 0);
        (*box)->setSpacing(0);
        (*box)->addStretch(1);
        scroll->setWidget(inner);
        scroll->setWidgetResizable(true);
        return scroll;
    };
    bodies_[RecordingsTab] = new SharedTabBody(makeColumn(&recordingsBox_), 0, view_);
    bodies_[SummariesTab] = new SharedTabBody(makeColumn(&summariesBox_), 0, view_);
    for (SharedTabBody* body : bodies_)
        view_->addWidget(body);
    retranslate();
    refresh();
    // Started last because the coroutine runs at once up to its first suspension and may reach
    // refresh(), which needs all tabs and bodies in place.
    startDetached(loadAll(), kInlineTag);
}

int InlineSharedMedia::count(Tab tab) const
{
    switch (tab) {
    case RecordingsTab: return int(recordings_.size());
    case SummariesTab: return int(summaries_.size());
    default: return models_[size_t(tab)]->rowCount();
    }
}

// One height for all tabs, so switching tabs does not move the content below. It is short only
// when the media request is over and no tab has an entry; if the call history then brings a
// recording, it becomes tall.
int InlineSharedMedia::viewHeight() const
{
    bool any = false;
    for (int tab = MediaTab; tab <= SummariesTab; ++tab)
        any = any || count(Tab(tab)) > 0;
    return loadingMedia_ || any ? m::kInlineTallHeight : m::kInlineShortHeight;
}

QCoro::Task<> InlineSharedMedia::loadAll()
{
    QPointer<InlineSharedMedia> self(this);
    PeerProfileApi* api = services_.api;
    if (!api)
        co_return;
    // A copy in the coroutine's frame, which does not depend on the widget.
    const QString id = conversationId_;
    // The three first pages go out together; one failure leaves all three empty.
    QCoro::Task<SharedMediaPage> mediaTask = api->sharedMedia(id, SharedMediaKind::Media);
    QCoro::Task<SharedMediaPage> docsTask = api->sharedMedia(id, SharedMediaKind::Documents);
    QCoro::Task<SharedMediaPage> linksTask = api->sharedMedia(id, SharedMediaKind::Links);
    std::array<std::optional<SharedMediaPage>, 3> pages;
    bool failed = false;
    // In the order of the first three tabs, because pages[i] goes into models_[i] below.
    std::array<QCoro::Task<SharedMediaPage>*, 3> tasks{&mediaTask, &docsTask, &linksTask};
    // Each task is awaited even after one has failed, so each error is caught and logged by
    // itself.
    for (size_t i = 0; i < tasks.size(); ++i) {
        try {
            SharedMediaPage page = co_await *tasks[i];
            pages[i] = std::move(page);
        } catch (const std::exception& caught) {
            failed = true;
            logHandled(lcPeerProfile, kInlineTag + QStringLiteral(" shared media not loaded"), caught);
        }
    }
    // The widget may have been destroyed while the pages were loading; from here on its members
    // are used.
    if (!self)
        co_return;
    // With no failure each entry of pages holds a value, which is what makes the dereference below
    // valid.
    if (!failed)
        for (size_t i = 0; i < pages.size(); ++i)
            models_[i]->append(std::move(pages[i]->items));
    // Cleared after a failure as well, so the tabs show their empty text and do not stay in the
    // loading state.
    loadingMedia_ = false;
    refresh();
    startDetached(loadCallHistory(), kInlineTag);
}

// A failed request leaves media without a value: no rows are added, yet the loading flag is still
// cleared and the two tabs turn to their empty text.
QCoro::Task<> InlineSharedMedia::loadCallHistory()
{
    QPointer<InlineSharedMedia> self(this);
    PeerProfileApi* api = services_.api;
    std::optional<shared_media::CallMedia> media;
    try {
        const QJsonValue history = co_await api->callHistory();
        media = shared_media::callMediaOf(history, conversationId_);
    } catch (const std::exception& caught) {
        logHandled(lcPeerProfile, kInlineTag + QStringLiteral(" call history not loaded"), caught);
    }
    if (!self)
        co_return;
    if (media) {
        // The lists must be filled before fillCalls(), which builds its rows from them.
        recordings_.append(media->recordings);
        summaries_.append(media->summaries);
        fillCalls();
    }
    loadingCalls_ = false;
    refresh();
}

// Builds a row for each entry of both lists and removes none, so a second call would show the
// earlier entries twice.
void InlineSharedMedia::fillCalls()
{
    for (const QJsonObject& entry : recordings_) {
        // Without a factory the tile gets a null player and its button is disabled.
        engine::AudioPlayer* player = services_.createPlayer ? services_.createPlayer(nullptr) : nullptr;
        auto* tile = new RecordingTile(shared_media::localDateTime(entry.value(QStringLiteral("startedAt"))),
                                       entry.value(QStringLiteral("recordingUrl")).toString(), player);
        // Inserts just before the closing stretch: with two tiles and the stretch, count() is 3
        // and the new tile goes to index 2.
        recordingsBox_->insertWidget(recordingsBox_->count() - 1, tile);
    }
    QPointer<InlineSharedMedia> self(this);
    for (const QJsonObject& entry : summaries_) {
        const QString text = entry.value(QStringLiteral("summaryText")).toString();
        const QString date = shared_media::localDateTime(entry.value(QStringLiteral("startedAt")));
        // The title comes from the summary's own text; the date goes on a second line when there
        // is one.
        QString label = shared_media::summaryTitle(text);
        if (!date.isEmpty())
            label += QStringLiteral("\n") + date;
        auto* row = new SheetRow(g::summary, label, false);
        row->setObjectName(QStringLiteral("summaryRow"));
        connect(row, &QAbstractButton::clicked, this, [self, text, date] {
            if (self)
                self->showSummary(text, date);
        });
        summariesBox_->insertWidget(summariesBox_->count() - 1, row);
    }
}

void InlineSharedMedia::showSummary(const QString& text, const QString& date)
{
    PageStack* stack = PageStack::of(this);
    // Checked before the page is created, since the page gets no parent here and nothing would own
    // it without a stack.
    if (!stack)
        return;
    stack->push(new SummaryPage(text, date, services_.clock));
}

// Has to be called after any change to the loading flags or the lists, as titles, states and
// height are not updated elsewhere when data arrives.
void InlineSharedMedia::refresh()
{
    // In tab order: the first three tabs wait for one flag, the two call tabs for the other.
    const std::array<bool, 5> loading{loadingMedia_, loadingMedia_, loadingMedia_, loadingCalls_, loadingCalls_};
    for (int tab = MediaTab; tab <= SummariesTab; ++tab) {
        SharedTabBody* body = bodies_[size_t(tab)];
        // Loading is tested first, so a tab shows its list or its empty text only once its request
        // is over.
        body->setState(loading[size_t(tab)]      ? SharedTabBody::State::Loading
                           : count(Tab(tab)) > 0 ? SharedTabBody::State::List
                                                 : SharedTabBody::State::Empty);
    }
    view_->setFixedHeight(viewHeight());
    retranslate();
}

void InlineSharedMedia::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    const std::array<QString, 5> names{t->userProfileMediaTab(), t->userProfileFilesTab(), t->userProfileLinksTab(),
                                       t->userProfileRecordingsTab(), t->userProfileSummariesTab()};
    const std::array<QString, 5> empty{t->userProfileNoMedia(), t->userProfileNoFiles(), t->userProfileNoLinks(),
                                       t->userProfileNoRecordings(), t->userProfileNoSummaries()};
    const std::array<bool, 5> loading{loadingMedia_, loadingMedia_, loadingMedia_, loadingCalls_, loadingCalls_};
    for (int tab = MediaTab; tab <= SummariesTab; ++tab) {
        const size_t i = size_t(tab);
        // The count appears only after loading, as in "Files (3)"; before that the plain name is
        // shown, not a misleading zero.
        tabs_->setTabText(tab, loading[i] ? names[i] : QStringLiteral("%1 (%2)").arg(names[i]).arg(count(Tab(tab))));
        bodies_[i]->setEmptyText(empty[i]);
    }
    // The cast is not checked: it relies on the constructor having put a SharedRowsView into the
    // files tab.
    qobject_cast<SharedRowsView*>(bodies_[FilesTab]->list())
        ->rowDelegate()
        ->setDefaultFileName(t->messengerDefaultFile());
}

void InlineSharedMedia::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Shows one summary as read-only text under a bar with back and copy actions. It keeps its own
// copy of the text, which copy() uses.
SummaryPage::SummaryPage(QString text, QString date, Clock* clock, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), date_(std::move(date)), clock_(clock)
{
    setObjectName(QStringLiteral("SummaryPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    bar_ = new PeerAppBar(this);
    connect(bar_, &PeerAppBar::backRequested, this, [this] {
        if (PageStack* stack = PageStack::of(this))
            stack->pop();
    });
    auto* copyButton = new GlyphToolButton(g::contentCopy, &AppColorsExtension::textPrimary, 22, bar_);
    copyButton->setObjectName(QStringLiteral("copy"));
    copyButton->setCursor(Qt::PointingHandCursor);
    connect(copyButton, &QAbstractButton::clicked, this, &SummaryPage::copy);
    bar_->addAction(copyButton);
    col->addWidget(bar_);
    auto* body = new QTextBrowser(this);
    body->setObjectName(QStringLiteral("summaryText"));
    body->setFrameShape(QFrame::NoFrame);
    // The text has to be in place before the line spacing is applied, because block formats belong
    // to the paragraphs that exist at that moment. As plain text, markup in a summary is shown as
    // written.
    body->setPlainText(text_);
    QFont font = body->font();
    font.setPixelSize(m::kSummaryPx);
    body->setFont(font);
    body->document()->setDocumentMargin(m::kPagePadding);
    QTextBlockFormat spacing;
    // 150 is a percentage, so lines are one and a half times their normal height.
    spacing.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    QTextCursor all(body->document());
    // The whole document is selected so that each paragraph gets the spacing, not just the one at
    // the cursor.
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(spacing);
    col->addWidget(body, 1);
}

void SummaryPage::showEvent(QShowEvent* event)
{
    // The localization is known once the page is on the stack.
    bar_->setTitle(title());
    QWidget::showEvent(event);
}

// Without a date the separator is left out too, so the title does not end in a dangling dot.
QString SummaryPage::title() const
{
    const AppLocalizations* t = AppLocalizations::of(this);
    const QString base = t ? t->userProfileMeetingSummary() : QString();
    return date_.isEmpty() ? base : base + QStringLiteral(" · ") + date_;
}

void SummaryPage::copy()
{
    // Copies the summary alone, without the title or the date.
    QGuiApplication::clipboard()->setText(text_);
    const AppLocalizations* t = AppLocalizations::of(this);
    TransientBar::Options options;
    // The notice stays for one second, measured by the clock handed to the page.
    options.duration = std::chrono::seconds(1);
    options.clock = clock_;
    TransientBar::show(this, t ? t->userProfileCopied() : QString(), &AppColorsExtension::primary, options);
}

}  // namespace zorva
