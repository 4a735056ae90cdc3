#include "app/features/chat_room/presentation/chat_channel/channel_composer.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/hover_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/features/chat_room/presentation/chat_channel/channel_membership.h"
#include "app/features/chat_room/presentation/chat_room/chat_room_controller.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/domain/channel_details.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/messenger/presentation/chat_kit/chat_glyphs.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>

namespace zorva {

namespace {

constexpr int kBarPadding = 10;
constexpr int kButtonHeight = 40;
constexpr int kButtonRadius = 10;

// A rounded button with a glyph and a text: filled in the primary colour, or outlined in the
// error colour.
class BarButton : public HoverButton {
public:
    BarButton(std::optional<char32_t> glyph, bool filled, QWidget* parent)
        : HoverButton(parent), glyph_(glyph), filled_(filled)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(kButtonHeight);
        // The filled button stretches across its row; the outlined one keeps the width of its
        // text.
        setSizePolicy(filled ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setText(const QString& text)
    {
        text_ = text;
        // The size hint depends on the text, so the layout has to ask for it again; a repaint
        // alone would keep the old width.
        updateGeometry();
        update();
    }
    QString text() const { return text_; }
    QSize sizeHint() const override
    {
        // The text plus 32 for the sides, and 30 more with a glyph: a text 80 wide asks for 112
        // without a glyph and 142 with one.
        const int w = QFontMetrics(AppFonts::inter(14, 600)).horizontalAdvance(text_) + (glyph_ ? 30 : 0) + 32;
        return {w, kButtonHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(this);
        // Half a pixel inside the widget, so that the edge does not cut away half of the outline's
        // stroke.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor ink = filled_ ? QColor(Qt::white) : c.error;
        if (filled_) {
            p.setPen(Qt::NoPen);
            p.setBrush(isHovered() ? c.primary.darker(108) : c.primary);
        } else {
            p.setPen(QPen(c.error, 1.2));
            p.setBrush(isHovered() ? withOpacity(c.error, 0.08) : Qt::transparent);
        }
        p.drawRoundedRect(box, kButtonRadius, kButtonRadius);
        const QFont font = AppFonts::inter(14, 600);
        const int textW = QFontMetrics(font).horizontalAdvance(text_);
        // Glyph and text are centred as one block, the glyph taking a 22 px box and a 4 px gap. In
        // a button 200 wide with a text of 74 the block is 100, so the glyph starts at 50 and the
        // text at 76.
        const int total = textW + (glyph_ ? 26 : 0);
        int x = (width() - total) / 2;
        p.setPen(ink);
        if (glyph_) {
            p.setFont(AppFonts::icons(20));
            p.drawText(QRect(x, 0, 22, height()), Qt::AlignCenter, QString::fromUcs4(&*glyph_, 1));
            x += 26;
        }
        p.setFont(font);
        p.drawText(QRect(x, 0, textW + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }

private:
    std::optional<char32_t> glyph_;
    bool filled_;
    QString text_;
};

// Builds a list-style conversation from the channel's details. Whatever is not copied from them
// gets a neutral value: nothing unread, not muted, no slow mode, no topics and no participants.
ConversationEntity fallbackFrom(const ChannelDetails& details)
{
    ConversationEntity c;
    c.id = details.id;
    c.type = ConversationEntity::kChannel;
    c.name = details.name;
    c.avatarUrl = details.avatarUrl;
    c.description = details.description;
    c.participantCount = 0;
    c.myRole = details.myRole;
    c.subscribersCount = details.subscribersCount;
    c.isSubscribed = details.isSubscribed;
    c.lastMessageIsSystem = false;
    c.unreadCount = 0;
    c.isMuted = false;
    c.slowMode = false;
    c.topicsEnabled = false;
    c.participantIds = {};
    return c;
}

}  // namespace

ChannelComposer::ChannelComposer(std::function<void()> onSubscribe, std::function<void()> onUnsubscribe,
                                 QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("channelComposer"));
    // The order of adding matters: the subscribed page becomes index 0 and the subscribe page
    // index 1, and setRole switches by these numbers.
    pages_ = new QStackedLayout(this);

    subscribedPage_ = new QWidget(this);
    auto* row = new QHBoxLayout(subscribedPage_);
    row->setContentsMargins(16, kBarPadding, kBarPadding + 4, kBarPadding);
    row->setSpacing(10);
    row->addWidget(new GlyphIcon(ChatGlyphs::notifications, 20, &AppColorsExtension::primary, subscribedPage_));
    subscribedLabel_ = new QLabel(subscribedPage_);
    subscribedLabel_->setObjectName(QStringLiteral("channelSubscribedLabel"));
    subscribedLabel_->setTextFormat(Qt::PlainText);
    subscribedLabel_->setFont(AppFonts::inter(14));
    subscribedLabel_->setMinimumWidth(0);
    // With its width hint ignored, a long translation cannot widen the row; the label takes what
    // the button leaves.
    subscribedLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(subscribedLabel_, 1);
    unsubscribe_ = new BarButton(std::nullopt, false, subscribedPage_);
    unsubscribe_->setObjectName(QStringLiteral("channelUnsubscribe"));
    connect(unsubscribe_, &HoverButton::clicked, this, [onUnsubscribe] {
        if (onUnsubscribe)
            onUnsubscribe();
    });
    row->addWidget(unsubscribe_);
    pages_->addWidget(subscribedPage_);

    auto* subscribePage = new QWidget(this);
    auto* subscribeRow = new QHBoxLayout(subscribePage);
    subscribeRow->setContentsMargins(16, kBarPadding, 16, kBarPadding);
    subscribe_ = new BarButton(ChatGlyphs::add, true, subscribePage);
    subscribe_->setObjectName(QStringLiteral("channelSubscribe"));
    connect(subscribe_, &HoverButton::clicked, this, [onSubscribe] {
        if (onSubscribe)
            onSubscribe();
    });
    subscribeRow->addWidget(subscribe_);
    pages_->addWidget(subscribePage);
    // Agrees with the initial value of bar_, so page and state match before a role is set.
    pages_->setCurrentIndex(1);
    retranslate();
}

ChannelComposer::Bar ChannelComposer::barFor(const std::optional<QString>& myRole)
{
    // An absent role compares unequal to any string and so falls to the subscribe button.
    return myRole == QStringLiteral("SUBSCRIBER") ? Bar::Subscribed : Bar::Subscribe;
}

void ChannelComposer::setRole(const std::optional<QString>& myRole)
{
    bar_ = barFor(myRole);
    pages_->setCurrentIndex(bar_ == Bar::Subscribed ? 0 : 1);
}

void ChannelComposer::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // Without localizations in reach the texts stay as they are; a later parent or language change
    // tries again.
    if (!t)
        return;
    const QString label = t->channelsSubscribedLabel();
    subscribedLabel_->setText(label);
    // The tooltip holds the uncut label. Painting shortens from it rather than from the shown
    // text, so the words come back when the bar grows wider.
    subscribedLabel_->setToolTip(label);
    static_cast<BarButton*>(unsubscribe_)->setText(t->channelsUnsubscribe());
    static_cast<BarButton*>(subscribe_)->setText(t->channelsSubscribe());
    QPalette palette = subscribedLabel_->palette();
    palette.setColor(QPalette::WindowText, AppColors::of(this).textPrimary);
    // Set on the label alone: a new palette on the composer itself would raise its own palette
    // change and lead back here.
    subscribedLabel_->setPalette(palette);
}

void ChannelComposer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const auto& c = AppColors::of(this);
    p.fillRect(rect(), c.surface);
    p.fillRect(QRect(0, 0, width(), 1), c.border);
    // The subscribed line is cut with an ellipsis rather than pushing the button out.
    const QString full = subscribedLabel_->toolTip();
    const QString shown =
        subscribedLabel_->fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, subscribedLabel_->width()));
    // Setting a text asks for another repaint, so doing it without a difference would keep the bar
    // painting forever.
    if (shown != subscribedLabel_->text())
        subscribedLabel_->setText(shown);
}

