/*
 * Draws one device record as a row of icon, title and up to two lines of details, with a child
 * button for revoking. The record is fixed at construction and decides whether the button exists;
 * the details and the tooltip are set later by the owner. Measuring and painting both go through
 * textBox and subtitleLines, so the height given to the layout matches what is drawn. Positions
 * are worked out from left to right and mirrored at the end for right-to-left languages.
 */
#include "app/features/sessions/presentation/trusted_device_row.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/widgets/device_name.h"
#include "app/features/sessions/presentation/sessions_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace zorva {

namespace m = sessions_metrics;

namespace {
constexpr int kRowPaddingY = 12;
constexpr qreal kLineGap = 3;

QFont titleFont() { return AppFonts::inter(15, 600); }
QFont subtitleFont() { return AppFonts::inter(13, 400); }
}  // namespace

TrustedDeviceRow::TrustedDeviceRow(const QJsonObject& record, QWidget* parent) : QWidget(parent), record_(record)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A record whose id is missing or not a string gets no button either, as a revocation is sent
    // by id. Everything else that uses revoke_ therefore checks it for null.
    if (!isCurrent(record_) && record_.value(QStringLiteral("id")).isString()) {
        revoke_ = new HoverIconButton(m::kLogoutGlyph, &AppColorsExtension::error, m::kEndButton, this);
        revoke_->setObjectName(QStringLiteral("revokeButton"));
        connect(revoke_, &QAbstractButton::clicked, this, [this] { emit revokeRequested(record_); });
    }
}

QString TrustedDeviceRow::titleOf(const QJsonObject& record, const AppLocalizations* texts)
{
    // A label that is missing or not a string reads as empty, so it falls through to the
    // description like an empty one.
    const QString label = record.value(QStringLiteral("label")).toString();
    if (!label.isEmpty())
        return label;
    const QJsonValue info = record.value(QStringLiteral("deviceInfo"));
    // Without localizations the description is shown as it was stored.
    if (info.isString())
        return texts ? deviceDisplayName(info.toString(), *texts) : info.toString();
    return QStringLiteral("—");
}

// Worked out at each call, so a repaint after a language change shows the new name.
QString TrustedDeviceRow::title() const { return titleOf(record_, AppLocalizations::of(this)); }

// Only a JSON true counts; a missing value, a number or the text "true" makes it another device,
// which can be revoked.
bool TrustedDeviceRow::isCurrent(const QJsonObject& record)
{
    const QJsonValue current = record.value(QStringLiteral("isCurrent"));
    return current.isBool() && current.toBool();
}

void TrustedDeviceRow::setSubtitle(const QString& subtitle)
{
    subtitle_ = subtitle;
    // The new text may take one line instead of two, so the layout has to ask for the height
    // again; update alone would only repaint.
    updateGeometry();
    update();
}

void TrustedDeviceRow::setRevokeTooltip(const QString& tooltip)
{
    if (revoke_) {
        revoke_->setToolTip(tooltip);
        revoke_->setAccessibleName(tooltip);
    }
}

// Only the left edge and the width are meaningful; the height is 0 and callers set their own.
// Space for the button is kept free only when there is one, and the width never falls below 40,
// even in a very narrow row.
QRectF TrustedDeviceRow::textBox(int width) const
{
    const qreal left = m::kCardPaddingX + m::kIconTile + m::kTextGap;
    const qreal right = width - m::kCardPaddingX - (revoke_ ? m::kEndButton + 8 : 0);
    return QRectF(left, kRowPaddingY, std::max<qreal>(40, right - left), 0);
}

