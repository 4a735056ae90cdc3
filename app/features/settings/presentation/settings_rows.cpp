/*
 * Builds and paints the parts a settings page is made of: header, section title, navigation and
 * switch rows, the card that stacks rows, and the sign-out bar. Off-centre positions are worked
 * out as if reading left to right and then passed through placedInRow, so drawing and child
 * geometry follow the layout direction. Text setters store the value and ask for a repaint, and
 * theme colours are looked up while painting. What a switch shows after a flip is left to its
 * owner.
 */
#include "app/features/settings/presentation/settings_rows.h"

#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glass_card.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/reading_direction.h"
#include "app/core/theme/toggle_switch.h"
#include "app/features/settings/presentation/settings_metrics.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

namespace zorva {

namespace m = settings_metrics;

namespace {

// Paints the glyph over a rounded square of its own colour at 0.15 opacity. The painter comes back
// with pen and brush changed, so callers set their own before drawing text.
void paintIconSquare(QPainter& p, const QRectF& box, char32_t glyph, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(color, 0.15));
    p.drawRoundedRect(box, m::kIconSquareRadius, m::kIconSquareRadius);
    paintIcon(p, box, glyph, m::kIconGlyph, color);
}

// Centres the square in the row's height: at 56 it starts 11 down, at 68 it starts 17 down. The
// box is not placed yet; callers pass it through placedInRow.
QRectF iconBox(int height)
{
    return QRectF(m::kRowPaddingX, (height - m::kIconSquare) / 2.0, m::kIconSquare, m::kIconSquare);
}

int textLeft() { return m::kRowPaddingX + m::kIconSquare + m::kRowTextGap; }

}  // namespace

class SettingsPageHeader::Title final : public QWidget {
public:
    explicit Title(QWidget* parent) : QWidget(parent) { setFont(AppFonts::inter(20, 700)); }
    QString text;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(AppColors::of(this).textPrimary);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(text, Qt::ElideRight, width()));
    }
};

SettingsPageHeader::SettingsPageHeader(bool withBack, QWidget* trailing, QWidget* parent)
    : QWidget(parent), trailing_(trailing), title_(new Title(this))
{
    setFixedHeight(m::kHeaderHeight);
    if (withBack) {
        back_ = new HoverIconButton(m::glyphs::arrowBack, &AppColorsExtension::textPrimary, m::kHeaderButton, this);
        back_->setObjectName(QStringLiteral("backButton"));
        connect(back_, &QAbstractButton::clicked, this, [this] {
            // Looked up at the click, so the header need not be inside a navigator when it is
            // built. With nothing to pop, the button goes to the settings route and still leads
            // somewhere.
            Navigator* navigator = Navigator::of(this);
            if (!navigator)
                return;
            if (navigator->canPop())
                navigator->pop();
            else
                navigator->go(QString::fromLatin1(routes::kSettings));
        });
    }
    if (trailing_)
        trailing_->setParent(this);
}

void SettingsPageHeader::setTitle(const QString& title)
{
    title_->text = title;
    title_->update();
}

QString SettingsPageHeader::title() const { return title_->text; }

void SettingsPageHeader::resizeEvent(QResizeEvent*)
{
    // The title stays centred on the page whatever sits at either end.
    int side = back_ ? m::kHeaderButton + 16 : 16;
    if (back_)
        back_->setGeometry(
            placedInRow(this, QRect(12, (height() - m::kHeaderButton) / 2, m::kHeaderButton, m::kHeaderButton)));
    if (trailing_) {
        const QSize s = trailing_->sizeHint();
        trailing_->setGeometry(
            placedInRow(this, QRect(width() - 16 - s.width(), (height() - s.height()) / 2, s.width(), s.height())));
        // The wider end decides for both sides; 24 is the outer margin of 16 plus a gap of 8.
        side = std::max(side, s.width() + 24);
    }
    // Taking the same amount off both ends keeps the centre. At width 400 with a back button and a
    // trailing widget 60 wide, side is max(56, 84) = 84 and the title gets 232. A very narrow
    // header gives 0, not a negative width.
    title_->setGeometry(side, 0, std::max(0, width() - 2 * side), height());
}

void SettingsPageHeader::changeEvent(QEvent* event)
{
    // A change of direction brings no resize, so both ends are placed again here. Passing null
    // works only as long as resizeEvent leaves its parameter unused.
    if (event->type() == QEvent::LayoutDirectionChange)
        resizeEvent(nullptr);
    QWidget::changeEvent(event);
}

