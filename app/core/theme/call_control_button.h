#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

namespace zorva {

// Visual numbers of the call screen's round control buttons, shared by size and paint.
struct CallControlButtonMetrics {
    static constexpr int kLargeDiameter = 72, kLargeIcon = 32;
    static constexpr int kCompactDiameter = 44, kCompactIcon = 20;
    static constexpr int kDiameter = 56, kIcon = 24;
    static constexpr int kLabelGap = 8;
    static constexpr int kLabelFontSize = 12;
    // Room around the circle for its glow or shadow.
    static constexpr int kGlowRoom = 24;
};

// A round call control (mute, speaker, hang-up...) with an icon and, unless compact, a label
// below. A solid fill is drawn as a lit sphere with a glow; the card colour, or a fill below 0.9
// opacity, as a flat neutral button. Without an action it is disabled and its icon faded.
class CallControlButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Options {
        char32_t icon = 0;
        QString label;
        QColor color;
        std::function<void()> onTap;
        bool large = false;
        bool compact = false;
        std::optional<QColor> iconColor;
    };

    explicit CallControlButton(Options options, QWidget* parent = nullptr);

    void setOptions(Options options);
    const Options& options() const { return options_; }
    bool isSolid() const;
    int diameter() const;
    int iconSize() const;
    // The icon's colour in the theme in force.
    QColor iconColorNow() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRectF circleRect() const;
    Options options_;
};

}  // namespace zorva
