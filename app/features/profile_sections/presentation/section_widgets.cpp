/*
 * Draws the custom widgets of the profile section screens: header, section card, tag chips,
 * visibility choice, voice button, voice strip and save mark. Setters store a value and ask for a
 * repaint, and the paint handlers work out colours, fonts and boxes from the stored values. Many
 * boxes are computed for a left-to-right layout and flipped by mirrored() when it runs the other
 * way. Clicks are reported by signals, and changes to the data are left to the owner. Neutral
 * colours are read from the theme while painting, so they are not cached here.
 */
#include "app/features/profile_sections/presentation/section_widgets.h"

#include "app/core/desktop/approval_widgets.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/profile_sections/presentation/section_identity.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace zorva {

namespace {

constexpr char32_t kChevron = 0xE5CC;
constexpr char32_t kClose = 0xE5CD;
constexpr char32_t kMic = 0xE029;
constexpr char32_t kStop = 0xE047;
constexpr char32_t kHearing = 0xE023;
constexpr char32_t kSpeaker = 0xE050;
constexpr char32_t kCheck = 0xE5CA;
constexpr char32_t kError = 0xE001;

constexpr int kCardHeight = 84;
constexpr int kTile = 48;
// A chip is its text plus 43 pixels: 12 before the text, 6 after it, 16 for the close mark and 9,
// three quarters of the padding, at the end.
constexpr qreal kChipHeight = 32;
constexpr qreal kChipGap = 8;
constexpr qreal kChipPadding = 12;
constexpr qreal kChipClose = 16;

// Up to `lines` lines of `text` in `box`, the last one cut with an ellipsis.
void drawLines(QPainter& p, const QRectF& box, const QString& text, const QFont& font, int lines)
{
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(p.layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    // Rows advance from the top of the box by the font height; the bottom of the box is not
    // checked, so `lines` is what limits a long text.
    qreal y = box.top();
    int drawn = 0;
    while (drawn < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The layout breaks the line at this width, so textLength() below has its meaning only
        // after this call.
        line.setLineWidth(box.width());
        const bool last = drawn == lines - 1;
        const QString rest = text.mid(line.textStart());
        if (last && line.textStart() + line.textLength() < text.size()) {
            // The whole remainder goes into elidedText, not just this row, or there would be
            // nothing to cut and no ellipsis would appear. Newlines become spaces because the
            // result is drawn as one row.
            const QString cut = metrics.elidedText(QString(rest).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                                   Qt::ElideRight, box.width());
            p.drawText(QRectF(box.left(), y, box.width(), metrics.height()),
                       Qt::AlignVCenter | (p.layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft),
                       cut);
        } else {
            const QString part = text.mid(line.textStart(), line.textLength()).trimmed();
            p.drawText(QRectF(box.left(), y, box.width(), metrics.height()),
                       Qt::AlignVCenter | (p.layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft),
                       part);
        }
        y += metrics.height();
        ++drawn;
    }
    layout.endLayout();
}

// Takes a box in left-to-right coordinates and reflects it within the widget's width for
// right-to-left: in a widget 480 wide, a box from 16 to 64 moves to 416 to 464. Apply it once per
// box, as a second call would turn it back.
QRectF mirrored(const QWidget* widget, QRectF box)
{
    if (widget->layoutDirection() == Qt::RightToLeft)
        box.moveLeft(widget->width() - box.right());
    return box;
}

}  // namespace

// ---- SectionsHeader -------------------------------------------------------------------------

SectionsHeader::SectionsHeader(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(64);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 16, 8);
    row->setSpacing(8);
    back_ = new HoverIconButton(MaterialIcons::arrowBack, &AppColorsExtension::textPrimary, 40, this);
    back_->setObjectName(QStringLiteral("backButton"));
    connect(back_, &QAbstractButton::clicked, this, &SectionsHeader::backClicked);
    row->addWidget(back_);
    // The title is painted, not laid out; this stretch is the free room it is drawn in and pushes
    // the actions to the far end.
    row->addStretch(1);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(4);
    row->addLayout(actions_);
}

