/*
 * The chat's document card, voice message, call recording and round video note paint themselves
 * and fetch, open or play their file. A click goes through a guard and starts a coroutine, which
 * takes the file from a cache, or for playing falls back to the remote address if that is allowed,
 * and then updates the view's flags and repaints. A view can be deleted during a wait, so these
 * coroutines hold a QPointer and check it before they touch a member again. Flags such as
 * downloading_ are set before the first wait, so a second click cannot start the same work twice.
 */
#include "app/features/chat_room/presentation/chat_media/media_widgets.h"

#include "app/core/files/file_cache.h"
#include "app/core/files/file_opener.h"
#include "app/core/files/image_cache.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/reader_numbers.h"
#include "app/core/widgets/desktop_share.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/byte_size_units.h"
#include "app/l10n/localization_scope.h"
#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/media/video_media.h"

#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// The views share this category; the bracketed prefix of a message tells which of them wrote it.
Q_LOGGING_CATEGORY(lcChatMedia, "zorva.messenger.media")

namespace zorva {

namespace {

// Replaces the colour's alpha, it does not multiply it. `a` runs from 0 (clear) to 1 (solid).
QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

// A still three-quarter arc: Qt counts angles in sixteenths of a degree from three o'clock, so
// this starts at the top and runs 270 degrees clockwise. The painter's pen and brush stay changed
// afterwards.
void drawSpinner(QPainter& p, const QRectF& box, const QColor& color, qreal width = 2)
{
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(box, 90 * 16, -270 * 16);
}

}  // namespace

// Without a clock in the services, time limits run on the system clock; a clock passed in lets a
// caller control them. The reference has to outlive the wait it is used for.
Clock& mediaClock(const ChatMediaServices& services) { return services.clock ? *services.clock : Clock::system(); }

QCoro::Task<VideoLoad> loadVideo(engine::VideoPlayback* video, QUrl source, Clock& clock,
                                 std::chrono::milliseconds limit)
{
    // Four events can end the wait: loaded, failed, the playback destroyed, or the time limit
    // reached. The handlers hold copies of `answer` that complete the same wait. After the wait
    // `video` is not touched, because it may be the deletion that ended it.
    Completer<VideoLoad> answer;
    // The connections end with this wait.
    QObject listener;
    QObject::connect(video, &engine::VideoPlayback::loaded, &listener, [answer]() mutable {
        answer.complete(VideoLoad{true, {}});
    });
    QObject::connect(video, &engine::VideoPlayback::failed, &listener, [answer](const QString& error) mutable {
        answer.complete(VideoLoad{false, error});
    });
    QObject::connect(video, &QObject::destroyed, &listener, [answer]() mutable {
        answer.complete(VideoLoad{false, QStringLiteral("closed")});
    });
    const std::unique_ptr<ClockTimer> timer = clock.startTimer(limit, false, [answer]() mutable {
        answer.complete(VideoLoad{false, QStringLiteral("timed out")});
    });
    // Set only after the handlers and the timer are in place, so a source that loads or fails at
    // once is not missed.
    video->setSource(source);
    auto waiting = answer.wait();
    VideoLoad result = co_await waiting;
    co_return result;
}

// Answers true at the first frame that comes after the call, and false on failure, destruction or
// the time limit. It starts nothing itself: the caller has to play or seek. A QCoro task runs at
// once up to its first wait, so the handlers are connected by the time the call returns and the
// caller can trigger the frame before awaiting.
QCoro::Task<bool> nextVideoFrame(engine::VideoPlayback* video, Clock& clock, std::chrono::milliseconds limit)
{
    Completer<bool> shown;
    QObject listener;
    QObject::connect(video, &engine::VideoPlayback::frameChanged, &listener,
                     [shown]() mutable { shown.complete(true); });
    QObject::connect(video, &engine::VideoPlayback::failed, &listener, [shown]() mutable { shown.complete(false); });
    QObject::connect(video, &QObject::destroyed, &listener, [shown]() mutable { shown.complete(false); });
    const std::unique_ptr<ClockTimer> timer =
        clock.startTimer(limit, false, [shown]() mutable { shown.complete(false); });
    auto waiting = shown.wait();
    const bool result = co_await waiting;
    co_return result;
}

// ---- documents ---------------------------------------------------------------------------------

DocumentBubble::DocumentBubble(QString url, QString fileName, std::optional<qint64> fileSize, bool isMine,
                               ChatMediaServices services, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), fileName_(std::move(fileName)), fileSize_(fileSize), isMine_(isMine),
      services_(std::move(services))
{
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(180);
    setMaximumWidth(260);
}

// Also what the error bar's retry action runs. run() sets downloading_ before it first waits, so
// further clicks during a download end here.
void DocumentBubble::openFile()
{
    if (downloading_)
        return;
    startDetached(run(), QStringLiteral("[Document]"));
}

// Opens the file kept from an earlier time, or downloads it first with progress shown on the card.
// Without a document cache nothing happens. In both cases opened() is emitted before the system is
// asked to open the file, so it says that the file is there, not that a program showed it.
QCoro::Task<> DocumentBubble::run()
{
    QPointer<DocumentBubble> self(this);
    if (!services_.documents)
        co_return;
    if (const auto existing = services_.documents->existing(url_, fileName_)) {
        const QString onDisk = *existing;
        emit opened(onDisk);
        if (services_.opener)
            co_await services_.opener->open(onDisk);
        co_return;
    }
    downloading_ = true;
    progress_ = 0.0;
    update();
    QString path;
    QString failure;
    try {
        // Called while the download runs, possibly after the card is gone, so it goes through
        // `self`. A total of zero or less means no known length and leaves the progress at 0. 512
        // of 2048 bytes gives 0.25: a quarter of the ring and "25%".
        PlainDownloader::Progress onProgress = [self](qint64 received, qint64 total) {
            if (self && total > 0) {
                self->progress_ = double(received) / double(total);
                self->update();
            }
        };
        path = co_await services_.documents->getSingleFile(url_, fileName_, onProgress);
    } catch (const std::exception& e) {
        // The message is kept for later so that success and failure pass through the same check
        // for a deleted card and the same reset of the download state.
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    downloading_ = false;
    progress_.reset();
    update();
    if (!failure.isEmpty()) {
        qCInfo(lcChatMedia).noquote() << "[Document] download failed:" << failure;
        const AppLocalizations* t = AppLocalizations::of(this);
        // Shown for four seconds, in English when no localization is found. The bar can outlast
        // the card, so the retry action holds the guarded pointer and does nothing once the card
        // is gone.
        if (services_.showBar)
            services_.showBar(t ? t->chatFileDownloadError() : QStringLiteral("File download error"),
                              std::chrono::milliseconds(4000), true, t ? t->retry() : QStringLiteral("Retry"), [self] {
                                  if (self)
                                      self->openFile();
                              });
        co_return;
    }
    emit opened(path);
    if (services_.opener)
        co_await services_.opener->open(path);
}

// Accepting the press makes Qt deliver the release here too. An ignored press would go on to the
// parent, and the release with it.
void DocumentBubble::mousePressEvent(QMouseEvent* event) { event->accept(); }

void DocumentBubble::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the card does not count, so the user can still back out by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        openFile();
}

void DocumentBubble::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QString ext = mediaformat::extensionOf(fileName_);
    const QColor color = mediaformat::extensionColor(ext);
    const QRectF square(0, (height() - 44) / 2.0, 44, 44);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(color, isMine_ ? 0.35 : 0.15));
    p.drawRoundedRect(square, 10, 10);
    paintIcon(p, square, mediaformat::extensionIcon(ext), 24, isMine_ ? QColor(Qt::white) : color);
    if (downloading_) {
        p.setPen(QPen(withAlpha(color, 0.25), 3));
        p.setBrush(Qt::NoBrush);
        const QRectF ring = square.adjusted(4, 4, -4, -4);
        p.drawEllipse(ring);
        p.setPen(QPen(isMine_ ? QColor(Qt::white) : color, 3, Qt::SolidLine, Qt::RoundCap));
        // Clockwise from the top: a progress of 0.25 gives -1440 sixteenths, a quarter turn.
        p.drawArc(ring, 90 * 16, -int(360 * 16 * progress_.value_or(0)));
    }
    const QColor text = isMine_ ? QColor(Qt::white) : c.textPrimary;
    const QColor sub = isMine_ ? QColor(255, 255, 255, 190) : c.textSecondary;
    // Two lines of 17 pixels beside the square. At the full width of 260 the text gets 260 - 44 -
    // 12 = 204 pixels.
    const QRectF nameBox(square.right() + 10, square.top() - 2, width() - square.right() - 12, 34);
    p.setPen(text);
    p.setFont(AppFonts::inter(13.5, 600));
    const QFontMetrics fm(p.font());
    // Another user's file name, in the order it is stored: no control may show "invoicehs.pdf" for
    // "invoice\u202Efdp.sh". Two lines at most, the second cut with an ellipsis.
    const QString name = withoutBidiControls(fileName_);
    const int w = int(nameBox.width());
    QString first = name;
    QString second;
    if (fm.horizontalAdvance(name) > w) {
        // The break may fall anywhere, not only between words: units are taken off the end until
        // the first line fits. Stopping at 1 leaves something on that line even when the card is
        // very narrow.
        int cut = name.size();
        while (cut > 1 && fm.horizontalAdvance(name.left(cut)) > w)
            --cut;
        first = name.left(cut);
        second = fm.elidedText(name.mid(cut), Qt::ElideRight, w);
    }
    p.drawText(QRectF(nameBox.left(), nameBox.top(), w, 17), Qt::AlignLeft | Qt::AlignVCenter, first);
    // The size line moves up when the name needs only one line.
    qreal y = nameBox.top() + 17;
    if (!second.isEmpty()) {
        p.drawText(QRectF(nameBox.left(), y, w, 17), Qt::AlignLeft | Qt::AlignVCenter, second);
        y += 17;
    }
    p.setFont(AppFonts::inter(12));
    qreal x = nameBox.left();
    const AppLocalizations* t = AppLocalizations::of(this);
    // The unit names come from the localization, so without one no size is shown, and the icon or
    // percentage takes its place at the left.
    const QString size = t ? mediaformat::sizeLabel(fileSize_, byteSizeUnits(*t), t->localeName()) : QString();
    if (!size.isEmpty()) {
        p.setPen(sub);
        p.drawText(QRectF(x, y, w, 16), Qt::AlignLeft | Qt::AlignVCenter, size);
        x += QFontMetrics(p.font()).horizontalAdvance(size) + 8;
    }
    // The percentage is cut, not rounded, so "100%" appears only when everything has been
    // received.
    if (downloading_) {
        p.setPen(isMine_ ? QColor(Qt::white) : color);
        p.drawText(QRectF(x, y, w, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(int(progress_.value_or(0) * 100)) + QLatin1Char('%'));
    } else {
        paintIcon(p, QRectF(x, y, 16, 16), 0xE2C4, 16, sub);  // file_download
    }
}

