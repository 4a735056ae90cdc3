#pragma once

#include <QPoint>
#include <QWidget>

#include <memory>
#include <optional>

namespace zorva {

class WindowActions;
class WindowControls;

// The signed-in window's title bar: 44 px in the surface colour with a divider line along its
// bottom; a 12 px gap, the section title centred in the remaining width, the window controls at the
// right (all mirrored in a right-to-left window). Everything between the gap and the controls is the
// drag area: dragging moves the window, a double click maximises or restores it.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(std::shared_ptr<WindowActions> actions, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return title_; }
    WindowControls* controls() const { return controls_; }
    // The drag area in this widget's coordinates.
    QRect dragArea() const;

    void toggleMaximize();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<WindowActions> actions_;
    WindowControls* controls_;
    QString title_;
    std::optional<QPoint> pressAt_;
};

}  // namespace zorva
