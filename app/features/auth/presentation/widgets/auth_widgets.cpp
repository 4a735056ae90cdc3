/*
 * Draws and assembles the small parts the signed-out screens are made of. The painted widgets read
 * the theme's colours while painting, so a repaint is enough to follow a theme switch; CodeField
 * also has to push colours into its inner line edit. CrossFadeStack swaps its pages at once and
 * fades only a picture of the old one. The helper functions at the end return widgets without a
 * parent, to be placed in a layout by the caller.
 */
#include "app/features/auth/presentation/widgets/auth_widgets.h"

#include "app/core/desktop/desktop_input_decoration.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_icon.h"
#include "app/core/theme/field_metrics.h"
#include "app/core/theme/text_block.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zorva {

// ---- IconBadge -----------------------------------------------------------------------------

IconBadge::IconBadge(char32_t glyph, QWidget* parent) : QWidget(parent), glyph_(glyph) { setFixedSize(64, 64); }

void IconBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(tile, withOpacity(c.primary, 0.15));
    paintIcon(p, rect(), glyph_, 32, c.primary);
}

// ---- CodeField -----------------------------------------------------------------------------

namespace {
constexpr int kCodeFieldHeight = 64;
}  // namespace

// Wraps a frameless line edit that no layout manages: restyle() and paintEvent() place it by hand.
CodeField::CodeField(const QString& placeholder, int maxLength, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kCodeFieldHeight);
    setCursor(Qt::IBeamCursor);
    edit_->setFrame(false);
    edit_->setAlignment(Qt::AlignCenter);
    edit_->setMaxLength(maxLength);
    edit_->setPlaceholderText(placeholder);
    // Numbers are what is asked for, but any character is taken as typed.
    edit_->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText);
    // Focus lands on the inner edit, but the border is painted here, so its focus events have to
    // be watched.
    edit_->installEventFilter(this);
    setFocusProxy(edit_);
    restyle();
}

QString CodeField::text() const { return edit_->text(); }

void CodeField::setText(const QString& text) { edit_->setText(text); }

void CodeField::clear() { edit_->clear(); }

QSize CodeField::sizeHint() const { return {FieldMetrics::kPreferredWidth, kCodeFieldHeight}; }

void CodeField::restyle()
{
    const auto& c = AppColors::of(this);
    QFont font = AppFonts::inter(28, 700);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    edit_->setFont(font);
    QPalette pal = edit_->palette();
    // A transparent base lets the card-coloured box painted by this widget show through the edit.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, c.textPrimary);
    pal.setColor(QPalette::PlaceholderText, c.border);
    pal.setColor(QPalette::Highlight, withOpacity(c.primary, 0.35));
    pal.setColor(QPalette::HighlightedText, c.textPrimary);
    edit_->setPalette(pal);
    edit_->setAutoFillBackground(false);
    edit_->setGeometry(rect().adjusted(FieldMetrics::kPaddingX, 4, -FieldMetrics::kPaddingX, -4));
}

void CodeField::changeEvent(QEvent* event)
{
    // restyle() sets the palette of the inner edit, not of this widget, so it does not trigger
    // this event again.
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QWidget::changeEvent(event);
}