// ---- voice messages ----------------------------------------------------------------------------

void paintWaveform(QPainter& p, const QRectF& area, const double* bars, int count, double progress,
                   const QColor& active, const QColor& inactive)
{
    // Also keeps the division for the slot width away from zero.
    if (count <= 0)
        return;
    const qreal slot = area.width() / count;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const qreal h = bars[i] * area.height();
        const QRectF bar(area.left() + i * slot, area.top() + (area.height() - h) / 2, slot * 0.55, h);
        // A bar lights up once the progress reaches its left edge, so the first is lit even at 0.
        // With 28 bars and a progress of 0.5, bars 0 to 14 are lit, 15 in all.
        p.setBrush(double(i) / count <= progress ? active : inactive);
        p.drawRoundedRect(bar, 2, 2);
    }
}

// The bars come from a hash of the address, not from the sound: a message keeps its shape each
// time it is shown, and nothing has to be downloaded to draw it. url_ has to be initialised before
// bars_, which is computed from it.
AudioMessagePlayer::AudioMessagePlayer(QString url, bool isMine, ChatMediaServices services, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), isMine_(isMine), services_(std::move(services)),
      bars_(mediaformat::waveform(stableStringHash(url_)))
{
    setFixedWidth(220);
    setMinimumHeight(48);
}

