#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace zorva {

// The line icons of the signed-in frame, drawn from paths so they stay crisp at any scale.
enum class ShellIcon {
    ChatBubble,
    Phone,
    Robot,
    Calendar,
    Wallet,
    StickyNote,
    Envelope,
    People,
    Person,
    Sliders,
    Gear,
    // Window controls
    Minimize,
    MaximizeSquare,
    Close,
};

// Draws `icon` in `color`, scaled to fill the square `box`.
void paintShellIcon(QPainter& painter, ShellIcon icon, const QRectF& box, const QColor& color);

}  // namespace zorva
