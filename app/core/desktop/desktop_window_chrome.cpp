/*
 * Draws the window buttons and turns mouse input on the bar into window operations. Clicks, drags
 * and double clicks all end in calls on the one actions_ object. A left press stores its position
 * in pressAt_, a long enough move from there hands the drag over, and a release or double click
 * clears it.
 */
#include "app/core/desktop/desktop_window_chrome.h"

#include "app/core/desktop/window_actions.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace zorva {

namespace {
// Glyph and hover alphas over the contrast colour: white in the dark theme (0xB3FFFFFF and
// 0x3DFFFFFF); black in the light theme, where white would vanish into the light surface.
constexpr int kGlyphAlpha = 0xB3;
// Out of 255, 0x3D is 61, about 24 % opaque, and 0xB3 is 179, about 70 %.
constexpr int kHoverAlpha = 0x3D;
const QColor kCloseHover = QColor::fromRgba(0xFFF44336);

QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}
}  // namespace

WindowButton::WindowButton(char32_t glyph, const QColor& hoverColor, QWidget* parent)
    : HoverButton(parent), glyph_(glyph), hoverColor_(hoverColor)
{
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void WindowButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor contrast = AppColors::of(this).contrast;
    if (isHovered())
        p.fillRect(rect(), hoverColor_.isValid() ? hoverColor_ : withAlpha(contrast, kHoverAlpha));
    p.setRenderHint(QPainter::TextAntialiasing);
    // Over a button's own hover colour the glyph is white in both themes, because that fill does
    // not change with the theme.
    const QColor glyph =
        isHovered() && hoverColor_.isValid() ? withAlpha(Qt::white, kGlyphAlpha) : withAlpha(contrast, kGlyphAlpha);
    paintIcon(p, QRectF(rect()), glyph_, 14, glyph);
}

DesktopWindowChrome::DesktopWindowChrome(std::shared_ptr<WindowActions> actions, QWidget* parent)
    : QWidget(parent), actions_(actions ? std::move(actions) : std::make_shared<ScopedWindowActions>(this))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(0);
    row->addStretch(1);
    // An invalid QColor() makes paintEvent fall back to the theme's contrast colour; the close
    // button alone passes a real one.
    minimize_ = new WindowButton(MaterialIcons::remove, QColor(), this);
    maximize_ = new WindowButton(MaterialIcons::cropSquare, QColor(), this);
    close_ = new WindowButton(MaterialIcons::close, kCloseHover, this);
    minimize_->setObjectName(QStringLiteral("minimize"));
    maximize_->setObjectName(QStringLiteral("maximize"));
    close_->setObjectName(QStringLiteral("close"));
    for (auto* b : {minimize_, maximize_, close_})
        row->addWidget(b);
    connect(minimize_, &QAbstractButton::clicked, this, [this] { actions_->minimize(); });
    connect(maximize_, &QAbstractButton::clicked, this, [this] { toggleMaximize(); });
    connect(close_, &QAbstractButton::clicked, this, [this] { actions_->close(); });
}

void DesktopWindowChrome::toggleMaximize()
{
    if (actions_->isMaximized())
        actions_->restore();
    else
        actions_->maximize();
}

void DesktopWindowChrome::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressAt_ = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void DesktopWindowChrome::mouseMoveEvent(QMouseEvent* event)
{
    // The move starts once the mouse has really moved, so a double click stays a double click.
    if (pressAt_ && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - *pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag starts, so one press starts at most one drag. The distance is
        // the sum of both axes: with a start distance of 10, a move of 6 across and 4 down is
        // enough.
        pressAt_.reset();
        actions_->startDragging();
    }
    QWidget::mouseMoveEvent(event);
}

void DesktopWindowChrome::mouseReleaseEvent(QMouseEvent* event)
{
    pressAt_.reset();
    QWidget::mouseReleaseEvent(event);
}

void DesktopWindowChrome::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        toggleMaximize();
    // QWidget's own handler is not called, since it would call mousePressEvent and store the
    // position again; a small move with the button still down could then start a drag.
    pressAt_.reset();
}

}  // namespace zorva