// Creates the player on first use, as a child of this view, and connects its handlers only then,
// so they run once per signal however often playing restarts. Answers null without an audio
// service, which callers have to check.
engine::AudioPlayer* AudioMessagePlayer::player()
{
    if (!player_ && services_.audio) {
        player_ = services_.audio->createPlayer(this);
        connect(player_, &engine::AudioPlayer::positionChanged, this, [this](qint64 ms) {
            position_ = ms;
            update();
        });
        connect(player_, &engine::AudioPlayer::durationChanged, this, [this](qint64 ms) {
            duration_ = ms;
            update();
        });
        connect(player_, &engine::AudioPlayer::stateChanged, this, [this](engine::AudioPlayer::State s) {
            // Going back to 0 empties the waveform's progress and makes the label show the whole
            // length again.
            if (s == engine::AudioPlayer::State::Completed) {
                playing_ = false;
                position_ = 0;
                update();
            }
        });
        connect(player_, &engine::AudioPlayer::errorOccurred, this, [this](const QString& message) {
            qCInfo(lcChatMedia).noquote() << "[AudioPlayer] error:" << message;
            playing_ = false;
            update();
        });
    }
    return player_;
}

// An unknown length counts as no progress, which also avoids dividing by zero. The clamp covers a
// position reported beyond the length.
double AudioMessagePlayer::progress() const
{
    if (duration_ < 1)
        return 0;
    return std::clamp(double(position_) / double(duration_), 0.0, 1.0);
}

