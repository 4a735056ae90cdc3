/*
 * Shows a scrolling list of recording cards built from JSON and plays them through one shared
 * player. load() fetches the items and picks the view, render() rebuilds the whole body from that
 * state, and updateControls() only pushes playback and download state into the rows already there.
 * Buttons on a card lead to togglePlay(), transcribe() and downloadRecording(), which change the
 * shared state and then refresh the page by one of those two ways. The coroutines can outlive the
 * screen, so after a wait they check that it still exists before touching a member.
 */
#include "app/features/call_history/presentation/meeting_recordings_screen.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/pull_to_refresh.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/features/call_history/data/call_history_remote_data_source.h"
#include "app/features/call_history/presentation/call_history_labels.h"
#include "app/features/call_history/presentation/call_history_widgets.h"
#include "app/features/call_history/presentation/meeting_summaries_screen.h"
#include "app/features/call_history/presentation/recording_controls.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorva {

using namespace call_labels;

namespace {

const QString kRecordingsTag = QStringLiteral("[meeting-recordings]");

}  // namespace

// The title bar and the body layout have to exist before render() runs, because it writes to both.
// Without a makePlayer service the playback gets a null player, and togglePlay() then does
// nothing.
MeetingRecordingsScreen::MeetingRecordingsScreen(const CallHistoryServices& services, QWidget* parent)
    : QWidget(parent), services_(services)
{
    setObjectName(QStringLiteral("MeetingRecordingsScreen"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    bar_ = new PageTitleBar(this);
    col->addWidget(bar_);
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    col->addWidget(body_, 1);
    // Played to its end, no card is current any more.
    const auto ended = [this] { currentId_.reset(); };
    playback_.attach(
        services_.makePlayer ? services_.makePlayer(this) : nullptr, this, [this] { updateControls(); }, ended);
    render();
    startDetached(load(), kRecordingsTag);
}

// Fetches the list and shows the result, unless a newer load has started meanwhile. With two loads
// under way, numbered 1 and 2, the answer to the first finds loadGeneration_ at 2 and is dropped,
// so a late answer cannot overwrite a newer one.
QCoro::Task<> MeetingRecordingsScreen::load()
{
    QPointer<MeetingRecordingsScreen> self(this);
    const int generation = ++loadGeneration_;
    view_ = View::Loading;
    render();
    CallHistoryRemoteDataSource* remote = services_.remote;
    std::optional<QList<QJsonObject>> items;
    try {
        QList<QJsonObject> answer = co_await remote->recordings();
        items = std::move(answer);
    } catch (...) {
        // A failure is carried out of the handler as an empty optional, which keeps it apart from
        // a successful answer with no items: the first ends in Failed, the second in Empty.
        items.reset();
    }
    // The pointer has to be tested first, since loadGeneration_ is itself a member of the screen
    // that may be gone.
    if (!self || generation != loadGeneration_)
        co_return;
    if (items) {
        items_ = *items;
        view_ = items_.isEmpty() ? View::Empty : View::Filled;
    } else {
        // items_ keeps the list of the last successful load here; only the view changes.
        view_ = View::Failed;
    }
    render();
}

// Rebuilds the page from view_, items_, transcribing_ and the playback state. It does not touch
// the player, so a recording goes on playing through a reload or a language change.
void MeetingRecordingsScreen::render()
{
    // The hash holds plain pointers to rows inside the cards about to be removed. It is emptied
    // first and stays empty in the loading and failure views, so a player report arriving then
    // finds no row to update.
    controls_.clear();
    call_ui::clearLayout(bodyLayout_);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    bar_->setTitle(l10n ? l10n->callHistoryMeetingRecordings() : QString());
    if (view_ == View::Loading) {
        call_ui::showLoading(bodyLayout_, body_, QStringLiteral("recordingsSpinner"));
        return;
    }
    if (view_ == View::Failed) {
        call_ui::showLoadError(bodyLayout_, body_, QStringLiteral("recordingsError"));
        return;
    }
    auto* content = new QWidget;
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(16, 4, 16, 24);
    // The column takes the whole width up to 760 pixels and is centred beyond that. With 968
    // pixels between the margins, the two stretches share the remaining 208, 104 on each side.
    auto* column = new QWidget(content);
    column->setMaximumWidth(760);
    outer->addStretch(0);
    outer->addWidget(column, 1);
    outer->addStretch(0);
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);
    if (view_ == View::Empty) {
        list->addSpacing(48);
        auto* empty =
            new EmptyStateView(CallGlyphs::record, l10n ? l10n->callHistoryNoRecordings() : QString(),
                               l10n ? std::optional<QString>(l10n->callHistoryRecordDuringCall()) : std::nullopt,
                               nullptr, {QColor(0xEF, 0x44, 0x44), QColor(0xF9, 0x73, 0x16)});
        empty->setObjectName(QStringLiteral("recordingsEmpty"));
        list->addWidget(empty);
    } else {
        for (const QJsonObject& item : items_)
            list->addWidget(card(item, column));
    }
    list->addStretch(1);
    auto* scroll = new QScrollArea(body_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of content, which was created without a parent.
    scroll->setWidget(content);
    auto* pull = new PullToRefresh(scroll, this, body_);
    connect(pull, &PullToRefresh::refreshRequested, this, [this] { startDetached(load(), kRecordingsTag); });
    bodyLayout_->addWidget(pull);
    bodyLayout_->addWidget(scroll, 1);
    // New rows know nothing of the playback, so the position, speed and download marks are put
    // back here.
    updateControls();
}

// Builds the card of one item. An item without a URL gets a note in place of the player row. The
// bottom line is chosen separately: a chip when there is a transcript or a summary, then either
// the busy indicator or, only without a transcript, the button that requests one. An item that is
// processing and already has a transcript therefore shows both chip and indicator, but no button.
QWidget* MeetingRecordingsScreen::card(const QJsonObject& item, QWidget* parent)
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const QString id = textOf(item, QStringLiteral("id"));
    const QString url = textOf(item, QStringLiteral("recordingUrl"));
    // Two sources count as processing: a request this screen is still waiting on, and the status
    // the server gave with the last load.
    const bool processing =
        transcribing_.contains(id) || textOf(item, QStringLiteral("status")) == QStringLiteral("processing");
    const bool hasTranscript = boolOf(item, QStringLiteral("hasTranscript")).value_or(false);
    const bool hasSummary = boolOf(item, QStringLiteral("hasSummary")).value_or(false);
    const Instant now = services_.clock ? services_.clock->now() : Instant::fromDateTime(QDateTime::currentDateTime());

    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("recordingItem"));
    w->setProperty("recordingId", id);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->addWidget(call_ui::iconTile(CallGlyphs::record, QColor(0xEF, 0x44, 0x44), w, 24));
    const QString date = formatDate(timeOf(item, QStringLiteral("createdAt"), now), now, l10n);
    auto* when = call_ui::label(l10n ? l10n->callHistoryRecordingDate(date) : date, 14, 600,
                                &AppColorsExtension::textPrimary, w);
    when->setObjectName(QStringLiteral("recordingWhen"));
    head->addWidget(when, 1);
    if (const std::optional<std::int64_t> duration = intOf(item, QStringLiteral("durationSec"))) {
        auto* length = call_ui::label(formatDuration(*duration, l10n), 12, 500, &AppColorsExtension::textSecondary, w);
        length->setObjectName(QStringLiteral("recordingLength"));
        head->addWidget(length);
    }
    col->addLayout(head);
    if (const QString people = participantsText(item); !people.isEmpty())
        col->addWidget(call_ui::label(people, 13, 400, &AppColorsExtension::textSecondary, w));
    if (!url.isEmpty()) {
        auto* controls = new RecordingControls(w);
        controls->retranslate(l10n ? l10n->callHistoryShare() : QString());
        // Rows are found by id, so ids must be distinct. A second item with the same id would
        // replace the first in the hash, and the first row would no longer be updated.
        controls_.insert(id, controls);
        connect(controls, &RecordingControls::playClicked, this, [this, id, url] { togglePlay(id, url); });
        // Seeking works only in the current recording and once its length is known. togglePlay()
        // sets the length to 0, so seeks are ignored until the player has reported one.
        connect(controls, &RecordingControls::seekRequested, this, [this, id](qint64 ms) {
            if (playback_.player && currentId_ == id && playback_.lengthMs > 0)
                playback_.player->seek(ms);
        });
        connect(controls, &RecordingControls::speedClicked, this, [this] { cyclePlaybackSpeed(); });
        connect(controls, &RecordingControls::downloadClicked, this,
                [this, id, url] { startDetached(downloadRecording(id, url), kRecordingsTag); });
        QPointer<RecordingControls> anchor = controls;
        // The item is captured by value, so the text can be built without looking it up in items_.
        // The translations are fetched again at the click instead of keeping the l10n pointer from
        // the time the card was built.
        connect(controls, &RecordingControls::shareClicked, this, [this, item, anchor] {
            const AppLocalizations* t = AppLocalizations::of(this);
            if (services_.shareText && anchor)
                services_.shareText(anchor->shareButton(), shareTextOf(item),
                                    t ? std::optional<QString>(t->callHistoryMeetingRecording()) : std::nullopt);
        });
        col->addWidget(controls);
    } else {
        auto* unavailable = call_ui::label(l10n ? l10n->callHistoryRecordingUnavailable() : QString(), 13, 500,
                                           &AppColorsExtension::textSecondary, w);
        unavailable->setObjectName(QStringLiteral("recordingUnavailable"));
        col->addWidget(unavailable);
    }
    auto* bottom = new QHBoxLayout;
    if (hasTranscript || hasSummary) {
        auto* chip = new QPushButton(l10n ? l10n->callHistoryTranscriptReady() : QString(), w);
        chip->setObjectName(QStringLiteral("transcriptReady"));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setIcon(materialIcon(CallGlyphs::document, QColor(0x16, 0xA3, 0x4A), 14));
        chip->setStyleSheet(QStringLiteral("QPushButton { color: #16A34A; background: rgba(34,197,94,0.14);"
                                           " border: none; border-radius: 10px; padding: 3px 10px; font-size: 12px;"
                                           " font-weight: 600; }"));
        connect(chip, &QPushButton::clicked, this, [this, id] {
            if (CallHistoryPages* pages = CallHistoryPages::of(this))
                pages->push(new MeetingSummaryDetailScreen(services_, id, pages));
        });
        bottom->addWidget(chip);
    }
    bottom->addStretch(1);
    if (processing) {
        auto* busy = new QWidget(w);
        busy->setObjectName(QStringLiteral("recordingProcessing"));
        auto* row = new QHBoxLayout(busy);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new ProgressSpinner(14, busy));
        row->addWidget(call_ui::label(l10n ? l10n->callHistoryProcessing() : QString(), 12, 500,
                                      &AppColorsExtension::textSecondary, busy));
        bottom->addWidget(busy);
    } else if (!hasTranscript) {
        auto* button = new QPushButton(l10n ? l10n->callHistoryTranscript() : QString(), w);
        button->setObjectName(QStringLiteral("transcribeButton"));
        button->setProperty("buttonVariant", QStringLiteral("text"));
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(materialIcon(CallGlyphs::sparkle, AppColors::of(this).primary, 16));
        connect(button, &QPushButton::clicked, this, [this, id] { startDetached(transcribe(id), kRecordingsTag); });
        bottom->addWidget(button);
    }
    col->addLayout(bottom);
    return call_ui::card(w, parent);
}

