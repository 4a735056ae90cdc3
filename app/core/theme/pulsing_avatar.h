#pragma once

#include <QColor>
#include <QImage>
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
    // Frames a breath is drawn in: about 30 a second while speaking, 15 while quiet.
    static constexpr int kSpeakingFrameMs = 33;
    static constexpr int kQuietFrameMs = 66;
    // A quiet avatar breathes this long after it was shown or last spoke, then rests.
    static constexpr int kQuietRestMs = 4000;
    // A speaking avatar pulses this long after the last report of speech (the call reports one as
    // the speaker's level changes), then rests until the next.
    static constexpr int kSpeakingRestMs = 1200;
};

// A round avatar with a breathing glow and ring in `color`, faster and stronger while its
// participant speaks. The avatar widget is drawn by this view (scaled with the whole), so it takes
// ownership of it and keeps it off screen. The clock runs only while the view is shown, at most 30
// frames a second; a speaking avatar comes to rest soon after the reports of speech stop, a quiet
// one a few seconds after it was shown or its participant last spoke. The glow is blurred
// once for a size, colour and speaking state and then only scaled and faded from frame to frame.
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

    // Reporting speech again while speaking keeps the pulse going.
    void setSpeaking(bool speaking);
    bool isSpeaking() const { return speaking_; }
    void setColor(const QColor& color);
    int periodMs() const;
    bool isAnimating() const;
    // How many times the glow was blurred so far.
    int glowsBuilt() const { return glowsBuilt_; }
    // The eased animation value now.
    qreal pulse() const;
    Look look() const { return lookAt(speaking_, pulse()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct GlowKey {
        QSize inner;
        QRgb color = 0;
        bool speaking = false;
        qreal dpr = 0;
        bool operator==(const GlowKey&) const = default;
    };
    void applyPace();
    QWidget* avatar_;
    QColor color_;
    bool speaking_;
    ShownAnimation* clock_;
    GlowKey glowKey_;
    QImage glow_;
    // Distance from the glow image's centre to its edge, logical pixels.
    qreal glowReach_ = 0;
    int glowsBuilt_ = 0;
};

}  // namespace zorva
