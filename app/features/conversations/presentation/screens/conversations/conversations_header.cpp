/*
 * Paints and wires the top of the messenger home: a title bar with an optional balance chip and a
 * requests button, a search field under it, and a separate row of filter chips. Values come in
 * through setters that store them and schedule a repaint; user actions go out as signals. A chip
 * click only announces the choice, so the selection moves once the owner calls setFilter. Texts
 * are loaded by retranslate, which runs at the end of construction and again on every
 * LanguageChange event.
 */
#include "app/features/conversations/presentation/screens/conversations/conversations_header.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/reader_numbers.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_icons.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_metrics.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zorva {

namespace m = conversations_metrics;
namespace icons = conversations_icons;

// ---- TabChip ----

TabChip::TabChip(QWidget* parent) : QAbstractButton(parent), animation_(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    animation_->setDuration(m::kChipAnimationMs);
    // look_ is the blend that paintEvent uses for fill, border and ink, so storing it and
    // repainting is all an animation step has to do.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        look_ = v.toDouble();
        update();
    });
}

void TabChip::setLabel(const QString& label)
{
    label_ = label;
    setAccessibleName(label);
    // The label's width is part of sizeHint, so the layout has to measure the chip again.
    updateGeometry();
    update();
}

void TabChip::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    // A run still in progress would go on overwriting look_, so it ends before the new state is
    // applied.
    animation_->stop();
    // A chip that is not on screen jumps straight to its final look. This also covers the
    // selection made while the row is being constructed.
    if (!isVisible()) {
        look_ = selected ? 1 : 0;
        update();
        return;
    }
    // Starts from the current look, not from 0 or 1, so a quick change of mind does not jump: a
    // chip deselected at 0.6 fades from 0.6 to 0.
    animation_->setStartValue(look_);
    animation_->setEndValue(selected ? 1.0 : 0.0);
    animation_->start();
}

void TabChip::setCount(std::optional<int> count)
{
    if (count_ == count)
        return;
    count_ = count;
    updateGeometry();
    update();
}

// The paddings mirror paintEvent: 28 is 14 on each side, and 18 is the pill's inner 12 plus the
// gap of 6. With a label 40 wide and a number 7 wide the hint is 93; painting uses 65 of it and
// leaves 14 at each end. Change both places together.
QSize TabChip::sizeHint() const
{
    const QFontMetrics fm(AppFonts::inter(13, 600));
    int w = fm.horizontalAdvance(label_) + 28;
    if (count_ && *count_ > 0)
        w += QFontMetrics(AppFonts::inter(11, 700)).horizontalAdvance(readerNumber(*count_, languageCodeOf(this))) + 18;
    return {w, m::kChipHeight};
}

void TabChip::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the 1-wide border, which is centred on its path, stays inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = lerpColor(c.surface, c.primary, look_);
    p.setPen(look_ < 0.5 ? QPen(withOpacity(c.border, 0.7), 1) : Qt::NoPen);
    p.setBrush(underMouse() && look_ < 0.5 ? lerpColor(fill, c.primary, 0.08) : fill);
    // The radius is capped at half the box's height, which gives round ends: at a height of 32 the
    // box is 31 high and the radius 15.5 instead of 20.
    p.drawRoundedRect(box, std::min<double>(m::kChipRadius, box.height() / 2),
                      std::min<double>(m::kChipRadius, box.height() / 2));

    const QColor ink = lerpColor(c.textPrimary, Qt::black, look_);
    const QFont font = AppFonts::inter(13, 600);
    const QFontMetrics fm(font);
    const int labelW = fm.horizontalAdvance(label_);
    int countW = 0;
    QString number;
    if (count_ && *count_ > 0) {
        number = readerNumber(*count_, languageCodeOf(this));
        countW = QFontMetrics(AppFonts::inter(11, 700)).horizontalAdvance(number) + 12;
    }
    const int total = labelW + (countW ? countW + 6 : 0);
    int x = (width() - total) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QRect labelRect(x, 0, labelW, height());
    QRect countRect(x + labelW + 6, (height() - 18) / 2, countW, 18);
    // Right to left, the pill takes the leading place and the label follows it. With x at 14, a
    // label of 40 and a pill of 19, the label moves from 14 to 39 and the pill from 60 to 14.
    if (rtl) {
        countRect.moveLeft(x);
        labelRect.moveLeft(x + (countW ? countW + 6 : 0));
    }
    p.setFont(font);
    p.setPen(ink);
    p.drawText(labelRect, Qt::AlignCenter, label_);
    if (countW) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.primary);
        p.drawRoundedRect(countRect, 9, 9);
        p.setPen(Qt::black);
        p.setFont(AppFonts::inter(11, 700));
        p.drawText(countRect, Qt::AlignCenter, number);
    }
}