// Brings the rows in line with the playback without rebuilding them. Rows other than the current
// one get position and length 0, which also resets the row that was playing before a switch.
void MeetingRecordingsScreen::updateControls()
{
    for (auto it = controls_.cbegin(); it != controls_.cend(); ++it) {
        RecordingControls* c = it.value();
        const bool current = currentId_ && *currentId_ == it.key();
        c->setPlaying(current && playback_.state == CallRecordingPlayer::State::Playing);
        c->setProgress(current ? playback_.positionMs : 0, current ? playback_.lengthMs : 0);
        c->setSpeed(speed_);
        c->setSpeedVisible(current);
        c->setDownloading(downloading_.contains(it.key()));
    }
}

// Pauses or resumes the current recording; in any other case, such as another id or a playback
// that has ended, it starts from the beginning. If r1 is at 3000 of 45000 ms and r2 is clicked,
// the player gets stop, play and the rate, and the row of r1 falls back to 0.
void MeetingRecordingsScreen::togglePlay(const QString& id, const QString& url)
{
    if (!playback_.player)
        return;
    const bool current = currentId_ && *currentId_ == id;
    if (current && playback_.state == CallRecordingPlayer::State::Playing) {
        playback_.player->pause();
        return;
    }
    if (current && playback_.state == CallRecordingPlayer::State::Paused) {
        playback_.player->resume();
        return;
    }
    playback_.player->stop();
    // The new id and the zeroed progress go in together before the rows are updated, otherwise the
    // new row would briefly show the position of the old recording.
    currentId_ = id;
    playback_.positionMs = 0;
    playback_.lengthMs = 0;
    updateControls();
    playback_.player->play(QUrl(url));
    playback_.player->setPlaybackRate(speed_);
}

