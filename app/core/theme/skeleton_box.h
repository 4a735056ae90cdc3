#pragma once

#include <QWidget>

#include <limits>

namespace zorva {

// A still placeholder block shown while data loads: the palette's contrast colour at 0.06,
// radius 8. An infinite width fills the width it is given.
class SkeletonBox : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kFill = std::numeric_limits<qreal>::infinity();

    SkeletonBox(qreal width, qreal height, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal width_;
    qreal height_;
};

}  // namespace zorva