void SectionsHeader::setTitle(const QString& title)
{
    title_ = title;
    update();
}

void SectionsHeader::addAction(QWidget* action) { actions_->addWidget(action, 0, Qt::AlignVCenter); }

QRectF SectionsHeader::titleBox() const
{
    const qreal left = back_->geometry().right() + 12;
    qreal right = width() - 16;
    // Hidden actions are passed over, so their room goes to the title; the nearest visible one
    // sets the limit, less a gap of 8 pixels.
    for (int i = 0; i < actions_->count(); ++i)
        if (QWidget* w = actions_->itemAt(i)->widget(); w && w->isVisible())
            right = std::min<qreal>(right, w->geometry().left() - 8);
    QRectF box(left, 0, std::max<qreal>(0, right - left), height());
    return mirrored(this, box);
}

void SectionsHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = AppFonts::inter(22, 700);
    p.setFont(font);
    const QRectF box = titleBox();
    const QString text = QFontMetricsF(font).elidedText(title_, Qt::ElideRight, box.width());
    const Qt::Alignment align =
        Qt::AlignVCenter | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    if (gradient_) {
        // The gradient runs over the width of the drawn text, not of the box, so a short title
        // also reaches the second colour.
        const QRectF used = p.boundingRect(box, align, text);
        QLinearGradient g(used.topLeft(), used.topRight());
        g.setColorAt(0, gradient_->first);
        g.setColorAt(1, gradient_->second);
        p.setPen(QPen(QBrush(g), 1));
    } else {
        p.setPen(AppColors::of(this).textPrimary);
    }
    p.drawText(box, align, text);
}

// ---- SectionCard ----------------------------------------------------------------------------

SectionCard::SectionCard(SectionType type, QWidget* parent) : QAbstractButton(parent), type_(type)
{
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("sectionCard_") + sectionTypeWire(type));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    retranslate();
}

void SectionCard::setSection(const std::optional<ProfileSectionEntity>& section)
{
    section_ = section;
    retranslate();
}

void SectionCard::retranslate()
{
    // Worked out before the early return, so the flag fits section_ even while no translations are
    // found.
    filled_ = isSectionFilled(section_);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    title_ = titleForType(*t, type_);
    // filled_ is true only when section_ holds a value, which makes this access valid.
    subtitle_ = filled_ ? sectionPreviewText(section_->content) : t->aboutMeClickToFill();
    setAccessibleName(title_);
    setAccessibleDescription(subtitle_);
    update();
}

QSize SectionCard::sizeHint() const { return {480, kCardHeight}; }
QSize SectionCard::minimumSizeHint() const { return {240, kCardHeight}; }

void SectionCard::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SectionCard::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SectionCard::changeEvent(QEvent* event)
{
    // The title and subtitle are stored as finished strings, so a new language has to rebuild
    // them.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QAbstractButton::changeEvent(event);
}