// Shows the elapsed time while playing and the whole length otherwise: for a 65 s note 5 s in,
// "0:05" while it plays and "1:05" once paused.
QString AudioMessagePlayer::timeLabel() const
{
    if (duration_ <= 0)
        return readerDigits(QStringLiteral("0:00"), languageCodeOf(this));
    return readerDigits(mediaformat::playerTime(playing_ ? position_ : duration_), languageCodeOf(this));
}

void AudioMessagePlayer::toggle()
{
    engine::AudioPlayer* p = player();
    if (!p || starting_)
        return;
    if (playing_) {
        p->pause();
        playing_ = false;
        update();
        return;
    }
    // toggleSpeed() reaches the player only while it plays, so a speed chosen during a pause is
    // applied here before going on.
    if (p->state() == engine::AudioPlayer::State::Paused) {
        p->setPlaybackRate(speed_);
        p->resume();
        playing_ = true;
        update();
        return;
    }
    startDetached(start(), QStringLiteral("[AudioPlayer]"));
}

// Plays the cached file if it can be had. A missing cache or a failed download leaves `source`
// empty, and the remote address is played instead if the downloader's rules allow it; otherwise
// the button stays on play.
QCoro::Task<> AudioMessagePlayer::start()
{
    QPointer<AudioMessagePlayer> self(this);
    starting_ = true;
    QUrl source;
    try {
        if (services_.mediaCache) {
            const QString path = co_await services_.mediaCache->getSingleFile(url_);
            source = QUrl::fromLocalFile(path);
        }
    } catch (const std::exception& e) {
        qCInfo(lcChatMedia).noquote() << "[AudioPlayer] cache failed:" << e.what();
    }
    if (!self)
        co_return;
    starting_ = false;
    if (source.isEmpty()) {
        const QUrl remote(url_);
        if (!PlainDownloader::isAllowed(remote))
            co_return;
        source = remote;
    }
    engine::AudioPlayer* p = player();
    if (!p)
        co_return;
    p->play(source);
    p->setPlaybackRate(speed_);
    // Asked of the player rather than assumed, so a play that failed at once does not leave a
    // pause button behind.
    playing_ = p->state() == engine::AudioPlayer::State::Playing;
    update();
}

void AudioMessagePlayer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The length is looked up once, when the note is first shown, so notes that never come into
    // view are not fetched for it. The flag is set even without a cache, and later shows then do
    // nothing either.
    if (std::exchange(probed_, true) || !services_.mediaCache)
        return;
    startDetached(probeDuration(), QStringLiteral("[AudioPlayer]"));
}

// Gives the label a length before anything is played, by fetching the file into the cache that
// start() also uses. If the file is not MPEG-4 or states no length, the label stays at "0:00"
// until the player reports one.
QCoro::Task<> AudioMessagePlayer::probeDuration()
{
    QPointer<AudioMessagePlayer> self(this);
    QString path;
    try {
        path = co_await services_.mediaCache->getSingleFile(url_);
    } catch (const std::exception& e) {
        qCInfo(lcChatMedia).noquote() << "[AudioPlayer] length not read:" << e.what();
        co_return;
    }
    // Runs on another thread, so it takes a copy of the path and touches nothing of the view.
    // Between the two waits only locals are used, which is why the view is checked once, after the
    // second.
    const auto read = [path]() -> std::optional<qint64> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return mediaformat::mpeg4DurationMs(file);
    };
    const std::optional<qint64> length = co_await runOffUiThread(read);
    // The player's own report, once it plays, is the one that counts.
    if (!self || !length || duration_ > 0)
        co_return;
    duration_ = *length;
    update();
}

void AudioMessagePlayer::toggleSpeed()
{
    // Switches between 1.0 and 2.0. While nothing plays the choice is only remembered, for
    // toggle() or start() to apply.
    speed_ = speed_ == 1.0 ? 2.0 : 1.0;
    if (playing_ && player_)
        player_->setPlaybackRate(speed_);
    update();
}

QRectF AudioMessagePlayer::buttonRect() const { return QRectF(0, (height() - 38) / 2.0, 38, 38); }

// 2 pixels in from the right and bottom edges. The release handler widens it by 4 pixels on each
// side, which makes a 36 by 24 target.
QRectF AudioMessagePlayer::chipRect() const { return QRectF(width() - 30, height() - 18, 28, 16); }

void AudioMessagePlayer::mousePressEvent(QMouseEvent* event) { event->accept(); }

