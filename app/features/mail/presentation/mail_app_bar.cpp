/*
 * Draws the bar at the top of a mail page. The buttons are child widgets placed by a layout, while
 * title and subtitle are painted straight onto the bar in the gap between them. The setters store
 * a text and ask for a repaint; painting then takes the free rectangle from textArea() and
 * shortens each text to fit. A separate helper closes a mail page through its navigator.
 */
#include "app/features/mail/presentation/mail_app_bar.h"

#include "app/core/router/navigator.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/mail/presentation/mail_metrics.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

namespace zorva {

namespace m = mail_metrics;

MailAppBar::MailAppBar(bool withBack, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(m::kBarHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 12, 0);
    row->setSpacing(4);
    if (withBack) {
        back_ = new HoverIconButton(MaterialIcons::arrowBack, &AppColorsExtension::textPrimary, m::kBarButton, this);
        back_->setObjectName(QStringLiteral("backButton"));
        connect(back_, &QAbstractButton::clicked, this, &MailAppBar::backRequested);
        row->addWidget(back_, 0, Qt::AlignVCenter);
    } else {
        row->addSpacing(8);
    }
    // The stretch pushes the actions to the far end and leaves open the gap in which the texts are
    // painted.
    row->addStretch(1);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(2);
    row->addLayout(actions_);
}

void MailAppBar::setTitle(const QString& title)
{
    title_ = title;
    update();
}

void MailAppBar::setSubtitle(const QString& subtitle)
{
    subtitle_ = subtitle;
    update();
}

// The actions' layout already belongs to the bar, so Qt makes the bar the parent of the added
// widget and deletes it along with the bar. Actions stand in the order they were added.
void MailAppBar::addAction(QWidget* action) { actions_->addWidget(action, 0, Qt::AlignVCenter); }

QSize MailAppBar::sizeHint() const { return {400, m::kBarHeight}; }

QRect MailAppBar::textArea() const
{
    // The layout has already mirrored the buttons in a right-to-left bar: the text lies between
    // the back button and the actions, whichever side each is on.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // An empty or not yet placed layout has no usable position; the plain 20-pixel margin then
    // holds on that side.
    const bool hasActions = actions_->count() > 0 && actions_->geometry().isValid();
    int left = 20;
    int right = width() - 20;
    if (rtl) {
        if (hasActions)
            left = actions_->geometry().right() + 8;
        if (back_)
            right = back_->geometry().left() - 8;
    } else {
        // Left to right, with a back button ending at 47 and actions starting at 320, the text
        // runs from 55 up to 312.
        if (back_)
            left = back_->geometry().right() + 8;
        if (hasActions)
            right = actions_->geometry().left() - 8;
    }
    // In a very narrow bar the two edges can cross; the width then becomes 0 instead of negative.
    return QRect(left, 0, std::max(0, right - left), height());
}

void MailAppBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const AppColorsExtension& colors = AppColors::of(this);
    painter.fillRect(rect(), colors.surface);
    painter.setPen(colors.border);
    painter.drawLine(0, height() - 1, width(), height() - 1);
    const QRect area = textArea();
    const QFont titleFont = AppFonts::inter(m::kBarTitleSize, 700);
    const QFont subtitleFont = AppFonts::inter(m::kBarSubtitleSize, 400);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int subtitleHeight = subtitle_.isEmpty() ? 0 : QFontMetrics(subtitleFont).height();
    // Centres the two lines as one block. In a bar 56 high, with lines of 24 and 16, the title
    // starts at 8 and the subtitle at 32; without a subtitle the title starts at 16.
    int top = (height() - titleHeight - subtitleHeight) / 2;
    // Absolute: the place follows the window's direction, not the direction each text is drawn in.
    const Qt::Alignment align =
        Qt::AlignVCenter | Qt::AlignAbsolute | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    painter.setFont(titleFont);
    painter.setPen(colors.textPrimary);
    // Each text runs in its own direction (an English subject in an Arabic window stays whole).
    painter.setLayoutDirection(title_.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    painter.drawText(QRect(area.left(), top, area.width(), titleHeight), align,
                     QFontMetrics(titleFont).elidedText(title_, Qt::ElideRight, area.width()));
    if (!subtitle_.isEmpty()) {
        top += titleHeight;
        painter.setFont(subtitleFont);
        painter.setPen(colors.textSecondary);
        painter.setLayoutDirection(subtitle_.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        painter.drawText(QRect(area.left(), top, area.width(), subtitleHeight), align,
                         QFontMetrics(subtitleFont).elidedText(subtitle_, Qt::ElideRight, area.width()));
    }
}

void popMailPage(QWidget* widget, const QVariant& result)
{
    // Does nothing when the widget has no navigator or there is no page to go back to, so it can
    // be called from a first page.
    if (Navigator* navigator = Navigator::of(widget); navigator && navigator->canPop())
        navigator->pop(result);
}

}  // namespace zorva
