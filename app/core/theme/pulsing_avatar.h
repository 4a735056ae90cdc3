#pragma once

#include <QColor>
#include <QWidget>

namespace zorva {

class ShownAnimation;

// Visual numbers of the pulsing avatar, shared by its size and its painting.
struct PulsingAvatarMetrics {
    static constexpr int kSpeakingPeriodMs = 400;
    static constexpr int kQuietPeriodMs = 1800;
    // Between the avatar and the ring.
    static constexpr qreal kGap = 3;
    // Room for the largest glow (blur 26 + spread 8) and the 12 % growth of a speaking avatar.
    static constexpr int kGlowRoom = 40;
};

// A round avatar with a breathing glow and ring in `color`, faster and stronger while its
// participant speaks. The avatar widget is drawn by this view (scaled with the whole), so it takes
// ownership of it and keeps it off screen. The clock runs only while the view is shown.
class PulsingAvatar : public QWidget {
    Q_OBJECT
public:
    // What one frame draws at eased animation value t (0..1).
    struct Look {
        qreal scale;
        qreal glowOpacity;
        qreal glowBlur;
        qreal glowSpread;
        qreal ringOpacity;
        qreal ringWidth;
        bool operator==(const Look&) const = default;
    };
    static Look lookAt(bool speaking, qreal t);

    PulsingAvatar(QWidget* avatar, const QColor& color, bool speaking, QWidget* parent = nullptr);

    void setSpeaking(bool speaking);
    bool isSpeaking() const { return speaking_; }
    void setColor(const QColor& color);
    int periodMs() const;
    bool isAnimating() const;
    // The eased animation value now.
    qreal pulse() const;
    Look look() const { return lookAt(speaking_, pulse()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* avatar_;
    QColor color_;
    bool speaking_;
    ShownAnimation* clock_;
};

}  // namespace zorva