void SectionCard::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withOpacity(c.contrast, hovered_ ? 0.16 : 0.08), 1));
    p.setBrush(withOpacity(c.contrast, hovered_ ? 0.07 : 0.04));
    p.drawRoundedRect(card, 16, 16);

    const QColor accent = sectionColour(type_);
    const QRectF tile = mirrored(this, QRectF(16, (height() - kTile) / 2.0, kTile, kTile));
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(accent, 0.18));
    p.drawRoundedRect(tile, 14, 14);
    paintIcon(p, tile, sectionGlyph(type_), 24, accent);

    const QRectF chevron = mirrored(this, QRectF(width() - 40, (height() - 24) / 2.0, 24, 24));
    paintIcon(p, chevron, kChevron, 22, c.textSecondary);

    const qreal textLeft = 16 + kTile + 14;
    // The 48 at the end keeps the text off the chevron, whose box starts 40 from the edge. At
    // width 480 the text starts at 78 and gets 354.
    const qreal textWidth = width() - textLeft - 48;
    const QFont titleFont = AppFonts::inter(16, 600);
    const QFontMetricsF titleMetrics(titleFont);
    // The 22 is the 6 pixel gap plus the 16 pixel visibility mark, kept free so that a long title
    // is shortened before it. A card without a stored section has no mark and needs no room.
    const qreal titleWidth = std::min(textWidth - (section_ ? 22 : 0), titleMetrics.horizontalAdvance(title_));
    const qreal top = 16;
    QRectF titleBox = mirrored(this, QRectF(textLeft, top, titleWidth, titleMetrics.height()));
    p.setFont(titleFont);
    p.setPen(c.textPrimary);
    p.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeading,
               titleMetrics.elidedText(title_, Qt::ElideRight, titleWidth));
    if (section_) {
        const QRectF mark =
            mirrored(this, QRectF(textLeft + titleWidth + 6, top + (titleMetrics.height() - 16) / 2, 16, 16));
        paintIcon(p, mark, visibilityGlyph(section_->visibility), 16, c.textSecondary);
    }
    const QFont bodyFont = AppFonts::inter(13, 400);
    p.setFont(bodyFont);
    p.setPen(filled_ ? c.textSecondary : withOpacity(c.textSecondary, 0.5));
    const QRectF body = mirrored(
        this, QRectF(textLeft, top + titleMetrics.height() + 4, textWidth, height() - top - titleMetrics.height() - 8));
    drawLines(p, body, subtitle_, bodyFont, 2);
}

// ---- TagChips -------------------------------------------------------------------------------

TagChips::TagChips(QColor accent, QWidget* parent) : QWidget(parent), accent_(std::move(accent))
{
    // Without tracking, Qt sends move events only while a button is down, and the cursor could not
    // change on hover.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TagChips::setTags(const QStringList& tags)
{
    tags_ = tags;
    updateGeometry();
    update();
}

// Places the chips in rows from left to right, in coordinates not yet mirrored. Sizing, painting
// and hit testing all call it, so they agree as long as they pass the same width. With texts 50
// wide each chip takes 93; in a width of 190 the second would end at 101 + 93 = 194, so it starts
// a new row at y = 40.
QList<TagChips::Chip> TagChips::layoutChips(int width) const
{
    QList<Chip> chips;
    const QFontMetricsF metrics(AppFonts::inter(14, 500));
    qreal x = 0;
    qreal y = 0;
    for (const QString& tag : tags_) {
        // Long tags are capped so that the chip, 43 wider than its text, fits: at 320 the text
        // gets at most 260 and the chip 303. The floor of 40 takes over below a width of 100.
        const qreal textWidth = std::min<qreal>(metrics.horizontalAdvance(tag), std::max(40, width - 60));
        const qreal w = kChipPadding + textWidth + 6 + kChipClose + kChipPadding * 0.75;
        // The first chip of a row never wraps, even when it is too wide; otherwise an empty row
        // would be left above it.
        if (x > 0 && x + w > width) {
            x = 0;
            y += kChipHeight + kChipGap;
        }
        Chip chip;
        chip.box = QRectF(x, y, w, kChipHeight);
        chip.close = QRectF(x + w - kChipPadding * 0.75 - kChipClose, y + (kChipHeight - kChipClose) / 2, kChipClose,
                            kChipClose);
        chips.append(chip);
        x += w + kChipGap;
    }
    return chips;
}

int TagChips::heightForWidth(int width) const
{
    const QList<Chip> chips = layoutChips(width);
    // The last chip is on the lowest row, so its bottom is the total height: two rows give 32 + 8
    // + 32 = 72.
    return chips.isEmpty() ? 0 : int(std::ceil(chips.last().box.bottom()));
}

QSize TagChips::sizeHint() const { return {320, heightForWidth(width() > 0 ? width() : 320)}; }

// An index out of range gives an empty box. The result is mirrored, so it can be compared with
// mouse positions directly.
QRectF TagChips::closeBox(int index) const
{
    const QList<Chip> chips = layoutChips(width());
    if (index < 0 || index >= chips.size())
        return {};
    return mirrored(this, chips[index].close);
}

void TagChips::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = AppFonts::inter(14, 500);
    const QFontMetricsF metrics(font);
    p.setFont(font);
    const QList<Chip> chips = layoutChips(width());
    for (int i = 0; i < chips.size(); ++i) {
        const QRectF box = mirrored(this, chips[i].box);
        p.setPen(QPen(withOpacity(accent_, 0.45), 1));
        p.setBrush(withOpacity(accent_, 0.14));
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kChipHeight / 2, kChipHeight / 2);
        const QRectF close = mirrored(this, chips[i].close);
        // Takes the text width back out of the chip width, 93 - 43 = 50; the terms must match
        // those in layoutChips.
        const qreal textWidth = chips[i].box.width() - kChipPadding - 6 - kChipClose - kChipPadding * 0.75;
        const QRectF text =
            mirrored(this, QRectF(chips[i].box.left() + kChipPadding, chips[i].box.top(), textWidth, kChipHeight));
        p.setPen(c.textPrimary);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeading, metrics.elidedText(tags_[i], Qt::ElideRight, textWidth));
        paintIcon(p, close, kClose, 16, c.textSecondary);
    }
}

