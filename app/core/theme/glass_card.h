#pragma once

#include "app/core/theme/card_metrics.h"

#include <QMargins>
#include <QWidget>

#include <optional>

namespace zorva {

// A frosted panel: the child inside its padding (16 on every side unless given), on a rounded box
// of radius 16 filled with the palette's contrast colour at the glass fill opacity, with a 1-unit
// border at the glass border opacity; whatever lies behind the card is blurred by the palette's
// glass blur. The card takes ownership of the child.
class GlassCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = CardMetrics::kRadius;

    explicit GlassCard(QWidget* child, std::optional<QMargins> padding = std::nullopt, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* child_;
};

}  // namespace zorva
