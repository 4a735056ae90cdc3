/*
 * Draws the title bar's window buttons and passes their clicks to the shared window actions
 * object. Each button paints itself from its hover state and the current shell colours, while the
 * row creates the buttons, lays them out and connects them. No window state is stored here.
 */
#include "app/core/desktop/shell/window_controls.h"

#include "app/core/desktop/shell/shell_colors.h"
#include "app/core/desktop/shell/shell_metrics.h"
#include "app/core/desktop/window_actions.h"

#include <QHBoxLayout>
#include <QPainter>

namespace zorva {

WindowControlButton::WindowControlButton(ShellIcon icon, bool closeStyle, QWidget* parent)
    : HoverButton(parent), icon_(icon), closeStyle_(closeStyle)
{
    setFixedSize(ShellMetrics::kControlSize);
    // Without focus, a click on a window button leaves the keyboard focus where it was in the
    // content.
    setFocusPolicy(Qt::NoFocus);
}

QSize WindowControlButton::sizeHint() const { return ShellMetrics::kControlSize; }

void WindowControlButton::paintEvent(QPaintEvent*)
{
    const ShellColors colors = ShellColors::of(this);
    QPainter p(this);
    QColor iconColor = colors.onSurface;
    if (isHovered()) {
        p.fillRect(rect(), closeStyle_ ? ShellMetrics::kCloseHover : colors.surfaceContainerHigh);
        if (closeStyle_)
            iconColor = Qt::white;
    }
    const int s = ShellMetrics::kControlIconSize;
    // Dividing by 2.0 keeps half pixels when the difference is odd. A 14 px icon in a 46 x 38
    // button starts at (16, 12).
    const QRectF box((width() - s) / 2.0, (height() - s) / 2.0, s, s);
    paintShellIcon(p, icon_, box, iconColor);
}

WindowControls::WindowControls(std::shared_ptr<WindowActions> actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    minimize_ = new WindowControlButton(ShellIcon::Minimize, false, this);
    maximize_ = new WindowControlButton(ShellIcon::MaximizeSquare, false, this);
    close_ = new WindowControlButton(ShellIcon::Close, true, this);
    minimize_->setObjectName(QStringLiteral("minimize"));
    maximize_->setObjectName(QStringLiteral("maximize"));
    close_->setObjectName(QStringLiteral("close"));
    for (auto* b : {minimize_, maximize_, close_})
        row->addWidget(b, 0, Qt::AlignTop);
    connect(minimize_, &QAbstractButton::clicked, this, [this] { actions_->minimize(); });
    // The state is asked at the moment of the click, so the button stays right after the window
    // was maximised or restored some other way, such as a double click on the title bar.
    connect(maximize_, &QAbstractButton::clicked, this, [this] {
        if (actions_->isMaximized())
            actions_->restore();
        else
            actions_->maximize();
    });
    connect(close_, &QAbstractButton::clicked, this, [this] { actions_->close(); });
}

}  // namespace zorva
