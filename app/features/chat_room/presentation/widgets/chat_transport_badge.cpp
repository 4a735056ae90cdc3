/*
 * Shows a chat's transport state as a coloured glyph, followed by a "visible/members" count for a
 * mesh group. `setState` is the one place that changes the state and counts; it also renews the
 * tooltip and asks for a new layout and repaint. `sizeHint` and `paintEvent` both work from
 * `countText`, where an empty string means icon only. Colour, glyph and tooltip come from static
 * lookups by state.
 */
#include "app/features/chat_room/presentation/widgets/chat_transport_badge.h"

#include "app/core/theme/app_fonts.h"

#include <QPainter>

namespace zorva {

namespace {

// Used by both `sizeHint` and `paintEvent`, so the room reserved for the count matches where it is
// drawn.
constexpr int kGap = 4;
constexpr int kCountSize = 12;

QFont countFont() { return AppFonts::inter(kCountSize, 600); }

}  // namespace

QString toString(TransportBadgeState state)
{
    // There is no default branch, which lets compilers warn when a new state is left out; the
    // return after the switch serves values outside the enum.
    switch (state) {
    case TransportBadgeState::server: return QStringLiteral("TransportBadgeState.server");
    case TransportBadgeState::mesh: return QStringLiteral("TransportBadgeState.mesh");
    case TransportBadgeState::meshGroup: return QStringLiteral("TransportBadgeState.meshGroup");
    case TransportBadgeState::queued: return QStringLiteral("TransportBadgeState.queued");
    }
    return {};
}

ChatTransportBadge::ChatTransportBadge(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatTransportBadge"));
    // With a fixed policy the layout keeps the widget at its `sizeHint`, so a change of count has
    // to go through `updateGeometry`.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Gives the badge a tooltip before the first `setState`.
    setToolTip(tooltipFor(state_, {}, {}));
}

void ChatTransportBadge::setState(TransportBadgeState state, std::optional<int> visibleCount,
                                  std::optional<int> memberCount)
{
    const bool group = state == TransportBadgeState::meshGroup;
    state_ = state;
    // Counts are kept for a mesh group only. Going from a group with 3 of 8 visible to plain mesh
    // drops both numbers, even if the caller still passes them.
    visibleCount_ = group ? visibleCount : std::nullopt;
    memberCount_ = group ? memberCount : std::nullopt;
    setToolTip(tooltipFor(state_, visibleCount_, memberCount_));
    updateGeometry();
    update();
}

QString ChatTransportBadge::countText() const
{
    if (state_ != TransportBadgeState::meshGroup)
        return {};
    // A missing count is shown as 0: 3 visible with no member count gives "3/0".
    return QString::number(visibleCount_.value_or(0)) + QLatin1Char('/') + QString::number(memberCount_.value_or(0));
}

QString ChatTransportBadge::tooltipFor(TransportBadgeState state, std::optional<int> visibleCount,
                                       std::optional<int> memberCount)
{
    switch (state) {
    case TransportBadgeState::server: return QStringLiteral("Server");
    case TransportBadgeState::mesh: return QStringLiteral("Mesh (offline fallback)");
    case TransportBadgeState::meshGroup:
        // Uses the same zero for a missing count as `countText`, so tooltip and badge agree: "3/8"
        // goes with "Group mesh (3/8 visible)".
        return QStringLiteral("Group mesh (%1/%2 visible)").arg(visibleCount.value_or(0)).arg(memberCount.value_or(0));
    case TransportBadgeState::queued: return QStringLiteral("Queued — no server, no mesh peer");
    }
    return {};
}

QColor ChatTransportBadge::colorOf(TransportBadgeState state)
{
    switch (state) {
    case TransportBadgeState::server: return QColor(0x4C, 0xAF, 0x50);
    case TransportBadgeState::mesh:
    // Both mesh states share colour and glyph; on the badge only the count tells them apart.
    case TransportBadgeState::meshGroup: return QColor(0x03, 0xA9, 0xF4);
    case TransportBadgeState::queued: return QColor(0xFF, 0x98, 0x00);
    }
    return {};
}

char32_t ChatTransportBadge::glyphOf(TransportBadgeState state)
{
    switch (state) {
    case TransportBadgeState::server: return 0xE80B;  // public (a globe)
    case TransportBadgeState::mesh:
    case TransportBadgeState::meshGroup: return 0xE1E2;  // wifi_tethering (radio waves)
    case TransportBadgeState::queued: return 0xE2C1;     // cloud_off
    }
    return 0;
}

QSize ChatTransportBadge::sizeHint() const
{
    const QString count = countText();
    // The gap is added only along with a count, so the other states are exactly one icon wide.
    const int countW = count.isEmpty() ? 0 : kGap + QFontMetrics(countFont()).horizontalAdvance(count);
    return {kIconSize + countW, kIconSize};
}

void ChatTransportBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = colorOf(state_);
    // Centres the icon vertically when the widget is taller than it.
    const qreal top = (height() - kIconSize) / 2.0;
    paintIcon(p, QRectF(0, top, kIconSize, kIconSize), glyphOf(state_), kIconSize, color);
    const QString count = countText();
    if (count.isEmpty())
        return;
    p.setFont(countFont());
    p.setPen(color);
    // The text rectangle spans the full height, so the count centres on the same line as the icon.
    p.drawText(QRectF(kIconSize + kGap, 0, width() - kIconSize - kGap, height()), Qt::AlignVCenter | Qt::AlignLeft,
               count);
}

}  // namespace zorva