void ChannelComposer::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::ParentChange)
        retranslate();
}

QCoro::Task<> subscribeChannel(ChannelSubscribeSetup setup)
{
    if (!setup.subscribe)
        co_return;
    // The text is kept rather than shown in the handler, because the screen may have gone during
    // the call and is checked first.
    std::optional<QString> failure;
    try {
        co_await setup.subscribe(setup.channelId);
    } catch (const std::exception& error) {
        failure = channelFailureText(error);
    }
    if (!setup.screen)
        co_return;
    if (failure) {
        if (setup.showError)
            setup.showError(localizedErrorMessage(setup.screen, *failure));
        co_return;
    }
    if (setup.reload)
        setup.reload();
}

void fetchChannelFallbackIfNeeded(ChatRoomController& room)
{
    for (const ConversationEntity& c : room.bloc().conversations())
        if (c.id == room.id())
            return;
    // The lambda captures nothing and takes its values as parameters. Those are copied into the
    // coroutine's frame, whereas captures would vanish with the lambda when this function returns.
    auto run = [](QPointer<ChatRoomController> room, MessengerRemoteDataSource* remote, QString id) -> QCoro::Task<> {
        std::optional<ChannelDetails> details;
        try {
            ChannelDetails answer = co_await remote->getChannelDetails(id);
            details = std::move(answer);
        } catch (const std::exception&) {
            co_return;  // no fallback, nothing shown
        }
        // A room that was closed or destroyed during the request drops the answer.
        if (!room || !room->isOpen())
            co_return;
        room->setChannelFallback(fallbackFrom(*details));
    };
    startDetached(run(QPointer<ChatRoomController>(&room), &room.remote(), room.id()), QStringLiteral("[ChatRoom]"));
}

}  // namespace zorva
