#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

namespace zorva {

class ShownAnimation;

// Three soft colour blobs (blue, purple, cyan) drifting behind the signed-out screens. One 14 s
// cycle, then the motion starts over from the beginning. The clock runs only while the background
// is shown; it ignores the mouse.
class AnimatedBlobBackground : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCycleMs = 14000;

    struct Blob {
        QPointF center;
        qreal radius;
        QColor color;
    };

    explicit AnimatedBlobBackground(QWidget* parent = nullptr);

    // Blob `i` (0..2) on a canvas of `size` at phase `a` (0..2 pi).
    static Blob blob(int i, const QSizeF& size, qreal phase);
    // Paints the three blobs over whatever `painter` already holds.
    static void paintBlobs(QPainter& painter, const QSizeF& size, qreal phase);

    qreal phase() const;
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShownAnimation* clock_;
    QImage buffer_;
    qreal bufferPhase_ = -1;  // the phase the buffer shows
};

}  // namespace zorva
