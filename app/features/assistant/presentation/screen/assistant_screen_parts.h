#pragma once

#include "app/core/theme/theme_controller.h"
#include "app/core/widgets/modal_overlay.h"

#include <QAbstractButton>
#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

class QKeyEvent;
class QLabel;

namespace zorva {

class Clock;
class ImageCache;

// The assistant's round control: a 56-pixel button with its icon and a small label under it. A
// background that differs from the surface and is nearly opaque is drawn filled with a radial
// highlight and a glow; any other is drawn flat with a thin accent border.
class AssistantCallButton : public QAbstractButton {
    Q_OBJECT
public:
    AssistantCallButton(char32_t glyph, QWidget* parent = nullptr);
    void setLook(char32_t glyph, const QString& label, const QColor& background, const QColor& iconColor);
    QString label() const { return label_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph_;
    QString label_;
    QColor background_;
    QColor iconColor_;
};

// The connecting view's ring: a faint circle and a three-quarter arc in a sweep of the brand
// colours, turned 0.7 turns per second of `time`.
class AssistantConnectingRing : public QWidget {
    Q_OBJECT
public:
    explicit AssistantConnectingRing(QWidget* parent = nullptr);
    void setTime(double seconds);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double time_ = 0;
};

// The orb of a running session: while the assistant speaks, three rings spreading out behind a
// glowing cyan-to-purple core that pulses; while it listens, one soft breathing disc behind a
// plain core. A tap ends the session.
//
// Every layer (the rings of one step of their spread, the breathing disc, the core at each size)
// is drawn once per pixel ratio and theme and then only copied: drawn afresh, the rings' wide
// antialiased strokes cost milliseconds a frame. The rings spread in `kWaveSteps` steps a cycle
// and the disc breathes in steps of its opacity a screen can show, and the orb repaints only when
// a step changes.
class AssistantOrb : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWaveSteps = 20;

    explicit AssistantOrb(QWidget* parent = nullptr);
    // `pulse` is the pulse animation's scale (1.0 .. 1.18).
    void setFrame(double seconds, bool speaking, double pulse);
    QSize sizeHint() const override;
    // Room for the rings around the orb itself.
    static int paintedSize();
    // How many frames set so far asked for a repaint.
    int repaintsAsked() const { return repaintsAsked_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // What one frame shows: the rings' step (speaking) or the disc's opacity in 1/255 (listening),
    // and the core's side in pixels.
    struct Look {
        bool speaking = false;
        int step = 0;
        int side = 0;
        bool operator==(const Look&) const = default;
    };
    static Look lookAt(double seconds, bool speaking, double pulse);
    void prepareLayers();
    const QPixmap& waveLayer(int step);
    const QPixmap& glowLayer();
    const QPixmap& markLayer(int side, bool glowing);

    Look look_;
    int repaintsAsked_ = 0;
    qreal layersRatio_ = 0;
    bool layersDark_ = false;
    std::map<int, QPixmap> waves_;
    QPixmap glow_;
    // The core by its side in pixels; the glowing one under negative keys.
    std::map<int, QPixmap> marks_;
};

// The idle view's mark: the application icon on a black (dark theme) or white disc, scaled by the
// pulse.
class AssistantIdleMark : public QWidget {
    Q_OBJECT
public:
    explicit AssistantIdleMark(QWidget* parent = nullptr);
    void setPulse(double scale);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double pulse_ = 1.0;
};

// Paints the application mark in a circle of `box` as the orb and idle views show it.
void paintAssistantMark(QPainter& painter, const QRectF& box, bool dark, bool glowing);

// The assistant's questions: a call to place, or something a tool would do for the user. The
// avatar of whom it is about (or a tinted circle with an icon), the sentence, the lines under it,
// Cancel and the confirm button.
//
// It is built not to be answered by accident: the keyboard starts on Cancel; Escape declines;
// a click outside does nothing. Keys are not taken as an answer until the dialog has stood
// `kArmDelay` without a key (on the clock of its tree): a space or Enter typed into the window
// as it appears, a Tab included, is swallowed and restarts the wait, so typing never approves it.
// Held-down keys never count. A click on a button answers at once.
class AssistantConfirmDialog : public ModalOverlay {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kArmDelay{800};

    struct Spec {
        char32_t glyph = 0;
        QString title;
        QStringList lines;
        QString cancelLabel;
        QString confirmLabel;
        char32_t confirmGlyph = 0;
        // Shown instead of the icon when set: the picture (from `images`), else the initial.
        QString avatarName;
        std::optional<QString> avatarUrl;
        ImageCache* images = nullptr;
    };
    static AssistantConfirmDialog* show(QWidget* anchor, const Spec& spec);

    QAbstractButton* confirmButton() const { return confirm_; }
    QAbstractButton* cancelButton() const { return cancel_; }
    QString titleText() const;
    QStringList lineTexts() const;
    // Whether keys answer it now.
    bool isArmed() const;

protected:
    void layoutPanel() override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AssistantConfirmDialog(QWidget* anchor, const Spec& spec);
    void recolor();
    void rearm();
    // Handles a key that reached the dialog or one of its buttons; true when it was taken.
    bool takeKey(QKeyEvent* key, QAbstractButton* focused);

    Spec spec_;
    Clock* clock_;
    QElapsedTimer wallClock_;
    std::int64_t armedAtMs_ = 0;
    QLabel* icon_;
    QLabel* title_;
    QList<QLabel*> lines_;
    QAbstractButton* cancel_;
    QAbstractButton* confirm_;
};

}  // namespace zorva
