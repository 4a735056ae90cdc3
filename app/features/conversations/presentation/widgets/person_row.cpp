/*
 * Draws and runs a person row, together with the avatar painter and the round icon button that go
 * with it. The setters store what they are given and refresh the child widgets, and recolor()
 * writes the theme's colours into the label palettes. Labels and avatar let mouse events through,
 * so the row itself handles hover and clicks for its whole area, apart from controls that take the
 * mouse themselves. The hover highlight and the click both depend on a tap handler being set.
 */
#include "app/features/conversations/presentation/widgets/person_row.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/utils/bidi_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zorva {

namespace {

// The avatar as a widget of its own, so that the layout places it.
class AvatarCircle final : public QWidget {
public:
    // Keeps pointers to the row's own label and picture instead of copies, so setAvatar() only has
    // to assign those fields and call update(). Both must be alive whenever this widget paints.
    AvatarCircle(PersonRow* row, const QString* label, const QImage* picture)
        : QWidget(row), label_(label), picture_(picture)
    {
        setFixedSize(2 * PersonRow::kAvatarRadius, 2 * PersonRow::kAvatarRadius);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintPersonAvatar(p, QRectF(rect()), *label_, *picture_, AppColors::of(this).primary);
    }

private:
    const QString* label_;
    const QImage* picture_;
};

}  // namespace

void paintPersonAvatar(QPainter& p, const QRectF& box, const QString& label, const QImage& picture, const QColor& fill)
{
    QPainterPath circle;
    circle.addEllipse(box);
    if (!picture.isNull()) {
        // Save and restore keep the circular clip from affecting what the caller draws next. The
        // image is scaled to fill the box.
        p.save();
        p.setClipPath(circle);
        p.drawImage(box, picture);
        p.restore();
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(circle);
    p.setPen(Qt::black);
    // The letter scales with the circle: a row's avatar is 2 * 22 = 44 high, which gives a font
    // size of 17.6.
    p.setFont(AppFonts::inter(box.height() * 0.4, 700));
    p.drawText(box, Qt::AlignCenter, label.isEmpty() ? QStringLiteral("?") : label.left(1).toUpper());
}

RoundIconButton::RoundIconButton(char32_t glyph, const ThemedColor& color, int diameter, double tint, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), color_(color), diameter_(diameter), tint_(tint)
{
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Focus comes by Tab and not by click, so pressing the button with the mouse does not bring up
    // the focus ring.
    setFocusPolicy(Qt::TabFocus);
}

void RoundIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = color_.resolve(this);
    const bool hovered = underMouse() && isEnabled();
    // The default tint of 0.15 becomes 0.25 under the mouse. With a tint of 0 there is no disc at
    // rest and one of 0.1 on hover. A disabled button does not react to the mouse.
    if (tint_ > 0 || hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(color, tint_ + (hovered ? 0.1 : 0)));
        p.drawEllipse(QRectF(rect()));
    }
    if (hasFocus()) {
        p.setPen(QPen(withOpacity(color, 0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        // Moved in by 1 so that the outer half of the 1.5 wide pen, 0.75, is not cut off at the
        // widget's edge.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    paintIcon(p, QRectF(rect()), glyph_, diameter_ * 0.55, isEnabled() ? color : withOpacity(color, 0.4));
}

PersonRow::PersonRow(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPaddingH, kPaddingV, kPaddingH, kPaddingV);
    row->setSpacing(kGap);
    avatar_ = new AvatarCircle(this, &avatarLabel_, &picture_);
    row->addWidget(avatar_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    title_ = new QLabel(this);
    // Plain text shows markup characters in a name literally instead of interpreting them.
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(AppFonts::inter(15, 600));
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    subtitle_->hide();
    // Equal stretches above and below centre the texts vertically. A hidden subtitle takes no
    // space, so the title then sits in the middle alone.
    texts->addStretch(1);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    trailing_ = new QHBoxLayout;
    trailing_->setSpacing(8);
    trailing_->setContentsMargins(0, 0, 0, 0);
    row->addLayout(trailing_);
    // 2 * 22 + 2 * 10 = 64, enough for the avatar and its padding even without a subtitle.
    setMinimumHeight(2 * kAvatarRadius + 2 * kPaddingV);
    recolor();
}

void PersonRow::setAvatar(const QString& label, const QImage& picture)
{
    avatarLabel_ = label;
    picture_ = picture;
    avatar_->update();
}

// title() reads the label back, so it returns the text as isolatedName() made it.
void PersonRow::setTitle(const QString& title) { title_->setText(isolatedName(title)); }

void PersonRow::setSubtitle(const QString& subtitle, const ThemedColor& color, int pixelSize)
{
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
    subtitle_->setFont(AppFonts::inter(pixelSize));
    subtitleColor_ = color;
    recolor();
}

// Adding to the layout makes the widget a child of this row, which then deletes it along with
// itself.
void PersonRow::addTrailing(QWidget* widget) { trailing_->addWidget(widget, 0, Qt::AlignVCenter); }

// An empty function makes the row inert again: arrow cursor, no highlight, and clicks go to the
// base class.
void PersonRow::setTapHandler(std::function<void()> onTap)
{
    onTap_ = std::move(onTap);
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QString PersonRow::title() const { return title_->text(); }
QString PersonRow::subtitle() const { return subtitle_->text(); }

// Only the labels' palettes are changed, not the row's own, so calling this from changeEvent()
// does not trigger another palette change on the row.
void PersonRow::recolor()
{
    QPalette titlePalette = title_->palette();
    titlePalette.setColor(QPalette::WindowText, AppColors::of(this).textPrimary);
    title_->setPalette(titlePalette);
    QPalette subtitlePalette = subtitle_->palette();
    subtitlePalette.setColor(QPalette::WindowText, subtitleColor_.resolve(this));
    subtitle_->setPalette(subtitlePalette);
}

void PersonRow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        recolor();
    QWidget::changeEvent(event);
}

// Rows are built before they join a list, so the colours taken then are the default theme's; a dark
// list must not show a dark name.
void PersonRow::showEvent(QShowEvent* event)
{
    recolor();
    QWidget::showEvent(event);
}

void PersonRow::paintEvent(QPaintEvent*)
{
    if (!hovered_ || !onTap_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(AppColors::of(this).textPrimary, 0.05));
    p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 12, 12);
}

void PersonRow::mouseReleaseEvent(QMouseEvent* event)
{
    // The click counts on release, and only inside the row, so dragging off before letting go
    // cancels it.
    if (event->button() == Qt::LeftButton && onTap_ && rect().contains(event->position().toPoint())) {
        // The handler may replace this row; run it last.
        auto onTap = onTap_;
        // The local copy keeps the callable alive even if the call destroys the row and onTap_
        // with it; no member is touched afterwards.
        onTap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void PersonRow::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void PersonRow::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

}  // namespace zorva