bool CodeField::eventFilter(QObject* watched, QEvent* event)
{
    // Only schedules a repaint of the border; the event still goes on to the edit.
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void CodeField::mousePressEvent(QMouseEvent* event)
{
    // A press in the padding around the edit misses the edit itself, so the focus is passed on
    // here.
    edit_->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void CodeField::paintEvent(QPaintEvent*)
{
    // There is no resize handler, so the edit is fitted to the current size here. An unchanged
    // rectangle makes this a no-op.
    edit_->setGeometry(rect().adjusted(FieldMetrics::kPaddingX, 4, -FieldMetrics::kPaddingX, -4));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    const bool focused = edit_->hasFocus();
    const qreal width = focused ? 2 : 1;
    // The stroke is centred on the path, so the box is inset by half its width to keep it inside
    // the widget. With focus, a widget 300 wide gets a box from 1 to 299 and a stroke that covers
    // 0 to 2 on the left.
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath path;
    path.addRoundedRect(box, FieldMetrics::kRadius, FieldMetrics::kRadius);
    p.fillPath(path, c.card);
    p.setPen(QPen(focused ? c.primary : c.border, width));
    p.drawPath(path);
}

// ---- CrossFadeStack ------------------------------------------------------------------------

namespace {

// The old page's picture, laid over the new page and faded out.
class FadingSnapshot : public QWidget {
public:
    FadingSnapshot(const QPixmap& picture, QWidget* parent) : QWidget(parent), picture_(picture)
    {
        // Clicks pass through the picture to the new page while the fade runs.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(qreal opacity)
    {
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(opacity_);
        p.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
    qreal opacity_ = 1;
};

}  // namespace

CrossFadeStack::CrossFadeStack(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// The first page added becomes the current one and stays visible; later ones wait hidden until
// fadeTo() picks them.
void CrossFadeStack::addPage(QWidget* page)
{
    pages_.push_back(page);
    layout()->addWidget(page);
    // A hidden page takes no room in the layout.
    if (current_ < 0)
        current_ = 0;
    else
        page->hide();
}

QWidget* CrossFadeStack::currentPage() const { return current_ >= 0 ? pages_[std::size_t(current_)] : nullptr; }

// Does nothing for the current page or an index out of range. The current index and the visible
// page change before the function returns; only the picture on top takes kFadeMs to vanish, at
// half opacity after 100 of the 200 ms.
void CrossFadeStack::fadeTo(int index)
{
    if (index == current_ || index < 0 || index >= count())
        return;
    // Stopping a running fade also deletes it, which in turn removes its picture. If a change from
    // page 0 to 1 is cut short by one to page 2, the new fade starts from page 1 in full.
    if (fade_)
        fade_->stop();
    QWidget* old = currentPage();
    const bool animate = old && isVisible();
    QPixmap picture;
    QRect oldGeometry;
    if (animate) {
        // The picture and geometry have to be taken while the old page is still shown and laid
        // out.
        picture = old->grab();
        oldGeometry = old->geometry();
    }
    // Hidden before the new page is shown, so the layout does not ask for room for both.
    if (old)
        old->hide();
    current_ = index;
    pages_[std::size_t(index)]->show();
    if (!animate)
        return;
    auto* snapshot = new FadingSnapshot(picture, this);
    snapshot->setGeometry(oldGeometry);
    // A child created under a visible parent stays hidden until shown, and it must then lie above
    // the new page.
    snapshot->show();
    snapshot->raise();
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QVariantAnimation::valueChanged, snapshot,
            [snapshot](const QVariant& v) { snapshot->setOpacity(v.toReal()); });
    // Tied to the animation's destruction, which covers both a finished fade and one stopped
    // early. With the picture as context, the connection is dropped if the picture is destroyed
    // first.
    connect(fade, &QObject::destroyed, snapshot, [snapshot] { snapshot->deleteLater(); });
    // The QPointer becomes null by itself when the stopped animation is deleted.
    fade_ = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- BrandRow ------------------------------------------------------------------------------

namespace {
constexpr int kBrandIcon = 40;
constexpr int kBrandGap = 12;
constexpr int kGlow = 10;  // room for the glow around the icon
const QString kProductName = QStringLiteral("Zorva ID");
}  // namespace

BrandRow::BrandRow(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(kProductName);
}

// The height is 40 + 2 * 10 = 60, and the width is 72 plus the measured name. The font must match
// the one used in paintEvent().
QSize BrandRow::sizeHint() const
{
    const QFontMetrics m(AppFonts::inter(22, 700));
    return {kGlow + kBrandIcon + kBrandGap + m.horizontalAdvance(kProductName) + kGlow, kBrandIcon + 2 * kGlow};
}

void BrandRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    picture_.paint(painter, size(), QString(), [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF icon(0, kGlow, kBrandIcon, kBrandIcon);
        // A soft glow in the brand colours behind the icon.
        QRadialGradient glow(icon.center() + QPointF(0, 3), kBrandIcon / 2.0 + kGlow);
        QColor inner = AppIcon::kBrandPurple;
        inner.setAlphaF(0.45);
        QColor outer = AppIcon::kBrandCyan;
        outer.setAlphaF(0);
        // The radius is 40 / 2 + 10 = 30, so the full inner colour ends at 16.5 px, under the icon
        // painted later, and fades to transparent at the rim.
        glow.setColorAt(0.55, inner);
        glow.setColorAt(1, outer);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(icon.center() + QPointF(0, 3), kBrandIcon / 2.0 + kGlow, kBrandIcon / 2.0 + kGlow);
        AppIcon::paint(p, icon);
        const QFont font = AppFonts::inter(22, 700);
        const QFontMetricsF m(font);
        // QRectF::right() is left plus width, so the name starts at 0 + 40 + 12 = 52.
        const qreal x = icon.right() + kBrandGap;
        const qreal textWidth = m.horizontalAdvance(kProductName);
        QLinearGradient gradient(QPointF(x, 0), QPointF(x + textWidth, 0));
        gradient.setColorAt(0, AppIcon::kBrandCyan);
        gradient.setColorAt(1, AppIcon::kBrandPurple);
        QPainterPath text;
        // addText() takes the baseline, so it is moved down from the icon's centre to centre the
        // line. With an ascent of 21 and a descent of 5 it lies 8 below the centre at 30, and the
        // line spans 17 to 43.
        text.addText(QPointF(x, icon.center().y() + (m.ascent() - m.descent()) / 2), font, kProductName);
        p.fillPath(text, gradient);
    });
}

// The base class is built before the members, so its decoration function captures copies of the
// arguments instead of reading label_ or hint_. The label is copied there first and moved into
// label_ only afterwards.
AuthTextField::AuthTextField(char32_t icon, std::function<QString()> label, QWidget* suffix,
                             std::optional<QString> hint, QWidget* parent)
    : AppTextField(
        [icon, label, suffix, hint](const QWidget* self) {
            return desktopInputDecoration(self, icon, label ? label() : QString(), hint, suffix);
        },
        parent),
      icon_(icon), label_(std::move(label)), hint_(std::move(hint)), suffix_(suffix)
{
}

// Builds the same decoration as the function given to the base class, but from the members; keep
// the two in step.
InputDecoration AuthTextField::decorate(const QWidget* self) const
{
    return desktopInputDecoration(self, icon_, label_ ? label_() : QString(), hint_, suffix_);
}

void AuthTextField::retranslate() { setDecoration(decorate(this)); }

TextBlock* themedText(const TextStyle& style, const ThemedColor& color, Qt::Alignment alignment)
{
    auto* text = new TextBlock({}, style, alignment);
    text->setColor(color);
    return text;
}

TextBlock* errorLine()
{
    TextBlock* line = themedText(TextStyle{13, 500, 1.4, {}}, &AppColorsExtension::error, Qt::AlignHCenter);
    line->setObjectName(QStringLiteral("errorText"));
    return line;
}

// The layout comes back without a parent; the widgets in it get theirs once the caller adds it to
// the layout of a widget.
HeaderRow makeHeaderRow()
{
    auto* layout = new QHBoxLayout;
    layout->setSpacing(8);
    auto* back = new HoverIconButton(AuthGlyphs::arrowBack, &AppColorsExtension::textPrimary, 40);
    back->setObjectName(QStringLiteral("backButton"));
    layout->addWidget(back);
    TextBlock* title = themedText(TextStyle{18, 600, 1.3, {}}, &AppColorsExtension::textPrimary);
    // The stretch gives the title all the width the back button leaves.
    layout->addWidget(title, 1, Qt::AlignVCenter);
    return {layout, back, title};
}

}  // namespace zorva
