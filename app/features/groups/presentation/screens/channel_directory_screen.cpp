/*
 * Runs a searchable channel list whose look is drawn wholly from a few fields: the channels, the
 * loading flags and the last error. runLoad() and subscribe() change those fields and then call
 * rebuild(), which throws the old cards away and makes new ones. Both are coroutines started
 * without anyone waiting for them, so after each wait they check that the page still exists. Loads
 * are also numbered, so that an older answer can't overwrite a newer one. Subscriptions made here
 * are remembered in a set that is laid over later answers.
 */
#include "app/features/groups/presentation/screens/channel_directory_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/router/navigator.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/pull_to_refresh.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/url_escape.h"
#include "app/features/groups/domain/channels_repository.h"
#include "app/features/groups/presentation/widgets/group_widgets.h"
#include "app/features/groups/presentation/widgets/groups_metrics.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zorva {

namespace m = groups_metrics;
namespace icons = groups_icons;
using namespace group_widgets;

namespace {

// A thin bar that sweeps while a later load runs.
class ThinProgress : public QWidget {
public:
    explicit ThinProgress(QWidget* parent) : QWidget(parent) { setFixedHeight(m::kThinBar); }

protected:
    // Paints a faint track over the full width and then a solid left third: at 300 pixels wide,
    // the solid part covers pixels 0 to 99.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const AppColorsExtension& c = AppColors::of(this);
        p.fillRect(rect(), withOpacity(c.primary, 0.2));
        p.fillRect(QRect(0, 0, width() / 3, height()), c.primary);
    }
};

// One channel: avatar, name, description, subscriber count and the subscribe or open button; a
// tap elsewhere opens the channel.
class ChannelCard : public QAbstractButton {
public:
    // Takes what it shows from the channel while it is built and keeps no reference to it, so the
    // screen may replace its list while the card lives. The card has no setter: a changed channel
    // is shown by a new card from rebuild().
    ChannelCard(const ChannelSummary& channel, ImageCache* images, const AppLocalizations& t,
                std::function<void()> open, std::function<void()> subscribe, QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("channelCard"));
        setProperty("channelId", channel.id);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(m::kCardPadding, 12, m::kCardPadding, 12);
        row->setSpacing(12);
        auto* avatar = new AvatarView(m::kChannelAvatarRadius * 2, images, this);
        // A missing name is handled as an empty one: the title then shows a dash, and the avatar
        // gets whatever initialOf() makes of an empty text.
        const QString name = channel.name.value_or(QString());
        avatar->set(channel.avatarUrl.value_or(QString()), initialOf(name));
        row->addWidget(avatar, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* title = new ThemedLabel({}, 15, 600, &AppColorsExtension::textPrimary, this);
        title->setObjectName(QStringLiteral("channelName"));
        const QString shown = name.isEmpty() ? QStringLiteral("—") : isolatedName(name);
        // The limit is a fixed 420 pixels, measured in the label's own font and not tied to the
        // card's width.
        title->setText(title->fontMetrics().elidedText(shown, Qt::ElideRight, 420));
        title->setToolTip(shown);
        texts->addWidget(title);
        if (channel.description && !channel.description->isEmpty()) {
            auto* description =
                new ThemedLabel(*channel.description, 13, 400, &AppColorsExtension::textSecondary, this);
            description->setWordWrap(true);
            // Caps the wrapped text at two lines with 2 pixels to spare: a line spacing of 16
            // gives a maximum of 34. Longer descriptions are cut off there without an ellipsis.
            description->setMaximumHeight(description->fontMetrics().lineSpacing() * 2 + 2);
            texts->addWidget(description);
        }
        auto* count = new ThemedLabel(t.channelsSubscriberCount(channel.subscribersCount), 12, 400,
                                      &AppColorsExtension::textSecondary, this);
        count->setObjectName(QStringLiteral("subscriberCount"));
        texts->addWidget(count);
        // Lets presses on the labels go through to the card, which is itself the button that opens
        // the channel. A label added to this column after the loop would miss out on that.
        for (int i = 0; i < texts->count(); ++i)
            if (QWidget* w = texts->itemAt(i)->widget())
                w->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addLayout(texts, 1);
        // The button's text, object name, style and action all follow the same flag and have to
        // change together.
        auto* button = new QPushButton(channel.isSubscribed ? t.channelsOpen() : t.channelsSubscribe(), this);
        button->setObjectName(channel.isSubscribed ? QStringLiteral("openButton") : QStringLiteral("subscribeButton"));
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(AppFonts::inter(14, 600));
        button->setMinimumHeight(36);
        // The colour is written into the style sheet as text here, so a palette change doesn't
        // reach an existing button. The screen's changeEvent() makes new cards for that reason.
        const AppColorsExtension& c = AppColors::of(parent);
        button->setStyleSheet(channel.isSubscribed
                                  ? QStringLiteral("QPushButton { border: 1px solid %1; color: %1; border-radius: 10px;"
                                                   " padding: 0 14px; background: transparent; }")
                                        .arg(c.primary.name())
                                  : QStringLiteral("QPushButton { border: none; color: white; border-radius: 10px;"
                                                   " padding: 0 14px; background: %1; }")
                                        .arg(c.primary.name()));
        // The button takes its own mouse presses, so using it doesn't also set off the card's
        // clicked signal connected below.
        connect(button, &QPushButton::clicked, this, channel.isSubscribed ? open : subscribe);
        row->addWidget(button, 0, Qt::AlignVCenter);
        connect(this, &QAbstractButton::clicked, this, open);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColorsExtension& c = AppColors::of(this);
        p.setPen(QPen(c.border, 1));
        p.setBrush(underMouse() ? lerpColor(c.card, c.textPrimary, 0.03) : c.card);
        // The half-pixel inset puts the 1-pixel outline on pixel centres and inside the widget, so
        // it is neither blurred along the straight edges nor clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m::kCardRadius, m::kCardRadius);
    }
};