QStringList TrustedDeviceRow::subtitleLines(qreal width) const
{
    // At most two lines; the second is cut with an ellipsis when the text goes on.
    QTextLayout layout(subtitle_, subtitleFont());
    // Lines can be created only between beginLayout and endLayout.
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // Takes all the remaining text, not just what fits this line; otherwise the cut would
            // fall at a word break without an ellipsis.
            const QString rest = subtitle_.mid(line.textStart());
            lines << QFontMetricsF(subtitleFont()).elidedText(rest, Qt::ElideRight, width);
        } else {
            lines << subtitle_.mid(line.textStart(), line.textLength()).trimmed();
        }
    }
    layout.endLayout();
    return lines;
}

// Must add up the same parts as paintEvent, or the text no longer fits the row.
int TrustedDeviceRow::heightForWidth(int width) const
{
    const QRectF box = textBox(width);
    // Room for one line is kept even while the details are empty.
    const qreal lines = std::max<qsizetype>(1, subtitleLines(box.width()).size());
    const qreal text = QFontMetricsF(titleFont()).height() + kLineGap + lines * QFontMetricsF(subtitleFont()).height();
    // The taller of icon and text decides, with padding above and below; rounding up keeps the
    // last pixel row from being cut.
    return int(std::ceil(std::max<qreal>(m::kIconTile, text) + 2 * kRowPaddingY));
}

QSize TrustedDeviceRow::sizeHint() const { return {480, heightForWidth(480)}; }

void TrustedDeviceRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (revoke_) {
        // At the trailing edge: the left one in a right-to-left language.
        const int x =
            layoutDirection() == Qt::RightToLeft ? m::kCardPaddingX : width() - m::kCardPaddingX - revoke_->width();
        revoke_->move(x, (height() - revoke_->height()) / 2);
    }
}

void TrustedDeviceRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    const bool current = isCurrent(record_);
    // Laid out from the left edge, placed from the leading edge.
    const auto place = [this](const QRectF& r) {
        // Mirrors the rectangle: in a row 480 wide, one from 16 to 56 moves to 424 to 464.
        return layoutDirection() == Qt::RightToLeft ? QRectF(width() - r.right(), r.top(), r.width(), r.height()) : r;
    };
    const QRectF tile = place(QRectF(m::kCardPaddingX, (height() - m::kIconTile) / 2.0, m::kIconTile, m::kIconTile));
    p.setPen(Qt::NoPen);
    p.setBrush(current ? withOpacity(c.primary, 0.14) : withOpacity(c.textSecondary, 0.10));
    p.drawRoundedRect(tile, m::kIconTileRadius, m::kIconTileRadius);
    // The label and the description are searched together, so either one can reveal the kind of
    // device; a missing field adds only an empty text.
    const DeviceDescription device =
        DeviceDescription::of(record_.value(QStringLiteral("label")).toString() + QLatin1Char(' ')
                              + record_.value(QStringLiteral("deviceInfo")).toString());
    paintIcon(p, tile, deviceKindGlyph(device.kind), m::kIconGlyph, current ? c.primary : c.textSecondary);

    const QRectF box = textBox(width());
    const QFontMetricsF titleMetrics(titleFont());
    const QFontMetricsF subtitleMetrics(subtitleFont());
    const QStringList lines = subtitleLines(box.width());
    const qreal textHeight = titleMetrics.height() + kLineGap + lines.size() * subtitleMetrics.height();
    // The text block is centred as a whole, so a row with one line of details does not hang at the
    // top.
    qreal y = (height() - textHeight) / 2;
    p.setFont(titleFont());
    p.setPen(c.textPrimary);
    p.drawText(place(QRectF(box.left(), y, box.width(), titleMetrics.height())), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(title(), Qt::ElideRight, box.width()));
    y += titleMetrics.height() + kLineGap;
    p.setFont(subtitleFont());
    p.setPen(c.textSecondary);
    for (const QString& line : lines) {
        p.drawText(place(QRectF(box.left(), y, box.width(), subtitleMetrics.height())),
                   Qt::AlignLeft | Qt::AlignVCenter, line);
        y += subtitleMetrics.height();
    }
}

}  // namespace zorva