// ---- BadgeIconButton ----

BadgeIconButton::BadgeIconButton(char32_t glyph, QWidget* parent) : QAbstractButton(parent), glyph_(glyph)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void BadgeIconButton::setCount(int count)
{
    if (count_ == count)
        return;
    count_ = count;
    update();
}

void BadgeIconButton::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(c.primary, 0.10));
        p.drawEllipse(rect().adjusted(2, 2, -2, -2));
    }
    paintIcon(p, QRectF(rect()), glyph_, 24, c.textPrimary);
    // Counts above 99 become "99+", which bounds the badge's width; zero and negative counts draw
    // no badge.
    if (count_ > 0) {
        const QString text =
            readerDigits(count_ > 99 ? QStringLiteral("99+") : QString::number(count_), languageCodeOf(this));
        const QFont font = AppFonts::inter(10, 700);
        // The minimum width equals the badge's height of 16, so a narrow number sits in a circle
        // and a wider one stretches it into a pill.
        const int w = std::max(16, QFontMetrics(font).horizontalAdvance(text) + 8);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRect badge(rtl ? 2 : width() - w - 2, 3, w, 16);
        // An outline in the background colour separates the badge from the icon beneath it.
        p.setPen(QPen(c.background, 2));
        p.setBrush(c.error);
        p.drawRoundedRect(badge, 8, 8);
        p.setPen(Qt::white);
        p.setFont(font);
        p.drawText(badge, Qt::AlignCenter, text);
    }
}

// ---- ConversationSearchField ----

ConversationSearchField::ConversationSearchField(QWidget* parent) : QWidget(parent), edit_(new QLineEdit(this))
{
    edit_->setFrame(false);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->setFont(AppFonts::inter(14, 400));
    // The edit has no look of its own, so the rounded box painted by this widget shows through it.
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // Keyboard focus goes to the inner edit, not to this widget, so the filter is how the field
    // learns when to draw its focused look.
    edit_->installEventFilter(this);
    setCursor(Qt::IBeamCursor);
    // The repaint is needed because the clear cross, painted here and not by the edit, depends on
    // the text.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        update();
        emit textChanged(text);
    });
}

void ConversationSearchField::setHint(const QString& hint) { edit_->setPlaceholderText(hint); }

bool ConversationSearchField::clearVisible() const { return !edit_->text().trimmed().isEmpty(); }

QSize ConversationSearchField::sizeHint() const { return {320, m::kSearchFieldHeight}; }

// A square as high as the field at its trailing end, mirrored for right-to-left. Painting and the
// click test share it, so the cross is hit where it is drawn.
QRect ConversationSearchField::clearRect() const
{
    const int s = height();
    return QStyle::visualRect(layoutDirection(), rect(), QRect(width() - s, 0, s, s));
}

