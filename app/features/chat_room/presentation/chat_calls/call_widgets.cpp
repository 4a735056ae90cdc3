/*
 * Paints and drives two call controls of a chat: a round button that tells a tap from a long
 * press, and a banner with a join button for a running call. On the round button a left press
 * starts a timer; if it fires first, the long press is reported and the later release does nothing
 * more, otherwise a release inside the button is the tap. Both widgets hand their actions to
 * callbacks given at construction and fetch their texts again on a language change.
 */
#include "app/features/chat_room/presentation/chat_calls/call_widgets.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/features/messenger/presentation/chat_kit/chat_glyphs.h"
#include "app/features/messenger/presentation/chat_kit/chat_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace zorva {

namespace {
const QColor kCallGreen{0x16, 0xA3, 0x4A};
}

ChatCallButton::ChatCallButton(Clock& clock, std::function<void()> onTap, std::function<void()> onLongPress,
                               QWidget* parent)
    : QWidget(parent), clock_(clock), onTap_(std::move(onTap)), onLongPress_(std::move(onLongPress))
{
    setObjectName(QStringLiteral("callButton"));
    setFixedSize(ChatMetrics::kIconButton, ChatMetrics::kIconButton);
    setCursor(Qt::PointingHandCursor);
    retranslate();
}

ChatCallButton::~ChatCallButton() = default;

QSize ChatCallButton::sizeHint() const { return {ChatMetrics::kIconButton, ChatMetrics::kIconButton}; }

void ChatCallButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    longPressed_ = false;
    longPress_ = clock_.startTimer(std::chrono::milliseconds(ChatMetrics::kLongPressMs), false, [this] {
        // Set before the callback, so a release handled while the callback still runs is not taken
        // as a tap as well.
        longPressed_ = true;
        if (onLongPress_)
            onLongPress_();
    });
    update();
}

void ChatCallButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    longPress_.reset();
    // Sliding off the button before letting go cancels the tap, and an empty callback is allowed.
    if (!longPressed_ && rect().contains(event->position().toPoint()) && onTap_)
        onTap_();
    update();
}

void ChatCallButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void ChatCallButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void ChatCallButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    const QRectF disc = QRectF(rect()).adjusted(4, 4, -4, -4);
    p.setPen(Qt::NoPen);
    // Pressed wins over hovered: opacity is 0.28 while held, 0.2 under the pointer and 0.12
    // otherwise.
    p.setBrush(withOpacity(c.primary, pressed_ ? 0.28 : hovered_ ? 0.2 : 0.12));
    p.drawEllipse(disc);
    paintIcon(p, disc, ChatGlyphs::call, 19, c.primary);
}

void ChatCallButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void ChatCallButton::retranslate()
{
    // Without localizations the tooltip stays as it was.
    if (const AppLocalizations* t = AppLocalizations::of(this))
        setToolTip(t->chatCall());
}

ActiveCallBanner::ActiveCallBanner(std::function<void()> onJoin, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("activeCallBanner"));
    setFixedHeight(ChatMetrics::kBannerHeight + 8);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(10);
    row->addWidget(new GlyphIcon(ChatGlyphs::phoneInTalk, 20, QColor(Qt::white), this));
    text_ = new QLabel(this);
    // Plain text keeps markup characters in a translation from being read as rich text.
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(AppFonts::inter(14, 600));
    QPalette pal = text_->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    text_->setPalette(pal);
    // The stretch of 1 gives the label the spare width and keeps the join button at the end of the
    // row.
    row->addWidget(text_, 1);
    join_ = new QPushButton(this);
    join_->setObjectName(QStringLiteral("joinCall"));
    join_->setCursor(Qt::PointingHandCursor);
    join_->setFont(AppFonts::inter(13, 600));
    join_->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #15803D; border: none; "
                                        "border-radius: 14px; padding: 5px 16px; }"
                                        "QPushButton:hover { background: #F0FDF4; }"));
    // The callback is moved into the connection, and the banner as context ends the connection
    // when it is destroyed.
    connect(join_, &QPushButton::clicked, this, [onJoin = std::move(onJoin)] {
        if (onJoin)
            onJoin();
    });
    row->addWidget(join_);
    // Must come after text_ and join_ are created, as it writes to both.
    retranslate();
}

QString ActiveCallBanner::text() const { return text_->text(); }

void ActiveCallBanner::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), kCallGreen); }

void ActiveCallBanner::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void ActiveCallBanner::retranslate()
{
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        text_->setText(t->callInProgress());
        join_->setText(t->joinCall());
    }
}

}  // namespace zorva
