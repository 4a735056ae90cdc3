#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QWidget>

#include <optional>

class QTimer;

namespace zorva {

// Three dots that swell in turn (a 1.2 s cycle, each dot a fifth behind the one before), at the
// start of the typing line. The animation runs only while the widget is shown.
class TypingDots : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCycleMs = 1200;

    explicit TypingDots(QWidget* parent = nullptr);

    void setColor(const QColor& color);
    // The scale (0.5..1) and opacity (0.7..1) of dot `i` at animation value `v` (0..1).
    static qreal scaleAt(int i, qreal v);
    static qreal opacityAt(int i, qreal v);
    bool isAnimating() const;
    // Paints at a fixed animation value (tests and screenshots).
    void setFixedValue(std::optional<qreal> value);

    QSize sizeHint() const override { return {24, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_;
    QTimer* timer_;
    QElapsedTimer clock_;
    std::optional<qreal> fixed_;
};

}  // namespace zorva
