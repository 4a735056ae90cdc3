/*
 * Loads one call's record and shows it as a column of cards, with playback, download, sharing and
 * transcription of its recording. The screen moves between the views Loading, Loaded and Failed,
 * and render rebuilds the whole body from view_ and record_ each time. What must outlast a
 * rebuild, such as the playback position, the speed and the running flags, is kept in members and
 * put back by updateControls. The coroutines hold a QPointer to the screen and check it after each
 * wait, before touching a member, because the screen can be closed meanwhile.
 */
#include "app/features/call_history/presentation/call_detail_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/url_escape.h"
#include "app/features/call_history/data/call_history_remote_data_source.h"
#include "app/features/call_history/presentation/call_history_labels.h"
#include "app/features/call_history/presentation/call_history_widgets.h"
#include "app/features/call_history/presentation/meeting_summaries_screen.h"
#include "app/features/call_history/presentation/recording_controls.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace zorva {

using namespace call_labels;

namespace {

const QString kDetailTag = QStringLiteral("[call-detail]");

// A widget that calls a function on a left-button release inside its bounds. An empty function
// makes it inert and leaves the cursor alone, which is how tiles that lead nowhere are built.
class Tappable : public QWidget {
public:
    Tappable(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap))
    {
        if (onTap_)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The pressed widget also gets releases that happen outside it, so the position is
        // checked: dragging off before letting go cancels the tap.
        if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The participant's initial on a radial gradient of its accent colour.
class ParticipantAvatar : public QWidget {
public:
    ParticipantAvatar(QString initial, QColor color, QWidget* parent)
        : QWidget(parent), initial_(std::move(initial)), color_(color)
    {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRadialGradient g(rect().center(), width() / 2.0);
        g.setColorAt(0, color_.lighter(130));
        g.setColorAt(1, color_.darker(120));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(rect());
        p.setPen(Qt::white);
        p.setFont(AppFonts::inter(15, 700));
        p.drawText(rect(), Qt::AlignCenter, initial_);
    }

private:
    QString initial_;
    QColor color_;
};

QWidget* pill(const QString& text, const QColor& color, QWidget* parent, std::optional<char32_t> glyph = std::nullopt)
{
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(4);
    QColor tint = color;
    tint.setAlphaF(0.14);
    w->setObjectName(QStringLiteral("pill"));
    w->setStyleSheet(
        QStringLiteral("QWidget#pill { background: %1; border-radius: 11px; }").arg(tint.name(QColor::HexArgb)));
    if (glyph) {
        auto* icon = call_ui::label(QString::fromUcs4(&*glyph, 1), 13, 400, color, w);
        icon->setFont(AppFonts::icons(13));
        row->addWidget(icon);
    }
    row->addWidget(call_ui::label(text, 12, 600, color, w));
    return w;
}

}  // namespace

CallDetailScreen::CallDetailScreen(const CallHistoryServices& services, QString id, QWidget* parent)
    : QWidget(parent), services_(services), id_(std::move(id))
{
    setObjectName(QStringLiteral("CallDetailScreen"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    bar_ = new PageTitleBar(this);
    col->addWidget(bar_);
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    col->addWidget(body_, 1);
    // The player may be null when no factory is given; the methods that drive it check for that.
    // The first callback refreshes the controls, and finds none while no recording card is on
    // screen.
    playback_.attach(
        services_.makePlayer ? services_.makePlayer(this) : nullptr, this, [this] { updateControls(); },
        [this] { playback_.state = CallRecordingPlayer::State::Stopped; });
    render();
    // The coroutine runs at once up to its first wait, so the loading view is in place before the
    // constructor returns.
    startDetached(load(), kDetailTag);
}

QCoro::Task<> CallDetailScreen::load()
{
    QPointer<CallDetailScreen> self(this);
    // Each load takes the next number. If a retry starts load 2 while load 1 still waits, load 1
    // later finds 1 != 2 and leaves the view to load 2.
    const int generation = ++loadGeneration_;
    view_ = View::Loading;
    render();
    CallHistoryRemoteDataSource* remote = services_.remote;
    std::optional<QJsonObject> record;
    try {
        QJsonObject answer = co_await remote->callDetail(id_);
        record = std::move(answer);
    } catch (...) {
        // Any failure ends in the Failed view, whose retry button starts a new load. The error
        // itself is not kept.
        record.reset();
    }
    // An older load that ends after a newer one started is dropped.
    if (!self || generation != loadGeneration_)
        co_return;
    if (record) {
        record_ = *record;
        view_ = View::Loaded;
    } else {
        view_ = View::Failed;
    }
    render();
}

void CallDetailScreen::render()
{
    // Cleared before the widgets go, so that a player report arriving later finds null in
    // updateControls and not a removed widget. Playback itself is not stopped by a rebuild.
    controls_ = nullptr;
    call_ui::clearLayout(bodyLayout_);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    bar_->setTitle(l10n ? l10n->callHistoryDetails() : QString());
    if (view_ == View::Loading) {
        call_ui::showLoading(bodyLayout_, body_, QStringLiteral("detailSpinner"));
        return;
    }
    if (view_ == View::Failed) {
        auto* w = new QWidget(body_);
        w->setObjectName(QStringLiteral("detailError"));
        auto* col = new QVBoxLayout(w);
        auto* icon = call_ui::label(QString::fromUcs4(&CallGlyphs::error, 1), 36, 400, &AppColorsExtension::error, w);
        icon->setFont(AppFonts::icons(36));
        col->addWidget(icon, 0, Qt::AlignCenter);
        col->addWidget(
            call_ui::label(l10n ? l10n->loadError() : QString(), 15, 500, &AppColorsExtension::textPrimary, w), 0,
            Qt::AlignCenter);
        auto* retry = new QPushButton(l10n ? l10n->retry() : QString(), w);
        retry->setObjectName(QStringLiteral("detailRetry"));
        retry->setProperty("buttonVariant", QStringLiteral("text"));
        connect(retry, &QPushButton::clicked, this, [this] { startDetached(load(), kDetailTag); });
        col->addWidget(retry, 0, Qt::AlignCenter);
        bodyLayout_->addWidget(call_ui::centred(w, body_));
        return;
    }

    auto* scroll = new QScrollArea(body_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(16, 4, 16, 24);
    auto* column = new QWidget(content);
    // On wide windows the column stops growing at 760 pixels and the stretches on either side take
    // the rest.
    column->setMaximumWidth(760);
    outer->addStretch(0);
    outer->addWidget(column, 1);
    outer->addStretch(0);
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);

    const Instant now = services_.clock ? services_.clock->now() : Instant::fromDateTime(QDateTime::currentDateTime());
    // 1. Header.
    const bool outgoing = boolOf(record_, QStringLiteral("isOutgoing")).value_or(true);
    const QColor from = outgoing ? QColor(0x3B, 0x82, 0xF6) : QColor(0x22, 0xC5, 0x5E);
    const QColor to = outgoing ? QColor(0x8B, 0x5C, 0xF6) : QColor(0x16, 0xA3, 0x4A);
    auto* header = new QWidget(column);
    header->setObjectName(QStringLiteral("detailHeader"));
    auto* headerCol = new QVBoxLayout(header);
    headerCol->setAlignment(Qt::AlignHCenter);
    headerCol->addWidget(call_ui::sectionHeader(outgoing ? CallGlyphs::outgoing : CallGlyphs::incoming,
                                                outgoing ? (l10n ? l10n->callHistoryOutgoing() : QString())
                                                         : (l10n ? l10n->callHistoryIncoming() : QString()),
                                                from, to, header));
    // Finds the label by position: the first item of headerCol is the section header, and the
    // second item in its layout is taken to be the text. The cast is unchecked, so inserting
    // something before either, or changing how sectionHeader is built, breaks this line.
    static_cast<QLabel*>(headerCol->itemAt(0)->widget()->layout()->itemAt(1)->widget())
        ->setObjectName(QStringLiteral("directionLabel"));
    auto* started = call_ui::label(fmtDate(timeOf(record_, QStringLiteral("startedAt"), now), now, l10n), 13, 400,
                                   &AppColorsExtension::textSecondary, header);
    started->setObjectName(QStringLiteral("startedLabel"));
    headerCol->addWidget(started);
    auto* pills = new QHBoxLayout;
    // A missing duration and one of zero are treated alike: no pill.
    if (const std::optional<std::int64_t> duration = intOf(record_, QStringLiteral("durationSec"));
        duration && *duration > 0) {
        auto* p = pill(l10n ? l10n->callHistoryDuration(fmtDuration(*duration, l10n)) : fmtDuration(*duration, l10n),
                       from, header);
        p->setObjectName(QStringLiteral("durationPill"));
        pills->addWidget(p);
    }
    if (boolOf(record_, QStringLiteral("withAi")).value_or(false))
        pills->addWidget(
            pill(l10n ? l10n->callHistoryWithAI() : QString(), AppColors::of(this).primary, header, CallGlyphs::robot));
    pills->addStretch(1);
    headerCol->addLayout(pills);
    list->addWidget(call_ui::card(header, column));

    // 2. Participants.
    const QJsonValue participants = record_.value(QStringLiteral("participants"));
    if (participants.isArray() && !participants.toArray().isEmpty()) {
        list->addWidget(call_ui::sectionHeader(CallGlyphs::people, l10n ? l10n->meetingParticipants() : QString(),
                                               QColor(0x06, 0xB6, 0xD4), QColor(0x3B, 0x82, 0xF6), column));
        auto* tiles = new QWidget(column);
        auto* tilesCol = new QVBoxLayout(tiles);
        tilesCol->setContentsMargins(0, 0, 0, 0);
        const std::optional<QString> me = services_.currentUserId ? services_.currentUserId() : std::nullopt;
        for (const QJsonValue& value : participants.toArray()) {
            const QJsonObject participant = value.toObject();
            const QString display = textOf(participant, QStringLiteral("displayName"));
            const QString name =
                display.isEmpty() ? (l10n ? l10n->callHistoryUnknown() : QStringLiteral("Unknown")) : display;
            const QString userId = textOf(participant, QStringLiteral("userId"));
            // An empty id never counts as the current user, nor does any id when nobody is known
            // to be signed in.
            const bool isMe = !userId.isEmpty() && me && *me == userId;
            // Stays empty for the user's own tile and for participants without an id, which leaves
            // Tappable without a hand cursor or an action.
            std::function<void()> onTap;
            if (!userId.isEmpty() && !isMe) {
                QPointer<CallDetailScreen> self(this);
                onTap = [self, userId] {
                    if (self)
                        if (Navigator* navigator = Navigator::of(self))
                            navigator->push(QStringLiteral("/dashboard/user/") + escapePathSegment(userId));
                };
            }
            auto* tile = new Tappable(std::move(onTap), tiles);
            tile->setObjectName(QStringLiteral("participantTile"));
            auto* row = new QHBoxLayout(tile);
            row->setContentsMargins(0, 4, 0, 4);
            // The colour follows the name, so the same name gets the same colour each time. Should
            // the name be empty, the participant's JSON text serves as the key, which still tells
            // two different entries apart.
            const QString accentKey =
                name.isEmpty() ? QString::fromUtf8(QJsonDocument(participant).toJson(QJsonDocument::Compact)) : name;
            row->addWidget(new ParticipantAvatar(nameInitial(name), rainbowColorFor(accentKey), tile));
            auto* nameLabel = call_ui::label(isMe ? isolatedName(name) + QLatin1Char(' ')
                                                     + (l10n ? l10n->callDetailYouSuffix() : QString())
                                                  : isolatedName(name),
                                             14, 500, &AppColorsExtension::textPrimary, tile);
            nameLabel->setObjectName(QStringLiteral("participantName"));
            row->addWidget(nameLabel, 1);
            tilesCol->addWidget(tile);
        }
        list->addWidget(call_ui::card(tiles, column));
    }

    // The recording address and the transcript are read from inside the summary object, so without
    // that object sections 3 to 6 are all absent. With status "processing" and a recording
    // address, the note and the recording appear, but neither the summary text nor the transcript
    // button.
    const std::optional<QJsonObject> summary = objectOf(record_, QStringLiteral("summary"));
    const QString status = summary ? textOf(*summary, QStringLiteral("status")) : QString();
    const bool processing = status == QStringLiteral("processing");
    const QString summaryText = summary ? textOf(*summary, QStringLiteral("summary")) : QString();
    const QString summaryId = summary ? textOf(*summary, QStringLiteral("id")) : QString();
    const QString recordingUrl = summary ? textOf(*summary, QStringLiteral("recordingUrl")) : QString();
    const QString transcript = summary ? textOf(*summary, QStringLiteral("transcript")) : QString();

    // 3. Summary.
    if (summary && !processing && !summaryText.isEmpty()) {
        list->addWidget(call_ui::sectionHeader(CallGlyphs::robot, l10n ? l10n->meetingSummaryTitle() : QString(),
                                               QColor(0x8B, 0x5C, 0xF6), QColor(0xEC, 0x48, 0x99), column));
        QPointer<CallDetailScreen> self(this);
        auto* tap = new Tappable(
            [self, summaryId] {
                if (!self)
                    return;
                if (CallHistoryPages* pages = CallHistoryPages::of(self))
                    pages->push(new MeetingSummaryDetailScreen(self->services_, summaryId, pages));
            },
            column);
        tap->setObjectName(QStringLiteral("summaryCard"));
        auto* col = new QVBoxLayout(tap);
        col->setContentsMargins(0, 0, 0, 0);
        auto* text = call_ui::label(summaryText, 14, 400, &AppColorsExtension::textPrimary, tap);
        text->setWordWrap(true);
        // Cuts the preview at about four lines; with a line spacing of 17 that is 70 pixels. The
        // full text is on the screen that the tap opens.
        text->setMaximumHeight(QFontMetrics(text->font()).lineSpacing() * 4 + 2);
        col->addWidget(text);
        auto* more = call_ui::label(QString::fromUcs4(&CallGlyphs::arrowForward, 1) + QLatin1Char(' ')
                                        + (l10n ? l10n->callHistoryMoreDetails() : QString()),
                                    13, 600, &AppColorsExtension::primary, tap);
        col->addWidget(more);
        list->addWidget(call_ui::card(tap, column));
    }
    // 4. Processing note.
    if (summary && processing) {
        auto* w = new QWidget(column);
        w->setObjectName(QStringLiteral("summaryProcessing"));
        auto* row = new QHBoxLayout(w);
        row->addWidget(new ProgressSpinner(18, w));
        row->addWidget(call_ui::label(l10n ? l10n->callHistorySummaryProcessing() : QString(), 14, 500,
                                      &AppColorsExtension::textSecondary, w),
                       1);
        list->addWidget(call_ui::card(w, column));
    }
    // 5. Recording.
    if (!recordingUrl.isEmpty()) {
        list->addWidget(call_ui::sectionHeader(CallGlyphs::record,
                                               l10n ? l10n->callHistoryMeetingRecording() : QString(),
                                               QColor(0xEF, 0x44, 0x44), QColor(0xF9, 0x73, 0x16), column));
        controls_ = new RecordingControls(column);
        controls_->retranslate(l10n ? l10n->callHistoryShare() : QString());
        // The address is copied into the handlers, as record_ may be replaced by a later load.
        connect(controls_, &RecordingControls::playClicked, this, [this, recordingUrl] { togglePlay(recordingUrl); });
        connect(controls_, &RecordingControls::seekRequested, this, [this](qint64 ms) { seek(ms); });
        connect(controls_, &RecordingControls::speedClicked, this, [this] { cyclePlaybackSpeed(); });
        connect(controls_, &RecordingControls::downloadClicked, this,
                [this, recordingUrl] { startDetached(downloadRecording(recordingUrl), kDetailTag); });
        connect(controls_, &RecordingControls::shareClicked, this, [this, recordingUrl] {
            if (services_.shareText && controls_)
                services_.shareText(controls_->shareButton(), recordingUrl, std::nullopt);
        });
        list->addWidget(call_ui::card(controls_, column));
        // New controls know nothing of what is playing. Without this call, a language change
        // during playback would leave them in their initial state until the next report from the
        // player.
        updateControls();
    }
    // 6. Transcript button.
    if (!recordingUrl.isEmpty() && summary && transcript.isEmpty() && !processing) {
        auto* button = new QPushButton(column);
        button->setObjectName(QStringLiteral("createTranscript"));
        button->setMinimumHeight(44);
        button->setCursor(Qt::PointingHandCursor);
        // While a request runs the button is built without a handler, so clicking it does nothing.
        // requestTranscription renders again when the request fails, which brings the active
        // button back.
        if (transcribing_) {
            button->setText(l10n ? l10n->callHistoryProcessing() : QString());
        } else {
            button->setText(l10n ? l10n->callHistoryCreateTranscript() : QString());
            button->setIcon(materialIcon(CallGlyphs::document, Qt::white, 18));
            connect(button, &QPushButton::clicked, this,
                    [this, summaryId] { startDetached(requestTranscription(summaryId), kDetailTag); });
        }
        list->addWidget(button);
    }
    list->addStretch(1);
    // The content gets its layout before it is handed over, since a scroll area does not show a
    // widget whose layout is added afterwards.
    scroll->setWidget(content);
    bodyLayout_->addWidget(scroll);
}

void CallDetailScreen::updateControls()
{
    // Player reports and finished downloads can come while another view, or a call without a
    // recording, is shown. The state is then only kept in the members, and render applies it when
    // it next builds controls.
    if (!controls_)
        return;
    controls_->setPlaying(playback_.state == CallRecordingPlayer::State::Playing);
    controls_->setProgress(playback_.positionMs, playback_.lengthMs);
    controls_->setSpeed(speed_);
    controls_->setDownloading(downloading_);
}

void CallDetailScreen::togglePlay(const QString& url)
{
    if (!playback_.player)
        return;
    // Playing pauses and Paused resumes at the same place; any other state starts from the
    // beginning. None of the branches sets playback_.state, so the button changes only when that
    // state does.
    if (playback_.state == CallRecordingPlayer::State::Playing) {
        playback_.player->pause();
        return;
    }
    if (playback_.state == CallRecordingPlayer::State::Paused) {
        playback_.player->resume();
        return;
    }
    // The position of an earlier run is cleared and shown first, so the slider does not stay at
    // the old place until the player reports.
    playback_.positionMs = 0;
    updateControls();
    playback_.player->play(QUrl(url));
    // speed_ outlives a single run, so a speed chosen earlier is given to the player again at each
    // fresh start.
    playback_.player->setPlaybackRate(speed_);
}

void CallDetailScreen::cyclePlaybackSpeed()
{
    speed_ = nextSpeed(speed_);
    updateControls();
    if (playback_.player)
        playback_.player->setPlaybackRate(speed_);
}

void CallDetailScreen::seek(qint64 positionMs)
{
    // Until a length is known there is no range to seek in, so requests are dropped. The position
    // is passed on unclamped.
    if (playback_.player && playback_.lengthMs >= 1)
        playback_.player->seek(positionMs);
}

// The id is taken by value so that the coroutine keeps its own copy. The render call below removes
// the button whose handler held the original.
QCoro::Task<> CallDetailScreen::requestTranscription(QString id)
{
    if (transcribing_)
        co_return;
    QPointer<CallDetailScreen> self(this);
    transcribing_ = true;
    // Swaps the button for its processing form. transcribing_ must be set before this, because
    // render reads it.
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
    // Cleared on both outcomes and before either rebuild, or the button would stay in its
    // processing form. After success the record is fetched again, since the answer to the request
    // is not used here.
    transcribing_ = false;
    if (failure) {
        showBar(call_ui::failureText(failure, this), true);
        render();
        co_return;
    }
    startDetached(load(), kDetailTag);
}

QCoro::Task<> CallDetailScreen::downloadRecording(QString url)
{
    if (downloading_)
        co_return;
    QPointer<CallDetailScreen> self(this);
    downloading_ = true;
    updateControls();
    // Copied along with the by-value url, so the download can go on without reading the screen,
    // which may be closed while it runs.
    const RecordingDownloads downloads = services_.downloads;
    std::exception_ptr failure;
    QString path;
    try {
        QString saved = co_await downloadToTemp(downloads, url);
        path = std::move(saved);
    } catch (...) {
        // The exception is carried out of the handler and shown only after the check that the
        // screen still exists, because the message bar needs it.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        showBar(downloadFailureText(failure), true);
    else if (services_.saveFile)
        services_.saveFile(this, path, recordingSaveName(path));
    // Reset after the save step, so a click while saveFile is still running does not start a
    // second download. Only the controls are refreshed here; a full render would throw away the
    // scroll position.
    downloading_ = false;
    updateControls();
}

void CallDetailScreen::showBar(const QString& text, bool error)
{
    call_ui::showBar(this, services_.clock, text, error);
}

void CallDetailScreen::changeEvent(QEvent* event)
{
    // Texts and several colours are fixed when the widgets are built, so a new language or palette
    // needs a rebuild. No new load is made: record_ and view_ are simply drawn again.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        render();
    QWidget::changeEvent(event);
}

}  // namespace zorva
