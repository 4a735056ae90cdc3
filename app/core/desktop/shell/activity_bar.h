#pragma once

#include "app/core/desktop/shell/shell_sections.h"
#include "app/core/theme/hover_button.h"

#include <QScrollArea>
#include <QTimer>

#include <functional>

namespace zorva {

// One 64 x 64 cell of the activity bar. Selected: a 3 px bar in the primary colour at the left edge
// and the icon in the primary colour. Hovered and not selected: a rounded box behind the icon.
// The label shows as a tooltip once the pointer has rested 500 ms; a click anywhere in the cell
// activates it.
class ActivityBarIcon : public HoverButton {
    Q_OBJECT
public:
    ActivityBarIcon(const ShellSection& section, QWidget* parent = nullptr);

    const ShellSection& section() const { return section_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    ShellSection section_;
    bool selected_ = false;
    QTimer tooltipDelay_;
};

// The column of sections down the left edge: 64 px in the surface colour with a divider line on its
// right, a 12 px gap, then the eleven cells. When the window is too short the column scrolls and
// shows a scroll bar. A click goes to the cell's route (replacing the location).
class ActivityBar : public QWidget {
    Q_OBJECT
public:
    explicit ActivityBar(std::function<void(const QString& route)> go, QWidget* parent = nullptr);

    void setCurrentPath(const QString& path);
    const QString& currentPath() const { return path_; }
    QList<ActivityBarIcon*> icons() const { return icons_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void styleScrollBar();

    std::function<void(const QString&)> go_;
    QScrollArea* scroll_;
    QList<ActivityBarIcon*> icons_;
    QString path_;
};

}  // namespace zorva