// A failure as the message key of what the user is told: never the exception's or the server's text.
QString failureText(const std::exception& e) { return failureMessageKey(e); }

}  // namespace

// Builds the widgets once; afterwards only the cards are replaced. The repository and the clock
// are held by reference and must outlive the page. Each widget that rebuild() touches has to exist
// before the first call to it at the end.
ChannelDirectoryScreen::ChannelDirectoryScreen(ChannelsRepository& channels, Clock& clock, ImageCache* images,
                                               QWidget* parent)
    : QWidget(parent), repository_(channels), clock_(clock), images_(images)
{
    setObjectName(QStringLiteral("ChannelDirectoryScreen"));
    QVBoxLayout* col = pageColumn(this, bar_);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("channelSearch"));
    search_->setFont(AppFonts::inter(15));
    search_->setMinimumHeight(44);
    search_->setClearButtonEnabled(true);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(m::kPagePadding, 0, m::kPagePadding, 8);
    searchRow->addWidget(search_);
    col->addLayout(searchRow);
    thinBar_ = new ThinProgress(this);
    thinBar_->setObjectName(QStringLiteral("thinProgress"));
    col->addWidget(thinBar_);

    // The order of the pages is part of the contract: index 0 is the spinner and index 1 the list,
    // and both rebuild() and showsFullIndicator() use these numbers.
    body_ = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(body_);
    auto* spinnerBox = new QVBoxLayout(spinnerPage);
    spinnerBox->addWidget(new ProgressSpinner(32, spinnerPage), 0, Qt::AlignCenter);
    body_->addWidget(spinnerPage);
    auto* scroll = new QScrollArea(body_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Leaves the viewport unfilled, so the background painted by this screen shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    auto* contentCol = new QVBoxLayout(content);
    contentCol->setContentsMargins(m::kPagePadding, 8, m::kPagePadding, m::kPagePadding);
    contentCol->setSpacing(0);
    list_ = new QVBoxLayout;
    list_->setSpacing(m::kChannelGap);
    contentCol->addLayout(list_);
    auto* messageBox = new QWidget(content);
    // This box isn't kept in a field. It is reached later as the parent of message_, so the label
    // must stay its direct child.
    messageBox->setObjectName(QStringLiteral("messageBox"));
    auto* messageCol = new QVBoxLayout(messageBox);
    messageCol->setContentsMargins(0, 48, 0, 0);
    messageIcon_ = new GlyphIcon(icons::explore, 56, &AppColorsExtension::textSecondary, messageBox);
    messageCol->addWidget(messageIcon_, 0, Qt::AlignHCenter);
    message_ = new ThemedLabel({}, 15, 400, &AppColorsExtension::textSecondary, messageBox);
    message_->setObjectName(QStringLiteral("bodyMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    messageCol->addWidget(message_);
    contentCol->addWidget(messageBox);
    contentCol->addStretch(1);
    scroll->setWidget(content);
    body_->addWidget(scroll);
    auto* refreshStrip = new PullToRefresh(scroll, this, this);
    col->addWidget(refreshStrip);
    refresh_ = refreshStrip;
    col->addWidget(body_, 1);
    // A pull needs no query of its own, because runLoad() reads the search field when it starts.
    connect(refresh_, &PullToRefresh::refreshRequested, this, [this] { load(); });

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty()) {
            // The clear button: a load at once.
            timer_.reset();
            load();
            return;
        }
        // Each key replaces the earlier timer, so a burst gives one load: keys at 0, 100 and 200
        // ms lead to a single load at 550 ms.
        timer_ = clock_.startTimer(kDebounce, false, [this] {
            timer_.reset();
            load();
        });
    });
    rebuild();
    // The coroutine runs up to its first wait before the constructor returns, so the loading state
    // is set right away.
    load();
}