void AudioMessagePlayer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (buttonRect().contains(event->position()))
        toggle();
    else if (chipRect().adjusted(-4, -4, 4, 4).contains(event->position()))
        toggleSpeed();
}

void AudioMessagePlayer::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = isMine_ ? QColor(Qt::white) : c.primary;
    const QRectF button = buttonRect();
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(base, isMine_ ? 0.25 : 0.12));
    p.drawEllipse(button);
    paintIcon(p, button, playing_ ? 0xE034 : 0xE037, 22, base);  // pause / play_arrow
    // At the fixed width of 220 this is 220 - 38 - 14 = 168 pixels wide, so each of the 28 bars
    // has a slot of 6 pixels.
    const QRectF wave(button.right() + 10, 4, width() - button.right() - 14, 28);
    paintWaveform(p, wave, bars_.data(), int(bars_.size()), progress(), base,
                  isMine_ ? QColor(255, 255, 255, 89) : withAlpha(c.primary, 0.30));
    p.setFont(AppFonts::inter(11));
    p.setPen(isMine_ ? QColor(255, 255, 255, 166) : c.textSecondary);
    p.drawText(QRectF(wave.left(), height() - 18, 60, 16), Qt::AlignLeft | Qt::AlignVCenter, timeLabel());
    const QRectF chip = chipRect();
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(base, 0.15));
    p.drawRoundedRect(chip, 6, 6);
    p.setPen(base);
    p.setFont(AppFonts::inter(11, 700));
    p.drawText(chip, Qt::AlignCenter, speedLabel());
}

// ---- call recordings ---------------------------------------------------------------------------

RecordingPlayer::RecordingPlayer(QString url, ChatMediaServices services, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), services_(std::move(services))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    auto* play = new QToolButton(this);
    play->setFixedSize(36, 36);
    play->setAutoRaise(true);
    play->setFont(AppFonts::icons(22));
    play->setText(QString::fromUcs4(U"\uE037"));
    connect(play, &QToolButton::clicked, this, &RecordingPlayer::toggle);
    playButton_ = play;
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    slider_ = new QSlider(Qt::Horizontal, this);
    // The slider counts thousandths of the length, so its range need not change with the
    // recording. It stays disabled until refresh() sees a known length.
    slider_->setRange(0, 1000);
    slider_->setEnabled(false);
    // refresh() moves the slider too, and the signal is the same. The flag tells the two apart:
    // without it every position report would seek the player.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (!updatingSlider_)
            seek(value / 1000.0);
    });
    column->addWidget(slider_);
    // An empty strip that keeps room under the slider; paintEvent() draws the time text there.
    auto* time = new QWidget(this);
    time->setFixedHeight(16);
    column->addWidget(time);
    row->addWidget(play);
    row->addLayout(column, 1);
    auto* dl = new QToolButton(this);
    dl->setFixedSize(32, 32);
    dl->setAutoRaise(true);
    dl->setFont(AppFonts::icons(20));
    dl->setText(QString::fromUcs4(U"\uE2C4"));
    connect(dl, &QToolButton::clicked, this, &RecordingPlayer::download);
    downloadButton_ = dl;
    row->addWidget(dl);
    setMinimumHeight(60);
}

// Dashes until the length is known. A 65 s recording then shows "1:05 / 1:05" before it is played,
// and "0:05 / 1:05" at 5 s, whether playing or paused.
QString RecordingPlayer::timeText() const
{
    if (duration_ <= 0)
        return QStringLiteral("–:––");
    const qint64 shown = playing_ || position_ > 0 ? position_ : duration_;
    return readerDigits(mediaformat::playerTime(shown) + QStringLiteral(" / ") + mediaformat::playerTime(duration_),
                        languageCodeOf(this));
}

QString RecordingPlayer::shareFailureText(const QString& failure) const
{
    const QString cut = mediaformat::cutText(failure, 80);
    const AppLocalizations* t = AppLocalizations::of(this);
    return t ? t->errorWithDetail(cut) : cut;
}

// The tooltip is translated text set on a child, so it has to be set again when the language
// changes or when a new parent may bring another one.
void RecordingPlayer::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        refresh();
    QWidget::changeEvent(event);
}