void ConversationSearchField::resizeEvent(QResizeEvent*)
{
    const int iconSlot = 40;
    // Room for the cross is kept even while it is hidden, so the text area does not change as
    // typing starts. At 320 by 38 the edit begins at 40 and is 242 wide.
    const QRect logical(iconSlot, 0, width() - iconSlot - height(), height());
    edit_->setGeometry(QStyle::visualRect(layoutDirection(), rect(), logical));
}

void ConversationSearchField::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    // The field's text and hint follow the theme, which may have changed since the last paint.
    QPalette palette = edit_->palette();
    // The palette is set only when a colour differs, so that an ordinary paint does not touch the
    // edit and cause further repaints.
    if (palette.color(QPalette::Text) != c.textPrimary || palette.color(QPalette::PlaceholderText) != c.textSecondary) {
        palette.setColor(QPalette::Text, c.textPrimary);
        palette.setColor(QPalette::PlaceholderText, c.textSecondary);
        edit_->setPalette(palette);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(focused_ ? QPen(c.primary, 1.5) : QPen(withOpacity(c.border, 0.6), 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(box, m::kSearchRadius, m::kSearchRadius);
    const QRect icon = QStyle::visualRect(layoutDirection(), rect(), QRect(12, 0, 22, height()));
    paintIcon(p, icon, icons::search, 20, focused_ ? c.primary : c.textSecondary);
    if (clearVisible())
        paintIcon(p, clearRect(), icons::close, 18, c.textSecondary);
}

void ConversationSearchField::mousePressEvent(QMouseEvent* event)
{
    // Clearing the edit emits textChanged with an empty text first, and cleared follows. Listeners
    // to both therefore see the empty text before the cleared signal. This path does not move the
    // focus.
    if (clearVisible() && clearRect().contains(event->position().toPoint())) {
        edit_->clear();
        emit cleared();
        return;
    }
    edit_->setFocus(Qt::MouseFocusReason);
}

bool ConversationSearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        focused_ = event->type() == QEvent::FocusIn;
        update();
    }
    // The event is only observed and still passed on, so the edit handles its own focus change.
    return QWidget::eventFilter(watched, event);
}

// ---- ConversationsHeader ----

class ConversationsHeader::TitleLabel : public QWidget {
public:
    using QWidget::QWidget;
    // A plain field with no setter: whoever changes it must also call update(), as retranslate
    // does.
    QString text;
    QSize sizeHint() const override { return {120, m::kAppBarHeight}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(AppColors::of(this).textPrimary);
        p.setFont(AppFonts::inter(18, 700));
        // Centred on the whole bar, not on the space left beside the actions.
        const QWidget* bar = parentWidget();
        // The bar's rectangle in this label's own coordinates. In a 360-wide right-to-left bar
        // with only the 40-wide button and the gap of 6, the label starts at 46, so the rectangle
        // starts at -46 and its centre, 134, is 180 in the bar.
        const QRect barRect(mapFrom(bar, QPoint(0, 0)), bar->size());
        p.drawText(QRect(barRect.left(), 0, barRect.width(), height()), Qt::AlignCenter, text);
    }
};

