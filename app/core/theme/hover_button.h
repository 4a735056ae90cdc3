#pragma once

#include <QAbstractButton>

namespace zorva {

// The base of the kit's self-painted buttons that change their look under the mouse: it tracks
// whether the mouse is over the button and repaints when that changes. A subclass paints and reads
// isHovered(); one that needs more on entering or leaving overrides the events and calls these.
class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;

    bool isHovered() const { return hovered_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

}  // namespace zorva