// Brings the child widgets in line with the fields. Code that changes playing_, position_,
// duration_, loading_ or downloading_ has to call this afterwards, because the buttons and the
// slider do not follow by themselves.
void RecordingPlayer::refresh()
{
    updatingSlider_ = true;
    slider_->setEnabled(duration_ > 0);
    // 16,250 ms of 65,000 ms gives 250. setValue() emits valueChanged before it returns, so the
    // flag around it is enough to hold off a seek.
    slider_->setValue(duration_ >= 1 ? int(std::clamp(double(position_) / double(duration_), 0.0, 1.0) * 1000) : 0);
    updatingSlider_ = false;
    if (auto* b = qobject_cast<QToolButton*>(playButton_))
        b->setText(QString::fromUcs4(playing_ ? U"\uE034" : U"\uE037"));
    playButton_->setEnabled(!loading_);
    downloadButton_->setEnabled(!downloading_);
    if (const AppLocalizations* t = AppLocalizations::of(this))
        downloadButton_->setToolTip(t->chatDownload());
    update();
}

// A fraction of 0.25 in a 65,000 ms recording seeks to 16,250 ms. position_ is left alone here and
// follows when the player reports its new position.
void RecordingPlayer::seek(double fraction)
{
    lastSeek_ = qRound64(fraction * double(duration_));
    if (player_)
        player_->seek(lastSeek_);
}

// Pauses, resumes or starts. Clicks are ignored while the file is being fetched, and a finished
// recording goes through start() again, because only a paused player can resume.
void RecordingPlayer::toggle()
{
    if (loading_)
        return;
    if (playing_ && player_) {
        player_->pause();
        playing_ = false;
        refresh();
        return;
    }
    if (player_ && player_->state() == engine::AudioPlayer::State::Paused) {
        player_->resume();
        playing_ = true;
        refresh();
        return;
    }
    startDetached(start(), QStringLiteral("[RecordingPlayer]"));
}

// The play button is off while the file is fetched. A cache failure is not reported by itself: the
// remote address is tried next, and only when that is not allowed either does the log say that
// there is nothing to play.
QCoro::Task<> RecordingPlayer::start()
{
    QPointer<RecordingPlayer> self(this);
    loading_ = true;
    refresh();
    QUrl source;
    try {
        if (services_.mediaCache) {
            const QString path = co_await services_.mediaCache->getSingleFile(url_);
            source = QUrl::fromLocalFile(path);
        }
    } catch (const std::exception&) {
    }
    if (!self)
        co_return;
    loading_ = false;
    if (source.isEmpty() && PlainDownloader::isAllowed(QUrl(url_)))
        source = QUrl(url_);
    if (source.isEmpty() || !services_.audio) {
        qCInfo(lcChatMedia).noquote() << "[RecordingPlayer] Error: nothing to play";
        refresh();
        co_return;
    }
    // The player and its handlers are kept for later starts; connecting them again would run each
    // handler several times per signal.
    if (!player_) {
        player_ = services_.audio->createPlayer(this);
        connect(player_, &engine::AudioPlayer::positionChanged, this, [this](qint64 ms) {
            position_ = ms;
            refresh();
        });
        connect(player_, &engine::AudioPlayer::durationChanged, this, [this](qint64 ms) {
            duration_ = ms;
            refresh();
        });
        connect(player_, &engine::AudioPlayer::stateChanged, this, [this](engine::AudioPlayer::State s) {
            // With position_ at 0 the slider goes back to its start and the time shows the whole
            // length.
            if (s == engine::AudioPlayer::State::Completed) {
                playing_ = false;
                position_ = 0;
                refresh();
            }
        });
        connect(player_, &engine::AudioPlayer::errorOccurred, this, [this](const QString& message) {
            qCInfo(lcChatMedia).noquote() << "[RecordingPlayer] Error:" << message;
            playing_ = false;
            refresh();
        });
    }
    player_->play(source);
    playing_ = player_->state() == engine::AudioPlayer::State::Playing;
    refresh();
}

void RecordingPlayer::download()
{
    if (downloading_)
        return;
    startDetached(fetchAndShare(), QStringLiteral("[RecordingPlayer]"));
}

QCoro::Task<> RecordingPlayer::fetchAndShare()
{
    QPointer<RecordingPlayer> self(this);
    downloading_ = true;
    refresh();
    QString failure;
    QString path;
    try {
        // Thrown so that a missing cache takes the same way as a failed download and reaches the
        // user in the same bar.
        if (!services_.mediaCache)
            throw DownloadError(QStringLiteral("no file cache"));
        path = co_await services_.mediaCache->getSingleFile(url_);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        // The desktop keeps the recording where the user says.
        if (services_.share)
            services_.share->saveAs(this, path, mediaformat::recordingSaveName(url_));
        emit shared(path);
    } else {
        qCInfo(lcChatMedia).noquote() << "[RecordingPlayer] Download error:" << failure;
        // This bar has no action; the user tries again with the download button, which is enabled
        // again below.
        if (services_.showBar)
            services_.showBar(shareFailureText(failure), std::chrono::milliseconds(4000), true, std::nullopt, {});
    }
    downloading_ = false;
    refresh();
}