void TagChips::mousePressEvent(QMouseEvent* event)
{
    for (int i = 0; i < tags_.size(); ++i) {
        // The 4 pixel margin makes the 16 pixel mark a 24 pixel target.
        if (closeBox(i).adjusted(-4, -4, 4, 4).contains(event->position())) {
            // The chip stays until the owner calls setTags. A handler may do so during this emit,
            // which replaces tags_, so the loop must not go on.
            emit removeRequested(i);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void TagChips::mouseMoveEvent(QMouseEvent* event)
{
    bool overClose = false;
    // Same margin as in mousePressEvent, so the hand shows exactly where a press removes a tag.
    for (int i = 0; i < tags_.size() && !overClose; ++i)
        overClose = closeBox(i).adjusted(-4, -4, 4, 4).contains(event->position());
    setCursor(overClose ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

// ---- VisibilityOption -----------------------------------------------------------------------

VisibilityOption::VisibilityOption(SectionVisibility visibility, QColor accent, QWidget* parent)
    : QAbstractButton(parent), visibility_(visibility), accent_(std::move(accent))
{
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("visibility_") + sectionVisibilityWire(visibility));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(68);
}

void VisibilityOption::setSelected(bool selected)
{
    selected_ = selected;
    update();
}

void VisibilityOption::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One pixel of inset holds the outer half, 0.75, of the selected option's 1.5 pixel border.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(selected_ ? QPen(accent_, 1.5) : QPen(withOpacity(c.contrast, 0.1), 1));
    p.setBrush(selected_ ? withOpacity(accent_, 0.16) : withOpacity(c.contrast, 0.03));
    p.drawRoundedRect(box, 12, 12);
    paintIcon(p, QRectF(0, 10, width(), 24), visibilityGlyph(visibility_), 22, selected_ ? accent_ : c.textSecondary);
    p.setFont(AppFonts::inter(12, selected_ ? 700 : 500));
    p.setPen(selected_ ? c.textPrimary : c.textSecondary);
    const QFontMetricsF metrics(p.font());
    p.drawText(QRectF(4, 38, width() - 8, 22), Qt::AlignCenter,
               metrics.elidedText(text(), Qt::ElideRight, width() - 8));
}

// ---- VoiceButton ----------------------------------------------------------------------------

VoiceButton::VoiceButton(QColor accent, QWidget* parent) : QAbstractButton(parent), accent_(std::move(accent))
{
    setObjectName(QStringLiteral("voiceButton"));
    setCursor(Qt::PointingHandCursor);
    // On a hidden widget Qt holds the resize event back until it is shown, so resizeEvent runs
    // only after spinner_ is set below.
    setFixedSize(64, 64);
    spinner_ = new SmallSpinner(28, this);
    spinner_->hide();
}

void VoiceButton::setLook(Look look)
{
    look_ = look;
    spinner_->setVisible(look == Look::connecting);
    spinner_->setSpinning(look == Look::connecting);
    update();
}

void VoiceButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

void VoiceButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
    QLinearGradient g(circle.topLeft(), circle.bottomRight());
    if (look_ == Look::active) {
        g.setColorAt(0, QColor(0xEF, 0x44, 0x44));
        g.setColorAt(1, QColor(0xB9, 0x1C, 0x1C));
    } else {
        QColor light = accent_;
        // The same 40% mix towards white as sectionColourLight, which does not fit here because
        // the button knows only a colour and no section type.
        light =
            QColor(light.red() + qRound((255 - light.red()) * 0.4), light.green() + qRound((255 - light.green()) * 0.4),
                   light.blue() + qRound((255 - light.blue()) * 0.4));
        g.setColorAt(0, accent_);
        g.setColorAt(1, light);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(circle);
    // The spinner, a child widget, is drawn on top of the circle and takes the place of the glyph.
    if (look_ == Look::connecting)
        return;
    paintIcon(p, circle, look_ == Look::active ? kStop : kMic, 28, Qt::white);
}

// ---- VoiceStrip -----------------------------------------------------------------------------

VoiceStrip::VoiceStrip(QColor accent, QWidget* parent) : QWidget(parent), accent_(std::move(accent))
{
    setObjectName(QStringLiteral("voiceStrip"));
    setFixedHeight(44);
}

void VoiceStrip::setSpeaking(bool speaking)
{
    speaking_ = speaking;
    update();
}

// Looked up on each call and not stored, so a repaint is enough to pick up another language.
QString VoiceStrip::text() const
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return {};
    return speaking_ ? t->voiceAssistantSpeakingStatus() : t->notesListening();
}

void VoiceStrip::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), withOpacity(accent_, speaking_ ? 0.22 : 0.1));
    const QRectF icon = mirrored(this, QRectF(16, 10, 24, 24));
    paintIcon(p, icon, speaking_ ? kSpeaker : kHearing, 22, speaking_ ? accent_ : c.textSecondary);
    p.setFont(AppFonts::inter(14, 600));
    p.setPen(speaking_ ? accent_ : c.textPrimary);
    p.drawText(mirrored(this, QRectF(48, 0, width() - 64, height())), Qt::AlignVCenter | Qt::AlignLeading, text());
}

// ---- SaveIndicator --------------------------------------------------------------------------

SaveIndicator::SaveIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("saveIndicator"));
    setFixedSize(32, 32);
    spinner_ = new SmallSpinner(18, this);
    // Centres the 18 pixel spinner in the 32 pixel square: (32 - 18) / 2 = 7.
    spinner_->move(7, 7);
    spinner_->hide();
}

void SaveIndicator::setMark(Mark mark)
{
    mark_ = mark;
    spinner_->setVisible(mark == Mark::saving);
    spinner_->setSpinning(mark == Mark::saving);
    update();
}

void SaveIndicator::paintEvent(QPaintEvent*)
{
    // While saving, the spinner child is all that shows; any other mark leaves the square empty,
    // and its fixed size keeps the neighbours from shifting.
    if (mark_ != Mark::saved && mark_ != Mark::failed)
        return;
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (mark_ == Mark::saved)
        paintIcon(p, rect(), kCheck, 22, c.success);
    else
        paintIcon(p, rect(), kError, 22, c.error);
}

}  // namespace zorva