// The speed belongs to the screen and not to a recording, so the next one started by togglePlay()
// keeps it.
void MeetingRecordingsScreen::cyclePlaybackSpeed()
{
    speed_ = nextSpeed(speed_);
    updateControls();
    if (playback_.player)
        playback_.player->setPlaybackRate(speed_);
}

// Requests a transcript and reloads the list when that succeeds. The id is taken by value because
// render() takes down the button whose handler passed it, while the coroutine still needs it after
// the wait.
QCoro::Task<> MeetingRecordingsScreen::transcribe(QString id)
{
    if (transcribing_.contains(id))
        co_return;
    QPointer<MeetingRecordingsScreen> self(this);
    // Marked before the wait, so a second call for the same id returns at once and the rebuilt
    // card shows the indicator instead of the button.
    transcribing_.insert(id);
    render();
    CallHistoryRemoteDataSource* remote = services_.remote;
    std::exception_ptr failure;
    try {
        co_await remote->transcribe(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // From here the status from the server alone decides whether the card is processing. On
    // failure render() brings the button back; on success load() does the rendering.
    transcribing_.remove(id);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (failure) {
        showBar(call_ui::failureText(failure, this), true);
        render();
        co_return;
    }
    showBar(l10n ? l10n->callHistoryTranscriptCreated() : QString(), false);
    startDetached(load(), kRecordingsTag);
}

// Downloads the file to a temporary path and hands it to saveFile. A second call for the same id
// returns while the first is running. Only the rows are updated, as nothing else on the card
// depends on downloading_.
QCoro::Task<> MeetingRecordingsScreen::downloadRecording(QString id, QString url)
{
    if (downloading_.contains(id))
        co_return;
    QPointer<MeetingRecordingsScreen> self(this);
    downloading_.insert(id);
    updateControls();
    // Copied into the coroutine, so the download does not depend on services_ if the screen is
    // closed during the wait.
    const RecordingDownloads downloads = services_.downloads;
    std::exception_ptr failure;
    QString path;
    try {
        QString saved = co_await downloadToTemp(downloads, url);
        path = std::move(saved);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        showBar(downloadFailureText(failure), true);
    else if (services_.saveFile)
        services_.saveFile(this, path, recordingSaveName(path));
    downloading_.remove(id);
    updateControls();
}

// Gives a title line with the date, a line of participants, an empty line and the URL. Without
// translations it falls back to English words. With no participants the label stays, followed by
// nothing.
QString MeetingRecordingsScreen::shareTextOf(const QJsonObject& item) const
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const Instant now = services_.clock ? services_.clock->now() : Instant::fromDateTime(QDateTime::currentDateTime());
    return (l10n ? l10n->callHistoryMeetingRecording() : QStringLiteral("Meeting recording")) + QLatin1Char(' ')
        + formatDate(timeOf(item, QStringLiteral("createdAt"), now), now, l10n) + QLatin1Char('\n')
        + (l10n ? l10n->meetingParticipants() : QStringLiteral("Participants")) + QStringLiteral(": ")
        + participantsText(item) + QStringLiteral("\n\n") + textOf(item, QStringLiteral("recordingUrl"));
}

void MeetingRecordingsScreen::showBar(const QString& text, bool error)
{
    call_ui::showBar(this, services_.clock, text, error);
}

void MeetingRecordingsScreen::changeEvent(QEvent* event)
{
    // Texts and icon colours are fixed when the widgets are built, so a new language or palette
    // needs a full rebuild.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        render();
    QWidget::changeEvent(event);
}

}  // namespace zorva