void RecordingPlayer::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(c.primary, 0.10));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.setFont(AppFonts::inter(11));
    p.setPen(c.textSecondary);
    // The text follows the slider's place in the layout. bottom() of a QRect is its last row, so +
    // 1 is the first row below the slider, where the empty strip begins.
    const QRect s = slider_->geometry();
    p.drawText(QRectF(s.left() + 4, s.bottom() + 1, s.width(), 16), Qt::AlignLeft | Qt::AlignVCenter, timeText());
    if (loading_)
        drawSpinner(p, QRectF(playButton_->geometry()).adjusted(10, 10, -10, -10), c.primary);
}

// ---- video notes -------------------------------------------------------------------------------

VideoNoteCirclePlayer::VideoNoteCirclePlayer(QString url, std::optional<QString> thumbnailUrl, QString messageId,
                                             ChatMediaServices services, std::function<void()> onCompleted,
                                             QWidget* parent)
    : QWidget(parent), url_(std::move(url)), thumbnailUrl_(std::move(thumbnailUrl)), messageId_(std::move(messageId)),
      services_(std::move(services)), onCompleted_(std::move(onCompleted))
{
    setFixedSize(206, 206);
    setCursor(Qt::PointingHandCursor);
    // paintEvent() takes the thumbnail from the cache each time, so a repaint is all that is
    // needed once it arrives. The signal covers every picture in the cache, hence the comparison
    // of addresses.
    if (services_.images && thumbnailUrl_)
        connect(services_.images, &ImageCache::ready, this, [this](const QString& u) {
            if (u == thumbnailUrl_)
                update();
        });
}

VideoNoteCirclePlayer::~VideoNoteCirclePlayer() = default;

// No id never matches, and another note's id leaves this one as it is. initAndPlay() toggles, so
// passing this note's id again while it plays would pause it.
void VideoNoteCirclePlayer::autoPlay(const std::optional<QString>& playingId)
{
    if (playingId == messageId_)
        initAndPlay();
}

void VideoNoteCirclePlayer::initAndPlay()
{
    // A request while the note is being set up would start a second set-up.
    if (settingUp_)
        return;
    // setUp() starts playing by itself once the video is loaded, so there is nothing more to do
    // here.
    if (!video_) {
        startDetached(setUp(), QStringLiteral("[VideoNote]"));
        return;
    }
    if (playing_) {
        video_->pause();
        playing_ = false;
    } else {
        // Lets onCompleted_ run again at the end of this playing.
        completedSent_ = false;
        // A video that has reached its end has to go back to the start first, or there would be
        // nothing left to play.
        if (video_->durationMs() > 0 && video_->positionMs() >= video_->durationMs())
            video_->seek(0);
        video_->play();
        playing_ = true;
    }
    update();
}

// Makes a new playback for `source` and waits up to 30 seconds for it to load. setUp() may call
// this twice, so a playback left from the first try is discarded. On failure the new one stays in
// video_ for setUp() to clear away.
QCoro::Task<bool> VideoNoteCirclePlayer::load(QUrl source)
{
    if (!services_.video)
        co_return false;
    if (video_)
        video_->deleteLater();
    video_ = services_.video->createPlayback(this);
    if (!video_)
        co_return false;
    // The player is this note's child: gone with the note, it ends the wait without touching it.
    QPointer<engine::VideoPlayback> video = video_;
    // loadVideo() begins at this call, not at the co_await, so video_ must already be the new
    // playback.
    auto loading = loadVideo(video, source, mediaClock(services_), std::chrono::seconds(30));
    const VideoLoad result = co_await std::move(loading);
    if (!video)
        co_return false;
    if (!result.ok) {
        qCInfo(lcChatMedia).noquote() << "[VideoNote] Play error:" << result.error;
        co_return false;
    }
    co_return true;
}