ConversationsHeader::ConversationsHeader(QWidget* balanceChip, QWidget* parent)
    : QWidget(parent), requests_(new BadgeIconButton(icons::personAdd, this)),
      search_(new ConversationSearchField(this))
{
    setObjectName(QStringLiteral("messenger_app_bar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(m::kHeaderPadding, 0, m::kHeaderPadding, m::kHeaderBottomPadding);
    column->setSpacing(m::kHeaderSpacing);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(m::kAppBarHeight);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(6);
    auto* title = new TitleLabel(bar);
    title_ = title;
    barRow->addWidget(title, 1);
    // The chip may be null. Otherwise it is reparented to the bar, which then owns and deletes it.
    if (balanceChip) {
        balanceChip->setParent(bar);
        barRow->addWidget(balanceChip, 0, Qt::AlignVCenter);
    }
    requests_->setParent(bar);
    requests_->setObjectName(QStringLiteral("messenger_contact_requests_button"));
    barRow->addWidget(requests_, 0, Qt::AlignVCenter);
    column->addWidget(bar);

    search_->setFixedHeight(m::kSearchFieldHeight);
    column->addWidget(search_);
    // The sum of the column's parts: 56 for the bar, 8 spacing, 38 for the field and 10 below make
    // 112.
    setFixedHeight(m::kFloatingHeaderHeight);

    connect(requests_, &QAbstractButton::clicked, this, &ConversationsHeader::requestsClicked);
    retranslate();
}

void ConversationsHeader::setRequestCount(int count) { requests_->setCount(count); }

void ConversationsHeader::setRaised(bool raised)
{
    if (raised_ == raised)
        return;
    raised_ = raised;
    update();
}

void ConversationsHeader::retranslate()
{
    // Without localizations the current texts stay in place, and a later language change or direct
    // call fills them in.
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    // title_ is declared as a plain QWidget; the cast holds because the constructor assigns
    // nothing but a TitleLabel to it.
    static_cast<TitleLabel*>(title_)->text = t->tabMessenger();
    title_->update();
    search_->setHint(t->chatSearchHint());
    requests_->setToolTip(t->messengerContactRequestsSection());
}

void ConversationsHeader::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    p.fillRect(rect(), c.background);
    // A hairline while the list passes under the bar.
    if (raised_)
        p.fillRect(QRect(0, height() - 1, width(), 1), withOpacity(c.border, 0.8));
}

void ConversationsHeader::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// ---- FilterChipsRow ----

FilterChipsRow::FilterChipsRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("messenger_filter_chips"));
    auto* chips = new QHBoxLayout(this);
    chips->setSpacing(m::kChipSpacing);
    chips->setContentsMargins(m::kHeaderPadding, m::kChipsTopPadding, m::kHeaderPadding, m::kChipsBottomPadding);
    // The index doubles as the FilterTab value, here and in setFilter, so the order of the chips,
    // of the enum and of the labels in retranslate must agree.
    for (int i = 0; i < 5; ++i) {
        auto* chip = new TabChip(this);
        chip->setFixedHeight(m::kChipHeight);
        chips_[size_t(i)] = chip;
        chips->addWidget(chip);
        connect(chip, &QAbstractButton::clicked, this, [this, i] { emit filterChosen(FilterTab(i)); });
    }
    chips->addStretch(1);
    setFixedHeight(m::kChipsRowHeight);
    chips_[0]->setSelected(true);
    retranslate();
}

// Does not emit filterChosen, so an owner can call it from that signal without a loop. Chips whose
// state is unchanged return early, and only the old and the new selection animate.
void FilterChipsRow::setFilter(FilterTab tab)
{
    filter_ = tab;
    for (int i = 0; i < 5; ++i)
        chips_[size_t(i)]->setSelected(FilterTab(i) == tab);
    updateUnreadChip();
}

void FilterChipsRow::setUnreadCount(int count)
{
    unread_ = count;
    updateUnreadChip();
}

// The result depends on both the filter and the count, so both setters end here. With 5 unread,
// choosing the Unread chip removes its pill and narrows it; choosing another brings the 5 back.
void FilterChipsRow::updateUnreadChip()
{
    const bool show = filter_ != FilterTab::unread && unread_ >= 1;
    chips_[size_t(FilterTab::unread)]->setCount(show ? std::optional<int>(unread_) : std::nullopt);
}

void FilterChipsRow::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    chips_[0]->setLabel(t->messengerFilterAll());
    chips_[1]->setLabel(t->messengerFilterUnread());
    chips_[2]->setLabel(t->messengerFilterPersonal());
    chips_[3]->setLabel(t->messengerFilterGroups());
    chips_[4]->setLabel(t->messengerFilterChannels());
}

void FilterChipsRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::of(this).background);
}

void FilterChipsRow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace zorva
