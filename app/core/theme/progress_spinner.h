#pragma once

#include "app/core/theme/theme_controller.h"

#include <QWidget>

class QPainter;
class QRectF;

namespace zorva {

class ShownAnimation;

// The indeterminate spinner: an arc that turns while its length breathes between 20 and 270
// degrees, drawn in `ring` (the stroke's centre line) at turn value `v` (0..1 per cycle).
void paintSpinnerArc(QPainter& painter, const QRectF& ring, qreal v, const QColor& color, qreal strokeWidth);

// A spinner of its own, `diameter` across, in a colour that follows the theme (the primary colour
// unless told otherwise). It turns only while it is shown.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCycleMs = 1400;

    explicit ProgressSpinner(int diameter = 32, QWidget* parent = nullptr);
    void setColor(const ThemedColor& color);
    bool isSpinning() const;

    QSize sizeHint() const override { return {diameter_, diameter_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int diameter_;
    ThemedColor color_{&AppColorsExtension::primary};
    ShownAnimation* turn_;
};

}  // namespace zorva