// Defined here and not in the header, where ClockTimer is only declared: destroying the unique_ptr
// needs the complete type.
ChannelDirectoryScreen::~ChannelDirectoryScreen() = default;

void ChannelDirectoryScreen::load() { startDetached(runLoad(), QStringLiteral("[ChannelDirectory] load")); }

// Loads the channels for the current search text. The flags are set before the wait and cleared
// after it, by the newest load only.
QCoro::Task<> ChannelDirectoryScreen::runLoad()
{
    // If load 2 is still waiting when load 3 starts, the counter reads 3, so load 2 finds its own
    // number outdated and leaves without changing anything.
    const int request = ++requestCounter_;
    loading_ = true;
    error_.reset();
    rebuild();
    QPointer<ChannelDirectoryScreen> self(this);
    const QString query = search_->text().trimmed();
    try {
        std::vector<ChannelSummary> found = co_await repository_.listChannels(query);
        // An outdated load must not clear loading_ either, since the newer load is still running
        // and will do it. The pointer is tested first because the counter is a member of the page.
        if (!self || request != requestCounter_)
            co_return;
        // An answer may not reflect a subscription whose request is still under way. Only the flag
        // is overruled; the count stays as the server gave it.
        for (ChannelSummary& channel : found)
            if (subscribedHere_.contains(channel.id))
                channel = channel.withSubscription(true, channel.subscribersCount);
        channels_ = std::move(found);
    } catch (const std::exception& caught) {
        if (!self || request != requestCounter_)
            co_return;
        // channels_ is left as it was, so cards from an earlier load stay after a failed one.
        error_ = failureText(caught);
    }
    loading_ = false;
    // Cleared after a failure too, so the full-page spinner belongs to the time before the first
    // applied result, good or bad.
    firstLoad_ = false;
    rebuild();
}

// Shows the subscription before asking the server and takes it back on failure. The id is taken by
// value because the coroutine needs it after the wait, when the card that supplied it may be gone.
QCoro::Task<> ChannelDirectoryScreen::subscribe(QString channelId)
{
    const auto at =
        std::find_if(channels_.begin(), channels_.end(), [&](const ChannelSummary& c) { return c.id == channelId; });
    if (at == channels_.end())
        co_return;
    // Entered before the request goes out, so a reload that finishes in the meantime still shows
    // the channel as subscribed.
    subscribedHere_.insert(channelId);
    replace(at->withSubscription(true, at->subscribersCount + 1));
    QPointer<ChannelDirectoryScreen> self(this);
    try {
        co_await repository_.subscribe(channelId);
    } catch (const std::exception& caught) {
        if (!self)
            co_return;
        subscribedHere_.remove(channelId);
        // Looked up again because a load may have swapped the whole vector during the wait, which
        // leaves the earlier iterator invalid. The channel may also be missing from the new list;
        // then only the set is corrected.
        const auto now = std::find_if(channels_.begin(), channels_.end(),
                                      [&](const ChannelSummary& c) { return c.id == channelId; });
        if (now != channels_.end())
            replace(now->withSubscription(false, std::max(0, now->subscribersCount - 1)));
        TransientBar::show(this, localizedErrorMessage(this, failureText(caught)), &AppColorsExtension::error, &clock_);
    }
}