SettingsSectionTitle::SettingsSectionTitle(QWidget* parent) : QWidget(parent)
{
    setFont(AppFonts::inter(13, 600));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsSectionTitle::setText(const QString& text)
{
    text_ = text;
    // sizeHint depends on the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize SettingsSectionTitle::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text_) + 16, fontMetrics().height() + 6};
}

void SettingsSectionTitle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    p.setPen(Qt::NoPen);
    p.setBrush(c.primary);
    p.drawRoundedRect(
        placedInRow(this, QRectF(2, (height() - m::kAccentBarHeight) / 2.0, m::kAccentBarWidth, m::kAccentBarHeight)),
        1.5, 1.5);
    p.setPen(c.textSecondary);
    p.setFont(font());
    p.drawText(placedInRow(this, rect().adjusted(12, 0, 0, 0)),
               Qt::AlignVCenter | readingStart(layoutDirection()) | Qt::TextSingleLine, text_);
}

SettingsNavTile::SettingsNavTile(char32_t glyph, ThemedColor iconColor, QWidget* parent)
    : HoverButton(parent), glyph_(glyph), iconColor_(iconColor)
{
    setCursor(Qt::PointingHandCursor);
    setFont(AppFonts::inter(15, 500));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(m::kRowHeight);
}

void SettingsNavTile::setTitle(const QString& title)
{
    setText(title);
    setAccessibleName(title);
    update();
}

void SettingsNavTile::setTrailing(const QString& value)
{
    trailing_ = value;
    update();
}

QSize SettingsNavTile::sizeHint() const
{
    return {textLeft() + fontMetrics().horizontalAdvance(text()) + 120, m::kRowHeight};
}

void SettingsNavTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    if (isHovered() || isDown())
        p.fillRect(rect(), withOpacity(c.textSecondary, isDown() ? 0.12 : 0.06));
    paintIconSquare(p, placedInRow(this, iconBox(height())), glyph_, iconColor_.resolve(this));

    // The free edge moves inward as each part is placed, so the order chevron, value, title
    // matters. At width 360 it starts at 346, the chevron takes 28 and leaves 318, a value 50 wide
    // plus its gap of 10 leaves 258, and the title gets 62 to 258.
    int right = width() - m::kRowPaddingX;
    if (hasChevron()) {
        paintIcon(p, placedInRow(this, QRectF(right - m::kChevronGlyph, 0, m::kChevronGlyph, height())),
                  m::glyphs::chevronRight, m::kChevronGlyph, c.textSecondary);
        right -= m::kChevronGlyph + 6;
    }
    if (!trailing_.isEmpty()) {
        const QFont small = AppFonts::inter(14);
        p.setFont(small);
        p.setPen(c.textSecondary);
        const QFontMetrics fm(small);
        // The cap of a third of the row keeps a long value from pushing the title out.
        const QString shown = fm.elidedText(trailing_, Qt::ElideRight, width() / 3);
        const int w = fm.horizontalAdvance(shown);
        p.drawText(placedInRow(this, QRect(right - w, 0, w, height())),
                   Qt::AlignVCenter | readingEnd(layoutDirection()) | Qt::TextSingleLine, shown);
        right -= w + 10;
    }
    p.setFont(font());
    p.setPen(titleColor_ ? titleColor_->resolve(this) : c.textPrimary);
    const QRect titleBox(textLeft(), 0, std::max(0, right - textLeft()), height());
    p.drawText(placedInRow(this, titleBox), Qt::AlignVCenter | readingStart(layoutDirection()) | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, titleBox.width()));
}

SettingsSwitchTile::SettingsSwitchTile(char32_t glyph, ThemedColor iconColor, QWidget* parent)
    : QWidget(parent), glyph_(glyph), iconColor_(iconColor), switch_(new ToggleSwitch(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(m::kSwitchRowHeight);
    switch_->setCheckable(true);
    // The owner decides what the switch shows after a flip; the click only reports the wish.
    connect(switch_, &QAbstractButton::clicked, this, [this](bool checked) {
        // QAbstractButton has already toggled itself when clicked arrives, so this puts the old
        // state back. From off, a click gives checked = true, the switch returns to off and
        // flipped(true) goes out; it shows on only once the owner calls setOn(true). The order
        // matters: restoring after the signal would undo an owner's answer given inside its
        // handler.
        switch_->setChecked(!checked);
        emit flipped(checked);
    });
}

void SettingsSwitchTile::setTitle(const QString& title)
{
    title_ = title;
    switch_->setAccessibleName(title);
    update();
}

void SettingsSwitchTile::setDescription(const QString& description)
{
    description_ = description;
    update();
}

// Does not emit flipped: that signal hangs on clicked, which setChecked does not emit. An owner
// can therefore answer a flip from its handler without a loop.
void SettingsSwitchTile::setOn(bool on) { switch_->setChecked(on); }
bool SettingsSwitchTile::isOn() const { return switch_->isChecked(); }

QSize SettingsSwitchTile::sizeHint() const { return {360, m::kSwitchRowHeight}; }

void SettingsSwitchTile::resizeEvent(QResizeEvent*)
{
    const QSize s = switch_->sizeHint();
    switch_->setGeometry(placedInRow(
        this, QRect(width() - m::kRowPaddingX - s.width(), (height() - s.height()) / 2, s.width(), s.height())));
}

void SettingsSwitchTile::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        resizeEvent(nullptr);
    QWidget::changeEvent(event);
}

void SettingsSwitchTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    paintIconSquare(p, placedInRow(this, iconBox(height())), glyph_, iconColor_.resolve(this));
    // The switch's geometry has already been placed; passing it through placedInRow again brings
    // it back to left-to-right terms, the ones textLeft() and w use. 12 is the gap before the
    // switch.
    const int right = placedInRow(this, switch_->geometry()).left() - 12;
    const int w = std::max(0, right - textLeft());
    const QFont titleFont = AppFonts::inter(15, 500);
    const QFont descFont = AppFonts::inter(12.5);
    const QFontMetrics tm(titleFont), dm(descFont);
    // Both lines are centred as one block: with heights 18 and 15 and a gap of 2, (68 - 35) / 2
    // puts the title at 16.
    const int top = (height() - tm.height() - dm.height() - 2) / 2;
    p.setFont(titleFont);
    p.setPen(c.textPrimary);
    p.drawText(placedInRow(this, QRect(textLeft(), top, w, tm.height())),
               readingStart(layoutDirection()) | Qt::AlignVCenter | Qt::TextSingleLine,
               tm.elidedText(title_, Qt::ElideRight, w));
    p.setFont(descFont);
    p.setPen(c.textSecondary);
    p.drawText(placedInRow(this, QRect(textLeft(), top + tm.height() + 2, w, dm.height())),
               readingStart(layoutDirection()) | Qt::AlignVCenter | Qt::TextSingleLine,
               dm.elidedText(description_, Qt::ElideRight, w));
}

// The card's column: draws a divider above every visible row but the first, unless the row asked
// for none.
class SettingsSectionCard::Column final : public QWidget {
public:
    Column() : layout(new QVBoxLayout(this))
    {
        layout->setContentsMargins(0, 0, 0, 0);
        // This one pixel between rows is where paintEvent draws the dividers. Without it, a line
        // at row->y() - 1 would lie under the row above.
        layout->setSpacing(1);
    }

    QVBoxLayout* layout;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor line = AppColors::of(this).border;
        bool first = true;
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* row = layout->itemAt(i)->widget();
            // Skipping before first is cleared lets the first visible row go without a divider
            // even when hidden rows come before it. Layout items that hold no widget are passed
            // over too.
            if (!row || row->isHidden())
                continue;
            if (!first && !row->property("zorva_no_divider").toBool())
                p.fillRect(QRect(m::kRowPaddingX, row->y() - 1, width() - 2 * m::kRowPaddingX, 1), line);
            first = false;
        }
    }
};

SettingsSectionCard::SettingsSectionCard(QWidget* parent) : QWidget(parent), column_(new Column)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new GlassCard(column_, QMargins(0, 4, 0, 4)));
}

void SettingsSectionCard::addRow(QWidget* row, bool dividerAbove)
{
    // Kept as a property because a row can be any widget; the column reads it by this exact name
    // at each paint. It is stored negated, so a row without the property would get its divider.
    row->setProperty("zorva_no_divider", !dividerAbove);
    column_->layout->addWidget(row);
}

// Dividers are worked out only while the column paints, so a repaint is enough to match rows shown
// or hidden since.
void SettingsSectionCard::refreshDividers() { column_->update(); }

SignOutBar::SignOutBar(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFont(AppFonts::inter(16, 600));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(m::kSignOutHeight);
}

QSize SignOutBar::sizeHint() const { return {320, m::kSignOutHeight}; }

void SignOutBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, QColor::fromRgba(m::kSignOutFrom));
    gradient.setColorAt(1, QColor::fromRgba(m::kSignOutTo));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(rect()), m::kSignOutRadius, m::kSignOutRadius);
    if (isDown())
        p.fillRect(rect(), QColor(0, 0, 0, 30));
    const QFontMetrics fm(font());
    const int textWidth = fm.horizontalAdvance(text());
    // Icon 22, gap 10 and text are centred as one group: at width 320 a text 68 wide gives 100 in
    // all, so the icon starts at 110 and the text at 142.
    const int total = 22 + 10 + textWidth;
    const int left = (width() - total) / 2;
    paintIcon(p, placedInRow(this, QRectF(left, 0, 22, height())), m::glyphs::logout, 22, Qt::white);
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(placedInRow(this, QRect(left + 32, 0, textWidth + 2, height())),
               Qt::AlignVCenter | readingStart(layoutDirection()) | Qt::TextSingleLine, text());
}

}  // namespace zorva
