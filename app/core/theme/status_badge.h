#pragma once

#include "app/core/theme/theme_controller.h"

#include <QColor>
#include <QWidget>

namespace zorva {

// A coloured pill label: the text in 12 px semi-bold in the colour, on the colour at 0.12 with a
// 1-unit border of the colour at 0.3, radius 20, padding 10 by 4.
class StatusBadge : public QWidget {
    Q_OBJECT
public:
    StatusBadge(const QString& label, const ThemedColor& color, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setColor(const ThemedColor& color);
    QString label() const { return label_; }
    QColor color() const { return color_.resolve(this); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    ThemedColor color_;
};

}  // namespace zorva