// Tries the cached file first, then the remote address if the cache is missing, the download fails
// or the cached file will not load. Each wait is followed by a check that the note still exists.
// settingUp_ stays set across both tries, so clicks in between start nothing.
QCoro::Task<> VideoNoteCirclePlayer::setUp()
{
    QPointer<VideoNoteCirclePlayer> self(this);
    settingUp_ = true;
    ++setUps_;
    update();
    qCInfo(lcChatMedia).noquote() << "[VideoNote] Loading:" << mediaformat::loggableUrl(QUrl(url_));
    bool ok = false;
    try {
        if (services_.mediaCache) {
            const QString path = co_await services_.mediaCache->getSingleFile(url_);
            if (!self)
                co_return;
            qCInfo(lcChatMedia).noquote() << "[VideoNote] Cached at:" << path;
            const QUrl local = QUrl::fromLocalFile(path);
            ok = co_await load(local);
        }
    } catch (const std::exception& e) {
        qCInfo(lcChatMedia).noquote() << "[VideoNote] Play error:" << e.what();
    }
    if (!self)
        co_return;
    if (!ok && PlainDownloader::isAllowed(QUrl(url_))) {
        const QUrl remote(url_);
        ok = co_await load(remote);
        if (!self)
            co_return;
        if (!ok)
            qCInfo(lcChatMedia).noquote() << "[VideoNote] Network fallback also failed";
    }
    settingUp_ = false;
    // video_ has to be null after a failure: initAndPlay() takes that as "not set up", so the next
    // click tries everything again.
    if (!ok || !video_) {
        if (video_)
            video_->deleteLater();
        video_ = nullptr;
        update();
        co_return;
    }
    qCInfo(lcChatMedia).noquote() << "[VideoNote] Initialized:" << video_->videoSize();
    // Connected before play(), so neither the first frame nor the end can be missed, and only for
    // a playback that loaded, so a failed try never repaints or completes the note.
    wire();
    video_->setLooping(false);
    video_->setVolume(1.0);
    completedSent_ = false;
    video_->play();
    initialized_ = true;
    playing_ = true;
    update();
}

// Called once for each playback kept; a second call would handle every signal twice.
// completedSent_ lets onCompleted_ run once per playing, and it is set before the callback so that
// a callback which starts the note again can clear it without having it overwritten.
void VideoNoteCirclePlayer::wire()
{
    connect(video_, &engine::VideoPlayback::frameChanged, this, qOverload<>(&QWidget::update));
    connect(video_, &engine::VideoPlayback::positionChanged, this, qOverload<>(&QWidget::update));
    connect(video_, &engine::VideoPlayback::ended, this, [this] {
        playing_ = false;
        update();
        if (!completedSent_) {
            completedSent_ = true;
            if (onCompleted_)
                onCompleted_();
        }
    });
}

void VideoNoteCirclePlayer::mousePressEvent(QMouseEvent* event) { event->accept(); }

void VideoNoteCirclePlayer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        initAndPlay();
}

void VideoNoteCirclePlayer::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The ring's pen is 3 wide, so an inset of 1.5 makes it run from the widget's edge to 3 pixels
    // in, just where the picture's circle begins.
    const QRectF ringBox = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const QRectF circle = QRectF(rect()).adjusted(3, 3, -3, -3);
    QPainterPath clip;
    clip.addEllipse(circle);
    p.save();
    p.setClipPath(clip);
    QImage picture;
    // The current frame comes first, then the thumbnail, then a plain surface colour. An empty
    // frame also falls back to the thumbnail.
    if (initialized_ && video_)
        picture = video_->currentFrame();
    if (picture.isNull() && thumbnailUrl_ && services_.images)
        picture = services_.images->image(*thumbnailUrl_);
    if (!picture.isNull()) {
        // Scaled to cover the 200-pixel circle, with the overhang clipped: a 1280 x 720 frame
        // becomes about 356 x 200 and loses 78 pixels on each side.
        const QSizeF scaled = QSizeF(picture.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(circle.center().x() - scaled.width() / 2, circle.center().y() - scaled.height() / 2,
                           scaled.width(), scaled.height()),
                    picture);
    } else {
        p.fillRect(circle, c.surface);
    }
    // Ends the clip; the ring lies outside the circle and would not be drawn otherwise.
    p.restore();
    // The badge covers the picture whenever the note is not playing: the spinner during set-up,
    // the play sign otherwise.
    if (!initialized_ || !playing_) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 128));
        const QRectF badge(circle.center().x() - 22, circle.center().y() - 22, 44, 44);
        p.drawEllipse(badge);
        if (settingUp_)
            drawSpinner(p, badge.adjusted(10, 10, -10, -10), Qt::white);
        else
            paintIcon(p, badge, 0xE037, 28, Qt::white);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c.border, 3));
    p.drawEllipse(ringBox);
    // Drawn over the border ring, clockwise from the top. Without a known length only the border
    // is seen, which also avoids dividing by zero.
    if (initialized_ && video_ && video_->durationMs() > 0) {
        const double f = std::clamp(double(video_->positionMs()) / double(video_->durationMs()), 0.0, 1.0);
        p.setPen(QPen(c.primary, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(ringBox, 90 * 16, -int(360 * 16 * f));
    }
}

}  // namespace zorva