// Overwrites the entry with the same id and redraws the page. An unknown id changes no entry but
// still causes the redraw.
void ChannelDirectoryScreen::replace(const ChannelSummary& channel)
{
    for (ChannelSummary& c : channels_)
        if (c.id == channel.id)
            c = channel;
    rebuild();
}

void ChannelDirectoryScreen::openChannel(const QString& channelId)
{
    // The id is escaped so that a character such as a slash in it can't split the route into more
    // segments.
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(QStringLiteral("/dashboard/messenger/") + escapePathSegment(channelId));
}

bool ChannelDirectoryScreen::showsFullIndicator() const { return body_->currentIndex() == 0; }
// Asks for the bar's own hidden flag and not isVisible(), which would also be false while the
// window itself isn't shown.
bool ChannelDirectoryScreen::showsThinBar() const { return !thinBar_->isHidden(); }
QString ChannelDirectoryScreen::bodyMessage() const
{
    return message_->parentWidget()->isHidden() ? QString() : message_->text();
}

// Cards replaced by rebuild() leave the layout at once, so those still waiting for deletion aren't
// returned.
QList<QWidget*> ChannelDirectoryScreen::cards() const
{
    QList<QWidget*> found;
    for (int i = 0; i < list_->count(); ++i)
        if (QWidget* w = list_->itemAt(i)->widget())
            found << w;
    return found;
}

// Brings every widget in line with the fields. It may be called at any time and as often as
// needed; without localizations it returns before changing anything.
void ChannelDirectoryScreen::rebuild()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    bar_->title()->setText(t->channelsDiscover());
    search_->setPlaceholderText(t->channelsSearchHint());
    thinBar_->setVisible(loading_ && !firstLoad_);
    // Ends the pull indicator even when a load has just begun, because from then on the thin bar
    // or the full-page spinner shows the progress.
    refresh_->setRefreshing(false);
    if (firstLoad_ && loading_) {
        body_->setCurrentIndex(0);
        return;
    }
    body_->setCurrentIndex(1);
    // takeAt() hands over the layout item but not its widget, so both are released separately. The
    // widget goes through deleteLater() because this can run inside the click of a button on one
    // of these cards, by way of subscribe() and replace().
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (const ChannelSummary& channel : channels_) {
        // The callbacks get their own copy of the id, as the loop's reference ends with the
        // vector's contents.
        const QString id = channel.id;
        list_->addWidget(new ChannelCard(
            channel, images_, *t, [this, id] { openChannel(id); },
            [this, id] { startDetached(subscribe(id), QStringLiteral("[ChannelDirectory] subscribe")); },
            list_->parentWidget()));
    }
    QWidget* messageBox = message_->parentWidget();
    // Cards come before the message: an error is written here only when there are no channels to
    // show.
    if (!channels_.empty()) {
        messageBox->hide();
    } else if (!error_) {
        // The field is declared as a plain QWidget, but the constructor puts a GlyphIcon in it,
        // which makes this cast valid.
        static_cast<GlyphIcon*>(messageIcon_)->setGlyph(icons::explore);
        static_cast<GlyphIcon*>(messageIcon_)->setColor(&AppColorsExtension::textSecondary);
        message_->setColor(&AppColorsExtension::textSecondary);
        message_->setText(t->channelsEmpty());
        messageBox->show();
    } else {
        static_cast<GlyphIcon*>(messageIcon_)->setGlyph(icons::error);
        static_cast<GlyphIcon*>(messageIcon_)->setColor(&AppColorsExtension::error);
        message_->setColor(&AppColorsExtension::error);
        message_->setText(localizedErrorMessage(this, *error_));
        messageBox->show();
    }
}

void ChannelDirectoryScreen::changeEvent(QEvent* event)
{
    // Besides the texts, the colours in the cards' style sheets are fixed when they are made, so a
    // palette change needs new cards as well.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        rebuild();
    QWidget::changeEvent(event);
}

void ChannelDirectoryScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), AppColors::of(this).background);
}

}  // namespace zorva
