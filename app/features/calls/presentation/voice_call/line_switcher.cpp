/*
 * Shows the lines of the call as a scrolling strip of chips and reports a click on a chip that
 * isn't the shown one. setLines is the way in: it rebuilds the chips when the rooms or their order
 * differ and otherwise keeps them, so that a change of the shown line can be animated. A chip
 * holds its state twice: shown_ flips at once and decides the font weight and the on-hold text,
 * while look_ glides between 0 and 1 and blends the colours and the border. The strip keeps no
 * list of its own but reads the chips back from the layout.
 */
#include "app/features/calls/presentation/voice_call/line_switcher.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/presentation/voice_call/voice_call_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVariantAnimation>

namespace zorva {

namespace m = voice_call_metrics;

namespace {

// Mixes each channel, alpha included: t 0 gives a, 1 gives b, and 0.5 the middle. Values of t
// outside 0 to 1 could push a channel out of range.
QColor blend(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

const QColor kHeldDot(0xFF, 0x98, 0x00);

}  // namespace

LineChip::LineChip(QString roomName, QString label, QWidget* parent)
    : QAbstractButton(parent), roomName_(std::move(roomName)), label_(std::move(label)),
      animation_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("lineChip"));
    setCursor(Qt::PointingHandCursor);
    animation_->setDuration(m::kChipAnimationMs);
    // Each animation step only repaints; the width depends on shown_ and not on look_.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        look_ = v.toDouble();
        update();
    });
}

// An empty callee name counts as missing. The room name is then cut to the label's length, or used
// whole if shorter.
QString LineChip::labelFor(const CallLine& line)
{
    if (line.calleeName && !line.calleeName->isEmpty())
        return *line.calleeName;
    return line.roomName.left(m::kChipLabelChars);
}

void LineChip::setShown(bool shown)
{
    // Nothing to do only if the target is the same and the look has already arrived there.
    if (shown == shown_ && (look_ == (shown ? 1.0 : 0.0)))
        return;
    shown_ = shown;
    animation_->stop();
    // Starts from the look now on screen, so a reversal halfway doesn't jump: at 0.4, going back
    // runs from 0.4 to 0.
    animation_->setStartValue(look_);
    animation_->setEndValue(shown ? 1.0 : 0.0);
    animation_->start();
    // The label's weight and the on-hold text change at once with shown_, and the width with them.
    updateGeometry();
}

void LineChip::setOnHoldText(const QString& text)
{
    onHold_ = text;
    updateGeometry();
    update();
}

// Must measure with the same fonts and gaps as paintEvent draws with, or the text is cut off.
QSize LineChip::sizeHint() const
{
    const QFontMetrics label(AppFonts::inter(13, shown_ ? 700 : 400));
    const QFontMetrics small(AppFonts::inter(11));
    int width = m::kChipPadding + m::kChipDot + m::kChipGap + label.horizontalAdvance(label_) + m::kChipPadding;
    if (!shown_)
        width += m::kChipGap / 2 + small.horizontalAdvance(onHold_);
    return {width, m::kChipHeight};
}

void LineChip::paintEvent(QPaintEvent*)
{
    const auto& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = look_;
    // Drawn one pixel inside the widget, leaving room for the border, which is centred on the
    // outline.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = c.primary;
    // Fully transparent on hold, 0.075 halfway and 0.15 when shown.
    fill.setAlphaF(float(0.15 * t));
    QPainterPath pill;
    pill.addRoundedRect(box, box.height() / 2, box.height() / 2);
    p.fillPath(pill, fill);
    p.setPen(QPen(blend(c.border, c.primary, t), m::kChipBorder + (m::kChipShownBorder - m::kChipBorder) * t));
    p.drawPath(pill);

    const double dotY = box.center().y() - m::kChipDot / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(blend(kHeldDot, c.success, t));
    p.drawEllipse(QRectF(m::kChipPadding, dotY, m::kChipDot, m::kChipDot));

    int x = m::kChipPadding + m::kChipDot + m::kChipGap;
    const QFont labelFont = AppFonts::inter(13, shown_ ? 700 : 400);
    p.setFont(labelFont);
    p.setPen(blend(c.textSecondary, c.primary, t));
    const int labelWidth = QFontMetrics(labelFont).horizontalAdvance(label_);
    p.drawText(QRect(x, 0, labelWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
    if (!shown_) {
        x += labelWidth + m::kChipGap / 2;
        p.setFont(AppFonts::inter(11));
        p.setPen(c.textSecondary);
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, onHold_);
    }
}

LineSwitcher::LineSwitcher(QWidget* parent) : QWidget(parent), row_(new QWidget), rowLayout_(new QHBoxLayout(row_))
{
    setObjectName(QStringLiteral("lineSwitcher"));
    rowLayout_->setContentsMargins(m::kStripPadding, m::kStripPadding, m::kStripPadding, m::kStripPadding);
    rowLayout_->setSpacing(m::kChipGap);
    // The stretch stays the last item and keeps the chips at the leading end; setLines inserts
    // before it.
    rowLayout_->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(row_);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which turns the filling on. With both off, the card colour from
    // paintEvent shows through.
    row_->setAutoFillBackground(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    setFixedHeight(m::kStripHeight);
}

QSize LineSwitcher::sizeHint() const { return {QWidget::sizeHint().width(), m::kStripHeight}; }

std::vector<LineChip*> LineSwitcher::chips() const
{
    std::vector<LineChip*> out;
    // The stretch has no widget, so the cast gives null and it is skipped.
    for (int i = 0; i < rowLayout_->count(); ++i)
        if (auto* chip = qobject_cast<LineChip*>(rowLayout_->itemAt(i)->widget()))
            out.push_back(chip);
    return out;
}

void LineSwitcher::setLines(const std::vector<CallLine>& lines, const std::optional<QString>& shownRoom)
{
    std::vector<LineChip*> existing = chips();
    // The sizes are compared first because std::equal reads as many lines as there are chips.
    const bool same = existing.size() == lines.size()
        && std::equal(existing.begin(), existing.end(), lines.begin(),
                      [](LineChip* chip, const CallLine& line) { return chip->roomName() == line.roomName; });
    if (!same) {
        // A deleted widget leaves its layout, so only the stretch remains. The index count() - 1
        // below is then the place before it: 0 for the first chip, 1 for the second.
        for (LineChip* chip : existing)
            delete chip;
        existing.clear();
        for (const CallLine& line : lines) {
            auto* chip = new LineChip(line.roomName, LineChip::labelFor(line), row_);
            rowLayout_->insertWidget(rowLayout_->count() - 1, chip);
            connect(chip, &QAbstractButton::clicked, this, [this, chip] {
                // Asked at the time of the click, since the same chip may become shown or held
                // later.
                if (!chip->isShownLine())
                    emit lineChosen(chip->roomName());
            });
            existing.push_back(chip);
        }
        // New chips don't have the on-hold text yet.
        retranslate();
    }
    // Without a shown room, each chip is set to on hold.
    for (LineChip* chip : existing)
        chip->setShown(shownRoom && chip->roomName() == *shownRoom);
}

void LineSwitcher::retranslate()
{
    static const AppLocalizationsEn english;
    const AppLocalizations* scoped = AppLocalizations::of(this);
    const QString onHold = (scoped ? *scoped : english).voiceOnHold();
    for (LineChip* chip : chips())
        chip->setOnHoldText(onHold);
}

void LineSwitcher::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void LineSwitcher::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::of(this).card);
}

}  // namespace zorva
